#pragma once
// The base of the ONVIF camera's pages of the device configuration sheet:
// they talk to the camera through its ONVIF session (the camera item's, which
// the sheet gives each page, or one of the page's own opened from the
// camera's device service address and login). Requests still out when a page
// goes are cancelled. While the camera does not answer, a page that asked
// says so in its tip bar, and asks again by itself once the session lost the
// camera: its requests wait for the camera's return. UI thread.
#include <memory>
#include <string>

#include "DevicePageBase.h"
#include "OnvifListener.h"

class KeyValueEx;
class OnvifSession;

class OnvifPageBase : public DevicePageBase, public OnvifListener {
 public:
  explicit OnvifPageBase(unsigned templateId) : DevicePageBase(templateId) {}
  ~OnvifPageBase() override;
  void SetOnvifTarget(const std::string& url, const std::string& user, const std::string& password) {
    mUrl = url;
    mUser = user;
    mPassword = password;
  }
  void SetOnvifSession(std::shared_ptr<OnvifSession> session);
  const std::string& Url() const { return mUrl; }

 protected:
  // Submits with the page as listener through the camera's session (to the
  // command's service, with the login). Nothing without a manager.
  void Submit(const char* command, KeyValueEx& bag);
  // The session, opened from the target on first use.
  OnvifSession& Session();
  void CancelRequests();
  // Traces a failed request's result with the fault code and text the bag
  // carries.
  static void TraceFault(int level, int result, const KeyValueEx* bag);
  // A result the camera refused for the login shows in the tip bar until
  // another tip replaces it: "Invalid User or Password " for its token, the
  // HTTP Digest login named as refused, an HTTP Basic one named as not sent.
  void ShowIfLoginRefused(int result, const KeyValueEx* bag);
  // First thing with a result: true when the session takes a refused login
  // over (OnvifSession::TakeRefused); the page then does nothing with it.
  // Otherwise the tip bar follows whether the camera answered, and names a
  // service of it that cannot be reached, with its address.
  bool SessionTakesRefusal(KeyValueEx* bag, int result);
  // Sends the page's first requests again (those of InitPage or of its
  // show); called when the session lost the camera after the page asked.
  virtual void AskCamera() {}

 private:
  void Watch();
  void ShowUnanswered();
  std::string mUrl, mUser, mPassword;
  std::shared_ptr<OnvifSession> mSession;
  bool mAsked = false;           // the page sent a request
  bool mUnansweredShown = false;  // the tip bar says the camera does not answer
};
