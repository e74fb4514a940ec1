#pragma once
// Window messages between the video panes, their grid and the pages.
#include <cstdint>

inline constexpr uint32_t kMsgSelChanged = 1034;        // to the device tree's parent
inline constexpr uint32_t kMsgPlayerEvent = 1164;       // a playback pane to itself: payload the event text
inline constexpr uint32_t kMsgPaneFocus = 1224;         // wparam: the pane's window
inline constexpr uint32_t kMsgPaneContextMenu = 1225;   // wparam: the pane's window
inline constexpr uint32_t kMsgPaneDblClk = 1226;        // wparam: the pane's window
inline constexpr uint32_t kMsgPaneDrop = 1227;          // wparam: the pane's window
inline constexpr uint32_t kMsgPaneKey = 1228;           // wparam: the virtual-key code
inline constexpr uint32_t kMsgLayoutChanged = 1374;     // grid to its parent
inline constexpr uint32_t kMsgGridSelChanged = 1375;    // grid to its parent
inline constexpr uint32_t kMsgCommand = 0x0111;         // a menu command to its target: wparam the id

// Virtual-key codes the grid pages with.
inline constexpr int kVkPrior = 33;
inline constexpr int kVkNext = 34;
inline constexpr int kVkEnd = 35;
inline constexpr int kVkHome = 36;
