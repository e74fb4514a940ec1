#pragma once
// Address text and IPv6 availability for the runtime's address values.
#include <cstddef>

#include "StrivoExport.h"

// Writes the standard text form of the address at src (dotted decimal for
// AF_INET, the standard IPv6 form for AF_INET6) with its terminator into dst
// and returns dst; null when the family is neither or the text does not fit.
STRIVO_API const char* AddressToText(int family, const void* src, char* dst, size_t size);
// Always true.
STRIVO_API bool IsIPv6Available();
