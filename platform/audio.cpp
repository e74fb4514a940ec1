#include "platform/audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::once_flag g_initOnce;
bool g_initOk = false;
std::string g_initError;
// SDL's device open and close share global state; one at a time.
std::mutex g_openMutex;

SDL_AudioFormat SdlFormat(int bits) {
  switch (bits) {
    case 8: return AUDIO_U8;
    case 16: return AUDIO_S16LSB;
    case 32: return AUDIO_S32LSB;
    default: return 0;
  }
}

struct DeviceCallback {
  AudioUnitCallback cb;
  void* user;
};

void SDLCALL Trampoline(void* userdata, Uint8* stream, int len) {
  auto* dc = static_cast<DeviceCallback*>(userdata);
  dc->cb(dc->user, stream, len);
}

// SDL keeps data (its error text) for each thread that calls it, and frees
// it by itself only for the threads it made: a thread of ours that called it
// gives that data back as it ends.
void FreeSdlDataAtThreadEnd() {
  struct Guard {
    ~Guard() { SDL_TLSCleanup(); }
  };
  thread_local Guard guard;
  (void)guard;
}

}  // namespace

bool AudioInit() {
  FreeSdlDataAtThreadEnd();
  std::call_once(g_initOnce, [] {
    // A library must not take over SIGINT/SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      g_initOk = true;
    } else {
      g_initError = SDL_GetError();
    }
  });
  return g_initOk;
}

namespace {

// Starts audio and checks the format (and that a callback was given): the SDL
// sample format, or 0 with the reason in *error.
SDL_AudioFormat UsableFormat(const AudioFormat& fmt, bool haveCallback, std::string* error) {
  if (!AudioInit()) {
    *error = "no audio: " + g_initError;
    return 0;
  }
  const SDL_AudioFormat format = SdlFormat(fmt.bitsPerSample);
  if (format == 0 || fmt.channels < 1 || fmt.channels > 8 || fmt.sampleRate <= 0 || fmt.FrameBytes() <= 0 ||
      !haveCallback) {
    *error = "unsupported audio format";
    return 0;
  }
  return format;
}

}  // namespace

std::string AudioInitError() {
  AudioInit();
  return g_initError;
}

std::string AudioDriverName() {
  if (!AudioInit()) return "";
  const char* name = SDL_GetCurrentAudioDriver();
  return name ? name : "";
}

std::vector<std::string> AudioDeviceNames(bool capture) {
  std::vector<std::string> names;
  if (!AudioInit()) return names;
  std::lock_guard<std::mutex> g(g_openMutex);
  const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
    if (name) names.emplace_back(name);
  }
  return names;
}

bool AudioDevice::Open(bool capture, const std::string& name, const AudioFormat& fmt, int unitBytes,
                       AudioUnitCallback cb, void* user) {
  Close();
  error_.clear();
  const SDL_AudioFormat format = UsableFormat(fmt, cb != nullptr, &error_);
  if (format == 0) return false;
  const int fb = fmt.FrameBytes();
  const int frames = std::clamp(unitBytes / fb, 1, 65535);
  SDL_AudioSpec want{};
  want.freq = fmt.sampleRate;
  want.format = format;
  want.channels = static_cast<Uint8>(fmt.channels);
  want.samples = static_cast<Uint16>(frames);
  want.callback = Trampoline;
  // The callback record lives as long as the device: released in Close.
  want.userdata = new DeviceCallback{cb, user};
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id;
  {
    std::lock_guard<std::mutex> g(g_openMutex);
    // allowed_changes 0: SDL converts, so every callback sees exactly the
    // requested format and unit.
    id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture ? 1 : 0, &want, &have, 0);
  }
  if (id == 0) {
    error_ = SDL_GetError();
    delete static_cast<DeviceCallback*>(want.userdata);
    return false;
  }
  id_ = id;
  unitBytes_ = frames * fb;
  callback_ = want.userdata;
  return true;
}

void AudioDevice::Start() {
  if (id_ != 0) SDL_PauseAudioDevice(id_, 0);
}

bool AudioDevice::IsLost() const {
  return id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

void AudioDevice::Close() {
  FreeSdlDataAtThreadEnd();
  if (id_ == 0) return;
  {
    std::lock_guard<std::mutex> g(g_openMutex);
    SDL_CloseAudioDevice(id_);  // joins the audio thread
  }
  id_ = 0;
  delete static_cast<DeviceCallback*>(callback_);
  callback_ = nullptr;
}

// ---------------------------------------------------------------------------

void PlaybackStream::Prepare(const AudioFormat& fmt, int unitBytes, FillUnit fill, void* user) {
  fmt_ = fmt;
  const int fb = std::max(1, fmt.FrameBytes());
  unitBytes_ = std::max(1, unitBytes / fb) * fb;
  fill_ = fill;
  user_ = user;
  cur_.assign(unitBytes_, 0);
  next_.assign(unitBytes_, 0);
  haveNext_ = false;
  started_ = false;
  pos_ = 0;
  frequency_ = fmt.sampleRate;
}

// ---------------------------------------------------------------------------
// Mixer: one SDL device per device name, shared by every stream on it.

struct PlaybackVoice {
  PlaybackStream* stream;
  SDL_AudioStream* convert;  // null when the stream has the device's format
  std::vector<uint8_t> scratch;
};

struct PlaybackMixer {
  std::string name;
  SDL_AudioDeviceID id = 0;
  int channels = 1;
  int rate = 8000;
  std::vector<PlaybackVoice*> voices;  // changed only under the SDL device lock
  std::vector<int32_t> acc;
  std::vector<uint8_t> part;

  static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
    static_cast<PlaybackMixer*>(userdata)->Mix(stream, len);
  }

  void Mix(uint8_t* out, int len) {
    const int samples = len / 2;
    acc.assign(samples, 0);
    part.resize(len);
    for (PlaybackVoice* v : voices) {
      if (!v->stream->playing_.load(std::memory_order_acquire)) continue;
      int got = len;
      if (v->convert == nullptr) {
        v->stream->Render(part.data(), len);
      } else {
        // Whole units of the stream through the converter until len is there.
        const int unit = v->stream->unitBytes_;
        v->scratch.resize(unit);
        for (int guard = 0; SDL_AudioStreamAvailable(v->convert) < len && guard < 64; ++guard) {
          v->stream->Render(v->scratch.data(), unit);
          SDL_AudioStreamPut(v->convert, v->scratch.data(), unit);
        }
        got = std::max(0, SDL_AudioStreamGet(v->convert, part.data(), len));
      }
      for (int i = 0; i < got / 2; ++i) {
        int16_t s;
        memcpy(&s, part.data() + 2 * i, 2);
        acc[i] += s;
      }
    }
    for (int i = 0; i < samples; ++i) {
      const int16_t s = static_cast<int16_t>(std::clamp<int32_t>(acc[i], -32768, 32767));
      memcpy(out + 2 * i, &s, 2);
    }
  }
};

namespace {
// Open mixers by device name; guarded by g_openMutex.
std::vector<PlaybackMixer*> g_mixers;

// The mixer of a device in the given format (rate and channels; mixers are
// 16-bit), or with format null any mixer of the device.
PlaybackMixer* FindMixer(const std::string& name, const AudioFormat* format) {
  for (PlaybackMixer* m : g_mixers) {
    if (m->name != name) continue;
    if (format == nullptr || (m->rate == format->sampleRate && m->channels == format->channels)) return m;
  }
  return nullptr;
}
}  // namespace

int PlaybackStream::VoicesOn(const std::string& device) {
  std::lock_guard<std::mutex> g(g_openMutex);
  int n = 0;
  for (PlaybackMixer* m : g_mixers)
    if (m->name == device) n += static_cast<int>(m->voices.size());
  return n;
}

int PlaybackStream::DevicesOn(const std::string& device) {
  std::lock_guard<std::mutex> g(g_openMutex);
  int n = 0;
  for (PlaybackMixer* m : g_mixers) n += m->name == device;
  return n;
}

bool PlaybackStream::Open(const std::string& device, const AudioFormat& fmt, int unitBytes, FillUnit fill,
                          void* user) {
  Close();
  error_.clear();
  const SDL_AudioFormat format = UsableFormat(fmt, fill != nullptr, &error_);
  if (format == 0) return false;
  Prepare(fmt, unitBytes, fill, user);
  std::lock_guard<std::mutex> g(g_openMutex);
  // Streams of one format share a device; another format gets a device of its
  // own so that nothing is resampled, or, when the driver refuses one more
  // device, joins an open one through a converter.
  PlaybackMixer* mixer = FindMixer(device, &fmt);
  if (mixer == nullptr) {
    auto fresh = std::make_unique<PlaybackMixer>();
    fresh->name = device;
    fresh->channels = fmt.channels;
    fresh->rate = fmt.sampleRate;
    SDL_AudioSpec want{};
    want.freq = fmt.sampleRate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(fmt.channels);
    want.samples = static_cast<Uint16>(std::clamp(unitBytes_ / fmt.FrameBytes(), 1, 65535));
    want.callback = &PlaybackMixer::Callback;
    want.userdata = fresh.get();
    SDL_AudioSpec have{};
    fresh->id = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 0, &want, &have, 0);
    if (fresh->id != 0) {
      mixer = fresh.release();
      g_mixers.push_back(mixer);
      SDL_PauseAudioDevice(mixer->id, 0);
    } else {
      error_ = SDL_GetError();
      mixer = FindMixer(device, nullptr);
      if (mixer == nullptr) return false;
      error_.clear();
    }
  }
  auto* voice = new PlaybackVoice{this, nullptr, {}};
  if (fmt.bitsPerSample != 16 || fmt.channels != mixer->channels || mixer->rate != fmt.sampleRate) {
    voice->convert = SDL_NewAudioStream(format, static_cast<Uint8>(fmt.channels), fmt.sampleRate, AUDIO_S16LSB,
                                        static_cast<Uint8>(mixer->channels), mixer->rate);
  }
  SDL_LockAudioDevice(mixer->id);
  mixer->voices.push_back(voice);
  SDL_UnlockAudioDevice(mixer->id);
  voice_ = voice;
  mixer_ = mixer;
  return true;
}

void PlaybackStream::Play() { playing_.store(true, std::memory_order_release); }

void PlaybackStream::Close() {
  FreeSdlDataAtThreadEnd();
  if (voice_ == nullptr) return;
  auto* voice = static_cast<PlaybackVoice*>(voice_);
  auto* mixer = static_cast<PlaybackMixer*>(mixer_);
  std::lock_guard<std::mutex> g(g_openMutex);
  SDL_LockAudioDevice(mixer->id);  // waits for a running mix
  mixer->voices.erase(std::remove(mixer->voices.begin(), mixer->voices.end(), voice), mixer->voices.end());
  SDL_UnlockAudioDevice(mixer->id);
  if (voice->convert) SDL_FreeAudioStream(voice->convert);
  delete voice;
  voice_ = nullptr;
  mixer_ = nullptr;
  playing_ = false;
  if (mixer->voices.empty()) {
    SDL_CloseAudioDevice(mixer->id);
    g_mixers.erase(std::remove(g_mixers.begin(), g_mixers.end(), mixer), g_mixers.end());
    delete mixer;
  }
}

bool PlaybackStream::SetFrequency(int hz) {
  if (hz == 0) hz = fmt_.sampleRate;
  if (hz < 100 || hz > 200000) return false;
  frequency_ = hz;
  return true;
}

int PlaybackStream::GetFrequency() const { return frequency_; }

bool PlaybackStream::SetVolume(int mB) {
  if (mB < kVolumeMin || mB > kVolumeMax) return false;
  volume_ = mB;
  return true;
}

bool PlaybackStream::GetVolume(int* mB) const {
  if (mB == nullptr) return false;
  *mB = volume_;
  return true;
}

void PlaybackStream::Advance() {
  const int unitFrames = unitBytes_ / fmt_.FrameBytes();
  if (!started_) {
    fill_(user_, cur_.data(), unitBytes_);
    started_ = true;
    pos_ = 0;
  }
  while ((pos_ >> 16) >= static_cast<uint64_t>(unitFrames)) {
    pos_ -= static_cast<uint64_t>(unitFrames) << 16;
    if (haveNext_) {
      cur_.swap(next_);
      haveNext_ = false;
    } else {
      fill_(user_, cur_.data(), unitBytes_);
    }
  }
}

const uint8_t* PlaybackStream::PeekNextFrame() {
  if (!haveNext_) {
    fill_(user_, next_.data(), unitBytes_);
    haveNext_ = true;
  }
  return next_.data();
}

void PlaybackStream::Render(uint8_t* out, int len) {
  const int fb = fmt_.FrameBytes();
  const int unitFrames = unitBytes_ / fb;
  const bool s16 = fmt_.bitsPerSample == 16;
  int produced = 0;
  while (produced + fb <= len) {
    Advance();
    const int hz = frequency_.load(std::memory_order_relaxed);
    const uint64_t step =
        (s16 && hz != fmt_.sampleRate) ? (static_cast<uint64_t>(hz) << 16) / fmt_.sampleRate : (1u << 16);
    if (step == (1u << 16) && (pos_ & 0xFFFF) != 0) {
      // Back at the own rate: snap to the nearest whole frame so that units
      // are copied unchanged again.
      pos_ = (pos_ + 0x8000) & ~static_cast<uint64_t>(0xFFFF);
      continue;
    }
    const int idx = static_cast<int>(pos_ >> 16);
    const int frac = static_cast<int>(pos_ & 0xFFFF);
    if (frac == 0 && step == (1u << 16)) {
      const int n = std::min(unitFrames - idx, (len - produced) / fb);
      memcpy(out + produced, cur_.data() + idx * fb, static_cast<size_t>(n) * fb);
      produced += n * fb;
      pos_ += static_cast<uint64_t>(n) << 16;
      continue;
    }
    // Linear interpolation between this frame and the next (which may be the
    // first frame of the next unit).
    const uint8_t* a = cur_.data() + idx * fb;
    const uint8_t* b = a;
    if (frac != 0) b = (idx + 1 < unitFrames) ? a + fb : PeekNextFrame();
    for (int c = 0; c < fmt_.channels; ++c) {
      int16_t sa, sb;
      memcpy(&sa, a + 2 * c, 2);
      memcpy(&sb, b + 2 * c, 2);
      const int v = sa + static_cast<int>((static_cast<int64_t>(sb - sa) * frac) >> 16);
      const int16_t s = static_cast<int16_t>(v);
      memcpy(out + produced + 2 * c, &s, 2);
    }
    produced += fb;
    pos_ += step;
  }
  if (produced < len) memset(out + produced, fmt_.bitsPerSample == 8 ? 0x80 : 0, len - produced);
  ApplyVolume(out, len);
}

void PlaybackStream::ApplyVolume(uint8_t* data, int len) const {
  const int mB = volume_.load(std::memory_order_relaxed);
  if (mB >= 0) return;
  const double gain = std::pow(10.0, mB / 2000.0);
  if (fmt_.bitsPerSample == 16) {
    for (int i = 0; i + 1 < len; i += 2) {
      int16_t s;
      memcpy(&s, data + i, 2);
      const long v = std::lround(s * gain);
      s = static_cast<int16_t>(std::clamp<long>(v, -32767, 32767));
      memcpy(data + i, &s, 2);
    }
  } else if (fmt_.bitsPerSample == 8) {
    for (int i = 0; i < len; ++i) {
      const long v = std::lround((data[i] - 128) * gain) + 128;
      data[i] = static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
    }
  } else if (fmt_.bitsPerSample == 32) {
    for (int i = 0; i + 3 < len; i += 4) {
      int32_t s;
      memcpy(&s, data + i, 4);
      s = static_cast<int32_t>(std::llround(s * gain));
      memcpy(data + i, &s, 4);
    }
  }
}

}  // namespace platform
