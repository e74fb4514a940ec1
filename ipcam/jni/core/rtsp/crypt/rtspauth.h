#pragma once
// The RTSP client's side of Basic and Digest authentication: reading a 401
// challenge and the Authorization header lines. Stateless; any thread.
#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CRtspAuth {
 public:
  // Reads the "WWW-Authenticate" header of a reply (name matched ignoring
  // case, first one wins). realm and nonce get the "Digest realm" and "nonce"
  // values (quoted ones whole, commas and escaped quotes included, unescaped),
  // or stay empty. Returns true for a Digest challenge (both found); anything
  // else is answered with Basic.
  static bool ParseChallenge(const char* reply, CStringEx& realm, CStringEx& nonce);
  // "Authorization: Basic <base64 of user:password>\r\n".
  static CStringEx BasicLine(const CStringEx& user, const CStringEx& password);
  // "Authorization: Digest username=..., realm=..., nonce=..., uri=...,
  // response=...\r\n" with the response computed for method and uri; the
  // quoted values escaped again.
  static CStringEx DigestLine(const CStringEx& user, const CStringEx& password, const CStringEx& realm,
                              const CStringEx& nonce, const CStringEx& method, const CStringEx& uri);
};
