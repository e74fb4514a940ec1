/*
 * Paints the parts of the tab control: caption, border, splitter, tabs, buttons and menu glyph.
 * OnCreate sets the fonts and computes the hot and pressed colours, which are kept in members; the
 * other colours are read from the palette at each call. DrawTab, DrawButton and DrawMenuButton
 * share one path: a state is turned into a background by DrawButtonBackground, and the tab and
 * button then place their picture with DrawIcon. changeEvent recomputes the kept colours when the
 * palette changes.
 */
#include "outlooktabctrl.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "syscolor.h"

namespace {

// One past the last column, unlike QRect::right(): x 10 and width 5 give 15, not 14. RectLTRB
// takes edges counted the same way.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }
QRect RectLTRB(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}

QFont Bold(QFont font) {
  font.setWeight(QFont::Bold);
  return font;
}

// One line, vertically centred, cut with an ellipsis at the end.
void DrawLine(QPainter& dc, const QRect& area, const CStringEx& text, const QColor& color) {
  // An indent wider than the caption leaves a negative width, and nothing is drawn.
  if (area.width() <= 0 || area.height() <= 0) return;
  const QString elided = QFontMetrics(dc.font()).elidedText(QString::fromUtf8(text.c_str()),
                                                            Qt::ElideRight, area.width());
  dc.setPen(color);
  dc.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
}

}  // namespace

OutlookTabCtrl::OutlookTabCtrl() = default;
OutlookTabCtrl::~OutlookTabCtrl() = default;

QColor OutlookTabCtrl::SysColor(int index) const { return vyrui::GetSysColor(palette(), index); }

QColor OutlookTabCtrl::ScaleColor(const QColor& color, int percent) {
  // The cap matters above 100 percent: 255 at 102 percent is 260, outside QColor's range.
  auto scale = [percent](int c) { return std::min(255, c * percent / 100); };
  return QColor(scale(color.red()), scale(color.green()), scale(color.blue()));
}

void OutlookTabCtrl::UpdateColors() {
  const QColor window = SysColor(vyrui::COLOR_WINDOW);
  const QColor face = SysColor(vyrui::COLOR_BTNFACE);
  const QColor highlight = SysColor(vyrui::COLOR_HIGHLIGHT);
  // Both pairs of weights add up to 255, so each blend stays between its two inputs. With window
  // 255, face 240 and highlight 0, base gives 252 and mix 175; the hot value is then 178 and the
  // pressed one 154.
  auto base = [](int w, int f) { return (w * 219 + f * 36) / 255; };
  auto mix = [](int b, int h) { return (b * 178 + h * 77) / 255; };
  const QColor mixed(mix(base(window.red(), face.red()), highlight.red()),
                     mix(base(window.green(), face.green()), highlight.green()),
                     mix(base(window.blue(), face.blue()), highlight.blue()));
  m_hotColor = ScaleColor(mixed, 102);
  m_pressedColor = ScaleColor(m_hotColor, 87);
}

void OutlookTabCtrl::OnCreate() {
  SetCaptionFont(Bold(QFontDatabase::systemFont(QFontDatabase::TitleFont)));
  SetTabFont(Bold(QApplication::font("QMenu")));
  UpdateColors();
}

bool OutlookTabCtrl::PostCreate() {
  EnableToolTips();
  return true;
}

void OutlookTabCtrl::changeEvent(QEvent* event) {
  OutlookTabCtrlBase::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    UpdateColors();
    Invalidate();
  }
}

QColor OutlookTabCtrl::GetBorderColor() const { return SysColor(vyrui::COLOR_BTNSHADOW); }
QColor OutlookTabCtrl::GetCaptionBkColor() const { return SysColor(vyrui::COLOR_BTNSHADOW); }
QColor OutlookTabCtrl::GetCaptionTextColor() const { return SysColor(vyrui::COLOR_CAPTIONTEXT); }
QColor OutlookTabCtrl::GetSeparatorColor() const { return SysColor(vyrui::COLOR_BTNSHADOW); }
QColor OutlookTabCtrl::GetIconShadowColor() const { return SysColor(vyrui::COLOR_BTNSHADOW); }
QColor OutlookTabCtrl::GetMenuArrowColor() const { return SysColor(vyrui::COLOR_WINDOWTEXT); }
QColor OutlookTabCtrl::GetDisabledTextColor() const { return SysColor(vyrui::COLOR_GRAYTEXT); }

QColor OutlookTabCtrl::GetTabTextColor(const State& state) const {
  bool dark = false;
  // Only the dark flag is wanted, so the other result is passed as null.
  GetStateLook(state, nullptr, &dark);
  return SysColor(dark ? vyrui::COLOR_HIGHLIGHTTEXT : vyrui::COLOR_WINDOWTEXT);
}

void OutlookTabCtrl::DrawButtonBackground(QPainter& dc, const State& state, const QRect& rect) {
  bool highlighted = false, dark = false;
  GetStateLook(state, &highlighted, &dark);
  // highlighted wins when both flags are set; with neither the plain face colour remains.
  const QColor color = highlighted ? m_hotColor : dark ? m_pressedColor : SysColor(vyrui::COLOR_BTNFACE);
  dc.fillRect(rect, color);
}

void OutlookTabCtrl::DrawCaption(QPainter& dc, const QRect& rect) {
  dc.fillRect(rect, GetCaptionBkColor());
  const TabItem* selected = GetSelectedItem();
  if (selected == nullptr) return;
  DrawLine(dc, RectLTRB(rect.x() + GetCaptionTextIndent(), rect.y(), Right(rect), Bottom(rect)),
           selected->caption, GetCaptionTextColor());
}

void OutlookTabCtrl::DrawBorder(QPainter& dc) {
  const QColor c = GetBorderColor();
  const int w = width(), h = height();
  dc.fillRect(0, 0, w, 1, c);
  dc.fillRect(0, h - 1, w, 1, c);
  dc.fillRect(0, 0, 1, h, c);
  dc.fillRect(w - 1, 0, 1, h, c);
}

void OutlookTabCtrl::DrawSplitter(QPainter& dc, const QRect& rect) {
  const QColor face = SysColor(vyrui::COLOR_BTNFACE);
  dc.fillRect(rect, face);
  if (IsSplitterDraggable()) {
    // A raised frame one pixel lower and one pixel wider than the splitter.
    const int x = rect.x(), y = rect.y() + 1, cx = rect.width() + 1, cy = rect.height() - 1;
    const QColor light = SysColor(vyrui::COLOR_BTNHIGHLIGHT);
    dc.fillRect(x, y, cx - 1, 1, light);
    dc.fillRect(x, y, 1, cy - 1, light);
    // These two edges repaint the face colour; the right one lies one column beyond the splitter.
    dc.fillRect(x + cx - 1, y, 1, cy, face);
    dc.fillRect(x, y + cy - 1, cx, 1, face);
    DrawGripDots(dc, rect, 10, SysColor(vyrui::COLOR_3DDKSHADOW), light);
  }
  const QColor sep = GetSeparatorColor();
  // Drawn last because the bottom line shares its row with the frame's lower edge.
  dc.fillRect(rect.x(), rect.y(), rect.width(), 1, sep);
  dc.fillRect(rect.x(), Bottom(rect) - 1, rect.width(), 1, sep);
}

void OutlookTabCtrl::DrawGripDots(QPainter& dc, const QRect& rect, int count, const QColor& dark,
                                  const QColor& light) {
  // Height 8 gives step 5 and dot 2; ten dots then span 50 pixels, so in a splitter 200 wide at x
  // 0 the first starts at 75. Below height 5 a dot would have no size and nothing is drawn.
  const int step = rect.height() - 3;
  const int dot = step / 2;
  if (dot <= 0) return;
  int x = (rect.x() + Right(rect)) / 2 - step * count / 2;
  for (int i = 0; i < count; ++i, x += step) {
    // The light dot goes first, one pixel right and down, and the dark one overlaps it, leaving a
    // lit lower right edge.
    dc.fillRect(x + 1, rect.y() + 3, dot, dot, light);
    dc.fillRect(x, rect.y() + 2, dot, dot, dark);
  }
}

void OutlookTabCtrl::DrawMenuButton(QPainter& dc, const QRect& rect) {
  State state;
  state.hot = GetHotElement().kind == Element::kMenuButton;
  state.pressed = GetPressedElement().kind == Element::kMenuButton;
  DrawButtonBackground(dc, state, rect);
  const int x = rect.x() + (rect.width() - kGlyphWidth) / 2;
  const int y = rect.y() + (rect.height() - kGlyphHeight) / 2;
  const QColor color = GetMenuArrowColor();
  for (int row = 0; row < kGlyphHeight; ++row) {
    for (int bit = 0; bit < kGlyphWidth; ++bit) {
      // A clear bit is a painted pixel, and the highest bit is the leftmost column.
      if ((kGlyphRows[row] & (0x80 >> bit)) == 0) dc.fillRect(x + bit, y + row, 1, 1, color);
    }
  }
}

void OutlookTabCtrl::DrawIcon(QPainter& dc, const QPixmap& icon, int x, int y, bool lifted) {
  if (!lifted) {
    dc.drawPixmap(x, y, icon);
    return;
  }
  // The silhouette: the icon's shape in one colour, the icon up and left of it.
  QImage shadow = icon.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&shadow);
    // SourceIn keeps the icon's alpha and replaces its colour. The painter's block ends before
    // shadow is drawn, since an image should not be read while a painter is active on it.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), GetIconShadowColor());
  }
  dc.drawImage(x, y, shadow);
  dc.drawPixmap(x - 2, y - 2, icon);
}

void OutlookTabCtrl::DrawTab(QPainter& dc, TabItem* item, bool separator) {
  const State state = StateOf(item);
  QRect body = item->rect;
  if (separator) {
    // The separator takes the tab's bottom row, so the body shrinks by one before background, icon
    // and text are placed.
    dc.fillRect(body.x(), Bottom(body) - 1, body.width(), 1, GetSeparatorColor());
    body.setHeight(body.height() - 1);
  }
  DrawButtonBackground(dc, state, body);
  int textLeft = body.x() + GetIconMargin();
  const CImageListEx* list = item->disabled ? DisabledTabImages() : TabImages();
  // GetImage gives null for an index out of range; the text then starts at the margin, as for a
  // tab without an icon.
  const QPixmap* icon = (item->tabImage != -1 && list) ? list->GetImage(item->tabImage) : nullptr;
  if (icon != nullptr) {
    const QSize is = list->GetIconSize();
    const int x = body.x() + GetIconMargin();
    const int y = body.y() + (body.height() - is.height()) / 2;
    // The icon lifts only while nothing is pressed, and not on the selected tab.
    DrawIcon(dc, *icon, x, y, !GetPressedElement() && state.hot && !state.selected);
    // With x 0, margin 4 and an icon 16 wide the text starts at 24.
    textLeft = body.x() + is.width() + 2 * GetIconMargin();
  }
  const QRect text = RectLTRB(textLeft, body.y(), Right(body) - 2, Bottom(body));
  DrawLine(dc, text, item->caption, item->disabled ? GetDisabledTextColor() : GetTabTextColor(state));
}

void OutlookTabCtrl::DrawButton(QPainter& dc, TabItem* item) {
  const State state = StateOf(item);
  DrawButtonBackground(dc, state, item->rect);
  if (item->buttonImage == -1 || (ButtonImages() == nullptr && DisabledButtonImages() == nullptr)) return;
  // A disabled button falls back to the normal images when there is no disabled list.
  const CImageListEx* list =
      (item->disabled && DisabledButtonImages() != nullptr) ? DisabledButtonImages() : ButtonImages();
  const QPixmap* icon = list ? list->GetImage(item->buttonImage) : nullptr;
  if (icon == nullptr) return;
  const QSize is = list->GetIconSize();
  const int x = item->rect.x() + (item->rect.width() - is.width()) / 2;
  const int y = item->rect.y() + (item->rect.height() - is.height()) / 2;
  DrawIcon(dc, *icon, x, y, !GetPressedElement() && state.hot && !state.selected);
}
