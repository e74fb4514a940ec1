#pragma once
// CameraLiveAudio: the sound of a camera device's live stream, apart from the
// device. G.711 frames are decoded to PCM and played through an audio output
// made on the first frame heard; the host's audio renderer is held while the
// stream plays and opened once sound is wanted (a failed open is tried again
// after kOpenRetryMs, not on every frame). Device thread only.
#include <cstdint>
#include <memory>

#include "StrivoExport.h"
#include "audiorender.h"
#include "iaudiodecoder.h"
#include "iaudioout.h"

class STRIVO_API CameraLiveAudio {
 public:
  static constexpr uint64_t kOpenRetryMs = 5000;

  CameraLiveAudio() = default;
  CameraLiveAudio(const CameraLiveAudio&) = delete;
  CameraLiveAudio& operator=(const CameraLiveAudio&) = delete;

  // The renderer of a playing stream; taken (null: none could be made).
  void SetRender(CAudioRender* render) { mRender.reset(render); }
  void DropRender() { mRender.reset(); }
  bool HasRender() const { return mRender != nullptr; }
  // Whether the next frame needs the law of the stream (no decoder yet).
  bool NeedsLaw() const { return mDecoder == nullptr; }
  // One frame of the stream. law: 0 mu-law, 1 A-law, used when the decoder
  // is made. Nothing is played while muted.
  void OnFrame(const unsigned char* data, int len, int law, bool mute);
  // The host's mute: the renderer follows; the output is made again at the
  // next frame heard.
  void SetMute(bool mute);
  // End of a stream session: decoder, output and buffer go (the renderer
  // stays with the stream status).
  void Release();

 private:
  // Opens the renderer when sound is wanted, at most every kOpenRetryMs.
  void OpenRender(bool mute);

  AudioRenderPtr mRender;
  // When the renderer last failed to open (0: no failure since the last open).
  uint64_t mOpenFailedAt = 0;
  std::unique_ptr<IG711AudioCodec> mDecoder;
  std::unique_ptr<IAudioOut> mOut;
  std::unique_ptr<unsigned char[]> mPcm;
  int mPcmSize = 2048;
};
