#pragma once
// What the program knows of one ONVIF camera after opening it: the address of
// each of its services (GetServices, else GetCapabilities; the device
// service's address where it advertises none) and how far its clock is from
// the PC's. Every request of the camera's requesters (the camera item, its
// panes and pages) goes through it: to its service's address, with the
// camera's login and a token created at the camera's time. Requests made
// before the camera has answered are held and sent, in order, once it has.
// UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KeyValueEx.h"
#include "OnvifListener.h"

class _tds__GetServicesResponse;
class _tds__GetCapabilitiesResponse;

class OnvifSession : public OnvifListener {
 public:
  enum class Service { kDevice, kMedia, kPtz, kImaging, kAnalytics, kEvents };
  // The bag key of the camera's clock offset (seconds) the worker creates the
  // token's time with.
  static constexpr const char* kClockOffsetKey = "__OnvifClockOffset";

  OnvifSession(std::string deviceUrl, std::string user, std::string password);
  // Drops what it holds and its own outstanding requests.
  ~OnvifSession() override;
  OnvifSession(const OnvifSession&) = delete;
  OnvifSession& operator=(const OnvifSession&) = delete;

  // Asks the camera for its clock and its services; with setClock, sets the
  // camera's clock to the PC's UTC time and zone first. Held requests wait
  // for the answers. Without a manager the session is ready at once.
  void Open(bool setClock);
  bool Ready() const { return mReady; }
  const std::string& DeviceUrl() const { return mDeviceUrl; }
  // The service's address; the device service's when none was advertised.
  std::string Address(Service service) const;
  // False only when the camera listed its services and this one is not
  // among them.
  bool Offers(Service service) const;
  static Service ServiceOf(const std::string& command);
  // The camera's UTC time minus the PC's, in seconds.
  int64_t ClockOffsetSec() const { return mClockOffsetSec; }
  void SetClockOffsetSec(int64_t offset) { mClockOffsetSec = offset; }

  // As OnvifRequestNode::Submit, to the command's service (Submit) or to url
  // (SubmitTo, for a subscription's own address), with "user", "password"
  // and the clock offset added. Held (0) until the session is ready; -1
  // without a manager or when the manager refuses.
  int Submit(OnvifListener* listener, const std::string& command, KeyValueEx& bag);
  int SubmitTo(OnvifListener* listener, const std::string& url, const std::string& command, KeyValueEx& bag);
  // Runs fn once the session is ready (now when it is), unless the listener
  // cancels first.
  void WhenReady(OnvifListener* listener, std::function<void()> fn);
  // Drops the listener's held requests and cancels its outstanding ones.
  void Cancel(OnvifListener* listener);
  // Drops the listener's held requests only.
  void Forget(OnvifListener* listener);

  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;

  // Fills the addresses from a reply; false when it names none.
  bool LearnServices(const _tds__GetServicesResponse* reply);
  bool LearnCapabilities(const _tds__GetCapabilitiesResponse* reply);

 private:
  struct Held {
    OnvifListener* listener;
    std::function<void()> run;
  };
  int SubmitNow(OnvifListener* listener, const std::string& url, const std::string& command, KeyValueEx& bag);
  void SubmitOwn(const char* command, KeyValueEx& bag);
  void SetCameraClock();
  void MaybeReady();

  const std::string mDeviceUrl, mUser, mPassword;
  std::string mAddress[6];  // by Service; empty: not advertised
  bool mListed = false;     // the camera listed its services
  int64_t mClockOffsetSec = 0;
  int mOpen = 0;  // the open the session's own results belong to
  bool mReady = true;
  bool mClockDone = true, mServicesDone = true, mSetClock = false;
  std::vector<Held> mHeld;
};
