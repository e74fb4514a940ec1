/*
 * Reads a server's Digest challenge and builds the Authorization header line for either Basic or
 * Digest. The realm and nonce that ParseChallenge extracts are meant for DigestLine. Both builders
 * end their line with CRLF, so it can be placed directly among the request headers.
 */
#include "rtspauth.h"

#include <strings.h>

#include "base64ex.h"
#include "digestaccessauth.h"
#include "textprotocol.h"

bool CRtspAuth::ParseChallenge(const char* reply, CStringEx& realm, CStringEx& nonce) {
  realm.Empty();
  nonce.Empty();
  if (reply == nullptr) return false;
  CTextProtocol head(reply, ':');
  CStringEx value = head.GetString("WWW-Authenticate", "");
  value.Trim();
  // The parameters come in any order: the scheme word goes before they are read.
  static const char kDigest[] = "Digest ";
  // The trailing space counts: a bare "Digest" has 6 characters, fewer than the 7 needed, and is
  // refused.
  if (value.GetLength() < static_cast<int>(sizeof kDigest) - 1 ||
      strncasecmp(value.c_str(), kDigest, sizeof kDigest - 1) != 0) {
    return false;
  }
  CTextProtocol params;
  // Parsing starts behind the scheme word, which would otherwise become part of the first
  // parameter's name.
  params.ParseSingleLine(value.c_str() + sizeof kDigest - 1, '=', ',');
  realm = params.GetString("realm", "");
  nonce = params.GetString("nonce", "");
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
  // The line below must repeat the same realm, nonce and uri, because the server recomputes the
  // response from them.
  const CStringEx response = auth.CreateResponse(realm, nonce, method, uri, user, password);
  CStringEx line;
  line.Format("Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\n",
              user.c_str(), realm.c_str(), nonce.c_str(), uri.c_str(), response.c_str());
  return line;
}
