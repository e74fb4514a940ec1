#pragma once
// CStreamMediaChannel: one RTSP session for a live or recorded stream. Open
// makes the session by transport (0 interleaved, 1 and 2 UDP), connects it,
// runs DESCRIBE/SETUP/PLAY and hands the caller's callbacks to it; SendVodCmd
// sends playback requests and waits 1,000 ms for their replies.
//
// Every channel has a nonzero 32-bit id: the stream handle callers hold and
// the first argument of its data, alarm and status callbacks.
#include "rtspchannel.h"

namespace kxnet {

class CStreamMediaChannel : public CRtspChannel {
 public:
  static constexpr int kVodWaitMs = 1000;
  static constexpr int kConnectFailed = 100;
  static constexpr int kOpenFailed = 101;
  static constexpr int kException = 2;

  CStreamMediaChannel();
  ~CStreamMediaChannel() override;

  KX_HANDLE Id() const { return m_id; }

  int GetDuration(double* duration) override;
  int SendVodCmd(const char* command, const char* param, std::string* reply) override;
  double GetFrameRate() override;
  // 0, 100 connect failed, 101 stream not opened, -50 unknown codec, 2 on an
  // exception. A transport other than 0-2 makes no session and gives 0.
  int Open(const char* address, const char* stream, uint16_t port, int transport, const char* user,
           const char* password, int ignored, KX_STREAM_INFO* info, KX_STREAM_CALLBACK data,
           KX_STREAM_CALLBACK alarm, KX_STATUS_CALLBACK status, void* statusContext,
           void* streamContext) override;
  void Close() override;
  void Cancel() override;
  int GetPtzFlag() override;
  const int* GetCapabilityRecord() override;

  // Tests: a session of the test's own making (owned from here on).
  void SetSessionForTest(std::unique_ptr<CRtspSessionBase> session) { m_session = std::move(session); }

 private:
  const KX_HANDLE m_id;
};

}  // namespace kxnet
