/*
 * Ties a page's requests to one attach by number: Submit stamps it into the bag, Accept compares
 * it, and raising it in Attach or Renew makes replies still under way stale. A camera reported
 * lost and a timer set after an unanswered read both run Renew and then the page's callback. The
 * page calls Answered once its reads are in, which gives back the full count of retries.
 */
#include "OnvifPaneLink.h"

#include "KeyValueEx.h"
#include "PaneKit.h"

namespace ctlpane {

OnvifPaneLink::OnvifPaneLink(OnvifListener* listener, std::function<void()> askAgain)
    : mListener(listener), mAskAgain(std::move(askAgain)) {}

namespace {
constexpr uint32_t kTimerAskAgain = 1;
}  // namespace

OnvifPaneLink::~OnvifPaneLink() {
  if (mWnd) platform::DestroyWindowHandle(mWnd);
  if (!mSession) return;
  mSession->Unwatch(this);
  mSession->Cancel(mListener);
}

void OnvifPaneLink::Release() {
  if (!mSession) return;
  mSession->Unwatch(this);
  mSession->Forget(mListener);
}

void OnvifPaneLink::Attach(PaneCamera* camera) {
  Release();
  ++mAttach;
  // Selected again: asked at once, and again as often as after a first ask.
  StopAskAgain();
  Answered();
  mSession = OnvifSessionOf(camera);
  Watch();
}

void OnvifPaneLink::Renew() {
  if (mSession) mSession->Forget(mListener);
  ++mAttach;
  StopAskAgain();
}

void OnvifPaneLink::StopAskAgain() {
  if (mAskAgainDue && mWnd) platform::KillTimer(mWnd, kTimerAskAgain);
  mAskAgainDue = false;
}

void OnvifPaneLink::Answered() {
  mAskedAgain = 0;
  mAskAgainWait.Succeeded();
}

void OnvifPaneLink::AskAgainLater() {
  // With kAskAgainTimes at 3, the fourth unanswered read since the last Answered or Attach returns
  // here and starts no timer.
  if (mAskAgainDue || mAskedAgain >= kAskAgainTimes || !mSession) return;
  if (!mWnd) mWnd = platform::CreateWindowHandle("", platform::Rect{}, &mWindowHandler);
  ++mAskedAgain;
  const uint64_t wait = mAskAgainWait.Failed();
  // If the window or timer cannot be made the flag stays false, so a later unanswered read may try
  // again, though this attempt is counted.
  mAskAgainDue = mWnd && platform::SetTimer(mWnd, kTimerAskAgain, static_cast<uint32_t>(wait));
}

int64_t OnvifPaneLink::Window::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message != platform::WM_TIMER || msg.wparam != kTimerAskAgain) return 0;
  // Stopped on its first tick, so one AskAgainLater leads to one new ask.
  mLink.StopAskAgain();
  if (!mLink.mSession) return 0;
  // Whatever of the last ask is still out belongs to it.
  mLink.Renew();
  if (mLink.mAskAgain) mLink.mAskAgain();
  return 0;
}

void OnvifPaneLink::Watch() {
  if (!mSession) return;
  // What failed while the camera was away is asked again, held until it is
  // back.
  mSession->Watch(this, [this](OnvifSession::Change change) {
    if (change != OnvifSession::Change::kLost) return;
    Renew();
    if (mAskAgain) mAskAgain();
  });
}

int OnvifPaneLink::Submit(const char* command, KeyValueEx& bag) {
  bag.SetInt(kOnvifAttachKey, mAttach);
  return mSession ? mSession->Submit(mListener, command, bag) : -1;
}

bool OnvifPaneLink::Accept(KeyValueEx* bag, int result) {
  if (mSession && mSession->TakeRefused(mListener, bag, result)) return false;
  // A bag without the key reads as -1, which never matches, as mAttach counts up from 0.
  return bag && bag->GetInt(kOnvifAttachKey, -1) == mAttach;
}

}  // namespace ctlpane
