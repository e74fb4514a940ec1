#pragma once
// CameraStreamSession: what the camera device wants of its stream and where
// the stream stands: playing or not, the stream URL, the picture size, and
// the gates a picture passes before it is decoded (first key picture, skip
// to the next key picture when the thread stays behind, the failure count
// that makes the device reconnect). State and decisions only: the device
// talks to the client and the live path and asks this what to do.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "autolock.h"
#include "cameradevicedefs.h"
#include "cameralivevideo.h"
#include "decodebacklog.h"
#include "stringex.h"

class CameraStreamSession {
 public:
  // More failed decodes than this within a check period make the device act.
  static constexpr int kMaxDecodeFailures = 5;

  // ---- stream URL: written on the caller's thread (SeekNvr), read on the
  // device thread. The lock is innermost: held only around the value.
  CStringEx Url();
  void SetUrl(const CStringEx& url);
  // The URL begins with "media=" and a value above 0.
  bool IsNvrPlayback();

  // ---- play state (device thread, but for playWanted)
  // A fresh connection: the parameter sets and the key picture are awaited again.
  void OnSessionStart();
  // The client logged in: whether to play at once.
  bool OnConnected();
  // Play wanted on the device thread: false when already playing (nothing to
  // restart), else the stream waits for its key picture again.
  bool StartPlaying();
  // A teardown: no picture size and no play until the next Play.
  void Stop();

  // ---- pictures (device thread)
  // A video frame of the stream: true when it is the key picture whose
  // parameter sets must be put in front of it (once per connection).
  bool NeedsParamSets(unsigned long codec, const unsigned char* data, int len);
  // The description's "sps,pps" text: true with both sets decoded.
  static bool ParseParamSets(const std::string& text, std::vector<unsigned char>* sps,
                             std::vector<unsigned char>* pps);
  enum class Gate { kDrop, kFirstKey, kPass };
  // Whether a whole picture goes to the decoder: dropped while skipping to a
  // key picture or before the first one; kFirstKey for the first.
  Gate PassPicture(const unsigned char* data, int len, unsigned long codec);
  // Counts the decoder's outcome.
  void OnDecoded(CameraLiveVideo::Decoded decoded);
  // After a read pass: true when the thread just fell behind its stream and
  // skipping to the next key picture starts.
  bool OnReadPass(bool inputWaiting, uint64_t nowMs);
  enum class FailureStep { kNone, kReconnect, kReportUndecodable };
  // The periodic failure check: reconnect once; a stream that stays
  // undecodable after that is reported once and kept.
  FailureStep CheckDecodeFailures();

  // The stream status as the host reads it (any thread); true when it changed.
  bool SwitchStatus(CameraStreamStatus next) { return status.exchange(next) != next; }
  // What the host is told with the device in the given status: Unknown
  // unless Connected.
  CameraStreamStatus StatusFor(CameraDeviceStatus device) const;
  bool IsPaused(CameraDeviceStatus device) const;
  std::atomic<CameraStreamStatus> status{streamStatus_Unknown};

  std::atomic<bool> playWanted{false};
  bool playing = false;
  CSize videoSize{0, 0};
  bool keyFrameReceived = false;
  bool paramSetsInjected = false;
  bool skipToKeyPicture = false;
  std::atomic<bool> skipWhenBehind{true};
  int decodeFailCount = 0;
  // Decode failures made the device reconnect and no picture came since; the
  // stream was then reported as undecodable.
  bool decodeFailReconnected = false;
  bool undecodableReported = false;

 private:
  CCriticalSectionEx mLock;
  CStringEx mUrl;
  CDecodeBacklog mBacklog;
};
