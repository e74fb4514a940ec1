#pragma once
// CameraTalk: a camera device's talk-back, apart from the device.
//
// Direct talk: StartDirect starts a sender thread that streams the
// microphone's PCM to the camera's talk port (CTalkSender); StopDirect stops
// the capture and joins the sender. Both run on the callers' threads and are
// serialised here.
//
// Talk inside the RTSP connection: SendPcm takes PCM the host hands in, cuts
// it into blocks of kBlockBytes, encodes each to mu-law and gives it to the
// client, which sends it only while its talk status is Talking. SendPcm runs
// on the device thread only.
#include <atomic>
#include <mutex>

#include "StrivoExport.h"
#include "cameraaudiodecin.h"
#include "linebuffer.h"
#include "stringex.h"
#include "talksender.h"

class IRtspClientHandler;

class STRIVO_API CameraTalk {
 public:
  static constexpr int kBlockBytes = 640;

  CameraTalk() = default;
  // Joins the sender (its source reads the capture declared before it).
  ~CameraTalk() = default;
  CameraTalk(const CameraTalk&) = delete;
  CameraTalk& operator=(const CameraTalk&) = delete;

  // Starts the capture and, unless it runs already, the sender to addr at
  // CTalkSender's talk port. Always 0: a sender that cannot connect ends by
  // itself.
  int StartDirect(const CStringEx& addr);
  // Stops the capture and the sender and waits for it. Always 0.
  int StopDirect();
  bool IsDirectOn() const { return mOn.load(); }
  const CTalkSender& Sender() const { return mSender; }

  // Device thread. -1 without a client or without data (nothing kept), or
  // when more PCM waits than the buffer holds; else the length of the last
  // block encoded, or `length` when no whole block was ready (the rest is
  // kept for the next call).
  int SendPcm(IRtspClientHandler* client, const unsigned char* data, int length);
  // PCM kept for the next call (device thread).
  int PendingPcmBytes() const { return mPcm.GetActualDataLength(); }

 private:
  // Serialises StartDirect and StopDirect.
  std::mutex mDirectLock;
  // Guards mCapture between the callers and the sender thread.
  std::mutex mCaptureLock;
  CameraAudioDecIn mCapture;
  // Declared after the capture it reads: it goes (and joins) first.
  CTalkSender mSender;
  std::atomic<bool> mOn{false};
  CLineBuffer mPcm;  // device thread
};
