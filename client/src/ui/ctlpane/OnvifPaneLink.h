#pragma once
// A control pane page's link to the ONVIF camera it shows: the camera's
// session, the attach the page's requests belong to (the replies of a camera
// shown before are dropped), and the page asked to ask again when the
// session loses the camera, so that its requests wait for the camera's
// return instead of failing for good. UI thread.
#include <functional>
#include <memory>

#include "OnvifBackoff.h"
#include "OnvifSession.h"
#include "platform/winmsg.h"

class KeyValueEx;
class OnvifListener;
class PaneCamera;

namespace ctlpane {

class OnvifPaneLink {
 public:
  // A read the camera did not answer is asked again after these waits
  // (doubled each time), this many times at most.
  static constexpr uint64_t kAskAgainFirstMs = 5000;
  static constexpr uint64_t kAskAgainMaxMs = 20000;
  static constexpr int kAskAgainTimes = 3;

  // listener: the page; askAgain: the page forgets what it read of the
  // camera and asks anew (after Renew).
  OnvifPaneLink(OnvifListener* listener, std::function<void()> askAgain);
  // Cancels the page's requests.
  ~OnvifPaneLink();
  OnvifPaneLink(const OnvifPaneLink&) = delete;
  OnvifPaneLink& operator=(const OnvifPaneLink&) = delete;

  // Binds the page to the camera's session (OnvifSessionOf; none without a
  // camera) and starts a new attach; a read asked again later is not.
  void Attach(PaneCamera* camera);
  // A new attach on the same session: what the page held is not sent, the
  // replies of what it sent are dropped. Requests already out still run (a
  // Stop must reach the camera).
  void Renew();
  // A read of the page went unanswered: once the wait is over the page is
  // asked to ask again (after Renew), kAskAgainTimes times at most until the
  // camera answers (Answered) or the page is attached again. Nothing while
  // one is due already.
  void AskAgainLater();
  void Answered();
  // Submits through the session, marked with the attach; -1 without one.
  int Submit(const char* command, KeyValueEx& bag);
  // First thing with each result: false when the page does nothing with it
  // (the session took a refused login over, or it belongs to an earlier
  // attach).
  bool Accept(KeyValueEx* bag, int result);
  OnvifSession* Session() const { return mSession.get(); }

 private:
  void Watch();
  void Release();
  void StopAskAgain();
  // The timer of AskAgainLater.
  class Window : public platform::IWindowHandler {
   public:
    explicit Window(OnvifPaneLink& link) : mLink(link) {}
    int64_t OnWindowMessage(platform::WindowMessage& msg) override;

   private:
    OnvifPaneLink& mLink;
  };

  OnvifListener* const mListener;
  const std::function<void()> mAskAgain;
  std::shared_ptr<OnvifSession> mSession;  // the camera's, shared with it
  int mAttach = 0;
  Window mWindowHandler{*this};
  platform::WindowHandle mWnd = 0;  // made on the first AskAgainLater
  bool mAskAgainDue = false;        // its timer runs
  int mAskedAgain = 0;              // since the camera answered or the page was attached
  OnvifBackoff mAskAgainWait{kAskAgainFirstMs, kAskAgainMaxMs};
};

}  // namespace ctlpane
