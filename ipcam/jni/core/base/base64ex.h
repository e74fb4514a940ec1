#pragma once
// Base64 (RFC 4648 alphabet, '=' padding) encoders and decoders. All static.
#include "StrivoExport.h"
#include "stringex.h"

class STRIVO_API CBase64 {
 public:
  CBase64& operator=(const CBase64&) { return *this; }

  // MIME-style text: CR LF after every 76 characters (an output whose length
  // is a multiple of 76 ends with CR LF), zero-terminated. The buffer must
  // hold CalcBase64EncDataLen(length) bytes. Returns 1; 0 with an empty text
  // (nothing written past bufferSize) for a buffer that is too small, a
  // negative length or null data with a non-zero length.
  static int Base64Encode(const char* data, int length, char* buffer, int bufferSize);
  // Buffer size Base64Encode needs, terminating zero included (0 -> 1,
  // 57 -> 79); -1 when that size does not fit an int.
  static int CalcBase64EncDataLen(int length);
  // New zero-terminated text without line breaks; release with delete[].
  // Null when data is null or memory runs out.
  static char* base64Encode(const char* data, unsigned length);
  // Text of the string's bytes, no line breaks; empty for an empty input.
  static CStringEx Encode(const CStringEx& text);

  // Decodes at most length bytes of text into output. TAB, LF, VT, FF, CR and
  // space are skipped; '=' and a zero byte end the input; any other byte
  // outside the alphabet gives -1 (strict) or is skipped (lenient). Decoding
  // stops before the next input byte once fewer than 3 bytes of room remain.
  // A zero follows the output when there is room. Returns the bytes written
  // (zero not counted), or -1 for null text or output, a negative length or
  // invalid input.
  static int base64_decode_EX(const char* text, int length, char* output, int size, bool lenient);
  // Strict decode of text, as text (ends at the first zero byte); empty for
  // an empty input or invalid text.
  static CStringEx Decode(const CStringEx& text);
  // Strict decode into output: true with exactly the decoded bytes copied (no
  // terminator) and count set; false, output and count untouched, for an
  // empty or invalid input or when the bytes do not fit outSize.
  static bool Decode(const CStringEx& text, char* output, int outSize, int& count);
};
