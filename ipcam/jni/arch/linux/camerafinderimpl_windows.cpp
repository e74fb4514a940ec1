/*
 * Looks for cameras by sending a UDP search text, at once on Start and then on every timer tick,
 * and listens for answers on a second socket bound to the ack port. Window messages drive it:
 * timer ticks lead to SendSearch, and socket notifications lead to OnRead, which hands each
 * answer's text to the callback. Stop takes down the timer, socket and window, after which Start
 * can build them again.
 */
#include "camerafinderimpl_windows.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <new>
#include <string>

#include "debugtrace.h"
#include "platform/profile.h"
#include "shelltool.h"
#include "socktool.h"

namespace {

constexpr char kSettingsSection[] = "CameraFinder";
constexpr char kDefaultSearchAddress[] = "255.255.255.255";
constexpr int kDefaultSearchPort = 9002;
constexpr int kDefaultAckPort = 9003;

// Host names are not resolved; only dotted IPv4 passes. The port is range-checked after it is
// stored, so out may be used only on true: 70000 would leave 4464 in it.
bool MakeAddress(const char* dotted, int port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return port > 0 && port <= 65535 && inet_pton(AF_INET, dotted, &out->sin_addr) == 1;
}

}  // namespace

CameraFinder* CameraFinderFactory::CreateCameraFinder() {
  CSockTool::InitSockTool();
  return new (std::nothrow) CameraFinderImpl_Windows;
}

CameraFinderImpl_Windows::CameraFinderImpl_Windows() {
  platform::Profile profile = platform::AppProfile();
  m_nSearchPort = profile.GetInt(kSettingsSection, "SearchPort", kDefaultSearchPort, 1, 65535);
  m_nAckPort = profile.GetInt(kSettingsSection, "AckPort", kDefaultAckPort, 1, 65535);
  m_searchAddress = profile.GetString(kSettingsSection, "SearchAddress", kDefaultSearchAddress).c_str();
  // Stays the same for the finder's lifetime while nSeq grows with each search. A tick count of
  // 1234 is written as 00001234.
  m_magic.Format("IPCamSdk_Windows_%08u", CShellTool::GetTickCount());
}

CameraFinderImpl_Windows::~CameraFinderImpl_Windows() { Stop(); }

int CameraFinderImpl_Windows::Start() {
  if (!m_hWnd) {
    m_hWnd = platform::CreateWindowHandle("CameraFinder", platform::Rect{}, this);
    if (!m_hWnd) return -1;
  }
  // Calling Start again keeps a working socket and retries one that could not be made earlier.
  if (m_sock == INVALID_SOCKET) OpenAnswerSocket();
  platform::SetTimer(m_hWnd, kSearchTimerId, kSearchPeriodMs);
  // The result is ignored because the timer repeats the search anyway.
  SendSearch();
  return 0;
}

// A socket that cannot be made or bound is not reported: the finder then
// searches without hearing answers.
void CameraFinderImpl_Windows::OpenAnswerSocket() {
  m_sock = platform::Socket(AF_INET, SOCK_DGRAM, 0);
  if (m_sock == INVALID_SOCKET) return;
  int on = 1;
  platform::SetSockOpt(m_sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(m_nAckPort));
  int bound = platform::Bind(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  CDT_ASSERT(bound == 0);
  // The read loop stops at "nothing more waiting".
  platform::SetNonBlocking(m_sock, 1);
  platform::AsyncSelect(m_sock, m_hWnd, kSocketMessage, platform::kFdRead | platform::kFdWrite | platform::kFdClose);
}

int CameraFinderImpl_Windows::Stop() {
  if (!m_hWnd) return 0;
  platform::KillTimer(m_hWnd, kSearchTimerId);
  if (m_sock != INVALID_SOCKET) {
    platform::AsyncSelect(m_sock, m_hWnd, 0, 0);
    platform::CloseSocket(m_sock);
    // Besides letting a later Start open a new socket, this ends the loop in OnRead when a
    // callback called Stop.
    m_sock = INVALID_SOCKET;
  }
  platform::DestroyWindowHandle(m_hWnd);
  m_hWnd = 0;
  return 0;
}

int CameraFinderImpl_Windows::SendSearch() {
  // The socket lives for one datagram only, so a camera's answer is heard only if it goes to the
  // ack port, not to this sender's port.
  SOCKET s = platform::Socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return -1;
  int on = 1;
  // Without this option the system refuses to send to a broadcast address such as the default one.
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    CDT_TRACE(3)("Start Search Set Sockopt Failed. Error = %d", platform::WSAGetLastError());
    platform::CloseSocket(s);
    return 0;
  }
  ++m_nSeq;
  CStringEx text;
  text.Format("IPCamSearch\r\nVersion:1\r\nnSeq:%d\r\nmagic:%s\r\n", m_nSeq, m_magic.c_str());
  sockaddr_in to{};
  int result = -1;
  if (MakeAddress(m_searchAddress.c_str(), m_nSearchPort, &to) &&
      ::sendto(static_cast<int>(s), text.c_str(), static_cast<size_t>(text.GetLength()), MSG_NOSIGNAL,
               reinterpret_cast<sockaddr*>(&to), sizeof to) == text.GetLength()) {
    result = 0;
  }
  platform::CloseSocket(s);
  return result;
}

int64_t CameraFinderImpl_Windows::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kSocketMessage) return OnSocketNotify(static_cast<SOCKET>(msg.wparam), msg.lparam);
  if (msg.message == platform::WM_TIMER) OnTimer(static_cast<uint32_t>(msg.wparam));
  return 0;
}

void CameraFinderImpl_Windows::OnTimer(uint32_t id) {
  if (id == kSearchTimerId) SendSearch();
}

int CameraFinderImpl_Windows::OnSocketNotify(SOCKET /*s*/, int64_t event) {
  // A notification that arrives while a callback pumps messages is dropped; the outer OnRead is
  // still looping and picks up the waiting datagrams. A callback may stop the finder but must not
  // delete it, since members are used after it returns.
  if (m_bInNotify) return 0;
  m_bInNotify = true;
  if (platform::SelectEvent(event) & platform::kFdRead) OnRead();
  m_bInNotify = false;
  return 0;
}

void CameraFinderImpl_Windows::OnRead() {
  char buf[kMaxAnswer + 1];
  // A callback may stop the finder: the socket is then gone.
  while (m_sock != INVALID_SOCKET) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // A longer datagram keeps its first 2,047 bytes; the rest is discarded.
    ssize_t n = ::recvfrom(static_cast<int>(m_sock), buf, kMaxAnswer, 0, reinterpret_cast<sockaddr*>(&from),
                           &fromLen);
    // The socket is non-blocking, so -1 is the normal end once the waiting datagrams are read; an
    // empty datagram ends the loop too.
    if (n <= 0) break;
    buf[n] = '\0';
    if (m_pCB) m_pCB->OnSearchAck(CStringEx(buf));
  }
}
