#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding) of kx_net: SDP parameter
// sets and the texts devices carry in Base64.
#include "kxstring.h"

namespace kxnet {

// Encodes inLen bytes into out (cap bytes). Groups are written while four
// characters of room remain; with lineLen > 0 a "\n" follows each run of at
// least lineLen characters and ends the text (when room remains). A NUL
// follows when room remains, not counted. Returns the characters written, or
// -1 for a null pointer or a negative length.
int Base64Encode(const unsigned char* in, int inLen, char* out, int cap, int lineLen);

// Decodes up to inLen characters into out (cap bytes). "=" and NUL end the
// text; blanks, tabs and line ends are skipped; any other foreign character
// gives -1, or is skipped when lenient. Three bytes are written only while
// three bytes of room remain (else decoding ends); a NUL follows when room
// remains, not counted. Returns the bytes written, or -1.
int Base64Decode(const char* in, int inLen, unsigned char* out, int cap, bool lenient);

// Whole-string forms: no line breaks, strict decoding; empty on failure.
CKxString Base64EncodeString(const CKxString& text);
CKxString Base64DecodeString(const CKxString& text);

}  // namespace kxnet
