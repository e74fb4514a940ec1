#pragma once
// IConnector: opens the TCP connection of a camera device away from the
// device thread; IConnectorCB: the device's callback for its result.
// Connectors are deleted on the shared helper thread (CConnectorFactory::Destroy).
#include "StrivoExport.h"

class IChannel;
class IConnector;

enum eIConnectorStatus {
  eIConnectorStatus_Idle = 0,
  eIConnectorStatus_Connecting = 1,
  eIConnectorStatus_Connected = 2,
  eIConnectorStatus_Failed = 3,
};

class STRIVO_API IConnectorCB {
 public:
  virtual ~IConnectorCB() = default;
  // error 0 when connected, -1 when not.
  virtual void OnConnectorAck(IConnector* connector, int error) = 0;
};

class STRIVO_API IConnector {
 public:
  IConnector() = default;
  virtual ~IConnector() = default;
  // 0 when the connect work item was queued, else -1.
  virtual int Start() = 0;
  // Ends any connect in progress and returns to idle; 0.
  virtual int Stop() = 0;
  // Fires OnConnectorAck once after the connect ended (0); -1 once fired.
  virtual int Process() = 0;
  virtual eIConnectorStatus GetStatus() = 0;
  // The channel that takes over the connected socket, or null.
  virtual IChannel* CreateChannel() = 0;

  IConnectorCB* GetCB() const { return m_pCB; }
  void SetCB(IConnectorCB* cb) { m_pCB = cb; }

 protected:
  void SetStatus(eIConnectorStatus status) { m_status = status; }

  IConnectorCB* m_pCB = nullptr;
  eIConnectorStatus m_status = eIConnectorStatus_Idle;
};
