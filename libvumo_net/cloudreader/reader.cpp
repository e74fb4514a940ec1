// The cloud-recording reader: the application writes downloaded blocks, the
// thread th_cloud cuts them into frames, the application takes them. Queues
// are the only data paths between the threads; the flags are atomics.
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "msg_queue.h"
#include "vumo_cloudreader.h"
#include "vumo_os.h"
#include "vumooqtvideo.h"

static_assert(sizeof(vumocloud_frame) == 16 + sizeof(void*) && offsetof(vumocloud_frame, value32) == 4 &&
                  offsetof(vumocloud_frame, length) == 8,
              "frame record");

namespace {

constexpr int kBlockSlots = 2048;
constexpr int kFrameSlots = 128;
constexpr int kRefillFrames = 80;  // a starved reader waits for this many
constexpr uint32_t kFrameMax = 2097152;
constexpr uint32_t kStreamHeader = 9;
constexpr uint32_t kTrailer = 24;
constexpr uint32_t kWaitUs = 50000;
constexpr uint8_t kGapMarker[16] = {0, 0, 0, 0, 0, 0, 0, 0, 'v', 'u', 'm', 'o', 'l', 'o', 'a', 'v'};

// One slot of every queue: blocks use length, data, file_index and the two
// tags; frames use length, data, frame_type, stream_tag, key_frame, value32.
struct Element {
  int32_t length;  // -1: end marker
  uint32_t value32;
  uint8_t* data;
  int32_t file_index;
  uint8_t video_tag;
  uint8_t audio_tag;
  uint8_t frame_type;
  uint8_t stream_tag;
  uint8_t key_frame;
};

// The parser's waits last at most 50 ms but end as soon as the other side
// queued a block, freed a frame slot or the reader stops, so playback never
// idles on a poll. Kick is a load and nothing more while nobody waits.
class Waker {
 public:
  // Call before the last look at the queue; then Wait with what it gave.
  uint64_t Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return generation_;
  }
  void Wait(uint64_t armed) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::microseconds(kWaitUs), [&] { return generation_ != armed; });
    waiters_.fetch_sub(1);
  }
  // Arm without waiting: the last look found what it wanted.
  void Disarm() { waiters_.fetch_sub(1); }
  void Kick() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (waiters_.load() == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;
  std::atomic<int> waiters_{0};
};

void KeepBuffer(void*) {}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class ParseEnd { kNormal, kError, kStopped };

struct CloudReader {
  int form = 0;
  vumocloud_callbacks callbacks{};
  void* user = nullptr;
  msg_queue_t blocks{};
  msg_queue_t video{};
  msg_queue_t audio{};
  int queues_made = 0;
  twofish_ctx* key = nullptr;
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<uint8_t> no_error_callback{0};
  std::atomic<uint8_t> cache_limit{0};
  std::atomic<uint8_t> video_starved{0};
  std::atomic<uint8_t> audio_starved{0};
  std::atomic<uint8_t> end_of_write{0};
  std::atomic<uint8_t> cache_high{0};
  std::atomic<int> last_level{-1};
  uint32_t file_counter = 1;  // writer's side only
  Waker waker;
  // The reader run on the caller's thread (vumocloud_parse_inline): the
  // parser's buffer is kept from run to run and frames go straight to sink.
  uint8_t* kept_buf = nullptr;
  void (*sink)(CloudReader* r, bool video, const Element& e) = nullptr;
  void* sink_user = nullptr;

  ~CloudReader() {
    if (queues_made >= 1) Drain(&blocks, nullptr);
    if (queues_made >= 2) Drain(&video, "vumocloudinit free video message queue\n");
    if (queues_made >= 3) Drain(&audio, nullptr);
    if (queues_made > 0) dbg("vumocloudinit free all message queue\n");
    if (queues_made >= 3) dbg("vumocloudinit free audio message queue\n");
    if (key != nullptr) twofish_ctx_free(key);
    vumofree(kept_buf);
  }

  void Drain(msg_queue_t* q, const char* line) {
    while (auto* e = static_cast<Element*>(msg_queue_try_recv(q))) {
      if (line != nullptr) dbg("%s", line);
      vumofree(e->data);
      msg_queue_free(q, e);
    }
    msg_queue_destroy(q);
  }

  // Tells the application how full the block queue is; the writer runs it
  // while the queue is below 80 %, the parser while above, so each side
  // sees its own crossings. A level is reported once per change.
  void LevelCheck() {
    int fill = 100 - msg_queue_free_slots(&blocks) * 100 / kBlockSlots;
    if (callbacks.on_cache_level == nullptr) {
      dbg("vumocloudwritestream cachesize callback not set\n");
      return;
    }
    int level;
    switch (fill) {
      case 20: level = 0; cache_high = 0; break;
      case 40: level = 1; break;
      case 60: level = 2; break;
      case 80: level = 3; cache_high = 1; break;
      default: return;
    }
    if (last_level.exchange(level) != level) callbacks.on_cache_level(user, level);
  }

  // Queues a frame element, waiting while the reader runs; false when it
  // stopped first (the bytes are freed).
  bool PostFrame(msg_queue_t* q, const Element& e) {
    if (sink != nullptr) {
      sink(this, q == &video, e);
      return true;
    }
    for (;;) {
      auto* slot = static_cast<Element*>(msg_queue_try_alloc(q));
      if (slot == nullptr && running) {
        uint64_t armed = waker.Arm();
        slot = static_cast<Element*>(msg_queue_try_alloc(q));
        if (slot == nullptr && running)
          waker.Wait(armed);
        else
          waker.Disarm();
      }
      if (slot != nullptr) {
        *slot = e;
        msg_queue_post(q, slot);
        return true;
      }
      if (!running) {
        vumofree(e.data);
        return false;
      }
    }
  }

  ParseEnd Parse();
  void Run();
};

// The parser of both forms: gathers each frame whole in one buffer, however
// the blocks cut it, and queues it for the readers.
ParseEnd CloudReader::Parse() {
  const bool stream = form == VUMOCLOUD_FORM_STREAM;
  const char* who = stream ? "vumocloud_parse_data_stream_v2" : "vumocloud_parse_data_dgram_v2";
  std::unique_ptr<uint8_t, void (*)(void*)> buf(
      kept_buf != nullptr ? kept_buf : static_cast<uint8_t*>(vumocalloc(1, kFrameMax)),
      kept_buf != nullptr ? KeepBuffer : vumofree);
  if (!buf) {
    dbg("%s calloc vumo_cloud_frame_buf failed\n", who);
    return ParseEnd::kError;
  }
  uint32_t have = 0, need = 4;
  int64_t last_index = -1;
  bool first_block = true;
  while (running) {
    if (cache_high) LevelCheck();
    auto* slot = static_cast<Element*>(msg_queue_try_recv(&blocks));
    if (slot == nullptr) {
      if (end_of_write) return ParseEnd::kNormal;
      uint64_t armed = waker.Arm();
      slot = static_cast<Element*>(msg_queue_try_recv(&blocks));
      if (slot == nullptr) {
        if (!end_of_write && running) waker.Wait(armed);
        else waker.Disarm();
        continue;
      }
      waker.Disarm();
    }
    Element block = *slot;
    msg_queue_free(&blocks, slot);
    std::unique_ptr<uint8_t, void (*)(void*)> owned(block.data, vumofree);
    if (block.length < 0) {
      dbg(stream ? "vumocloud_parse_data_stream_v2 recv end_of_write\n" : "vumocloud_parse_data_dgram recv end_of_write\n");
      return ParseEnd::kNormal;
    }
    const uint8_t* p = block.data;
    uint32_t left = uint32_t(block.length);
    if (block.file_index != last_index) {
      last_index = block.file_index;
      if (first_block) {
        first_block = false;
      } else if (stream) {
        dbg("vumocloud_parse_data_stream_v2 new file jump media file header four byte\n");
        uint32_t skip = left < 4 ? left : 4;
        p += skip;
        left -= skip;
      } else if (left >= 16 && memcmp(p, kGapMarker, 16) == 0) {
        dbg("vumocloud_parse_data_dgram_v2 16 byte is first_frame_gap, jump it\n");
        p += 16;
        left -= 16;
        have = 0;
        need = 4;
      } else {
        dbg("vumocloud_parse_data_dgram_v2 16 byte isnot first_frame_gap, go on\n");
      }
    }
    while (left > 0 && running) {
      uint32_t take = need - have < left ? need - have : left;
      memcpy(buf.get() + have, p, take);
      have += take;
      p += take;
      left -= take;
      if (have < need) break;  // the rest comes with the next block
      if (need == 4) {
        uint32_t word = Le32(buf.get());
        // Checked before the sum so a huge length cannot wrap.
        bool fits = stream ? word >= 1 && word <= kFrameMax - kStreamHeader : word >= 5 && word <= kFrameMax;
        if (!fits) {
          dbg("%s big error frame\n", who);
          return ParseEnd::kError;
        }
        need = stream ? word + kStreamHeader : word;
        continue;
      }
      Element e{};
      const uint8_t* frame = buf.get();
      msg_queue_t* q;
      if (stream) {
        uint8_t type = frame[4] & 0x0F;
        if (type != 1 && type != 2 && type != 3) {
          dbg("vumocloud_parse_data_stream_v2 parse unkown frame_type: %d\n", type);
          return ParseEnd::kError;
        }
        // The high bits carry flags; which one marks the end of an alarm
        // recording is unsettled, so none is acted on.
        e.length = int32_t(need - kStreamHeader);
        e.frame_type = type;
        e.key_frame = type == 3;
        e.value32 = Le32(frame + 5);
        e.stream_tag = type == 2 ? block.audio_tag : block.video_tag;
        q = type == 2 ? &audio : &video;
        frame += kStreamHeader;
      } else {
        uint8_t type = frame[4];
        if (type != 1 && type != 2) {
          dbg("vumocloud_parse_data_dgram_v2 parse unkown frame_type: %d\n", type);
          return ParseEnd::kError;
        }
        e.length = int32_t(need - 4);
        e.frame_type = type;
        e.stream_tag = type == 2 ? block.video_tag : block.audio_tag;
        q = type == 2 ? &video : &audio;
        frame += 4;
      }
      e.data = static_cast<uint8_t*>(vumomalloc(size_t(e.length)));
      if (e.data == nullptr) {
        if (stream)
          dbg("vumocloud_parse_data_stream_v2 calloc msg %s data: %d failed\n", q == &video ? "video" : "audio", e.length);
        else
          dbg("vumocloud_parse_data_dgram_v2 calloc msg %s data: %d failed\n", q == &video ? "video" : "audio", e.length);
        return ParseEnd::kError;
      }
      memcpy(e.data, frame, size_t(e.length));
      if (!PostFrame(q, e)) return ParseEnd::kStopped;
      have = 0;
      need = 4;
    }
  }
  return ParseEnd::kStopped;
}

void CloudReader::Run() {
  ParseEnd end = Parse();
  dbg("th_cloud task will be quit\n");
  if (end != ParseEnd::kStopped) {
    Element marker{};
    marker.length = -1;
    PostFrame(&video, marker);
    PostFrame(&audio, marker);
    cache_limit = 0;
  }
  running = false;
  // Once: a close in progress has already set the flag.
  if (no_error_callback.exchange(1) == 0 && end == ParseEnd::kError) {
    dbg("___vumooqtcloudcallback have erro to callback usr func\n");
    if (callbacks.on_error != nullptr) callbacks.on_error(user);
  }
}

// Readers are ids handed out by one locked table; a call keeps its reader
// alive while it runs, so a close never frees one under another thread.
std::mutex g_mutex;
std::unordered_map<uint32_t, std::shared_ptr<CloudReader>> g_readers;
uint32_t g_next_id = 0;

std::shared_ptr<CloudReader> Find(vumocloud_reader id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_readers.find(id);
  return it == g_readers.end() ? nullptr : it->second;
}

vumocloud_frame* ReadFrame(vumocloud_reader id, bool is_video) {
  const char* who = is_video ? "vumocloudreadvideo" : "vumocloudreadaudio";
  auto r = Find(id);
  if (!r) {
    dbg("%s vumocloud invalid\n", who);
    return nullptr;
  }
  msg_queue_t* q = is_video ? &r->video : &r->audio;
  std::atomic<uint8_t>& starved = is_video ? r->video_starved : r->audio_starved;
  if (r->cache_limit && starved) {
    if (msg_queue_free_slots(q) > kFrameSlots - kRefillFrames) return nullptr;
    starved = 0;
  }
  auto* frame = static_cast<vumocloud_frame*>(vumocalloc(1, sizeof(vumocloud_frame)));
  if (frame == nullptr) {
    dbg("%s calloc failed\n", who);
    return nullptr;
  }
  auto* slot = static_cast<Element*>(msg_queue_try_recv(q));
  if (slot == nullptr) {
    if (r->cache_limit) starved = 1;
    vumofree(frame);
    return nullptr;
  }
  Element e = *slot;
  msg_queue_free(q, slot);
  r->waker.Kick();
  if (vumocloud_decrypt_av_data(r->form, r->key, e.length, e.data, e.frame_type, e.stream_tag, e.key_frame,
                                e.value32, frame) != 0) {
    dbg("%s vumocloud_decrypt_av_data failed\n", who);
    vumofree(frame);
    return nullptr;
  }
  return frame;
}

// A reader with its queues and key, not yet running; none when a part
// cannot be made.
std::shared_ptr<CloudReader> MakeReader(int form, const vumocloud_callbacks* callbacks, void* user) {
  auto r = std::make_shared<CloudReader>();
  r->form = form == VUMOCLOUD_FORM_STREAM ? VUMOCLOUD_FORM_STREAM : VUMOCLOUD_FORM_DGRAM;
  if (callbacks != nullptr) r->callbacks = *callbacks;
  r->user = user;
  if (msg_queue_init(&r->blocks, sizeof(Element), kBlockSlots) != 0) return nullptr;
  r->queues_made = 1;
  if (msg_queue_init(&r->video, sizeof(Element), kFrameSlots) != 0) return nullptr;
  r->queues_made = 2;
  if (msg_queue_init(&r->audio, sizeof(Element), kFrameSlots) != 0) return nullptr;
  r->queues_made = 3;
  r->key = vumocloud_make_key();
  if (r->key == nullptr) return nullptr;
  return r;
}

vumocloud_reader Register(std::shared_ptr<CloudReader> r) {
  std::lock_guard<std::mutex> lock(g_mutex);
  do {
    ++g_next_id;
  } while (g_next_id == 0 || g_readers.count(g_next_id) != 0);
  g_readers.emplace(g_next_id, std::move(r));
  return g_next_id;
}

struct InlineSink {
  vumocloud_frame_sink on_frame;
  void* user;
};

// A frame as vumocloudreadvideo or vumocloudreadaudio would give it.
void SinkFrame(CloudReader* r, bool video, const Element& e) {
  const auto* to = static_cast<const InlineSink*>(r->sink_user);
  vumocloud_frame frame;
  if (vumocloud_decrypt_av_data(r->form, r->key, e.length, e.data, e.frame_type, e.stream_tag, e.key_frame,
                                e.value32, &frame) != 0)
    return;
  to->on_frame(to->user, video ? 1 : 0, &frame);
  vumofree(frame.data);
}

}  // namespace

extern "C" {

int vumocloud_decrypt_av_data(int form, const twofish_ctx* key, int32_t length, uint8_t* bytes, uint8_t frame_type,
                              uint8_t stream_tag, uint8_t key_frame, uint32_t value32, vumocloud_frame* out) {
  memset(out, 0, sizeof *out);
  if (length < 0) {
    out->length = -1;
    vumofree(bytes);
    return 0;
  }
  if (form == VUMOCLOUD_FORM_STREAM) {
    // The element's copy becomes the frame's.
    out->frame_type = frame_type;
    out->stream_tag = stream_tag;
    out->key_frame = key_frame;
    out->value32 = value32;
    out->length = length;
    out->data = bytes;
    return 0;
  }
  std::unique_ptr<uint8_t, void (*)(void*)> in(bytes, vumofree);
  if (length < 10) {
    dbg("vumocloud_decrypt_av_data frame too short: %d\n", length);
    return -1;
  }
  out->frame_type = bytes[0];
  out->value32 = Le32(bytes + 1);
  out->stream_tag = stream_tag;
  uint8_t flag = bytes[5];
  uint32_t e = Le32(bytes + 6);
  uint32_t body = uint32_t(length) - 10;
  const uint8_t* payload = bytes + 10;
  if (flag == 0) {
    out->data = static_cast<uint8_t*>(vumomalloc(body > 0 ? body : 1));
    if (out->data == nullptr) {
      dbg("vumocloud_decrypt_av_data calloc data data failed\n");
      return -1;
    }
    memcpy(out->data, payload, body);
    out->length = int32_t(body);
    return 0;
  }
  if (flag != 1) {
    dbg("vumocloud_decrypt_av_data data encryptflag Unkown:%d\n", flag);
    return -1;
  }
  if (e > body || e == 0 || e % 16 != 0) {
    dbg("vumocloud_decrypt_av_data encrypted length does not fit: %u of %u\n", e, body);
    return -1;
  }
  auto* data = static_cast<uint8_t*>(vumomalloc(body));
  if (data == nullptr) {
    dbg("vumocloud_decrypt_av_data calloc data data failed\n");
    return -1;
  }
  int plain = int(e);
  if (key == nullptr || vumocrypt_decrypt_blocks(payload, data, int(e), 16, key) != int(e) ||
      vumocrypt_unpad_checked(data, &plain) != 0) {
    dbg("vumocloud_decrypt_av_data key isnot match\n");
    vumofree(data);
    return -1;
  }
  memcpy(data + plain, payload + e, body - e);
  out->data = data;
  out->length = int32_t(uint32_t(plain) + body - e);
  return 0;
}

vumocloud_reader vumocloudinit(int form, const vumocloud_callbacks* callbacks, void* user) {
  std::shared_ptr<CloudReader> r = MakeReader(form, callbacks, user);
  if (!r) return 0;
  r->running = true;
  CloudReader* raw = r.get();
  try {
    r->thread = std::thread([raw] { raw->Run(); });
  } catch (const std::system_error&) {
    dbg("vumocloudplay pthread_create cloudread failed\n");
    return 0;
  }
  pthread_setname_np(r->thread.native_handle(), "th_cloud");
  return Register(std::move(r));
}

int vumoclouduninit(vumocloud_reader id) {
  std::shared_ptr<CloudReader> r;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_readers.find(id);
    if (it == g_readers.end()) {
      dbg("vumoclouduninit Invalid param\n");
      return -3;
    }
    // A callback closing its own reader would join its own thread.
    if (it->second->thread.get_id() == std::this_thread::get_id()) {
      dbg("vumoclouduninit refused on the reader's own thread\n");
      return -1;
    }
    r = std::move(it->second);
    g_readers.erase(it);
  }
  dbg("vumoclouduninit start uninit\n");
  r->no_error_callback = 1;
  r->running = false;
  r->waker.Kick();
  if (r->thread.joinable()) r->thread.join();
  r.reset();  // the queues go with the last call that still holds it
  dbg("vumoclouduninit  success\n");
  return 0;
}

int vumocloudwritestream(vumocloud_reader id, const uint8_t* bytes, int32_t length, const char* file_index,
                         uint8_t video_tag, uint8_t audio_tag, int whole_file, int end) {
  auto r = Find(id);
  if (!r) {
    dbg("vumocloudwritestream vumocloud invalid\n");
    return -1;
  }
  if ((bytes == nullptr || length <= 0) && !end) {
    dbg("vumocloudwritestream buf invalid\n");
    return -1;
  }
  if (!r->cache_high) r->LevelCheck();
  auto* slot = static_cast<Element*>(msg_queue_try_alloc(&r->blocks));
  if (slot == nullptr) return -1;
  *slot = Element{};
  if (end) {
    slot->length = -1;
    msg_queue_post(&r->blocks, slot);
    r->waker.Kick();
    return 0;
  }
  const bool stream = r->form == VUMOCLOUD_FORM_STREAM;
  uint32_t keep = uint32_t(length);
  bool tail = false;
  if (whole_file) {
    if (stream) {
      if (keep < kTrailer) {
        dbg("vumocloudwritestream whole file shorter than its trailer: %d\n", length);
        msg_queue_free(&r->blocks, slot);
        return -1;
      }
      keep -= kTrailer;
    }
  } else if (stream && keep >= kTrailer && file_index != nullptr && strnlen(file_index, 8) == 8) {
    // The trailer ends with the index text reversed, then in order.
    const uint8_t* t = bytes + length - 16;
    tail = memcmp(t + 8, file_index, 8) == 0;
    for (int i = 0; tail && i < 8; ++i) tail = t[i] == uint8_t(file_index[7 - i]);
    if (tail) {
      dbg("vumooqtcloudendoffile file index is file tail\n");
      keep -= kTrailer;
    }
  }
  uint8_t* copy = static_cast<uint8_t*>(vumomalloc(keep > 0 ? keep : 1));
  if (copy == nullptr) {
    msg_queue_free(&r->blocks, slot);
    dbg("vumocloudwritestream calloc msg data failed\n");
    return -1;
  }
  memcpy(copy, bytes, keep);
  slot->data = copy;
  slot->length = int32_t(keep);
  slot->video_tag = video_tag;
  slot->audio_tag = audio_tag;
  if (whole_file) {
    slot->file_index = int32_t(r->file_counter % 255);
    ++r->file_counter;
  }
  msg_queue_post(&r->blocks, slot);
  if (tail) {
    auto* marker = static_cast<Element*>(msg_queue_try_alloc(&r->blocks));
    if (marker == nullptr) {
      // The block is queued; the parser ends once it ran dry.
      r->end_of_write = 1;
    } else {
      *marker = Element{};
      marker->length = -1;
      msg_queue_post(&r->blocks, marker);
    }
  }
  r->waker.Kick();
  return 0;
}

int vumocloud_parse_inline(int form, const uint8_t* bytes, int32_t length, int32_t block, const char* file_index,
                           uint8_t video_tag, uint8_t audio_tag, vumocloud_frame_sink on_frame, void* user) {
  if (bytes == nullptr || length <= 0 || block <= 0 || on_frame == nullptr) return -1;
  if ((int64_t(length) + block - 1) / block >= kBlockSlots) return -1;
  // One reader per form, made once and kept, with its parse buffer.
  static std::shared_ptr<CloudReader> kept[2];
  static vumocloud_reader ids[2];
  const int which = form == VUMOCLOUD_FORM_STREAM ? 1 : 0;
  std::shared_ptr<CloudReader>& r = kept[which];
  if (!r) {
    std::shared_ptr<CloudReader> made = MakeReader(form, nullptr, nullptr);
    if (!made) return -1;
    made->kept_buf = static_cast<uint8_t*>(vumocalloc(1, kFrameMax));
    if (made->kept_buf == nullptr) return -1;
    r = made;
    ids[which] = Register(std::move(made));
  }
  r->running = true;
  r->no_error_callback = 0;
  r->end_of_write = 0;
  r->cache_high = 0;
  r->last_level = -1;
  r->file_counter = 1;
  InlineSink to{on_frame, user};
  r->sink = SinkFrame;
  r->sink_user = &to;
  for (int32_t at = 0; at < length; at += block) {
    const int32_t n = length - at < block ? length - at : block;
    vumocloudwritestream(ids[which], bytes + at, n, file_index, video_tag, audio_tag, 0, 0);
  }
  vumocloudwritestream(ids[which], nullptr, 0, nullptr, 0, 0, 0, 1);
  r->Run();
  // What the parser left behind an end marker or an error.
  while (auto* e = static_cast<Element*>(msg_queue_try_recv(&r->blocks))) {
    vumofree(e->data);
    msg_queue_free(&r->blocks, e);
  }
  r->sink = nullptr;
  r->sink_user = nullptr;
  return 0;
}

vumocloud_frame* vumocloudreadvideo(vumocloud_reader id) { return ReadFrame(id, true); }

vumocloud_frame* vumocloudreadaudio(vumocloud_reader id) { return ReadFrame(id, false); }

int vumoclouddestroyavdata(vumocloud_frame* frame) {
  if (frame == nullptr) return 0;
  vumofree(frame->data);
  vumofree(frame);
  return 0;
}

int vumocloudcachelimitswitch(vumocloud_reader id, int on) {
  auto r = Find(id);
  if (!r) {
    dbg("vumocloudcachelimitswitch vumocloud invalid\n");
    return -1;
  }
  uint8_t v = on != 0;
  r->cache_limit = v;
  r->video_starved = v;
  r->audio_starved = v;
  return 0;
}

}  // extern "C"
