#pragma once
// The LAN camera finder on a message-only window: the answer socket reports
// through socket notifications and the repeat is a window timer, so all of the
// finder's work runs on the thread that called Start, inside its message loop.
//
// Settings (application profile, section "CameraFinder"): "SearchAddress"
// (dotted IPv4, default 255.255.255.255), "SearchPort" (default 9002) and
// "AckPort" (default 9003), read when the finder is made.
#include "camerafinder.h"
#include "platform/winmsg.h"
#include "platform/wsa.h"

class CameraFinderImpl_Windows : public CameraFinder, public platform::IWindowHandler {
 public:
  static constexpr uint32_t kSocketMessage = platform::WM_USER + 10;
  static constexpr uint32_t kSearchTimerId = 1;
  static constexpr uint32_t kSearchPeriodMs = 3000;
  static constexpr int kMaxAnswer = 2047;

  CameraFinderImpl_Windows();
  ~CameraFinderImpl_Windows() override;
  CameraFinderImpl_Windows(const CameraFinderImpl_Windows&) = delete;
  CameraFinderImpl_Windows& operator=(const CameraFinderImpl_Windows&) = delete;

  int Start() override;
  int Stop() override;
  void SetCB(CameraFinderCB* cb) override { m_pCB = cb; }

  // Sends one search datagram: 0 (also when the broadcast option was refused
  // and nothing went out), -1 when no socket could be made or the send failed.
  int SendSearch();

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  const CStringEx& GetMagic() const { return m_magic; }
  int GetSeq() const { return m_nSeq; }

 private:
  int OnSocketNotify(SOCKET s, int64_t event);
  void OnTimer(uint32_t id);
  void OnRead();
  void OpenAnswerSocket();

  CameraFinderCB* m_pCB = nullptr;  // borrowed
  SOCKET m_sock = INVALID_SOCKET;   // answers
  bool m_bInNotify = false;         // guards against a callback that pumps messages
  int m_nSeq = 0;
  int m_nSearchPort;
  CStringEx m_magic;
  CStringEx m_searchAddress;
  int m_nAckPort;
  HWND m_hWnd = 0;
};
