/*
 * Reads realm and nonce out of a 401 reply and builds the Authorization line for the next request.
 * The values ParseChallenge fills in are those DigestLine takes; when it returns false, BasicLine
 * needs only the credentials. Nothing is kept between calls.
 */
#include "rtspauth.h"

#include <strings.h>

#include "base64ex.h"
#include "digestaccessauth.h"
#include "platform/authparams.h"

bool CRtspAuth::ParseChallenge(const char* reply, CStringEx& realm, CStringEx& nonce) {
  // Cleared first, so an early return cannot leave values from an earlier challenge.
  realm.Empty();
  nonce.Empty();
  if (reply == nullptr) return false;
  std::string value;
  if (!platform::FindHeaderValue(reply, "WWW-Authenticate", value)) return false;
  // Quoted values may hold commas and escaped quotes (RFC 7616): the realm
  // goes into the response whole.
  platform::AuthChallenge challenge;
  if (!platform::ParseAuthChallenge(value, challenge) || strcasecmp(challenge.scheme.c_str(), "Digest") != 0)
    return false;
  if (const std::string* r = challenge.Find("realm")) realm = r->c_str();
  if (const std::string* n = challenge.Find("nonce")) nonce = n->c_str();
  // A missing or empty value makes the result false, though the other output may already be
  // filled.
  return !realm.IsEmpty() && !nonce.IsEmpty();
}

CStringEx CRtspAuth::BasicLine(const CStringEx& user, const CStringEx& password) {
  CStringEx pair;
  pair.Format("%s:%s", user.c_str(), password.c_str());
  CStringEx line;
  line.Format("Authorization: Basic %s\r\n", CBase64::Encode(pair).c_str());
  return line;
}

CStringEx CRtspAuth::DigestLine(const CStringEx& user, const CStringEx& password, const CStringEx& realm,
                                const CStringEx& nonce, const CStringEx& method, const CStringEx& uri) {
  CDigestAccessAuth auth;
  // The hash takes the raw values; escaping applies only to the quoted header text below.
  const CStringEx response = auth.CreateResponse(realm, nonce, method, uri, user, password);
  CStringEx line;
  using platform::EscapeAuthValue;
  line.Format("Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\n",
              EscapeAuthValue(user.c_str()).c_str(), EscapeAuthValue(realm.c_str()).c_str(),
              EscapeAuthValue(nonce.c_str()).c_str(), EscapeAuthValue(uri.c_str()).c_str(), response.c_str());
  return line;
}
