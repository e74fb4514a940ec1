#pragma once
#include <cstdint>

namespace vyrbase {

// A non-zero 32-bit id, unique among the live objects of the process (the
// counter would have to wrap around 2^32 objects to repeat one): what a
// message names an object by instead of its address.
uint32_t NextObjectId();

}  // namespace vyrbase
