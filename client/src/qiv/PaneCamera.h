#pragma once
// A camera as the panes and pages outside the console see it: the device that
// shows it, the replies to its text commands, its kind, its stored row and,
// for a channel of an NVR, how the device configuration library reaches it.
// The console's camera items implement it, so the control pane, the device
// pages and the configuration sheet need nothing of the console. UI thread.
#include <memory>
#include <string>

#include "stringex.h"

class CameraDevice;
class OnvifSession;
struct DeviceRow;

// Those who send device text commands through a camera.
class QivCmdListener {
 public:
  virtual ~QivCmdListener() = default;
  // The command text and the device's reply.
  virtual void OnQivCmdAck(CStringEx request, CStringEx ack) = 0;
  // Not called by the camera item.
  virtual void OnQivCmdSourceGone() {}
};

class QivCmdEventSource {
 public:
  virtual ~QivCmdEventSource() = default;
  // 0, or -1 when already registered; appended at the end.
  virtual int AddListener(QivCmdListener* listener) = 0;
  // 0, or -1 when absent.
  virtual int RemoveListener(QivCmdListener* listener) = 0;
};

class PaneCamera : public QivCmdEventSource {
 public:
  enum class Kind { kNone, kDirect, kNvrChannel, kOnvif, kCloud };
  // What the device configuration library logs in to an NVR with.
  struct NvrLogin {
    std::string address, user, password;
    int port = 0;
  };

  // The device that shows the camera now, or null. Borrowed.
  virtual CameraDevice* GetActiveDevice() const = 0;
  virtual Kind GetPaneKind() const = 0;
  // The channel's 0-based number on its NVR.
  virtual int GetNvrChannel() const = 0;
  virtual NvrLogin GetNvrLogin() const = 0;
  // deviceName, else "address:port".
  virtual std::string GetName() const = 0;
  // True while a video pane shows it.
  virtual bool IsShownInPane() const = 0;
  // A channel of an NVR reached through the cloud.
  virtual bool IsNvrChannel() const = 0;
  // The row it was made from (DBRows.h).
  virtual const DeviceRow& GetRow() const = 0;
  // An ONVIF camera's session (its service addresses, clock and login), that
  // its panes and pages send through; null for other kinds.
  virtual std::shared_ptr<OnvifSession> GetOnvifSession() { return nullptr; }
  // True while it shows (or would show) its main stream rather than its sub
  // stream.
  virtual bool ShowsMainStream() const { return true; }
};
