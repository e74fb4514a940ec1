#pragma once
// The base of the ONVIF camera's pages of the device configuration sheet:
// they talk to the camera through the program's ONVIF request manager; the
// sheet gives each the camera's device service address and login before it
// creates the page. Requests still out when a page goes are cancelled. UI
// thread.
#include <string>

#include "DevicePageBase.h"
#include "OnvifListener.h"

class KeyValueEx;

class OnvifPageBase : public DevicePageBase, public OnvifListener {
 public:
  explicit OnvifPageBase(unsigned templateId) : DevicePageBase(templateId) {}
  ~OnvifPageBase() override;
  void SetOnvifTarget(const std::string& url, const std::string& user, const std::string& password) {
    mUrl = url;
    mUser = user;
    mPassword = password;
  }
  const std::string& Url() const { return mUrl; }

 protected:
  // Submits with the page as listener; withLogin adds "user" and "password".
  // Nothing without a manager.
  void Submit(const char* command, KeyValueEx& bag, bool withLogin);
  void CancelRequests();
  // Traces a failed request's result with the fault code and text the bag
  // carries.
  static void TraceFault(int level, int result, const KeyValueEx* bag);
  // A result the camera refused for the login shows "Invalid User or
  // Password " in the tip bar until another tip replaces it.
  void ShowIfLoginRefused(int result, const KeyValueEx* bag);

 private:
  std::string mUrl, mUser, mPassword;
};
