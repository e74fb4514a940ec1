/*
 * Turns a request's result and bag into operator text, empty when there is nothing to tell.
 * Refusals are sorted into a kind first and worded from it; unreached services are worded from the
 * session's marks at the time of the call. No state is kept here.
 */
#include "OnvifStateText.h"

#include "KeyValueEx.h"
#include "OnvifLoginRefused.h"

namespace onvifstate {

std::string Fill(std::string format, const std::string& detail) {
  // A format without "%s" comes back unchanged; "User %s" with "admin" gives "User admin".
  if (const size_t at = format.find("%s"); at != std::string::npos) format.replace(at, 2, detail);
  return format;
}

Refusal RefusalOf(int result, const KeyValueEx* bag) {
  if (!IsOnvifLoginRefused(result, bag)) return Refusal::kNone;
  // Tested before Digest, so a request that carried Digest but was asked for Basic counts as
  // kBasic.
  if (bag && bag->GetString(OnvifSession::kAuthAskedKey, "") == OnvifSession::kAuthBasic)
    return Refusal::kBasic;
  // The worker marks a request that carried HTTP Digest; a refused one is a
  // 401 to it.
  if (result == 401 && bag && bag->GetString(OnvifSession::kAuthKey, "") == OnvifSession::kAuthDigest)
    return Refusal::kDigest;
  return Refusal::kToken;
}

std::string LoginRefusal(int result, const KeyValueEx* bag, const Lookup& text) {
  // Without a bag the kind is never kDigest, so the empty user is not shown.
  return LoginRefusal(RefusalOf(result, bag), bag ? bag->GetString("user", "") : "", text);
}

std::string LoginRefusal(Refusal refusal, const std::string& user, const Lookup& text) {
  switch (refusal) {
    case Refusal::kDigest:
      return Fill(text(kStrDigestRefused), user);
    case Refusal::kBasic:
      return text(kStrBasicAsked);
    case Refusal::kToken:
      return text(kStrLoginRefused);
    default:
      return "";
  }
}

std::string Unreached(const OnvifSession* session, OnvifSession::Service service, const Lookup& text) {
  if (!session || !session->Unreached(service)) return "";
  const int id = service == OnvifSession::Service::kMedia ? kStrMediaUnreached : kStrServiceUnreached;
  return Fill(text(id), session->Address(service));
}

std::string UnreachedFor(const OnvifSession* session, const std::string& command, int result,
                         const Lookup& text) {
  // The mark may stem from an earlier request, so a result the camera did answer must not be
  // worded by it.
  if (!OnvifSession::NoAnswer(result)) return "";
  return Unreached(session, OnvifSession::ServiceOf(command), text);
}

bool TakenAndUnanswered(int result, const KeyValueEx* bag) {
  return OnvifSession::NoAnswer(result) && bag && bag->GetInt(OnvifSession::kConnectedKey, 0) != 0 &&
         !bag->GetInt(OnvifSession::kNotTriedKey, 0);
}

}  // namespace onvifstate
