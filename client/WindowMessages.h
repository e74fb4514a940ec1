#pragma once
// Window message numbers the shell posts through platform/winmsg.
#include <cstdint>

inline constexpr uint32_t kWmMove = 0x0003;
inline constexpr uint32_t kWmClose = 0x0010;
// kWmClose's wparam when the system ends the program (SIGTERM, SIGINT): no
// user closes it, so no user's right is asked for.
inline constexpr uint64_t kCloseBySystem = 1;
