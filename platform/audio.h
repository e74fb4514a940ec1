#pragma once
// Sound devices on SDL2 audio: process-wide start-up, device names, devices
// that move whole units of PCM through a callback, and a playback stream that
// plays units at a settable frequency and volume (what the core's outputs used
// to get from a looping sound-card buffer).
//
// Drivers come from SDL: SDL_AUDIODRIVER=disk writes playback to
// $SDL_DISKAUDIOFILE and captures from $SDL_DISKAUDIOFILEIN; =dummy discards.
// A machine without any audio device starts normally: opens then fail.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct AudioFormat {
  int sampleRate = 8000;
  int channels = 1;
  int bitsPerSample = 16;  // 8 (unsigned), 16 or 32 (signed, little-endian)

  int FrameBytes() const { return channels * (bitsPerSample / 8); }
  int BytesPerSecond() const { return sampleRate * FrameBytes(); }
};

// Starts the audio subsystem once per process; later calls return the first
// result. SDL installs no signal handlers. Any thread.
bool AudioInit();
// Why AudioInit failed ("" when it did not).
std::string AudioInitError();
// Name of the driver in use ("" before or without AudioInit).
std::string AudioDriverName();

// Names of the playback (capture = false) or capture devices, in the driver's
// order; empty without audio or when the driver lists none.
std::vector<std::string> AudioDeviceNames(bool capture);

// Called on the device's audio thread with exactly the unit size of the open:
// playback fills data, capture consumes it.
using AudioUnitCallback = void (*)(void* user, uint8_t* data, int len);

// One open SDL device. Open leaves it paused; Start lets the callback run.
class AudioDevice {
 public:
  AudioDevice() = default;
  ~AudioDevice() { Close(); }
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // name "" is the default device. unitBytes is rounded down to whole frames
  // (at least one). False with LastError() when the device or format is refused.
  bool Open(bool capture, const std::string& name, const AudioFormat& fmt, int unitBytes,
            AudioUnitCallback cb, void* user);
  void Start();
  // Stops the callbacks and waits for a running one to return. Never call it
  // from the callback or while holding a lock the callback takes.
  void Close();
  bool IsOpen() const { return id_ != 0; }
  // True when the open device stopped by itself (unplugged, driver failure).
  bool IsLost() const;
  int UnitBytes() const { return unitBytes_; }
  const std::string& LastError() const { return error_; }

 private:
  uint32_t id_ = 0;
  int unitBytes_ = 0;
  void* callback_ = nullptr;  // the callback record handed to SDL; owned
  std::string error_;
};

// A playback voice fed unit by unit: fill is called on the audio thread each
// time the next unit must be supplied, just before it is heard. The stream
// plays its units at a frequency (default: the format's rate; a higher one
// consumes units faster, resampled to the device rate) and at a volume in
// hundredths of a decibel (0 full, -10000 silent). Frequency changes apply to
// 16-bit formats; other formats play at their own rate.
//
// Streams of one format (rate, channels) on one device name share one SDL
// device, mixed with saturation: drivers allow only a few open devices per
// process. A stream of another format gets a device of its own, or, when the
// driver refuses one more, joins an open one through a converter. A single
// stream in its device's format reaches the device unchanged.
class PlaybackStream {
 public:
  using FillUnit = void (*)(void* user, uint8_t* unit, int unitBytes);
  static constexpr int kVolumeMin = -10000;
  static constexpr int kVolumeMax = 0;

  PlaybackStream() = default;
  ~PlaybackStream() { Close(); }
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  bool Open(const std::string& device, const AudioFormat& fmt, int unitBytes, FillUnit fill, void* user);
  // The unit sequence without a device (Open calls it): for driving Render
  // directly in tests.
  void Prepare(const AudioFormat& fmt, int unitBytes, FillUnit fill, void* user);
  void Play();
  // Leaves the device; waits for a running fill. Same rules as AudioDevice::Close.
  void Close();
  bool IsOpen() const { return voice_ != nullptr; }
  int UnitBytes() const { return unitBytes_; }
  const std::string& LastError() const { return error_; }
  // Streams currently sharing a device with this name (tests).
  static int VoicesOn(const std::string& device);
  // SDL devices open for that name (tests).
  static int DevicesOn(const std::string& device);

  // hz 0 restores the format's rate. False when not open or out of range.
  bool SetFrequency(int hz);
  // The frequency the units play at; 0 when not open.
  int GetFrequency() const;
  // mB in -10000..0; false when not open or out of range.
  bool SetVolume(int mB);
  bool GetVolume(int* mB) const;

  // The device callback's work: len bytes (whole frames) of output from the
  // unit sequence at the current frequency and volume. Audio thread only.
  void Render(uint8_t* out, int len);

 private:
  friend struct PlaybackMixer;
  void Advance();
  const uint8_t* PeekNextFrame();
  void ApplyVolume(uint8_t* data, int len) const;

  void* voice_ = nullptr;  // this stream's record in its mixer
  void* mixer_ = nullptr;  // the shared device; freed with its last stream
  std::string error_;
  std::atomic<bool> playing_{false};
  AudioFormat fmt_;
  int unitBytes_ = 0;
  FillUnit fill_ = nullptr;
  void* user_ = nullptr;
  std::atomic<int> frequency_{0};
  std::atomic<int> volume_{0};
  // Audio thread only:
  std::vector<uint8_t> cur_, next_;
  bool haveNext_ = false;
  uint64_t pos_ = 0;  // position in cur_, frames in 16.16 fixed point
  bool started_ = false;
};

}  // namespace platform
