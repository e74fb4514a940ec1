/*
 * Translates system colour numbers into colours of a given palette. GetSysColor() searches a fixed
 * table for the number and asks the palette for the group and role found there.
 */
#include "syscolor.h"

namespace vyrui {

namespace {

struct SysColorRole {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// Gray text alone comes from the Disabled group; the others use Active, so they stay the same when
// a window loses focus. A new SysColor value needs a row here, or it comes out black.
constexpr SysColorRole kRoles[] = {
    {COLOR_WINDOW, QPalette::Active, QPalette::Base},
    {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
    // Caption text sits on the caption strip, which uses the shadow colour.
    {COLOR_CAPTIONTEXT, QPalette::Active, QPalette::BrightText},
    {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
    {COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
    {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
    {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
    {COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
    {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
    {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
    {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
    {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
};

}  // namespace

QColor GetSysColor(const QPalette& palette, int index) {
  for (const SysColorRole& r : kRoles) {
    if (r.index == index) return palette.color(r.group, r.role);
  }
  return QColor(0, 0, 0);
}

}  // namespace vyrui
