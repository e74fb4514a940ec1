#include "OnvifPageBase.h"

#include "KeyValueEx.h"
#include "OnvifLoginRefused.h"
#include "OnvifMan.h"
#include "OnvifSession.h"
#include "debugtrace.h"

namespace {
constexpr int kStrAuthFail = 164;  // "Invalid User or Password "
}  // namespace

OnvifPageBase::~OnvifPageBase() { CancelRequests(); }

void OnvifPageBase::CancelRequests() {
  if (mSession) mSession->Cancel(this);
  else if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

OnvifSession& OnvifPageBase::Session() {
  if (!mSession) {
    mSession = std::make_shared<OnvifSession>(mUrl, mUser, mPassword);
    mSession->Open(false);
  }
  return *mSession;
}

void OnvifPageBase::TraceFault(int level, int result, const KeyValueEx* bag) {
  const std::string code = bag ? bag->GetString("__OnvifFaultCode", "") : "";
  const std::string text = bag ? bag->GetString("__OnvifFaultString", "") : "";
  CDT_TRACE(level)("soap error: %d, %s, %s\n", result, code.c_str(), text.c_str());
}

void OnvifPageBase::ShowIfLoginRefused(int result, const KeyValueEx* bag) {
  // Kept up: the pages ask once, often before they are shown.
  if (IsOnvifLoginRefused(result, bag)) ShowTipString(kStrAuthFail, kTipKept, kTipImageError);
}

bool OnvifPageBase::SessionTakesRefusal(KeyValueEx* bag, int result) {
  return mSession && mSession->TakeRefused(this, bag, result);
}

void OnvifPageBase::Submit(const char* command, KeyValueEx& bag) {
  if (OnvifMan::Node()) Session().Submit(this, command, bag);
  bag.Clear();
}
