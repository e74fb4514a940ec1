#pragma once
// RecordNamer: names a recording after its first picture. Given the wall-clock
// milliseconds of the file's first picture, it answers the file's path ("" when
// no name is free). Called on the device thread, once for each file, just
// before the file is made; it must not touch the caller's UI objects.
#include <cstdint>
#include <functional>
#include <string>

using RecordNamer = std::function<std::string(int64_t firstPictureMs)>;
