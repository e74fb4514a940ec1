#pragma once
// What the program's widgets share: the message numbers they exchange, the
// record of the background request, the font that stands for the skin's
// Chinese fonts, and the WM_COMMAND a child control sends its parent.
// UI thread unless a line says otherwise.
#include <QString>
#include <cstdint>
#include <string>

#include "tessel/wintypes.h"

class QImage;
class QWidget;

namespace vyrui {

// Background request (WM_USER + 200), sent by an image button to its
// background window; payload RecordPayload<BKBITMAPINFO>.
inline constexpr uint32_t kMsgGetBkBitmap = platform::WM_USER + 200;
// Side panel collapsed (wparam 1) or expanded (0), posted by the splitter.
inline constexpr uint32_t kMsgSidePanel = platform::WM_USER + 1000;
// Caret changed, posted by a multi-selection tree to itself.
inline constexpr uint32_t kMsgTreeSelChanged = platform::WM_USER + 10;

// Combo box notification code of a selection change.
inline constexpr uint16_t CBN_SELCHANGE = 1;

// The answer to kMsgGetBkBitmap: the source fills in its last painted
// picture, valid only during the send, or leaves it null.
struct BKBITMAPINFO {
  const QImage* pImage = nullptr;
};

// The family that stands in for the skin's "新宋体" and "宋体".
inline const QString kSongFont = QStringLiteral("WenQuanYi Micro Hei");

// Sends WM_COMMAND (id = the child's objectName as a number, the code, lparam
// the child's handle) to the parent's message window at once. False when the
// parent has no message window or no handler, or the id is no number.
bool SendCommandToParent(QWidget* child, uint16_t code);

// A message id for a name, the same for the life of the process: from 0xC000
// up, names compared without regard to case; 0 for an empty name or when the
// range is used up. Any thread.
uint32_t RegisterWindowMessage(const std::string& name);

}  // namespace vyrui
