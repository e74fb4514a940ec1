/*
 * Computes the MD5 digest answer with which a client proves it knows a password without sending
 * it. CreateResponse first hashes the credentials into HA1, then DigestCalcResponse joins HA1 with
 * the server's nonce and a hash of method and URI. Each stage passes its digest on as 32 lowercase
 * hex characters, since the next stage hashes that text and not the raw bytes.
 */
#include "digestaccessauth.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugtrace.h"
#include "md5.h"
#include "shelltool.h"

namespace {

// A null field adds nothing, but callers still add the colons around it, so the other fields keep
// their places.
inline void Add(CMD5& md5, const char* text) {
  if (text != nullptr) md5.Update(text, static_cast<unsigned>(strlen(text)));
}

inline void AddColon(CMD5& md5) { md5.Update(":", 1); }

unsigned g_randCounter = 0;  // unguarded, like the generator itself

}  // namespace

void CDigestAccessAuth::CvtHex(const char bin[16], char hex[33]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    // Where char is signed, a byte such as 0xA7 would be negative and its shift would index before
    // the table; as unsigned it gives 'a' then '7'.
    const unsigned char b = static_cast<unsigned char>(bin[i]);
    hex[i * 2] = kDigits[b >> 4];
    hex[i * 2 + 1] = kDigits[b & 0x0F];
  }
  hex[32] = '\0';
}

// HA1 is MD5(user:realm:password). The unnamed parameters are ignored, so no session variant is
// computed whatever algorithm is passed.
void CDigestAccessAuth::DigestCalcHA1(const char* /*algorithm*/, const char* user, const char* realm,
                                      const char* password, const char* /*nonce*/, const char* /*cnonce*/,
                                      char ha1[33]) {
  CMD5 md5;
  Add(md5, user);
  AddColon(md5);
  Add(md5, realm);
  AddColon(md5);
  Add(md5, password);
  unsigned char digest[16];
  md5.Finish(digest);
  CvtHex(reinterpret_cast<const char*>(digest), ha1);
}

void CDigestAccessAuth::DigestCalcResponse(const char ha1[33], const char* nonce, const char* nc,
                                           const char* cnonce, const char* qop, const char* method,
                                           const char* uri, const char* /*hentity*/, char response[33]) {
  CMD5 md5;
  unsigned char digest[16];
  char ha2[33];
  Add(md5, method);
  AddColon(md5);
  Add(md5, uri);
  md5.Finish(digest);
  CvtHex(reinterpret_cast<const char*>(digest), ha2);

  // The same object now starts the outer hash, which relies on Finish leaving it ready for a new
  // message. Exactly 32 characters go in, without the terminator.
  md5.Update(ha1, 32);
  AddColon(md5);
  Add(md5, nonce);
  AddColon(md5);
  // Without qop the input is HA1:nonce:HA2; with it, HA1:nonce:nc:cnonce:qop:HA2.
  if (qop != nullptr && qop[0] != '\0') {
    Add(md5, nc);
    AddColon(md5);
    Add(md5, cnonce);
    AddColon(md5);
    Add(md5, qop);
    AddColon(md5);
  }
  md5.Update(ha2, 32);
  md5.Finish(digest);
  CvtHex(reinterpret_cast<const char*>(digest), response);
}

CStringEx CDigestAccessAuth::CreateResponse(CStringEx realm, CStringEx nonce, CStringEx method, CStringEx uri,
                                            CStringEx user, CStringEx password) {
  char ha1[33];
  char response[33];
  const char hentity[33] = {};
  DigestCalcHA1("", user.c_str(), realm.c_str(), password.c_str(), nonce.c_str(), "", ha1);
  // The client nonce and count take no part without qop.
  DigestCalcResponse(ha1, nonce.c_str(), "00000001", "0a4f113b", "", method.c_str(), uri.c_str(), hentity,
                     response);
  return CStringEx(response);
}

void CDigestAccessAuth::GetRand(char out[33]) {
  const uint32_t tick = CShellTool::GetTickCount();
  srand(tick);
  // Two calls within one tick seed rand alike and draw the same number, so the counter is what
  // makes their texts differ.
  ++g_randCounter;
  char text[32];
  snprintf(text, sizeof text, "%u", static_cast<unsigned>(rand()) + tick + g_randCounter);
  CMD5 md5;
  Add(md5, text);
  unsigned char digest[16];
  md5.Finish(digest);
  CvtHex(reinterpret_cast<const char*>(digest), out);
}

void CDigestAccessAuth::Test() {
  const char* method = "DESCRIBE";
  const char* uri = "rtsp://192.168.1.10:554/live/ch0";
  const char* user = "demo";
  const char* password = "demo-pass";
  const char* realm = "IP Camera";
  const char* nonce = "3a9b7c1d5e2f40618293a4b5c6d7e8f9";
  CStringEx response = CreateResponse(realm, nonce, method, uri, user, password);
  CDT_TRACE(5)("response = [%s]", response.c_str());

  char ha1[33];
  char direct[33];
  const char hentity[33] = {};
  // Repeats the calculation with empty nc and cnonce; as qop is empty too, both traced values
  // should match.
  DigestCalcHA1("", user, realm, password, nonce, "", ha1);
  DigestCalcResponse(ha1, nonce, "", "", "", method, uri, hentity, direct);
  CDT_TRACE(5)("Response = %s", direct);
}
