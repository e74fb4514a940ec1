#include "OnvifPaneLink.h"

#include "KeyValueEx.h"
#include "PaneKit.h"

namespace ctlpane {

OnvifPaneLink::OnvifPaneLink(OnvifListener* listener, std::function<void()> askAgain)
    : mListener(listener), mAskAgain(std::move(askAgain)) {}

OnvifPaneLink::~OnvifPaneLink() {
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
  mSession = OnvifSessionOf(camera);
  Watch();
}

void OnvifPaneLink::Renew() {
  if (mSession) mSession->Forget(mListener);
  ++mAttach;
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
  return bag && bag->GetInt(kOnvifAttachKey, -1) == mAttach;
}

}  // namespace ctlpane
