#include "OnvifPageBase.h"

#include "KeyValueEx.h"
#include "OnvifMan.h"
#include "debugtrace.h"

OnvifPageBase::~OnvifPageBase() { CancelRequests(); }

void OnvifPageBase::CancelRequests() {
  if (OnvifRequestNode* node = OnvifMan::Node()) node->Cancel(this);
}

void OnvifPageBase::Submit(const char* command, KeyValueEx& bag, bool withLogin) {
  OnvifRequestNode* node = OnvifMan::Node();
  if (!node) return;
  if (withLogin) {
    bag.SetString("user", mUser);
    bag.SetString("password", mPassword);
  }
  node->Submit(this, mUrl, command, bag);
  bag.Clear();
}
