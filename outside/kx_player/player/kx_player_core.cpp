/*
 * Runs one player: callers' threads queue packets and commands, and a single thread takes them in
 * order, decodes, calls back and draws. Open comes before Start, which launches Run; Close stops
 * it. The renderers, the active zoom and the active grid are touched only on that thread, which is
 * why the calls that change them queue a command instead of acting directly. mu_ guards the queue,
 * callbacks, picture size and requested settings; separate locks cover the sound device, its
 * sample queue and the WAV file, so those do not hold up the packet queue.
 */
#include "kx_player_core.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "savejpegtomemory.h"
#include "yv12converter.h"

namespace kxplayer {

namespace {

// A frame of the codec begins as the device delivers it: H.264 and H.265 with
// 00 00 00 01, MPEG-4 with a start code of three or four bytes, JPEG with its
// SOI marker (bare or behind 00 00 00 01). Something must follow.
bool FrameStartValid(int codec, const uint8_t* p, int len) {
  // Checked first so that the four bytes read below exist. A JPEG behind a start code needs more
  // than 6 bytes: 4 of start code, 2 of SOI and at least one after them.
  if (len <= 4) return false;
  const bool annexB = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
  switch (codec) {
    case 3: return annexB || (p[0] == 0 && p[1] == 0 && p[2] == 1);
    case 6: return (p[0] == 0xFF && p[1] == 0xD8) || (annexB && len > 6 && p[4] == 0xFF && p[5] == 0xD8);
    default: return annexB;
  }
}

void CopyPlane(uint8_t* to, const uint8_t* from, int stride, int w, int h) {
  for (int r = 0; r < h; ++r) memcpy(to + static_cast<size_t>(r) * w, from + static_cast<size_t>(r) * stride, w);
}

}  // namespace

Player::Player(uint32_t window, const KX_STREAM_INFO& info) : info_(info) {
  main_.window = window;
}

Player::~Player() { Close(); }

int Player::Open() {
  if (!video_.Open(info_.videoCodec)) return KX_PLAYER_ERR_CODEC;
  const int ac = info_.audioCodec;
  // An audio decoder that fails to open does not fail the player: video still plays, and audio
  // packets are then refused with KX_PLAYER_ERR_CODEC.
  if (ac == 1 || ac == 2 || ac == 5) audioOpen_ = audio_.Open(ac, info_.audioSampleRate);
  return KX_PLAYER_OK;
}

int Player::Start(const std::shared_ptr<Player>& self) {
  Player& p = *self;
  // Held while the thread is created. Run needs the same lock before it takes its first packet, so
  // thread_ is set before any callback could call Close.
  std::lock_guard<std::mutex> lock(p.mu_);
  if (p.stop_) return KX_PLAYER_ERR_HANDLE;
  try {
    // The lambda's own reference keeps the player alive until Run returns, even after the handle
    // is gone and the thread was detached.
    p.thread_ = std::thread([self] { self->Run(); });
  } catch (const std::system_error&) {
    return KX_PLAYER_ERR_RESOURCE;
  }
  return KX_PLAYER_OK;
}

void Player::Close() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // Moved out under the lock so that a single caller joins or detaches the thread, and joined
    // outside it because Run needs mu_ to see stop_. A repeated Close, such as the destructor's,
    // finds nothing to join.
    t = std::move(thread_);
  }
  work_.notify_all();
  room_.notify_all();
  if (t.joinable()) {
    // From a callback: the thread ends once the callback returns.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
  PlaySound(false);
  std::lock_guard<std::mutex> lock(wavMu_);
  wav_.Finish();
}

// Commands skip the limits and the wait, so a settings change is accepted even when packets fill
// the queue. It still takes its turn behind them.
bool Player::Push(Packet p) {
  std::unique_lock<std::mutex> lock(mu_);
  if (p.command == nullptr) {
    auto roomy = [&] {
      return stop_ || (queue_.size() < kMaxQueued && queuedBytes_ + p.bytes.size() <= kMaxQueuedBytes);
    };
    // The player's own thread cannot wait for itself.
    if (OnPlayerThread()) {
      if (!roomy()) return false;
    } else if (!room_.wait_for(lock, std::chrono::milliseconds(kQueueWaitMs), roomy)) {
      return false;
    }
  }
  // The wait also ends when the player stops, so having got past it does not prove there is room.
  if (stop_) return false;
  queuedBytes_ += p.bytes.size();
  queue_.push_back(std::move(p));
  work_.notify_one();
  return true;
}

int Player::Input(int kind, const uint8_t* data, int len) {
  if (data == nullptr || len <= 0 || len > kMaxPacket) return KX_PLAYER_ERR_ARG;
  if (kind == KX_PLAYER_KIND_VIDEO) {
    if (!FrameStartValid(info_.videoCodec, data, len)) return KX_PLAYER_ERR_ARG;
  } else if (kind == KX_PLAYER_KIND_AUDIO) {
    const int ac = info_.audioCodec;
    if (ac != 1 && ac != 2 && ac != 5) return KX_PLAYER_ERR_STATE;
    if (!audioOpen_) return KX_PLAYER_ERR_CODEC;
  } else {
    return KX_PLAYER_ERR_ARG;
  }
  Packet p;
  p.kind = kind;
  p.bytes.assign(data, data + len);
  return Push(std::move(p)) ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

void Player::Run() {
  threadId_.store(std::this_thread::get_id());
  for (;;) {
    Packet p;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // Stopping wins over a filled queue: packets and commands still waiting are dropped, so
      // Close waits for at most the item in progress.
      if (stop_) break;
      p = std::move(queue_.front());
      queue_.pop_front();
      queuedBytes_ -= p.bytes.size();
    }
    room_.notify_one();
    if (p.command != nullptr) {
      p.command();
    } else if (p.kind == KX_PLAYER_KIND_VIDEO) {
      OnVideo(p.bytes);
    } else {
      OnAudio(p.bytes);
    }
  }
  // The renderers belong to this thread: they go with it.
  main_.render.reset();
  assist_.render.reset();
}

void Player::OnVideo(const std::vector<uint8_t>& frame) {
  tagVideoDecodeOutputInfo pic;
  if (!video_.Decode(frame.data(), static_cast<int>(frame.size()), &pic)) return;
  {
    // Stored before Show, so a YUV callback that asks for the picture size gets that of the
    // picture it was handed.
    std::lock_guard<std::mutex> lock(mu_);
    width_ = static_cast<unsigned>(pic.nWidth);
    height_ = static_cast<unsigned>(pic.nHeight);
  }
  Show(&pic);
  // Counted once shown: a caller that sees the count knows the picture went
  // by the display switch and the windows.
  pictures_.fetch_add(1);
}

// Packs the three planes into tight_ without row padding and points pic at them. A 5x3 picture
// takes 15 luma bytes and two 3x2 chroma planes of 6, 27 in all. The buffer is reused for the next
// picture.
void Player::CopyTight(tagVideoDecodeOutputInfo* pic) {
  const int w = pic->nWidth, h = pic->nHeight, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(cw) * ch;
  tight_.resize(luma + 2 * chroma);
  uint8_t* y = tight_.data();
  CopyPlane(y, pic->pY, pic->nYStride, w, h);
  CopyPlane(y + luma, pic->pU, pic->nUStride, cw, ch);
  CopyPlane(y + luma + chroma, pic->pV, pic->nVStride, cw, ch);
  pic->pData = pic->pY = y;
  pic->pU = y + luma;
  pic->pV = y + luma + chroma;
  pic->nYStride = w;
  pic->nUStride = pic->nVStride = cw;
}

void Player::Show(tagVideoDecodeOutputInfo* pic) {
  KX_YUV_CALLBACK yuv;
  void* yuvUser;
  KX_DRAW_CALLBACK draw;
  void* drawUser;
  {
    // The callbacks are copied out and called without the lock, since they may call back into the
    // player and take mu_ themselves. A callback replaced meanwhile takes effect from the next
    // picture.
    std::lock_guard<std::mutex> lock(mu_);
    yuv = yuvCb_;
    yuvUser = yuvUser_;
    draw = drawCb_;
    drawUser = drawUser_;
  }
  // The decoder's planes are its reference pictures: marks go on a copy.
  if (yuv != nullptr || gridShown_) CopyTight(pic);
  if (yuv != nullptr) {
    yuv(reinterpret_cast<char*>(pic->pY), reinterpret_cast<char*>(pic->pU), reinterpret_cast<char*>(pic->pV),
        yuvUser);
  }
  // Runs before the grid is drawn, so neither the snapshot nor the YUV planes carry the grid; it
  // appears only in the windows. Both are also served while the display is off.
  TakeSnapshot(*pic);
  if (gridShown_) grid_.Draw(pic->pY, pic->nYStride, pic->nWidth, pic->nHeight);
  if (!display_.load()) return;
  const bool drawn = DrawInto(main_, pic);
  DrawInto(assist_, pic);
  if (drawn && draw != nullptr) {
    draw(static_cast<long>(id_), static_cast<long>(main_.window), static_cast<long>(reinterpret_cast<intptr_t>(drawUser)));
  }
}

bool Player::DrawInto(Target& t, tagVideoDecodeOutputInfo* pic) {
  if (t.window == 0) return false;
  // A renderer is made for one picture size, so a change of resolution builds a new one, which has
  // to be given the zoom again.
  if (t.render == nullptr || t.render->GetWidth() != pic->nWidth || t.render->GetHeight() != pic->nHeight) {
    t.render.reset(new (std::nothrow) CVideoRender_DirectDraw());
    if (t.render == nullptr) return false;
    // A refused set-up is retried by the engine with the next pictures.
    t.render->Init(t.window, pic->nWidth, pic->nHeight);
    ApplyZoom(t);
  }
  return t.render->Draw(pic) == 0;
}

void Player::ApplyZoom(Target& t) {
  if (t.render != nullptr) t.render->Engine().SetVideoZoomRect(zoom_);
}

void Player::TakeSnapshot(const tagVideoDecodeOutputInfo& pic) {
  SnapRequest req;
  {
    // The request is taken out and cleared under the lock, so it is answered once, and the
    // callback may ask for another snapshot without deadlocking.
    std::lock_guard<std::mutex> lock(mu_);
    if (snap_.cb == nullptr) return;
    req = snap_;
    snap_ = SnapRequest{};
  }
  const int w = pic.nWidth, h = pic.nHeight;
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3, 0);
  CYV12Converter::YV12ToBGR24(bgr.data(), pic.pY, pic.pU, pic.pV, w, h, pic.nYStride, pic.nUStride, w,
                              pic.nColorMatrix);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (SaveJpegToMemory(req.quality, &jpeg, &size, w, h, 3, bgr.data()) == 0 && jpeg != nullptr) {
    req.cb(id_, req.format, jpeg, static_cast<int>(size), req.user);
  }
  free(jpeg);
}

void Player::OnAudio(const std::vector<uint8_t>& packet) {
  // Decode appends, so the last packet's samples must go first.
  pcm_.clear();
  if (!audio_.Decode(packet.data(), static_cast<int>(packet.size()), &pcm_)) return;
  audioPackets_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(wavMu_);
    // A failed write ends the WAV file but not the sound: the samples still go on to the device.
    if (wav_.IsOpen() && !wav_.Write(pcm_.data(), pcm_.size())) wav_.Finish();
  }
  if (!soundOn_.load()) return;
  std::lock_guard<std::mutex> lock(pcmMu_);
  pcmQueue_.insert(pcmQueue_.end(), pcm_.begin(), pcm_.end());
  // A device that plays slower than the stream loses the oldest sound.
  while (pcmQueue_.size() > kMaxSoundSamples) pcmQueue_.pop_front();
}

// Writes each sample low byte first: -2 (0xFFFE) becomes FE FF. When the queue runs dry the rest
// of the unit is silence.
void Player::FillSound(void* user, uint8_t* unit, int bytes) {
  auto* self = static_cast<Player*>(user);
  std::lock_guard<std::mutex> lock(self->pcmMu_);
  for (int i = 0; i + 1 < bytes; i += 2) {
    int16_t s = 0;
    if (!self->pcmQueue_.empty()) {
      s = self->pcmQueue_.front();
      self->pcmQueue_.pop_front();
    }
    unit[i] = static_cast<uint8_t>(s);
    unit[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
  }
}

int Player::PlaySound(bool on) {
  std::lock_guard<std::mutex> lock(soundMu_);
  if (!on) {
    soundOn_.store(false);
    // Closed before pcmMu_ is taken: FillSound needs that lock, and a close that waits for a
    // running fill would otherwise deadlock.
    sound_.Close();
    std::lock_guard<std::mutex> q(pcmMu_);
    pcmQueue_.clear();
    return KX_PLAYER_OK;
  }
  if (!audioOpen_) return KX_PLAYER_ERR_STATE;
  if (sound_.IsOpen()) return KX_PLAYER_OK;
  if (!platform::AudioInit()) return KX_PLAYER_ERR_RESOURCE;
  platform::AudioFormat fmt;
  fmt.sampleRate = audio_.SampleRate();
  fmt.channels = 1;
  // At 8000 Hz this makes 16000 bytes a second, so the unit asked for below is 320 bytes, or 160
  // samples.
  fmt.bitsPerSample = 16;
  // 20 ms units.
  if (!sound_.Open("", fmt, fmt.BytesPerSecond() / 50, &Player::FillSound, this)) return KX_PLAYER_ERR_RESOURCE;
  // Set only once the device is open, so OnAudio does not queue samples that nothing would play.
  soundOn_.store(true);
  sound_.Play();
  return KX_PLAYER_OK;
}

// Success means the redraw was queued, not that it has happened.
int Player::Refresh() {
  Packet p;
  p.command = [this] {
    if (main_.render != nullptr && display_.load()) main_.render->Redraw();
    if (assist_.render != nullptr && display_.load()) assist_.render->Redraw();
  };
  return Push(std::move(p)) ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

int Player::SnapShot(int format, int quality, KX_SNAPSHOT_CALLBACK cb, void* user) {
  if (cb == nullptr || format != KX_SNAPSHOT_JPEG || quality < 1 || quality > 100) return KX_PLAYER_ERR_ARG;
  if (pictures_.load() == 0) return KX_PLAYER_ERR_STATE;
  std::lock_guard<std::mutex> lock(mu_);
  // There is one slot: a second request before the next picture replaces the first, whose callback
  // is then not called.
  snap_ = SnapRequest{cb, user, format, quality};
  return KX_PLAYER_OK;
}

int Player::SetZoom(int left, int top, int right, int bottom) {
  if (left < 0 || top < 0 || right < left || bottom < top) return KX_PLAYER_ERR_ARG;
  platform::Rect rc{left, top, right, bottom};
  {
    // The requested value is kept apart from zoom_, so it can be read back from any thread without
    // waiting for the command to run.
    std::lock_guard<std::mutex> lock(mu_);
    requestedZoom_ = rc;
  }
  Packet p;
  p.command = [this, rc] {
    zoom_ = rc;
    ApplyZoom(main_);
    ApplyZoom(assist_);
  };
  return Push(std::move(p)) ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

int Player::SetAssist(uint32_t window) {
  if (window != 0 && !platform::IsWindow(window)) return KX_PLAYER_ERR_ARG;
  Packet p;
  p.command = [this, window] {
    // The renderer was set up for the old window. DrawInto builds one for the new window with the
    // next picture.
    assist_.render.reset();
    assist_.window = window;
  };
  return Push(std::move(p)) ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

int Player::SetGrid(int show, const char* text) {
  GridOverlay grid;
  // Parsed on the caller's thread so that bad text is refused at once and changes nothing. Hiding
  // the grid ignores the text's form.
  if (show != 0 && !grid.Parse(text)) return KX_PLAYER_ERR_ARG;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requestedShow_ = show;
    requestedGrid_ = text != nullptr ? text : "";
  }
  Packet p;
  p.command = [this, show, grid] {
    gridShown_ = show != 0;
    if (gridShown_) grid_ = grid;
  };
  return Push(std::move(p)) ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

void Player::SetDrawCallback(KX_DRAW_CALLBACK cb, void* user) {
  std::lock_guard<std::mutex> lock(mu_);
  drawCb_ = cb;
  drawUser_ = user;
}

void Player::SetYuvCallback(KX_YUV_CALLBACK cb, void* user) {
  std::lock_guard<std::mutex> lock(mu_);
  yuvCb_ = cb;
  yuvUser_ = user;
}

int Player::GetPicSize(unsigned* width, unsigned* height) {
  if (width == nullptr || height == nullptr) return KX_PLAYER_ERR_ARG;
  std::lock_guard<std::mutex> lock(mu_);
  *width = width_;
  *height = height_;
  return width_ > 0 ? KX_PLAYER_OK : KX_PLAYER_ERR_STATE;
}

int Player::CollectAudio(int flag, const char* path) {
  std::lock_guard<std::mutex> lock(wavMu_);
  if (flag == 0) {
    wav_.Finish();
    return 1;
  }
  // Needs an open audio decoder, since the WAV file takes its sample rate from it.
  if (path == nullptr || path[0] == '\0' || !audioOpen_) return 0;
  return wav_.Open(path, audio_.SampleRate()) ? 1 : 0;
}

void Player::SetAttr(const KX_PLAYER_ATTR& a) {
  std::lock_guard<std::mutex> lock(mu_);
  attr_ = a;
}

std::string Player::RequestedGrid(int* show) {
  std::lock_guard<std::mutex> lock(mu_);
  if (show != nullptr) *show = requestedShow_;
  return requestedGrid_;
}

platform::Rect Player::RequestedZoom() {
  std::lock_guard<std::mutex> lock(mu_);
  return requestedZoom_;
}

KX_PLAYER_ATTR Player::GetAttr() {
  std::lock_guard<std::mutex> lock(mu_);
  return attr_;
}

}  // namespace kxplayer
