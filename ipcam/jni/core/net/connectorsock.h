#pragma once
// CConnectorSock: opens one TCP connection to a camera on a long work item,
// so the device thread never blocks; a host name is resolved first through
// the process's CDdnsParser. One attempt per Start; the device polls Process
// and takes the socket with CreateChannel. Deleted on the helper thread
// (CConnectorFactory::Destroy), whose Stop waits for the work item.
#include <atomic>

#include "StrivoExport.h"
#include "iconnector.h"
#include "paramset.h"
#include "platform/wsa.h"
#include "stringex.h"

class STRIVO_API CConnectorSock : public IConnector {
 public:
  static constexpr int kConnectTimeoutMs = 8000;
  static constexpr int kParsePollMs = 100;  // resolver cache poll
  static constexpr int kStopPollMs = 10;    // how often waits look at the stop flag

  CConnectorSock();
  ~CConnectorSock() override;  // Stop

  // Takes "addr" and "port" from the set. -1 while a connect runs or a socket
  // is held ("CConnectorSock busying,m_sock=%d").
  int Init(const IParamSet* params);

  // Device thread: creates the socket and queues the connect. 0 or -1.
  int Start() override;
  // Ends a connect in progress, waits for the work item, closes the socket
  // and returns to idle. Any thread but the work item's; 0.
  int Stop() override;
  // Device thread: fires OnConnectorAck once after the attempt ended (0);
  // -1 once it was fired. The callback may destroy the connector.
  int Process() override;
  eIConnectorStatus GetStatus() override { return m_atomicStatus.load(); }
  // Device thread: the channel that takes the connected socket (made
  // non-blocking), once; null before a connection or after a failure.
  IChannel* CreateChannel() override;

  const CStringEx& GetAddr() const { return m_addr; }
  int GetPort() const { return m_port; }

 protected:
  static unsigned long ConnectThreadCB(void* self);
  void ConnectThread();
  // The dotted address for m_addr ("" when none), polling the resolver until
  // it answers or Stop is asked.
  CStringEx ResolveAddr();
  // Blocking connect of `s` within kConnectTimeoutMs that gives up as soon as
  // Stop is asked. 0 or -1.
  int ConnectSocket(SOCKET s, const CStringEx& ip);
  void SetStatusBoth(eIConnectorStatus status);

  // While the work item runs only it touches m_sock (Stop asks it to give up
  // and waits), so a descriptor is never closed under a thread using it.
  SOCKET m_sock = INVALID_SOCKET;
  std::atomic<int> m_threadRunning{0};
  std::atomic<int> m_bStop{0};
  CStringEx m_addr;  // written before Start only
  int m_port = 0;
  std::atomic<int> m_bConnected{0};
  int m_bChannelCreated = 0;
  int m_bAcked = 0;
  std::atomic<int> m_nConnectResult{0};
  // The status as the work item publishes it (the base member is plain).
  std::atomic<eIConnectorStatus> m_atomicStatus{eIConnectorStatus_Idle};
};

class STRIVO_API CConnectorFactory {
 public:
  // A connector for params' "addr" and "port" (idle, no callback), or null.
  static IConnector* Create(const IParamSet* params);
  // Hands the connector to the helper thread, which stops and deletes it, and
  // nulls the caller's pointer.
  static void Destroy(IConnector*& connector);
};
