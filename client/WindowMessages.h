#pragma once
// Window message numbers the shell posts through platform/winmsg.
#include <cstdint>

inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmClose = 0x0010;
