#include "OnvifPageBase.h"

#include "KeyValueEx.h"
#include "OnvifMan.h"
#include "OnvifSession.h"
#include "OnvifStateText.h"
#include "debugtrace.h"
#include "livehost.h"
#include "stdsoap2.h"

namespace {
constexpr int kStrAuthFail = 164;     // "Invalid User or Password "
constexpr int kStrNotAnswered = 4472;  // "The camera has not answered yet"
constexpr int kStrCertificate = 4477;  // "The camera's certificate is not accepted: %s"
}  // namespace

OnvifPageBase::~OnvifPageBase() {
  if (mSession) mSession->Unwatch(this);
  CancelRequests();
}

void OnvifPageBase::SetOnvifSession(std::shared_ptr<OnvifSession> session) {
  if (mSession) mSession->Unwatch(this);
  mSession = std::move(session);
  Watch();
}

void OnvifPageBase::Watch() {
  if (!mSession) return;
  mSession->Watch(this, [this](OnvifSession::Change change) {
    if (change != OnvifSession::Change::kLost || !mAsked) return;
    // What failed while the camera was away goes again, held until it is
    // back.
    ShowUnanswered();
    AskCamera();
  });
}

void OnvifPageBase::ShowUnanswered() {
  ShowTipString(kStrNotAnswered, kTipKept, kTipImageWarning);
  mUnansweredShown = true;
}

void OnvifPageBase::CancelRequests() {
  if (mSession) mSession->Cancel(this);
  else if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

OnvifSession& OnvifPageBase::Session() {
  if (!mSession) {
    mSession = std::make_shared<OnvifSession>(mUrl, mUser, mPassword);
    mSession->Open(false);
    Watch();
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
  const onvifstate::Refusal refusal = onvifstate::RefusalOf(result, bag);
  if (refusal == onvifstate::Refusal::kNone) return;
  // The token's refusal follows a language change; an HTTP login's names
  // the login the camera refused.
  const std::string text = onvifstate::LoginRefusal(result, bag, LiveString);
  if (refusal == onvifstate::Refusal::kToken) ShowTipString(kStrAuthFail, kTipKept, kTipImageError);
  else ShowTip(QString::fromStdString(text), kTipKept, kTipImageError);
  mUnansweredShown = false;
}

bool OnvifPageBase::SessionTakesRefusal(KeyValueEx* bag, int result) {
  if (mSession && mSession->TakeRefused(this, bag, result)) return true;
  const std::string why = bag ? bag->GetString("__OnvifFaultDetail", "") : "";
  if (result == SOAP_SSL_ERROR && !why.empty() && why != "TLS") {
    // Not the camera's fault: what is wrong with its certificate, and the
    // setting that would take it.
    std::string text = LiveString(kStrCertificate);
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, why);
    CDT_TRACE(3)("%s", text.c_str());
    ShowTip(QString::fromStdString(text), kTipKept, kTipImageError);
    mUnansweredShown = false;
  } else if (const std::string unreached = onvifstate::UnreachedFor(
                 mSession.get(), bag ? bag->GetString("__OnvifCommand", "") : "", result, LiveString);
             !unreached.empty()) {
    // The camera answers; the service the page asked cannot be reached.
    ShowTip(QString::fromStdString(unreached), kTipKept, kTipImageError);
    mUnansweredShown = true;
  } else if (OnvifSession::NoAnswer(result)) {
    ShowUnanswered();
  } else if (mUnansweredShown) {
    // The camera answered: the tip that said it did not goes.
    mUnansweredShown = false;
    TipBar().Detach();
  }
  return false;
}

void OnvifPageBase::Submit(const char* command, KeyValueEx& bag) {
  if (OnvifMan::Node()) {
    mAsked = true;
    OnvifSession& session = Session();
    // Opened while the camera is away: the page says why it stays empty.
    if (session.Unanswered() && !mUnansweredShown) ShowUnanswered();
    session.Submit(this, command, bag);
  }
  bag.Clear();
}
