#pragma once
// CDeviceFunction: one camera feature of one connected camera device. It
// builds the camera parameter texts that query or change the feature, sends
// them through the device's RTSP client and keeps the last known value.
//
// Threads: the owning thread is the device thread. Queries go out on the
// calling thread (the device creates and queries its functions there); every
// change travels to the device thread as a message and is sent there, so the
// sender and the rights source are only touched on the device thread. The
// cached values may be read from any thread.
#include <cstdint>

#include "StrivoExport.h"
#include "irtspclienthandler.h"
#include "objectbase.h"
#include "objectmessagedata.h"
#include "rtspclientcmd.h"
#include "stringex.h"

class BaseThread;
class CRtspClientHandler;
class IFireEvent;

// The rights the camera reported for the logged-in user.
class STRIVO_API IDeviceRights {
 public:
  virtual ~IDeviceRights() = default;
  // Non-zero once the camera reported the rights.
  virtual int IsAuthReady() = 0;
  // Non-zero when the user holds the right ("ptz", "videocfg" ...).
  virtual int GetAuthValue(const char* name) = 0;
};

// Payload of a change: the owner is the function, the result is what the
// device-thread body answered (-1 until it ran).
class STRIVO_API ObjectMessageData_DeviceFunction : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  int result = -1;
};

class STRIVO_API CDeviceFunction : public IDeviceCommandAckListener, public CObjBase {
 public:
  // Message ids of the changes; they are per function (each function tests
  // only its own).
  enum : uint32_t { kMsgSetFirst = 1024, kMsgSetSecond = 1025 };

  CDeviceFunction() = default;
  ~CDeviceFunction() override;

  // ---- IDeviceCommandAckListener: the base traces the reply as unhandled
  // and answers -1.
  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  int OnSetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;

  // Sends the function's query texts (GET) on the calling thread; nothing in
  // the base.
  virtual void Query();
  // The client reported msg; a function that caches what msg changed reads
  // it from the client here (device thread). Nothing in the base.
  virtual void OnRtspMsg(CRtspClientHandler& /*client*/, eRtspMsg /*msg*/) {}

  // ---- set by the device when it creates the function (device thread)
  // The sender of the texts; null detaches it, after which every send fails
  // with -1 (the device detaches its functions when their RTSP client goes).
  void SetDeviceCommand(IDeviceCommand* command) { m_deviceCommand = command; }
  IDeviceCommand* GetDeviceCommand() const { return m_deviceCommand; }
  // Where the changes' rights are read; without one a change that needs a
  // right is refused.
  void SetDeviceRights(IDeviceRights* rights) { m_rights = rights; }
  // Sender and rights both from the RTSP client; null detaches both.
  void AttachRtspClient(CRtspClientHandler* client);
  void SetFireEvent(IFireEvent* sink) { m_fireEvent = sink; }
  void SetFeatureName(CStringEx name) { m_featureName = name; }
  CStringEx GetFeatureName() const { return m_featureName; }
  // The thread the changes run on (not owned).
  void SetOwnerThread(BaseThread* thread) { m_thread = thread; }
  BaseThread* GetOwnerThread() const { return m_thread; }

  // GET_PARAMETER with this function as the reply listener; -1 without a sender.
  int SendGetRequest(CStringEx text);
  // SET_PARAMETER, on the device thread only; -1 without a sender.
  int SendSetRequest(CStringEx text);
  // Hands an event text to the device; nothing without a sink.
  void FireEvent(CStringEx text);

 protected:
  // Runs data on the owning thread (its OnObjectMessage fills data->result)
  // and waits. The result of the body, or -1 when the thread does not run
  // (data is then already deleted). Takes data.
  int RunOnOwnerThread(uint32_t id, ObjectMessageData_DeviceFunction* data);
  // Whether a change may go out: the camera reported the rights and, when
  // right is not null, the user holds it. A refusal is traced.
  bool HasRight(const char* what, const char* right);

  IDeviceCommand* m_deviceCommand = nullptr;  // not owned; device thread
  IFireEvent* m_fireEvent = nullptr;          // not owned
  CStringEx m_featureName;                    // set before the function is shared

 private:
  // Rights read from an RTSP client.
  class ClientRights : public IDeviceRights {
   public:
    int IsAuthReady() override;
    int GetAuthValue(const char* name) override;
    CRtspClientHandler* client = nullptr;  // not owned
  };

  IDeviceRights* m_rights = nullptr;  // not owned; device thread
  BaseThread* m_thread = nullptr;     // not owned
  ClientRights m_clientRights;
};
