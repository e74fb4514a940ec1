#pragma once
// The system colours that the widgets name, taken from a widget's palette
// through one table, so a fixed palette fixes every colour (tests do that).
#include <QColor>
#include <QPalette>

namespace vyrui {

// The indices keep the system's numbering.
enum SysColor : int {
  COLOR_WINDOW = 5,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
};

// The palette colour standing for `index`; black for an index not listed.
QColor GetSysColor(const QPalette& palette, int index);

}  // namespace vyrui
