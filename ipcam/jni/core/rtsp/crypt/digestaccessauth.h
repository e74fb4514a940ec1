#pragma once
// CDigestAccessAuth: the Digest calculation of RTSP/HTTP authentication
// (RFC 2617 without qop, i.e. the RFC 2069 response MD5(HA1:nonce:HA2)).
// No state: make one as a local for each request to sign. Thread-safe except
// GetRand (C library generator and an unguarded counter).
#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CDigestAccessAuth {
 public:
  CDigestAccessAuth() = default;
  CDigestAccessAuth& operator=(const CDigestAccessAuth&) = default;

  // The response for one request: 32 lower-case hex digits.
  CStringEx CreateResponse(CStringEx realm, CStringEx nonce, CStringEx method, CStringEx uri,
                           CStringEx user, CStringEx password);

  // 16 bytes to 32 lower-case hex digits, high nibble first, plus a NUL.
  static void CvtHex(const char bin[16], char hex[33]);
  // HA1 = hex MD5(user:realm:password). algorithm, nonce and cnonce take no
  // part (no MD5-sess).
  static void DigestCalcHA1(const char* algorithm, const char* user, const char* realm, const char* password,
                            const char* nonce, const char* cnonce, char ha1[33]);
  // HA2 = hex MD5(method:uri) (hentity takes no part); response = hex MD5 of
  // ha1:nonce:[nc:cnonce:qop:]HA2, the bracket only when qop is not empty.
  static void DigestCalcResponse(const char ha1[33], const char* nonce, const char* nc, const char* cnonce,
                                 const char* qop, const char* method, const char* uri, const char hentity[33],
                                 char response[33]);
  // A random text of 32 hex digits.
  static void GetRand(char out[33]);
  // Self-check: computes one example response both ways and traces them.
  void Test();
};
