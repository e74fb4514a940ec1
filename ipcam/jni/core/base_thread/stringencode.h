#pragma once
// Text codecs of the runtime. Buffer codecs take (buffer, size, source,
// length), write at most size - 1 bytes plus a terminating zero and return the
// bytes written without it; they stop at the first source element that no
// longer fits, so a small buffer yields a shortened but well-formed result. A
// size of 0 writes nothing and returns 0. The hex decoders write raw bytes
// without a terminator and return 0 on any error.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StrivoExport.h"
#include "platform/compiler.h"

// A codec with the buffer convention. The URL codecs answer a size query: with
// a null buffer they return the buffer size they may need.
typedef size_t (*TextTransform)(char* buffer, size_t buflen, const char* source, size_t srclen);

STRIVO_API size_t EscapeChars(char* buffer, size_t buflen, const char* source, size_t srclen,
                              const char* illegal, char escape);
STRIVO_API size_t UnescapeChars(char* buffer, size_t buflen, const char* source, size_t srclen,
                                char escape);
STRIVO_API size_t EncodeEscapedHex(char* buffer, size_t buflen, const char* source, size_t srclen,
                                   const char* illegal, char escape);
STRIVO_API size_t DecodeEscapedHex(char* buffer, size_t buflen, const char* source, size_t srclen,
                                   char escape);

STRIVO_API size_t UrlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen);
STRIVO_API size_t UrlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen);
// Entity-unsafe characters as entities ("&#39;" for the apostrophe); non-ASCII
// as "&#<code point>;".
STRIVO_API size_t HtmlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen);
STRIVO_API size_t HtmlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen);
// Entity-unsafe characters as entities ("&apos;"); other bytes unchanged.
STRIVO_API size_t XmlEncodeText(char* buffer, size_t buflen, const char* source, size_t srclen);
// Decodes named and numeric entities; stops at an unknown or broken one.
STRIVO_API size_t XmlDecodeText(char* buffer, size_t buflen, const char* source, size_t srclen);

// The lower-case digit of 0..15; '!' for anything larger.
STRIVO_API char HexDigitChar(unsigned char value);
// 0-9 give 0-9; A-Z and a-z give 10-35 (all letters, not only A-F).
STRIVO_API bool HexDigitValue(char ch, unsigned char* value);

STRIVO_API size_t HexEncodeTo(char* buffer, size_t buflen, const char* source, size_t srclen);
// With delimiter != 0 between bytes. Too small a buffer: 0, nothing written.
STRIVO_API size_t HexEncodeDelimitedTo(char* buffer, size_t buflen, const char* source,
                                       size_t srclen, char delimiter);
STRIVO_API std::string HexEncodeString(const char* source, size_t srclen);
STRIVO_API std::string HexEncodeDelimitedString(const char* source, size_t srclen, char delimiter);
STRIVO_API size_t HexDecodeTo(char* buffer, size_t buflen, const char* source, size_t srclen);
STRIVO_API size_t HexDecodeDelimitedTo(char* buffer, size_t buflen, const char* source,
                                       size_t srclen, char delimiter);
STRIVO_API size_t HexDecodeString(char* buffer, size_t buflen, const std::string& source);
STRIVO_API size_t HexDecodeDelimitedString(char* buffer, size_t buflen, const std::string& source,
                                           char delimiter);

// Bytes consumed (1-4), 0 when the source does not start with a valid sequence.
STRIVO_API size_t Utf8DecodeChar(const char* source, size_t srclen, unsigned long* value);
// Bytes written (1-4, no terminator), 0 when it does not fit or value > 0x1FFFFF.
STRIVO_API size_t Utf8EncodeChar(char* buffer, size_t buflen, unsigned long value);

// Every field between delimiters, empty ones included; the field count.
STRIVO_API size_t SplitKeepEmpty(const std::string& source, char delimiter,
                                 std::vector<std::string>* fields);
// Empty fields dropped.
STRIVO_API size_t SplitSkipEmpty(const std::string& source, char delimiter,
                                 std::vector<std::string>* fields);
// Like SplitSkipEmpty but appends; the new size, 0 for a null vector.
STRIVO_API size_t SplitAppend(const std::string& source, char delimiter,
                              std::vector<std::string>* fields);
// Splits at the delimiter but keeps each section between the marks whole.
STRIVO_API size_t SplitWithQuotes(const std::string& source, char delimiter, char start_mark,
                                  char end_mark, std::vector<std::string>* fields);

STRIVO_API std::string TransformToString(const std::string& source, TextTransform transform);
STRIVO_API size_t TransformInto(std::string* destination, size_t max_length,
                                const std::string& source, TextTransform transform);

// '_' for control codes, "*/:<>?\| and bytes >= 128; otherwise ch.
STRIVO_API char FileNameSafeChar(char ch);
// The nine characters \/:*?"<>|.
STRIVO_API const char* FileNameIllegalChars();

// Bounded printf: the length when the text fits; otherwise the buffer ends
// with a zero at its last byte and size - 1 is returned. size must be >= 1.
STRIVO_API size_t FormatBounded(char* buffer, size_t buflen, const char* format, ...)
    VYR_PRINTF(3, 4);
STRIVO_API size_t FormatBoundedV(char* buffer, size_t buflen, const char* format, va_list args)
    VYR_PRINTF(3, 0);
