#pragma once
// The library is built with hidden visibility; only what carries this is exported.
#define TESSEL_API __attribute__((visibility("default")))
