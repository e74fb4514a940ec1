#pragma once
// CRtspTalkCapture: the microphone side of talk inside the RTSP connection.
// While the RTSP client reports Talking, a 100 ms device timer drains every
// 640-byte PCM block captured since the previous tick, encodes it to 320
// bytes of G.711 mu-law and hands it to the client. Only sound captured after
// the client started talking is sent. Device thread only.
#include <memory>

#include "StrivoExport.h"
#include "iaudioin.h"

class IRtspClientHandler;

class STRIVO_API CRtspTalkCapture {
 public:
  static constexpr unsigned kTimerId = 200;
  static constexpr unsigned kTimerPeriodMs = 100;
  static constexpr unsigned kIdleStopMs = 20000;
  static constexpr int kPcmBlockBytes = 640;
  static constexpr int kMuLawBlockBytes = 320;

  // A stopped capture, 16-bit, mono, 8000 samples/s, of the first capture
  // device listed when talk starts.
  CRtspTalkCapture();
  CRtspTalkCapture(const CRtspTalkCapture&) = delete;
  CRtspTalkCapture& operator=(const CRtspTalkCapture&) = delete;

  // The client's talk status changed. Talking: the cursor moves to the newest
  // block and true is returned (the owner arms the timer). Anything else:
  // the capture stops and false is returned (the owner kills the timer).
  bool OnTalkStatus(int status);
  // One timer tick: sends the captured blocks while the client talks. false
  // when it no longer talks (the capture was stopped; kill the timer).
  bool Pump(IRtspClientHandler* client);
  // The once-a-second check: a running capture that nobody read for more than
  // kIdleStopMs is stopped (true).
  bool CheckIdle();

  IAudioIn& Capture() { return *mTalkCapture; }
  unsigned GetBlockSeq() const { return mTalkBlockSeq; }

 private:
  std::unique_ptr<IAudioIn> mTalkCapture;
  unsigned mTalkBlockSeq = 0;
};
