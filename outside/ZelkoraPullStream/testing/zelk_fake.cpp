// The loopback fake of the cloud endpoint (see zelk_fake.h).
#include "zelk_fake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <cjson/cJSON.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_tls.h"
#include "platform/profile.h"
#include "platform/tlssocket.h"
#include "zelk_wire.h"

namespace {

using zelk::wire::Message;
using zelk::wire::MsgType;

struct DeviceEntry {
  std::string parent;  // "" = the account's list
  ZelkDeviceRecord record;
};

// Owns copies of the two media paths, since zelkfake_set_stream clears those pointers in s. The
// eventText pointer in s is still the caller's and must stay valid while the stream can be played.
struct StreamScript {
  std::string videoPath;
  std::string audioPath;
  ZelkFakeStream s{};
};

struct MediaFrame {
  zelk::wire::FrameHeader head;
  std::string data;
};

// Fixed-size record fields may be filled to the last byte without a terminator, so the length is
// bounded by the field.
std::string Field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// A missing or non-string member reads as "", so callers can't tell absent from empty.
std::string JStr(const cJSON* o, const char* name) {
  const cJSON* i = cJSON_GetObjectItemCaseSensitive(o, name);
  return cJSON_IsString(i) && i->valuestring != nullptr ? i->valuestring : "";
}

long long JInt(const cJSON* o, const char* name, long long def = 0) {
  const cJSON* i = cJSON_GetObjectItemCaseSensitive(o, name);
  return cJSON_IsNumber(i) ? static_cast<long long>(i->valuedouble) : def;
}

// Cuts the text to fit and terminates it: with n = 8, ten characters become seven plus the zero. n
// must be at least 1, because n - 1 would wrap.
void Copy(char* dst, size_t n, const std::string& s) {
  size_t k = std::min(n - 1, s.size());
  memcpy(dst, s.data(), k);
  dst[k] = '\0';
}

// Start code positions of an Annex-B buffer: (offset of the NAL header, start).
std::vector<std::pair<size_t, size_t>> FindNals(const std::string& b) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i + 3 <= b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
      // A zero before the three-byte code belongs to it. For 00 00 00 01 65 the match is at i = 1,
      // giving start 0 and header offset 4.
      size_t start = (i > 0 && b[i - 1] == 0) ? i - 1 : i;
      out.emplace_back(i + 3, start);
      i += 2;
    }
  }
  return out;
}

// Pictures of an Annex-B file; parameter sets and SEI join the next picture.
std::vector<MediaFrame> VideoFrames(const std::string& path, int format, int interval) {
  // A file that can't be opened reads as empty and yields no frames.
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<MediaFrame> out;
  auto nals = FindNals(b);
  size_t groupStart = std::string::npos;
  bool key = false;
  for (size_t n = 0; n < nals.size(); ++n) {
    size_t hdr = nals[n].first;
    // A NAL ends where the next start code begins, including that code's optional leading zero.
    size_t end = n + 1 < nals.size() ? nals[n + 1].second : b.size();
    if (hdr >= b.size()) break;
    // The group opens at the first NAL since the last picture, so parameter sets and SEI are sent
    // in the same frame as the slice they precede.
    if (groupStart == std::string::npos) groupStart = nals[n].second;
    unsigned char h = static_cast<unsigned char>(b[hdr]);
    bool vcl;
    if (format == ZELK_VIDEO_H264) {
      // The low five bits are the H.264 type: 0x67 gives 7, a sequence parameter set, and 0x65
      // gives 5, an IDR slice. Types 1 to 5 carry picture data.
      int t = h & 0x1F;
      vcl = t >= 1 && t <= 5;
      key = key || t == 5 || t == 7;
    } else {
      // In H.265 the type sits in bits 1 to 6, so 0x26 gives 19, an IDR picture. Types up to 31
      // are picture data, 16 to 21 are random access points, and 32 and 33 are the VPS and SPS.
      int t = (h >> 1) & 0x3F;
      vcl = t <= 31;
      key = key || (t >= 16 && t <= 21) || t == 32 || t == 33;
    }
    // Each picture-data NAL closes a frame, so the input needs one slice per picture. Parameter
    // sets after the last picture are dropped.
    if (!vcl) continue;
    MediaFrame f;
    f.head.kind = ZELK_FRAME_VIDEO;
    f.head.format = uint32_t(format);
    f.head.key = key ? 1 : 0;
    f.head.timeStamp = uint32_t(out.size() * size_t(interval));
    f.data = b.substr(groupStart, end - groupStart);
    out.push_back(std::move(f));
    groupStart = std::string::npos;
    key = false;
  }
  return out;
}

// Cuts the file into equal chunks, the last one possibly shorter: 1000 bytes at 320 give four
// frames stamped 0, 40, 80 and 120, the last with 40 bytes. The defaults agree with each other, as
// 320 one-byte samples at 8000 per second last 40 ms.
std::vector<MediaFrame> AudioFrames(const ZelkFakeStream& s, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int chunk = s.audioChunk > 0 ? s.audioChunk : 320;
  int interval = s.audioIntervalMs > 0 ? s.audioIntervalMs : 40;
  std::vector<MediaFrame> out;
  for (size_t off = 0; off < b.size(); off += size_t(chunk)) {
    MediaFrame f;
    f.head.kind = ZELK_FRAME_AUDIO;
    f.head.format = uint32_t(s.audioFormat);
    f.head.timeStamp = uint32_t(out.size() * size_t(interval));
    f.head.bits = s.audioFormat == ZELK_AUDIO_PCM ? 16 : 8;
    f.head.rate = uint32_t(s.audioRate > 0 ? s.audioRate : 8000);
    f.head.channels = 1;
    f.data = b.substr(off, size_t(chunk));
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

// State of one fake server. The acceptor thread gives each connection its own thread, which
// answers a single request and ends. The scripted answers and the logs of what clients sent are
// shared between those threads and the test's calls under lock. Where both mutexes are needed,
// lock is taken before a connection's eventLock, and that order must be kept.
struct ZelkFake {
  struct Conn {
    int fd = -1;
    SSL* ssl = nullptr;
    std::thread thread;
    // Tells the acceptor that the thread can be joined and its socket and session freed.
    std::atomic<bool> done{false};
    std::mutex eventLock;
    std::vector<std::pair<int, std::string>> events;  // guarded by eventLock
    bool streaming = false;                           // guarded by ZelkFake::lock
  };

  SSL_CTX* ctx = nullptr;
  int listenFd = -1;
  int port = 0;
  std::string dir;
  std::thread acceptor;
  std::atomic<bool> stopping{false};
  // A byte written to the second end gets the acceptor out of its endless poll when stopping.
  int wakePipe[2] = {-1, -1};

  mutable std::mutex lock;
  std::condition_variable stopped;   // notified on stop (stalls wait on it)
  std::list<std::shared_ptr<Conn>> conns;  // guarded by lock
  int sessionCode = 200;
  std::string sessionIdentity = "identity-1", sessionRefresh = "refresh-1", sessionMessage = "ok";
  std::vector<ZelkFakeSessionSeen> sessions;
  std::set<std::string> tokens;
  // Isn't reset when sessions expire, so an expired token isn't handed out again.
  int tokenCounter = 0;
  std::vector<DeviceEntry> devices;
  // Keyed by device id and service name.
  std::map<std::pair<std::string, std::string>, std::string> thing;
  // The second part of the key is 1 for cloud recordings and 0 for those on the device.
  std::map<std::pair<std::string, int>, std::vector<VumoRecordEntry>> records;
  std::map<std::string, std::string> cloudvod;
  std::map<std::string, StreamScript> streams;
  // Maps an op to the code it is answered with; 0 ends the connection without a reply.
  std::map<std::string, int> failures;
  std::vector<std::string> calls;
  int talkFormat[4] = {0, 0, 0, 0};
  std::string talkData;
  int talkSeconds = 0;

  void Accept();
  void Serve(std::shared_ptr<Conn> c);
  bool Send(Conn* c, MsgType type, const std::string& payload);
  bool ReadMessage(Conn* c, zelk::wire::MessageReader* r, Message* m, int timeoutMs, bool* timedOut);
  void Reply(Conn* c, int code, const std::string& message, cJSON* extra);
  void Play(Conn* c, const cJSON* req, const std::string& op);
  void Talk(Conn* c);
  bool SendPushedEvents(Conn* c);
  // Waits ms unless stopping; false when stopping.
  bool Sleep(int ms) {
    std::unique_lock<std::mutex> l(lock);
    return !stopped.wait_for(l, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
  }
};

// The socket is blocking, so there is no retry here: a write that fails, or runs into the send
// timeout set in Serve, counts as a lost connection.
bool ZelkFake::Send(Conn* c, MsgType type, const std::string& payload) {
  std::string msg = zelk::wire::EncodeMessage(type, payload);
  size_t done = 0;
  while (done < msg.size()) {
    size_t n = 0;
    if (SSL_write_ex(c->ssl, msg.data() + done, msg.size() - done, &n) != 1) return false;
    done += n;
  }
  return true;
}

// False with *timedOut set means that nothing came in time and the call may be repeated; false
// without it means that the connection is unusable. The timeout applies to each poll, not to the
// whole message.
bool ZelkFake::ReadMessage(Conn* c, zelk::wire::MessageReader* r, Message* m, int timeoutMs, bool* timedOut) {
  *timedOut = false;
  char buf[16384];
  for (;;) {
    auto res = r->Next(m);
    if (res == zelk::wire::MessageReader::Result::kMessage) return true;
    if (res == zelk::wire::MessageReader::Result::kError) return false;
    // Polling is skipped when OpenSSL already holds decrypted bytes, which the socket would no
    // longer report.
    if (SSL_pending(c->ssl) == 0) {
      pollfd p = {c->fd, POLLIN, 0};
      int n = poll(&p, 1, timeoutMs);
      if (n == 0) {
        *timedOut = true;
        return false;
      }
      if (n < 0) return false;
    }
    size_t got = 0;
    if (SSL_read_ex(c->ssl, buf, sizeof buf, &got) != 1) return false;
    r->Feed(buf, got);
  }
}

// Takes ownership of extra and deletes it after sending, so callers must not touch the object
// again. The status goes into the same object as the payload fields.
void ZelkFake::Reply(Conn* c, int code, const std::string& message, cJSON* extra) {
  cJSON* o = extra != nullptr ? extra : cJSON_CreateObject();
  cJSON_AddNumberToObject(o, "code", code);
  cJSON_AddStringToObject(o, "message", message.c_str());
  char* text = cJSON_PrintUnformatted(o);
  Send(c, MsgType::kReply, text != nullptr ? text : "{}");
  cJSON_free(text);
  cJSON_Delete(o);
}

bool ZelkFake::SendPushedEvents(Conn* c) {
  std::vector<std::pair<int, std::string>> ev;
  {
    std::lock_guard<std::mutex> l(c->eventLock);
    // The queue is swapped out under eventLock and sent after its release, so a slow client can't
    // block zelkfake_push_event. Events left over when a send fails are lost.
    ev.swap(c->events);
  }
  for (auto& e : ev) {
    if (!Send(c, MsgType::kEvent, zelk::wire::EncodeEvent(uint32_t(e.first), e.second))) return false;
  }
  return true;
}

// Streams a scripted file pair as timed frames. It is called without lock held, because it takes
// the lock itself for short steps and sends may block.
void ZelkFake::Play(Conn* c, const cJSON* req, const std::string& op) {
  std::string key = op == zelk::wire::kOpPlayHls ? JStr(req, "url") : JStr(req, "id");
  StreamScript script;
  {
    std::lock_guard<std::mutex> l(lock);
    // The script is copied, so replacing it during playback affects later requests and not this
    // one.
    auto it = streams.find(key);
    if (it != streams.end()) script = it->second;
    else key.clear();
  }
  if (key.empty()) {
    Reply(c, 404, "no such stream", nullptr);
    return;
  }
  long long startMs = 0;
  // An explicit seek position wins over the op's own start field, even when it is 0.
  if (cJSON_GetObjectItemCaseSensitive(req, "seekMs") != nullptr) {
    startMs = JInt(req, "seekMs");
  } else if (op == zelk::wire::kOpPlayHls) {
    startMs = std::max(0LL, JInt(req, "start"));
  } else if (op == zelk::wire::kOpPlayLocal) {
    // The offset is in seconds: 3 becomes 3000 ms.
    startMs = JInt(req, "offset") * 1000;
  }
  const ZelkFakeStream& s = script.s;
  int interval = s.frameIntervalMs > 0 ? s.frameIntervalMs : 40;
  std::vector<MediaFrame> video = script.videoPath.empty()
                                      ? std::vector<MediaFrame>{}
                                      : VideoFrames(script.videoPath, s.videoFormat, interval);
  std::vector<MediaFrame> audio = script.audioPath.empty() ? std::vector<MediaFrame>{}
                                                           : AudioFrames(s, script.audioPath);
  // One pass of the media in time order, then loops of it.
  std::vector<const MediaFrame*> order;
  for (auto& f : video) order.push_back(&f);
  for (auto& f : audio) order.push_back(&f);
  // Video was added first, and the stable sort keeps it ahead of audio with the same time stamp.
  std::stable_sort(order.begin(), order.end(), [](const MediaFrame* a, const MediaFrame* b) {
    return a->head.timeStamp < b->head.timeStamp;
  });
  // A start position begins at the last key frame at or before it.
  uint32_t startTs = uint32_t(startMs);
  if (!video.empty()) {
    startTs = 0;
    for (const auto& f : video) {
      // With key frames at 0, 80 and 160, a start of 100 begins at 80. Audio before 80 is skipped
      // as well, and without video the requested position is used unchanged.
      if (f.head.key != 0 && f.head.timeStamp <= startMs) startTs = f.head.timeStamp;
    }
  }
  uint32_t passMs = 0;
  // A pass lasts until one frame interval after its latest frame: if that is stamped 120 with an
  // interval of 40, the pass is 160 ms and the second loop starts at 160.
  for (auto* f : order) passMs = std::max(passMs, f->head.timeStamp + uint32_t(interval));
  {
    std::lock_guard<std::mutex> l(lock);
    // Set before the reply, so a client that has seen the reply is already counted as streaming
    // and can receive pushed events.
    c->streaming = true;
  }
  Reply(c, 200, "ok", nullptr);
  int loops = s.loops > 0 ? s.loops : 1;
  int sent = 0;
  bool ok = true;
  for (int loop = 0; loop < loops && ok; ++loop) {
    // Frames go out as fast as the client takes them; the interval shapes the time stamps and not
    // the sending pace.
    for (auto* f : order) {
      if (stopping.load()) return;
      uint32_t ts = f->head.timeStamp + uint32_t(loop) * passMs;
      if (ts < startTs) continue;
      zelk::wire::FrameHeader h = f->head;
      h.timeStamp = ts;
      // Pushed events go ahead of the next frame, and a failed send ends the playback.
      if (!(ok = SendPushedEvents(c))) break;
      if (!(ok = Send(c, MsgType::kFrame, zelk::wire::EncodeFrame(h, f->data.data(), f->data.size())))) break;
      ++sent;
      // The count runs on across loops, so the scripted event and the stall happen once per
      // playback.
      if (s.eventAfterFrames > 0 && sent == s.eventAfterFrames) {
        ok = Send(c, MsgType::kEvent, zelk::wire::EncodeEvent(uint32_t(s.eventType),
                                                              s.eventText != nullptr ? s.eventText : ""));
      }
      if (s.stallAfterFrames > 0 && sent == s.stallAfterFrames) {
        // Stalled: no frames, but pushed events still go out.
        for (int waited = 0; waited < s.stallMs; waited += 20) {
          if (!Sleep(std::min(20, s.stallMs - waited)) || !SendPushedEvents(c)) return;
        }
      }
    }
  }
  if (!ok || stopping.load()) return;
  // A negative endEvent means that no closing event is sent.
  if (s.endEvent >= 0) Send(c, MsgType::kEvent, zelk::wire::EncodeEvent(uint32_t(s.endEvent), "end"));
  // Returning here ends the stream without the end message, so the client sees the connection
  // close instead.
  if (s.dropAtEnd) return;
  Send(c, MsgType::kEnd, "");
  // Let the client read everything before the connection goes.
  char b[256];
  pollfd p = {c->fd, POLLIN, 0};
  // Waits up to 2 seconds for the client to send something or hang up; what it sends is ignored.
  if (poll(&p, 1, 2000) > 0) SSL_read(c->ssl, b, sizeof b);
}

// Collects what the client says until it disconnects or the fake stops. The 20 ms read timeout is
// what gives pushed events their turn while the client is silent.
void ZelkFake::Talk(Conn* c) {
  {
    std::lock_guard<std::mutex> l(lock);
    c->streaming = true;
  }
  Reply(c, 200, "ok", nullptr);
  zelk::wire::MessageReader reader;
  while (!stopping.load()) {
    if (!SendPushedEvents(c)) return;
    Message m;
    bool timedOut = false;
    if (!ReadMessage(c, &reader, &m, 20, &timedOut)) {
      // A timeout is the normal idle case, while other failures mean that the connection is gone.
      if (timedOut) continue;
      return;
    }
    // Taken after the read has finished, so waiting for the client doesn't hold up the test's
    // calls.
    std::lock_guard<std::mutex> l(lock);
    if (m.type == MsgType::kTalkFormat) {
      uint32_t f[4];
      if (zelk::wire::DecodeTalkFormat(m.payload, f)) {
        for (int i = 0; i < 4; ++i) talkFormat[i] = int(f[i]);
      }
    } else if (m.type == MsgType::kTalkData) {
      uint32_t secs = 0;
      std::string_view data;
      if (zelk::wire::DecodeTalkData(m.payload, &secs, &data)) {
        // Audio accumulates over all talk connections of this fake, while the seconds value is
        // that of the latest message.
        talkData.append(data);
        talkSeconds = int(secs);
      }
    }
  }
}

// Thread body for one connection: handshake, one request, one answer or stream, then shutdown.
// Without a usable request it goes straight to the shutdown. The session and socket are left for
// whoever joins the thread.
void ZelkFake::Serve(std::shared_ptr<Conn> c) {
  // Ten-second limits on blocking reads and writes keep a silent client from holding the thread in
  // the handshake or a send.
  timeval tv{10, 0};
  setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  c->ssl = SSL_new(ctx);
  platform::SetNoSignalSocket(c->ssl, c->fd);
  zelk::wire::MessageReader reader;
  Message m;
  bool timedOut = false;
  cJSON* req = nullptr;
  if (SSL_accept(c->ssl) == 1 && ReadMessage(c.get(), &reader, &m, 10000, &timedOut) &&
      m.type == MsgType::kRequest) {
    req = cJSON_ParseWithLength(m.payload.data(), m.payload.size());
  }
  if (req != nullptr) {
    std::string op = JStr(req, "op");
    std::string id = JStr(req, "id");
    // Held while the shared state is read. Each branch releases it before replying or streaming,
    // since a socket write may block, and Play and Talk lock the same non-recursive mutex.
    std::unique_lock<std::mutex> l(lock);
    // The call line.
    std::string line = op + " " + (op == zelk::wire::kOpPlayHls ? JStr(req, "url") : id);
    if (op == zelk::wire::kOpThingService) line += " " + JStr(req, "service") + " " + JStr(req, "params");
    if (op == zelk::wire::kOpThingSet) line += " " + JStr(req, "params");
    if (op == zelk::wire::kOpCloudRecords || op == zelk::wire::kOpDeviceRecords) {
      line += " " + std::to_string(JInt(req, "begin")) + " " + std::to_string(JInt(req, "end")) + " " +
              std::to_string(JInt(req, "type")) + " " + std::to_string(JInt(req, "max"));
    }
    if (op == zelk::wire::kOpCloudVod) line += " " + JStr(req, "descriptor");
    if (op == zelk::wire::kOpPlayLocal) {
      line += " " + std::to_string(JInt(req, "dayBegin")) + " " + std::to_string(JInt(req, "dayEnd")) +
              " offset=" + std::to_string(JInt(req, "offset")) + " type=" + std::to_string(JInt(req, "type"));
    }
    if (op == zelk::wire::kOpPlayHls) line += " start=" + std::to_string(JInt(req, "start"));
    if (cJSON_GetObjectItemCaseSensitive(req, "seekMs") != nullptr) {
      line += " seek=" + std::to_string(JInt(req, "seekMs"));
    }
    // Logged before the outcome is decided, so scripted failures and refused sessions count as
    // calls too.
    calls.push_back(line);
    auto fail = failures.find(op);
    bool isSession = op == zelk::wire::kOpOauth2 || op == zelk::wire::kOpToken;
    // Checked ahead of the session rules, so even login ops can be made to fail.
    if (fail != failures.end()) {
      int code = fail->second;
      l.unlock();
      if (code != 0) Reply(c.get(), code, "scripted failure", nullptr);
    } else if (isSession) {
      ZelkFakeSessionSeen seen{};
      Copy(seen.kind, sizeof seen.kind, op == zelk::wire::kOpOauth2 ? "oauth2" : "token");
      Copy(seen.appKey, sizeof seen.appKey, JStr(req, "appKey"));
      Copy(seen.appSecret, sizeof seen.appSecret, JStr(req, "appSecret"));
      Copy(seen.apiUrl, sizeof seen.apiUrl, JStr(req, "apiUrl"));
      Copy(seen.openId, sizeof seen.openId, JStr(req, "openId"));
      Copy(seen.identity, sizeof seen.identity, JStr(req, "identity"));
      Copy(seen.refreshToken, sizeof seen.refreshToken, JStr(req, "refreshToken"));
      sessions.push_back(seen);
      cJSON* o = cJSON_CreateObject();
      int code = sessionCode;
      std::string message = sessionMessage;
      // Other codes send no token, so the client is left without a usable session.
      if (code == 200) {
        std::string token = "tok-" + std::to_string(++tokenCounter);
        tokens.insert(token);
        cJSON_AddStringToObject(o, "session", token.c_str());
        cJSON_AddStringToObject(o, "identity", sessionIdentity.c_str());
        cJSON_AddStringToObject(o, "refreshToken", sessionRefresh.c_str());
      }
      l.unlock();
      Reply(c.get(), code, message, o);
    } else if (tokens.count(JStr(req, "session")) == 0) {
      // From here on a request must carry a token issued above. zelkfake_expire_sessions empties
      // the set, which leads clients to this 401.
      l.unlock();
      Reply(c.get(), 401, "session expired", nullptr);
    } else if (op == zelk::wire::kOpDevices || op == zelk::wire::kOpSubDevices) {
      // An empty parent selects the account's own list; otherwise the id in the request names the
      // parent.
      std::string parent = op == zelk::wire::kOpDevices ? "" : id;
      cJSON* o = cJSON_CreateObject();
      cJSON* arr = cJSON_AddArrayToObject(o, "devices");
      for (const auto& d : devices) {
        if (d.parent != parent) continue;
        cJSON* j = cJSON_CreateObject();
        const ZelkDeviceRecord& r = d.record;
        cJSON_AddStringToObject(j, "id", Field(r.id, sizeof r.id).c_str());
        cJSON_AddStringToObject(j, "identity", Field(r.identity, sizeof r.identity).c_str());
        cJSON_AddStringToObject(j, "name", Field(r.name, sizeof r.name).c_str());
        cJSON_AddStringToObject(j, "altName", Field(r.altName, sizeof r.altName).c_str());
        cJSON_AddStringToObject(j, "displayName", Field(r.displayName, sizeof r.displayName).c_str());
        cJSON_AddStringToObject(j, "netType", Field(r.netType, sizeof r.netType).c_str());
        cJSON_AddStringToObject(j, "category", Field(r.category, sizeof r.category).c_str());
        cJSON_AddNumberToObject(j, "online", r.online);
        cJSON_AddItemToArray(arr, j);
      }
      l.unlock();
      Reply(c.get(), 200, "ok", o);
    } else if (op == zelk::wire::kOpThingService || op == zelk::wire::kOpThingGet ||
               op == zelk::wire::kOpThingSet) {
      // Property reads and writes share the reply table with services, under the fixed names
      // property.get and property.set that the test has to script.
      std::string service = op == zelk::wire::kOpThingService ? JStr(req, "service")
                            : op == zelk::wire::kOpThingGet   ? "property.get"
                                                              : "property.set";
      auto it = thing.find({id, service});
      if (it == thing.end()) {
        l.unlock();
        Reply(c.get(), 404, "no such service", nullptr);
      } else {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "reply", it->second.c_str());
        l.unlock();
        Reply(c.get(), 200, "ok", o);
      }
    } else if (op == zelk::wire::kOpCloudRecords || op == zelk::wire::kOpDeviceRecords) {
      long long begin = JInt(req, "begin"), end = JInt(req, "end"), max = JInt(req, "max");
      // Copied under lock so that sorting and encoding can run after it is released. An unknown
      // device gets an empty list and a 200, not an error.
      std::vector<VumoRecordEntry> list = records[{id, op == zelk::wire::kOpCloudRecords ? 1 : 0}];
      l.unlock();
      std::stable_sort(list.begin(), list.end(),
                       [](const VumoRecordEntry& a, const VumoRecordEntry& b) { return a.begin < b.begin; });
      cJSON* o = cJSON_CreateObject();
      cJSON* arr = cJSON_AddArrayToObject(o, "records");
      long long n = 0;
      for (const auto& e : list) {
        // Keeps records that overlap the range. One from 100 to 200 matches a query for 200 to
        // 300, because its end counts, but not one for 0 to 100, because the query's end doesn't.
        // The sort makes max keep the earliest ones.
        if (e.end < begin || e.begin >= end || n >= max) continue;
        cJSON* j = cJSON_CreateObject();
        // The descriptor is raw bytes, which JSON can't hold, so it travels as hex.
        cJSON_AddStringToObject(j, "descriptor", zelk::wire::HexEncode(e.descriptor, sizeof e.descriptor).c_str());
        cJSON_AddNumberToObject(j, "type", e.type);
        cJSON_AddNumberToObject(j, "begin", e.begin);
        cJSON_AddNumberToObject(j, "end", e.end);
        cJSON_AddItemToArray(arr, j);
        ++n;
      }
      Reply(c.get(), 200, "ok", o);
    } else if (op == zelk::wire::kOpCloudVod) {
      auto it = cloudvod.find(id);
      std::string url = it != cloudvod.end() ? it->second : "";
      l.unlock();
      // A URL set to empty or null is answered like a device that has none.
      if (url.empty()) {
        Reply(c.get(), 404, "no such record", nullptr);
      } else {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "url", url.c_str());
        Reply(c.get(), 200, "ok", o);
      }
    } else if (op == zelk::wire::kOpPlayLive || op == zelk::wire::kOpPlayLocal || op == zelk::wire::kOpPlayHls) {
      l.unlock();
      // Play reads req throughout, so req is deleted after it returns.
      Play(c.get(), req, op);
    } else if (op == zelk::wire::kOpTalk) {
      l.unlock();
      Talk(c.get());
    } else {
      l.unlock();
      Reply(c.get(), 400, "unknown op", nullptr);
    }
    cJSON_Delete(req);
  }
  SSL_shutdown(c->ssl);
  std::lock_guard<std::mutex> l(lock);
  c->streaming = false;
  // Must be set while lock is held. Accept joins finished threads with the lock in its hands, so a
  // thread that raised the flag first and then waited for the lock would block both for good.
  c->done.store(true);
}

// Finished connections are cleaned up when the next one arrives; those left at the end are handled
// by zelkfake_stop.
void ZelkFake::Accept() {
  for (;;) {
    pollfd p[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (stopping.load() || (p[1].revents & POLLIN)) return;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    std::lock_guard<std::mutex> l(lock);
    // Reap connections that finished.
    for (auto it = conns.begin(); it != conns.end();) {
      if ((*it)->done.load()) {
        (*it)->thread.join();
        SSL_free((*it)->ssl);
        close((*it)->fd);
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
    conns.push_back(c);
    // The thread holds its own shared reference, so the connection outlives its list entry if need
    // be.
    c->thread = std::thread([this, c] { Serve(c); });
  }
}

extern "C" {

// Sets up the directory, certificates and listener, then points the settings at them, so that a
// client reading its endpoint afterwards finds the fake. Null on failure.
ZelkFake* zelkfake_start(void) {
  auto f = std::make_unique<ZelkFake>();
  char tmpl[] = "/tmp/vyr-zelkfake-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return nullptr;
  f->dir = tmpl;
  std::string ca = f->dir + "/ca.pem";
  f->ctx = zelkfake::MakeServerContext(ca);
  if (f->ctx == nullptr || pipe2(f->wakePipe, O_CLOEXEC) != 0) {
    // zelkfake_stop checks each resource before releasing it, so it also cleans up a half-built
    // fake.
    zelkfake_stop(f.release());
    return nullptr;
  }
  f->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port was left at 0, so the system picks a free one and getsockname reads it back.
  if (f->listenFd < 0 || bind(f->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(f->listenFd, 64) != 0 || getsockname(f->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    zelkfake_stop(f.release());
    return nullptr;
  }
  f->port = ntohs(a.sin_port);
  platform::Profile profile = platform::AppProfile();
  profile.WriteString("ZelkoraPullStream", "Endpoint", "127.0.0.1:" + std::to_string(f->port));
  profile.WriteString("ZelkoraPullStream", "CAFile", ca);
  ZelkFake* raw = f.release();
  // Started last, because the thread uses the listener and context without locking.
  raw->acceptor = std::thread([raw] { raw->Accept(); });
  return raw;
}

// The order matters: signal the stop, end the acceptor so that no connection can be added, end the
// connections, and then free what their threads were using.
void zelkfake_stop(ZelkFake* f) {
  if (f == nullptr) return;
  {
    std::lock_guard<std::mutex> l(f->lock);
    // Changed under lock so that a stalled thread can't check the flag, miss the notification and
    // sleep on for its full slice.
    f->stopping.store(true);
  }
  f->stopped.notify_all();
  if (f->wakePipe[1] >= 0) (void)!write(f->wakePipe[1], "x", 1);
  if (f->acceptor.joinable()) f->acceptor.join();
  std::list<std::shared_ptr<ZelkFake::Conn>> conns;
  {
    std::lock_guard<std::mutex> l(f->lock);
    // Moved out so the joins run without lock, which each connection thread needs for its last
    // step.
    conns.swap(f->conns);
    // Breaks off blocked reads and writes, so the joins don't have to wait for the socket
    // timeouts.
    for (auto& c : conns) shutdown(c->fd, SHUT_RDWR);
  }
  for (auto& c : conns) {
    c->thread.join();
    SSL_free(c->ssl);
    close(c->fd);
  }
  if (f->listenFd >= 0) close(f->listenFd);
  for (int fd : f->wakePipe) {
    if (fd >= 0) close(fd);
  }
  if (f->ctx != nullptr) SSL_CTX_free(f->ctx);
  // The port is set just before the settings are written, so a start that failed earlier leaves
  // existing settings alone.
  if (f->port != 0) {
    platform::Profile profile = platform::AppProfile();
    profile.RemoveKey("ZelkoraPullStream", "Endpoint");
    profile.RemoveKey("ZelkoraPullStream", "CAFile");
  }
  std::error_code ec;
  // The error_code form reports a failed removal without throwing, and the result is ignored.
  if (!f->dir.empty()) std::filesystem::remove_all(f->dir, ec);
  delete f;
}

// Needs no lock, as the port doesn't change after the start.
int zelkfake_port(const ZelkFake* f) { return f->port; }

// Applies to later logins. The identity and refresh token are sent just with code 200, and null
// strings become empty.
void zelkfake_set_session_answer(ZelkFake* f, int code, const char* identity, const char* refreshToken,
                                 const char* message) {
  std::lock_guard<std::mutex> l(f->lock);
  f->sessionCode = code;
  f->sessionIdentity = identity != nullptr ? identity : "";
  f->sessionRefresh = refreshToken != nullptr ? refreshToken : "";
  f->sessionMessage = message != nullptr ? message : "";
}

int zelkfake_session_count(const ZelkFake* f) {
  std::lock_guard<std::mutex> l(f->lock);
  return int(f->sessions.size());
}

int zelkfake_session_seen(const ZelkFake* f, int index, ZelkFakeSessionSeen* out) {
  std::lock_guard<std::mutex> l(f->lock);
  if (index < 0 || size_t(index) >= f->sessions.size() || out == nullptr) return 0;
  *out = f->sessions[size_t(index)];
  return 1;
}

void zelkfake_expire_sessions(ZelkFake* f) {
  std::lock_guard<std::mutex> l(f->lock);
  f->tokens.clear();
}

void zelkfake_add_device(ZelkFake* f, const char* parent, const ZelkDeviceRecord* record) {
  std::lock_guard<std::mutex> l(f->lock);
  f->devices.push_back({parent != nullptr ? parent : "", *record});
}

// A null reply removes the entry, after which the service answers 404.
void zelkfake_set_thing_reply(ZelkFake* f, const char* deviceId, const char* service, const char* reply) {
  std::lock_guard<std::mutex> l(f->lock);
  if (reply == nullptr) {
    f->thing.erase({deviceId, service});
  } else {
    f->thing[{deviceId, service}] = reply;
  }
}

void zelkfake_add_record(ZelkFake* f, const char* deviceId, int cloud, const VumoRecordEntry* entry) {
  std::lock_guard<std::mutex> l(f->lock);
  f->records[{deviceId, cloud != 0 ? 1 : 0}].push_back(*entry);
}

void zelkfake_set_cloudvod(ZelkFake* f, const char* deviceId, const char* url) {
  std::lock_guard<std::mutex> l(f->lock);
  f->cloudvod[deviceId] = url != nullptr ? url : "";
}

void zelkfake_set_stream(ZelkFake* f, const char* key, const ZelkFakeStream* script) {
  std::lock_guard<std::mutex> l(f->lock);
  StreamScript s;
  s.s = *script;
  s.videoPath = script->videoPath != nullptr ? script->videoPath : "";
  s.audioPath = script->audioPath != nullptr ? script->audioPath : "";
  // The caller's path strings may be gone by the time a client plays the stream, so the copies
  // above are used instead.
  s.s.videoPath = nullptr;
  s.s.audioPath = nullptr;
  f->streams[key] = s;
}

// Queues the event for the connections that are streaming now; with none open it is dropped. Their
// own threads send it, before the next frame or at the next 20 ms turn of a stall or talk.
void zelkfake_push_event(ZelkFake* f, int type, const char* text) {
  std::lock_guard<std::mutex> l(f->lock);
  for (auto& c : f->conns) {
    if (!c->streaming) continue;
    std::lock_guard<std::mutex> e(c->eventLock);
    c->events.emplace_back(type, text != nullptr ? text : "");
  }
}

int zelkfake_open_streams(const ZelkFake* f) {
  std::lock_guard<std::mutex> l(f->lock);
  int n = 0;
  for (auto& c : f->conns) n += c->streaming ? 1 : 0;
  return n;
}

// The failure stays in force until it is cleared with a negative code. Code 0 makes the fake hang
// up without an answer.
void zelkfake_fail(ZelkFake* f, const char* op, int code) {
  std::lock_guard<std::mutex> l(f->lock);
  if (code < 0) {
    f->failures.erase(op);
  } else {
    f->failures[op] = code;
  }
}

int zelkfake_call_count(const ZelkFake* f, const char* op) {
  std::lock_guard<std::mutex> l(f->lock);
  if (op == nullptr) return int(f->calls.size());
  // Logged lines have a space after the op, so adding it here keeps an op "ab" from matching a
  // line that starts with "abc".
  std::string prefix = std::string(op) + " ";
  return int(std::count_if(f->calls.begin(), f->calls.end(),
                           [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// Calls are numbered from 0 in the order they arrived. Text that doesn't fit is cut, and 0 is
// returned for a bad index or buffer.
int zelkfake_call(const ZelkFake* f, int index, char* out, int size) {
  std::lock_guard<std::mutex> l(f->lock);
  if (index < 0 || size_t(index) >= f->calls.size() || out == nullptr || size < 1) return 0;
  Copy(out, size_t(size), f->calls[size_t(index)]);
  return 1;
}

int zelkfake_talk_format(const ZelkFake* f, int out[4]) {
  std::lock_guard<std::mutex> l(f->lock);
  for (int i = 0; i < 4; ++i) out[i] = f->talkFormat[i];
  // True once a client has sent a format with a nonzero first or second value; before that all
  // four are zero.
  return f->talkFormat[0] != 0 || f->talkFormat[1] != 0;
}

int zelkfake_talk_bytes(const ZelkFake* f) {
  std::lock_guard<std::mutex> l(f->lock);
  return int(f->talkData.size());
}

// Copies from the start of the collected audio without consuming it, so repeated calls return the
// same bytes. With a null buffer it just returns the count.
int zelkfake_talk_data(const ZelkFake* f, uint8_t* out, int size) {
  std::lock_guard<std::mutex> l(f->lock);
  int n = std::min(size, int(f->talkData.size()));
  if (out != nullptr && n > 0) memcpy(out, f->talkData.data(), size_t(n));
  return n;
}

int zelkfake_talk_seconds(const ZelkFake* f) {
  std::lock_guard<std::mutex> l(f->lock);
  return f->talkSeconds;
}

// Tests the condition before the clock, so even a timeout of 0 calls fn once. No lock is held
// around fn, which may therefore use the other calls of this interface.
int zelkfake_wait(int (*fn)(void* arg), void* arg, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (fn(arg) != 0) return 1;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // extern "C"
