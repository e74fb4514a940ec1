/*
 * Keeps the items, geometry, mouse state and saved state of the control, and leaves the look to
 * virtual drawing calls. Changes to items or flags take effect in RecalcLayout, which restores the
 * tab/button split, stacks the areas from the bottom up and shows the selected page. Painting and
 * hit testing then read the rectangles it stored, so they are only as current as the last layout.
 * Mouse handlers turn widget points into client points, track one hot and one pressed element, and
 * select an item when press and release meet on it. ReadState checks a whole saved value before
 * applying it, then lays out again.
 */
#include "outlooktabctrlbase.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "debugtrace.h"
#include "platform/profile.h"
#include "syscolor.h"

namespace {

// Rectangles with exclusive right and bottom, as the layout computes them.
QRect RectLTRB(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}
// QRect::right() is x + width - 1, so the exclusive edge is computed here. For x 10 and width 20
// this gives 30, where right() gives 29.
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }
bool PtIn(const QRect& r, QPoint p) {
  // Half-open on both axes: neighbouring areas share no pixel, and an empty or inverted rectangle
  // contains no point.
  return p.x() >= r.x() && p.x() < Right(r) && p.y() >= r.y() && p.y() < Bottom(r);
}
// A page geometry never has a negative size.
QRect Normal(const QRect& r) {
  // On a short control the tabs can reach above the caption's bottom edge. A page area from 25 to
  // 10 has height -15 and becomes 0 here.
  return QRect(r.x(), r.y(), std::max(0, r.width()), std::max(0, r.height()));
}

int IconHeight(const std::unique_ptr<CImageListEx>& list) {
  // A list that was not set counts as 0 and so drops out of the maxima in the metrics.
  return list ? list->GetIconSize().height() : 0;
}
int IconWidth(const std::unique_ptr<CImageListEx>& list) {
  return list ? list->GetIconSize().width() : 0;
}
int TextHeight(const QFont& font) {
  return QFontMetrics(font).size(Qt::TextSingleLine, QStringLiteral("H")).height();
}

void PutInt32(std::vector<uint8_t>* out, int32_t v) {
  // Shifting the unsigned value puts the low byte first on any platform: 258 is stored as 02 01 00
  // 00 and -1 as four FF bytes.
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}
int32_t GetInt32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift; a byte of 0x80 or more shifted by 24 as a
  // plain int would not fit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

OutlookTabCtrlBase::OutlookTabCtrlBase() : QWidget(nullptr) {
  // paintEvent copies an image as large as the widget, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, move events arrive only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
}

// Must run before QWidget's destructor, which deletes all remaining children, pages included.
OutlookTabCtrlBase::~OutlookTabCtrlBase() { RemoveAllItems(); }

bool OutlookTabCtrlBase::Create(uint32_t style, const QRect& rect, QWidget* parent, int id) {
  if (m_created) return false;
  // Set before the hooks run, so a Create that PostCreate refused cannot be repeated on the same
  // object.
  m_created = true;
  m_border = (style & kWsBorder) != 0;
  setParent(parent);
  setObjectName(QString::number(id));
  setGeometry(rect);
  // Both fonts have a value before OnCreate, which can replace them or derive from them.
  m_captionFont = QApplication::font();
  m_tabFont = QApplication::font();
  OnCreate();
  if (!PostCreate()) {
    CDT_TRACE(3)("OutlookTabCtrl: PostCreate failed,id=%d", id);
    return false;
  }
  // A child starts hidden unless asked, as the system's windows do.
  setVisible((style & kWsVisible) != 0);
  return true;
}

OutlookTabCtrlBase::TabItem* OutlookTabCtrlBase::AddItem(int pos, QWidget* page,
                                                         const CStringEx& caption, int tabImage,
                                                         int buttonImage) {
  if (page == nullptr) return nullptr;
  auto* item = new TabItem;
  item->page = page;
  item->caption = caption;
  item->tabImage = tabImage;
  item->buttonImage = buttonImage;
  // A position equal to the count is valid and also appends.
  if (pos < 0 || pos > GetItemCount()) pos = GetItemCount();
  m_items.insert(m_items.begin() + pos, item);
  if (page->parentWidget() != this) page->setParent(this);
  if (m_selected != nullptr) {
    // Hidden explicitly because Qt shows a child that was not explicitly hidden along with its
    // parent.
    page->hide();
  } else {
    m_selected = FirstSelectable();
  }
  return item;
}

void OutlookTabCtrlBase::SetImageLists(const CImageListEx* tab, const CImageListEx* button,
                                       const CImageListEx* disabledTab,
                                       const CImageListEx* disabledButton) {
  // A new list can change the tab and button sizes, but nothing is laid out here; the rectangles
  // follow at the next RecalcLayout.
  if (tab) m_tabImages = std::make_unique<CImageListEx>(*tab);
  if (button) m_buttonImages = std::make_unique<CImageListEx>(*button);
  if (disabledTab) m_disabledTabImages = std::make_unique<CImageListEx>(*disabledTab);
  if (disabledButton) m_disabledButtonImages = std::make_unique<CImageListEx>(*disabledButton);
}

void OutlookTabCtrlBase::Update() {
  RecalcLayout();
  Invalidate();
}

OutlookTabCtrlBase::TabItem* OutlookTabCtrlBase::GetItem(int index) const {
  if (index < 0 || index >= GetItemCount()) return nullptr;
  return m_items[index];
}

int OutlookTabCtrlBase::IndexOf(const TabItem* item) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (m_items[i] == item) return i;
  }
  // Also the result for a null item, which is how WriteState records that nothing is selected.
  return -1;
}

OutlookTabCtrlBase::TabItem* OutlookTabCtrlBase::FirstSelectable() const {
  for (TabItem* item : m_items) {
    if (item->visible && !item->disabled) return item;
  }
  return nullptr;
}

// ---- the split between tabs and buttons

void OutlookTabCtrlBase::UpdateSplit() {
  // The first visible button decides: everything after it becomes a button and everything before
  // it a tab, hidden items included. With A tab, B button, C tab, C turns into a button. With no
  // visible button, first stays at the count and all items become tabs.
  size_t first = m_items.size();
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i]->visible && m_items[i]->isButton) {
      first = i;
      break;
    }
  }
  for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->isButton = i >= first;
}

void OutlookTabCtrlBase::ShowNextButton() {
  // Walks from the end, so the last visible tab is the one converted. Hidden items passed on the
  // way become buttons too, which keeps the tabs in front of the buttons.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    TabItem* item = *it;
    if (!item->visible) {
      item->isButton = true;
    } else if (!item->isButton) {
      item->isButton = true;
      return;
    }
  }
}

void OutlookTabCtrlBase::ShowNextTab() {
  // The mirror of ShowNextButton: from the front, the first visible button becomes the last tab.
  for (TabItem* item : m_items) {
    if (!item->visible) {
      item->isButton = false;
    } else if (item->isButton) {
      item->isButton = false;
      return;
    }
  }
}

void OutlookTabCtrlBase::SetTabCount(int n) {
  int seen = 0;
  for (TabItem* item : m_items) {
    if (!item->visible) continue;
    // Only visible items are counted, so n = 2 makes the first two visible ones tabs. Zero or less
    // gives buttons only, and an n past the visible count gives tabs only. Hidden items get their
    // flag from UpdateSplit at the next layout.
    item->isButton = seen >= n;
    ++seen;
  }
}

int OutlookTabCtrlBase::GetTabCount() const {
  int n = 0;
  for (const TabItem* item : m_items) {
    if (!item->visible) continue;
    // Counts only the leading run of tabs. Once UpdateSplit has run, this and GetButtonCount add
    // up to GetVisibleCount.
    if (item->isButton) break;
    ++n;
  }
  return n;
}

int OutlookTabCtrlBase::GetButtonCount() const {
  int n = 0;
  for (const TabItem* item : m_items) n += item->visible && item->isButton;
  return n;
}

int OutlookTabCtrlBase::GetVisibleCount() const {
  int n = 0;
  for (const TabItem* item : m_items) n += item->visible;
  return n;
}

// ---- metrics

int OutlookTabCtrlBase::GetCaptionHeight() const { return TextHeight(m_captionFont) + 6; }

int OutlookTabCtrlBase::GetSplitterHeight() const { return m_splitterDraggable ? 7 : 5; }

int OutlookTabCtrlBase::GetTabHeight() const {
  // The tallest of text and icons decides: text 16 and icons 24 give 30.
  return std::max({TextHeight(m_tabFont), IconHeight(m_tabImages), IconHeight(m_disabledTabImages)}) + 6;
}

int OutlookTabCtrlBase::GetButtonBarHeight() const {
  // Never lower than a tab, even with small button icons or none.
  return std::max(GetTabHeight(),
                  std::max(IconHeight(m_buttonImages), IconHeight(m_disabledButtonImages)) + 6);
}

int OutlookTabCtrlBase::GetButtonWidth() const {
  return std::max(IconWidth(m_buttonImages), IconWidth(m_disabledButtonImages)) + 6;
}

void OutlookTabCtrlBase::GetStateLook(const State& state, bool* highlighted, bool* dark) const {
  bool h, d;
  // Any press counts here, the splitter's included: hovering then highlights nothing, and only the
  // pressed item under the mouse turns dark. Without a press, hovering an unselected item
  // highlights it, while hovering the selected one gives dark without highlighted.
  if (m_pressed) {
    h = state.selected;
    d = state.hot && state.pressed;
  } else {
    h = state.selected != state.hot;
    d = state.hot && state.selected;
  }
  if (highlighted) *highlighted = h;
  if (dark) *dark = d;
}

OutlookTabCtrlBase::State OutlookTabCtrlBase::StateOf(const TabItem* item) const {
  State s;
  s.selected = item == m_selected;
  // The kind is compared as well, because a hot splitter or menu button carries a null item.
  s.hot = m_hot.kind == Element::kItem && m_hot.item == item;
  s.pressed = m_pressed.kind == Element::kItem && m_pressed.item == item;
  return s;
}

// ---- layout

QRect OutlookTabCtrlBase::GetClientRect() const {
  const int b = m_border ? GetBorderWidth() : 0;
  // The origin is always 0,0 because client points already exclude the frame; ClientOrigin gives
  // the offset back to widget coordinates.
  return RectLTRB(0, 0, width() - 2 * b, height() - 2 * b);
}

QPoint OutlookTabCtrlBase::ClientOrigin() const {
  const int b = m_border ? GetBorderWidth() : 0;
  return QPoint(b, b);
}

QPoint OutlookTabCtrlBase::ToClient(const QPointF& widgetPos) const {
  return widgetPos.toPoint() - ClientOrigin();
}

void OutlookTabCtrlBase::RecalcLayout() {
  // Has to come first: the counts below and the tab or button placement rely on all tabs preceding
  // the buttons.
  UpdateSplit();
  const int k = GetTabCount();
  const int b = GetButtonCount();
  const int T = GetTabHeight(), W = GetButtonWidth(), B = GetButtonBarHeight();
  const int S = GetSplitterHeight(), H = GetCaptionHeight();
  const QRect c = GetClientRect();
  const int cl = c.x(), ct = c.y(), cr = Right(c), cb = Bottom(c);

  int top = ct;
  // Remains the whole client rectangle while the caption is off; paintEvent does not draw it then.
  m_captionArea = c;
  if (m_showCaption) {
    m_captionArea = RectLTRB(cl, ct, cr, ct + H);
    top = ct + H;
  }
  // With the menu button off its area has no width, so it is never hit, and the bar takes the full
  // width.
  const int menuLeft = m_showMenuButton ? cr - W : cr;
  m_menuArea = RectLTRB(menuLeft, cb - B, cr, cb);
  m_barArea = RectLTRB(cl, cb - B, menuLeft, cb);
  const int tabBottom = cb - B;
  // Areas stack upwards from the bottom and the page gets what is left. With client height 400, B
  // = 24, T = 24, S = 7, H = 22 and three tabs, the bar starts at 376, the tabs at 376 - 3 * 25 =
  // 301, the splitter at 294, and the page spans 22 to 294.
  const int tabTop = tabBottom - k * (T + 1);
  m_tabArea = RectLTRB(cl, tabTop, cr, tabBottom);
  m_splitterArea = RectLTRB(cl, tabTop - S, cr, tabTop);
  m_pageArea = RectLTRB(cl, top, cr, tabTop - S);

  int tab = 0, button = 0;
  const int barWidth = m_barArea.width();
  // Buttons are right-aligned while they fit: three of width 22 in a bar from 0 to 200 start at
  // 134. Otherwise they start at the bar's left edge.
  const int start = b * W < barWidth ? Right(m_barArea) - b * W : m_barArea.x();
  for (TabItem* item : m_items) {
    if (!item->visible) continue;
    if (!item->isButton) {
      const int t = tabTop + tab * (T + 1);
      item->rect = RectLTRB(cl, t, cr, std::min(t + T + 1, tabBottom));
      ++tab;
    } else {
      const int left = start + button * W;
      item->rect = RectLTRB(left, m_barArea.y(), left + W, Bottom(m_barArea));
      ++button;
    }
  }

  // Remembered so that the page of a selection replaced below can be hidden at the end.
  TabItem* previous = m_selected;
  // A selection that was hidden or disabled since the last layout passes to the first selectable
  // item, or to none. The selection hooks are not called for this.
  if (m_selected == nullptr || !m_selected->visible || m_selected->disabled) {
    m_selected = FirstSelectable();
  }
  if (m_selected != nullptr && m_selected->page) {
    QWidget* page = m_selected->page;
    // Page geometry is in widget coordinates, so the client area is shifted by the frame.
    page->setGeometry(Normal(m_pageArea.translated(ClientOrigin())));
    page->update();
    // Needed for a page that AddItem has just reparented and for one that ReadState has hidden.
    if (page->isHidden()) page->show();
  }
  if (previous != m_selected && previous != nullptr && previous->page) previous->page->hide();
  UpdateToolTips();
}

void OutlookTabCtrlBase::UpdateToolTips() {
  if (!m_hasToolTip) return;
  // Rebuilt from scratch at each layout, since the tools hold copies of the rectangles and
  // captions.
  m_tools.clear();
  int id = 1;
  for (TabItem* item : m_items) {
    if (!item->visible || !item->isButton) continue;
    m_tools.push_back(Tool{id++, item->rect, item->caption});
  }
}

// ---- selection and look-up

void OutlookTabCtrlBase::SelectItem(TabItem* item) {
  if (item == nullptr || item == m_selected || !item->visible || item->disabled) return;
  if (item->page) {
    // Uses the page area of the last layout, since selecting an item moves nothing else.
    item->page->setGeometry(Normal(m_pageArea.translated(ClientOrigin())));
    item->page->update();
    item->page->show();
  }
  // The old page goes only after the new one is shown, so the page area is not left bare in
  // between.
  if (m_selected != nullptr && m_selected->page) m_selected->page->hide();
  m_selected = item;
  Invalidate();
}

int OutlookTabCtrlBase::PageId(const QWidget* page) {
  if (page == nullptr) return 0;
  bool ok = false;
  const int id = page->objectName().toInt(&ok);
  // A page named "12" gives 12; an empty or non-numeric name gives 0.
  return ok ? id : 0;
}

OutlookTabCtrlBase::TabItem* OutlookTabCtrlBase::FindItemByPageId(int id) const {
  for (TabItem* item : m_items) {
    // The first item in display order wins among equal ids. Ids therefore have to be distinct for
    // a saved state to load, as ReadState refuses two records that lead to the same item.
    if (item->page && PageId(item->page) == id) return item;
  }
  return nullptr;
}

OutlookTabCtrlBase::TabItem* OutlookTabCtrlBase::ItemFromPoint(QPoint client) const {
  for (TabItem* item : m_items) {
    if (item->visible && PtIn(item->rect, client)) return item;
  }
  return nullptr;
}

OutlookTabCtrlBase::Element OutlookTabCtrlBase::HitTest(QPoint client) const {
  Element e;
  if (TabItem* item = ItemFromPoint(client)) {
    // A disabled item still occupies its rectangle: the result is no element, and the areas behind
    // it are not tried.
    if (!item->disabled) {
      e.kind = Element::kItem;
      e.item = item;
    }
    return e;
  }
  if (PtIn(m_splitterArea, client)) {
    e.kind = Element::kSplitter;
  } else if (PtIn(m_menuArea, client)) {
    e.kind = Element::kMenuButton;
  }
  return e;
}

void OutlookTabCtrlBase::RemoveAllItems() {
  for (TabItem* item : m_items) {
    // The pages belong to the owner: hand them back instead of letting the
    // control's destruction delete them.
    if (item->page && item->page->parentWidget() == this) {
      item->page->hide();
      item->page->setParent(nullptr);
    }
    delete item;
  }
  m_items.clear();
  // The selected, hot and pressed pointers refer to the items just deleted and must not outlive
  // them.
  m_selected = nullptr;
  m_hot = Element();
  m_pressed = Element();
  m_tools.clear();
}

// ---- saved state
//   0       int32  item count N
//   4       int32  index of the selected item, -1 for none
//   8 + 6i  int32  page id of item i (display order)
//  12 + 6i  uint8  item i is a button
//  13 + 6i  uint8  item i is visible

void OutlookTabCtrlBase::WriteState(std::vector<uint8_t>* out) const {
  out->clear();
  // Two items give 8 + 2 * 6 = 20 bytes.
  PutInt32(out, GetItemCount());
  PutInt32(out, IndexOf(m_selected));
  for (const TabItem* item : m_items) {
    PutInt32(out, PageId(item->page));
    out->push_back(item->isButton ? 1 : 0);
    out->push_back(item->visible ? 1 : 0);
  }
}

bool OutlookTabCtrlBase::ReadState(const uint8_t* data, size_t size) {
  // Done while the old selection is still known: m_selected is replaced before RecalcLayout, which
  // would then see no change and leave the old page showing.
  if (m_selected != nullptr && m_selected->page) m_selected->page->hide();
  if (data == nullptr || size < 8) return false;
  const int32_t n = GetInt32(data);
  // Matching the live count also rules out a negative n, so the conversions to size_t below are
  // sound.
  if (n != GetItemCount()) return false;
  // Three items need 26 bytes; extra bytes at the end are ignored.
  if (size < 8 + 6 * static_cast<size_t>(n)) return false;
  const int32_t selected = GetInt32(data + 4);
  if (selected >= n) return false;

  struct Record {
    TabItem* item;
    bool isButton;
    bool visible;
  };
  // Records are collected first and applied only when all of them are valid, so a refusal leaves
  // the items as they were.
  std::vector<Record> records;
  records.reserve(n);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 8 + 6 * static_cast<size_t>(i);
    TabItem* item = FindItemByPageId(GetInt32(p));
    if (item == nullptr) return false;
    for (const Record& r : records) {
      // With n records for n items and no repeats, the records are a permutation, so rewriting
      // m_items neither loses nor duplicates an owned pointer.
      if (r.item == item) return false;
    }
    records.push_back(Record{item, p[4] != 0, p[5] != 0});
  }
  for (int32_t i = 0; i < n; ++i) {
    m_items[i] = records[i].item;
    m_items[i]->isButton = records[i].isButton;
    m_items[i]->visible = records[i].visible;
  }
  // The index refers to the restored order, so it is resolved after the reordering. With no
  // selection, RecalcLayout picks the first selectable item.
  m_selected = selected < 0 ? nullptr : m_items[selected];
  RecalcLayout();
  Invalidate();
  return true;
}

bool OutlookTabCtrlBase::SaveState(platform::Profile& profile) {
  std::vector<uint8_t> value;
  WriteState(&value);
  if (!profile.WriteBinary(kStateSection, kStateValue, value.data(), value.size())) {
    CDT_TRACE(3)("OutlookTabCtrl: cannot save the tab state,file=%s", profile.Path().c_str());
    return false;
  }
  return true;
}

bool OutlookTabCtrlBase::LoadState(platform::Profile& profile) {
  std::vector<uint8_t> value;
  // When no value can be read, ReadState is not reached and the selected page stays visible.
  if (!profile.GetBinary(kStateSection, kStateValue, &value)) return false;
  return ReadState(value.data(), value.size());
}

bool OutlookTabCtrlBase::SaveState() {
  platform::Profile profile = platform::AppProfile();
  return SaveState(profile);
}

bool OutlookTabCtrlBase::LoadState() {
  platform::Profile profile = platform::AppProfile();
  return LoadState(profile);
}

// ---- default drawing: nothing

void OutlookTabCtrlBase::DrawButtonBackground(QPainter&, const State&, const QRect&) {}
void OutlookTabCtrlBase::DrawCaption(QPainter&, const QRect&) {}
void OutlookTabCtrlBase::DrawBorder(QPainter&) {}
void OutlookTabCtrlBase::DrawSplitter(QPainter&, const QRect&) {}
void OutlookTabCtrlBase::DrawMenuButton(QPainter&, const QRect&) {}
void OutlookTabCtrlBase::DrawTab(QPainter&, TabItem*, bool) {}
void OutlookTabCtrlBase::DrawButton(QPainter&, TabItem*) {}
void OutlookTabCtrlBase::OnMenuButtonClicked(const QRect&) {}

// ---- events

void OutlookTabCtrlBase::paintEvent(QPaintEvent*) {
  if (width() <= 0 || height() <= 0) return;
  // The whole control is drawn off screen and copied at once: no flicker.
  QImage image(size(), QImage::Format_RGB32);
  if (image.isNull()) return;
  {
    // The inner scope ends this painter before the image is copied to the widget. The image starts
    // uninitialised, so drawing overrides have to cover the rectangles they are given.
    QPainter dc(&image);
    // From here on the drawing operations work in client coordinates, the same as the stored
    // rectangles.
    dc.translate(ClientOrigin());
    dc.setClipRect(GetClientRect());
    if (m_showCaption) {
      dc.setFont(m_captionFont);
      DrawCaption(dc, m_captionArea);
    }
    DrawSplitter(dc, m_splitterArea);
    if (m_showMenuButton) DrawMenuButton(dc, m_menuArea);
    // Painted with a neutral state before the items, so it shows wherever no button lies.
    DrawButtonBackground(dc, State(), m_barArea);
    if (!m_items.empty()) {
      dc.setFont(m_tabFont);
      for (TabItem* item : m_items) {
        if (!item->visible) continue;
        // Keeps an item's drawing, such as a long caption, out of its neighbours.
        dc.setClipRect(item->rect);
        if (item->isButton) {
          DrawButton(dc, item);
        } else {
          DrawTab(dc, item, true);
        }
      }
      // The fill below needs more than the last item's rectangle.
      dc.setClipRect(GetClientRect());
    }
    if (m_selected == nullptr) {
      // With no selection no page covers this area, so it is filled here.
      dc.fillRect(m_pageArea, vyrui::GetSysColor(palette(), vyrui::COLOR_WINDOW));
    }
    if (m_border) {
      // The frame lies outside the client rectangle, so both the offset and the clip have to go.
      dc.resetTransform();
      dc.setClipping(false);
      DrawBorder(dc);
    }
  }
  QPainter(this).drawImage(0, 0, image);
}

void OutlookTabCtrlBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RecalcLayout();
}

void OutlookTabCtrlBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = ToClient(event->position());
  // The splitter behaves as a non-client area: it only starts a drag.
  if (PtIn(m_splitterArea, p)) {
    if (m_splitterDraggable) {
      m_dragOrigin = p;
      // The drag is measured from the press, not from the previous move, so rounding does not add
      // up.
      m_dragTabCount = GetTabCount();
      m_pressed = Element{Element::kSplitter, nullptr};
    }
    return;
  }
  const Element hit = HitTest(p);
  if (hit) {
    m_pressed = hit;
    Invalidate();
  }
}

void OutlookTabCtrlBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressed) return;
  const Element hit = HitTest(ToClient(event->position()));
  // Copied because m_pressed is cleared before the hooks run; they then see the control with no
  // press.
  const Element pressed = m_pressed;
  // Counts only when released on the element that was pressed. An item that is already selected
  // triggers nothing.
  const bool counts = hit == pressed && pressed.kind != Element::kSplitter &&
                      (pressed.kind == Element::kMenuButton || pressed.item != m_selected);
  m_pressed = Element();
  if (counts) {
    if (pressed.kind == Element::kMenuButton) {
      OnMenuButtonClicked(m_menuArea);
    } else if (CanSelectItem(pressed.item)) {
      // The selection and the focus are in place by the time OnItemSelected runs.
      SelectItem(pressed.item);
      if (pressed.item->page) pressed.item->page->setFocus();
      OnItemSelected(pressed.item);
    }
  }
  Invalidate();
}

void OutlookTabCtrlBase::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = ToClient(event->position());
  UpdateCursor(p);
  if (m_pressed.kind == Element::kSplitter) {
    // One tab is T + 1 pixels. With T = 24, moving up 40 pixels gives -1.6 rows, rounded to -2, so
    // a drag that began with three tabs asks for five, limited to the visible items.
    const double rows = static_cast<double>(p.y() - m_dragOrigin.y()) / (GetTabHeight() + 1);
    const int steps = -static_cast<int>(std::round(rows));  // dragging up adds tabs
    const int n = std::clamp(m_dragTabCount + steps, 0, GetVisibleCount());
    if (n != GetTabCount()) {
      SetTabCount(n);
      RecalcLayout();
      Invalidate();
    }
    return;
  }
  // Over the splitter without a press the mouse is in the non-client area.
  if (!m_pressed && PtIn(m_splitterArea, p)) return;
  const Element hit = HitTest(p);
  // Moving onto nothing leaves m_hot alone; timerEvent clears it.
  if (hit && hit != m_hot) {
    // Started only when nothing was hot before; passing from one element to another keeps the
    // running timer.
    if (!m_hot) m_hoverTimer.start(kHoverPeriodMs, this);
    m_hot = hit;
    Invalidate();
  }
}

void OutlookTabCtrlBase::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = ToClient(event->position());
  if (!m_splitterDraggable || !PtIn(m_splitterArea, p)) return;
  bool anyButton = false;
  for (const TabItem* item : m_items) anyButton |= item->visible && item->isButton;
  // Toggles between the extremes: if any visible item is a button, all become tabs; otherwise all
  // become buttons.
  SetTabCount(anyButton ? GetVisibleCount() : 0);
  RecalcLayout();
  Invalidate();
}

void OutlookTabCtrlBase::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_hoverTimer.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  // Polls the cursor because the control gets no move events once the mouse is over a page or
  // outside. The timer ends at the first tick that finds no hot-trackable element.
  const Element hit = HitTest(ToClient(mapFromGlobal(QCursor::pos())));
  if (!hit || hit.kind == Element::kSplitter) {
    StopHoverTimer();
    m_hot = Element();
    Invalidate();
  }
}

void OutlookTabCtrlBase::StopHoverTimer() { m_hoverTimer.stop(); }

// Cancels hover and press without a click: the later release finds no pressed element and returns.
void OutlookTabCtrlBase::OnCaptureChanged() {
  StopHoverTimer();
  m_hot = Element();
  m_pressed = Element();
  Invalidate();
}

void OutlookTabCtrlBase::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  OnCaptureChanged();
}

void OutlookTabCtrlBase::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Limited to a press in progress; a plain hover is left to the timer.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_pressed) {
    OnCaptureChanged();
  }
}

bool OutlookTabCtrlBase::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::UngrabMouse:
      OnCaptureChanged();
      return true;
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const QPoint p = ToClient(help->pos());
      // Empty unless a subclass called EnableToolTips, in which case no tip is shown here.
      for (const Tool& tool : m_tools) {
        if (PtIn(tool.rect, p)) {
          // The rectangle is passed in widget coordinates, and Qt hides the tip once the mouse
          // leaves it.
          QToolTip::showText(help->globalPos(), QString::fromUtf8(tool.text.c_str()), this,
                             tool.rect.translated(ClientOrigin()));
          return true;
        }
      }
      QToolTip::hideText();
      // An ignored tooltip event goes on to the parent widget.
      event->ignore();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}

void OutlookTabCtrlBase::UpdateCursor(QPoint client) {
  // During a drag the sizing cursor stays even when the mouse runs ahead of the splitter.
  if (m_splitterDraggable && (PtIn(m_splitterArea, client) || m_pressed.kind == Element::kSplitter)) {
    setCursor(Qt::SizeVerCursor);
  } else {
    setCursor(Qt::ArrowCursor);
  }
}
