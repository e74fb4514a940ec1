#pragma once
// Symbols of the camera core that the program and the other libraries use.
// The library is built with hidden visibility; only what carries this is exported.
#define STRIVO_API __attribute__((visibility("default")))
