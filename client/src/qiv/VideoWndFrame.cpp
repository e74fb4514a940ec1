/*
 * Arranges a fixed set of video panes page by page in a chosen layout and keeps one of them
 * selected. The shared state is the layout's pane count, the count before it, the index of the
 * first visible pane and the selected pane. Commands, keys, double clicks and drops come in
 * through OnWindowMessage and change that state; LayoutVideoWnds then turns it into rectangles,
 * showing the panes of the page and hiding the others. Layout, page and focus changes are also
 * posted to the parent's window. Create has to run before LoadState, which fits the saved numbers
 * to the panes that exist.
 */
#include "VideoWndFrame.h"

#include "CmdUI.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "LangMan.h"
#include "LiveMessages.h"
#include "VideoWnd.h"
#include "VideoWndCB.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/profile.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"

namespace {

// One hook shared by all grids, built on first use. While it is empty the context menu runs its
// normal exec.
std::function<int(QMenu*)>& MenuHook() {
  static std::function<int(QMenu*)> hook;
  return hook;
}

// Composite layouts: for every pane r of the page, its first and last cell.
struct Block {
  // Cells are numbered row by row through the layout's grid. The first cell is the block's top
  // left and the last its bottom right, so {0, 4} in a 3 x 3 grid is the square of cells 0, 1, 3
  // and 4.
  int first;
  int last;
};

// The entry's position is the pane's place on the page, so the order here decides which pane gets
// the large block. A composite layout must yield exactly m entries, because GetVideoWndRect
// indexes the list with places 0 to m - 1. An empty list means a plain grid of equal cells.
std::vector<Block> CompositeBlocks(int m) {
  std::vector<Block> b;
  auto cell = [&b](int c) { b.push_back({c, c}); };
  switch (m) {
    case 6:
      b = {{0, 4}, {2, 2}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
      break;
    case 8:
      b = {{0, 10}, {3, 3}, {7, 7}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}};
      break;
    case 10:
      for (int c = 0; c <= 7; ++c) cell(c);
      b.push_back({8, 13});
      b.push_back({10, 15});
      break;
    case 13:
      // The seventh entry is the centre block of the 4 x 4 grid, cells 5, 6, 9 and 10; the other
      // twelve panes form the ring around it.
      b = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 8}, {5, 10}, {7, 7}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}};
      break;
    case 22:
      b = {{0, 6}, {2, 2}, {3, 3}, {4, 4}};
      for (int c = 7; c <= 24; ++c) cell(c);
      break;
    case 27:
      b = {{0, 7}, {2, 9}, {4, 11}};
      for (int c = 12; c <= 35; ++c) cell(c);
      break;
    case 33:
      for (int c = 0; c <= 13; ++c) cell(c);
      // Not in reading order: places 14 and 15 take cells 18 and 19, and place 16 takes the centre
      // block of cells 14, 15, 20 and 21 in the 6 x 6 grid.
      b.insert(b.end(), {{18, 18}, {19, 19}, {14, 21}, {16, 16}, {17, 17}, {22, 22}, {23, 23}});
      for (int c = 24; c <= 35; ++c) cell(c);
      break;
    default:
      break;
  }
  return b;
}

// Takes right and bottom as exclusive edges. QRect built from two points includes the second one,
// hence the - 1; the width comes out as r - l.
QRect RectOf(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

}  // namespace

// Each row holds pane count, command id and grid side. The ids have a gap between the rows for 16
// and 22, so look a command up here and do not compute it. BuildLayoutMenu pairs its texts with
// these rows by index.
const std::vector<VideoWndFrame::Layout>& VideoWndFrame::Layouts() {
  static const std::vector<Layout> table = {
      {1, 33771, 1},  {4, 33772, 2},  {6, 33773, 3},  {8, 33774, 4},  {9, 33775, 3},
      {10, 33776, 4}, {13, 33777, 4}, {16, 33778, 4}, {22, 33780, 5}, {25, 33781, 5},
      {27, 33782, 6}, {33, 33783, 6}, {36, 33784, 6}, {49, 33785, 7}, {64, 33786, 8}};
  return table;
}

bool VideoWndFrame::IsLayoutCount(int count) {
  for (const Layout& l : Layouts())
    if (l.count == count) return true;
  return false;
}

void VideoWndFrame::SetMenuHook(std::function<int(QMenu*)> hook) { MenuHook() = std::move(hook); }

VideoWndFrame::VideoWndFrame(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  mHwnd = platform::qt::WindowFor(this);
  platform::SetWindowHandler(mHwnd, this);
}

VideoWndFrame::~VideoWndFrame() {
  // The panes go first, while the grid's own window, which they have as owner, still exists, and
  // before the mNoVideo member they were given is destroyed.
  DestroyPanes();
  platform::qt::ReleaseWindowFor(this);
}

void VideoWndFrame::DestroyPanes() {
  for (VideoWnd* pane : mPanes) {
    // Cleared before the delete so that nothing a pane does while it is being destroyed can reach
    // its owner through the callback.
    pane->SetCallback(nullptr);
    delete pane;
  }
  mPanes.clear();
  mSelected = nullptr;
}

QWidget* VideoWndFrame::PaneParent() {
  // Without a parent the panes live in the grid itself, never as top-level
  // windows; their rectangles are then the grid's own coordinates.
  return parentWidget() != nullptr ? parentWidget() : this;
}

// Call it once, after SetVideoWndCount: a second call would append another set of panes. The
// result is true even when CreateVideoWnd returned null for some panes; those are skipped, and the
// code goes by the size of mPanes from then on.
bool VideoWndFrame::Create(int ctrlId) {
  setObjectName(QString::number(ctrlId));
  // A missing picture leaves the panes their plain background.
  mNoVideo = QImage(QString::fromStdString(platform::ResourcePath("red/novideo_hx.bmp")));
  QWidget* parent = PaneParent();
  for (int i = 0; i < mPaneCount; ++i) {
    VideoWnd* pane = CreateVideoWnd(parent);
    if (pane == nullptr) continue;
    pane->SetCtrlId(i);
    pane->SetFrame(this);
    pane->SetOwner(mHwnd);
    pane->SetBackgroundImage(&mNoVideo);
    // An empty rectangle until LayoutVideoWnds gives the pane its place.
    pane->setGeometry(QRect());
    mPanes.push_back(pane);
    pane->raise();
  }
  // Panes and grid are siblings here, so the grid must sit at the bottom of the stack or it would
  // cover them. When the panes are its own children they are above it anyway.
  if (parent != this) lower();
  LayoutVideoWnds();
  return true;
}

VideoWnd* VideoWndFrame::CreateVideoWnd(QWidget* parent) { return new VideoWnd(parent); }

// ---------------------------------------------------------------- geometry

QRect VideoWndFrame::GetGridCellRect(int i, int n) const {
  if (n == -1) {
    // Finds the smallest square that holds the layout: 16 panes give n = 4, 25 give n = 5.
    n = 1;
    while (n * n < m_eWindowMode) ++n;
  }
  if (n < 1) return QRect();
  const int W = width(), H = height(), B = mBorder;
  // One border lies before each cell and one after the last. With width 402, border 2 and n = 4 a
  // cell is 400 / 4 - 2 = 98 wide, the columns start at 2, 102, 202 and 302, and the last ends at
  // 400. Pixels lost in the division stay as a wider gap at the right and bottom.
  const int w = (W - B) / n - B;
  const int h = (H - B) / n - B;
  const int r = i - m_nFirstVisibleItem;
  const int column = r % n, row = r / n;
  const int left = B + column * (w + B);
  const int top = B + row * (h + B);
  return RectOf(left, top, left + w, top + h);
}

bool VideoWndFrame::IsVisibleIndex(int i) const {
  return i >= m_nFirstVisibleItem && i < m_nFirstVisibleItem + m_eWindowMode;
}

QRect VideoWndFrame::GetVideoWndRect(int i) const {
  // The visibility test also keeps r between 0 and M - 1, which the block lookup below relies on.
  if (i < 0 || i >= GetVideoWndCount() || !IsVisibleIndex(i)) return QRect();
  const int M = m_eWindowMode;
  const int W = width(), H = height(), B = mBorder;
  const int r = i - m_nFirstVisibleItem;
  int l = 0, t = 0, rt = 0, bt = 0;
  // A single pane fills the whole grid without a border, which is why paintEvent draws no
  // selection frame in this mode.
  if (M == 1) {
    rt = W;
    bt = H;
  } else {
    std::vector<Block> blocks = CompositeBlocks(M);
    if (blocks.empty()) {
      QRect c = GetGridCellRect(i, -1);
      l = c.left(), t = c.top(), rt = c.left() + c.width(), bt = c.top() + c.height();
    } else {
      int grid = 1;
      for (const Layout& lay : Layouts())
        if (lay.count == M) grid = lay.grid;
      const Block& blk = blocks[static_cast<size_t>(r)];
      // Cells by their place on the page: offset by F to reach cell 0.
      QRect a = GetGridCellRect(m_nFirstVisibleItem + blk.first, grid);
      QRect b = GetGridCellRect(m_nFirstVisibleItem + blk.last, grid);
      // The block runs from the first cell's top left to the last cell's far edges, so it also
      // takes in the borders between the cells it joins.
      l = a.left(), t = a.top(), rt = b.left() + b.width(), bt = b.top() + b.height();
    }
  }
  if (rt > W) rt = W - B;
  if (bt > H) bt = H - B;
  // A grid too small for its layout gives cells of no size or less: width 10 with n = 8 gives 8 /
  // 8 - 2 = -1. LayoutVideoWnds hides a pane whose rectangle is empty.
  if (rt <= l || bt <= t) return QRect();
  QRect rc = RectOf(l, t, rt, bt);
  if (parentWidget() == nullptr) {
    CDT_TRACE(3)("pParent is NULL!");
    return rc;
  }
  // The panes are placed in the parent's coordinates, so the grid's own position is added;
  // paintEvent takes it off again.
  return rc.translated(pos());
}

void VideoWndFrame::LayoutVideoWnds() {
  // Callers may leave a negative index here. SetWindowMode(1) with nothing selected computes 1 *
  // (-1 / 1) = -1, and TurnPage can step below 0 from a page that is not a multiple of the layout.
  if (!mPanes.empty() && m_nFirstVisibleItem < 0) m_nFirstVisibleItem = 0;
  for (int i = 0; i < GetVideoWndCount(); ++i) {
    VideoWnd* pane = mPanes[static_cast<size_t>(i)];
    const QRect rc = GetVideoWndRect(i);
    if (rc.isEmpty()) {
      // Hidden explicitly, also while the parent is not shown yet: a pane
      // merely not visible would show with its parent, off the layout.
      if (!pane->isHidden()) pane->hide();
      continue;
    }
    pane->setGeometry(rc);
    if (pane->isVisible()) {
      pane->update();
    } else {
      pane->show();
    }
  }
}

// ---------------------------------------------------------------- layout and pages

void VideoWndFrame::PostToParent(uint32_t message) {
  if (parentWidget() == nullptr) return;
  // Posted, not called directly, so the parent handles it from its message queue.
  platform::PostMessage(platform::qt::WindowFor(parentWidget()), message, 0, 0);
}

void VideoWndFrame::SetWindowMode(int a) {
  const int N = GetVideoWndCount();
  // 0 and below would divide by zero; no caller passes them.
  if (a > N || a < 1) return;
  // The earlier layout is remembered only on a real change, so choosing the current layout again
  // does not spoil the one a double click returns to. The paging below runs either way.
  if (a != m_eWindowMode) {
    m_eWindowModeSave = m_eWindowMode;
    m_eWindowMode = a;
  }
  const int S = GetSelectedIndex();
  // Turns to the page that holds the selected pane, starting at a multiple of a, but keeps the
  // last page full. With 64 panes, a = 6 and pane 63 selected, 6 * (63 / 6) = 60 is cut back to
  // 58.
  int F = a * (S / a);
  if (F > N - a) F = N - a;
  m_nFirstVisibleItem = F;
  LayoutVideoWnds();
  update();
  PostToParent(kMsgLayoutChanged);
}

// Selects a pane and brings its page into view. Null clears the selection and leaves the page as
// it is; the parent is told in both cases.
void VideoWndFrame::SelectVideoWnd(VideoWnd* pane) {
  const int i = GetVideoWndIndex(pane);
  CDT_TRACE(5)("%s,wnd=0x%x index=%d", "VideoWndFrame::SelectVideoWnd", pane ? pane->GetSafeHwnd() : 0u, i);
  mSelected = pane;
  if (i >= 0) {
    const int N = GetVideoWndCount(), M = m_eWindowMode;
    const int F = std::min(N - M, M * (i / M));
    if (F != m_nFirstVisibleItem) {
      m_nFirstVisibleItem = F;
      LayoutVideoWnds();
    }
  }
  update();
  PostToParent(kMsgGridSelChanged);
}

// Brings a pane into view without selecting it and without a message to the parent. Returns -1 for
// an index out of range, otherwise 0, also when nothing had to move.
int VideoWndFrame::ScrollToVideoWnd(int index) {
  if (index < 0 || index >= GetVideoWndCount()) return -1;
  const int N = GetVideoWndCount(), M = m_eWindowMode;
  if (!IsVisibleIndex(index)) {
    m_nFirstVisibleItem = std::max(0, std::min(N - M, M * (index / M)));
    LayoutVideoWnds();
    update();
  }
  return 0;
}

VideoWnd* VideoWndFrame::GetVideoWndAt(int index) const {
  if (index < 0 || index >= GetVideoWndCount()) return nullptr;
  return mPanes[static_cast<size_t>(index)];
}

void VideoWndFrame::CountDrawnPictures(const platform::DrawCounts& counts) {
  // The slot is given to the pane, not to its place, so it stays with the pane when OnPaneDrop
  // swaps it later.
  for (size_t i = 0; i < mPanes.size(); ++i) mPanes[i]->CountDrawnPictures(counts.Slot(static_cast<int>(i)));
}

int VideoWndFrame::GetVideoWndIndex(VideoWnd* pane) const {
  if (pane == nullptr) return -1;
  auto it = std::find(mPanes.begin(), mPanes.end(), pane);
  return it == mPanes.end() ? -1 : static_cast<int>(it - mPanes.begin());
}

// Finds a pane whose device id is -1, or null when there is none. With bit 0 of flags and a
// selected pane, the search runs from that pane to the end and does not wrap. Otherwise it runs
// from the first visible pane to the end and then over the panes before it.
VideoWnd* VideoWndFrame::GetIdleVideoWnd(int flags) {
  const int N = GetVideoWndCount();
  auto freeFrom = [this](int from, int to) -> VideoWnd* {
    for (int i = std::max(from, 0); i < to; ++i)
      if (mPanes[static_cast<size_t>(i)]->GetValue(0) == -1) return mPanes[static_cast<size_t>(i)];
    return nullptr;
  };
  if ((flags & 1) && mSelected != nullptr) {
    if (mSelected->GetValue(0) == -1) return mSelected;
    const int s = GetSelectedIndex();
    if (s >= 0) return freeFrom(s, N);
  }
  if (VideoWnd* p = freeFrom(m_nFirstVisibleItem, N)) return p;
  return freeFrom(0, std::min(m_nFirstVisibleItem, N));
}

VideoWnd* VideoWndFrame::VideoWndFromPoint(QPoint screen) const {
  for (VideoWnd* pane : mPanes) {
    // Hidden panes keep their old geometry and could still contain the point.
    if (!pane->isVisible()) continue;
    const QRect global(pane->mapToGlobal(QPoint(0, 0)), pane->size());
    if (global.contains(screen)) return pane;
  }
  return nullptr;
}

// Moves the selection by a whole page so that it keeps its place on the page, and moves the first
// visible pane along when the target is out of view. With 16 panes a page and pane 20 selected,
// the previous page selects pane 4. With nothing selected, the first visible pane is the starting
// point.
void VideoWndFrame::TurnPage(int kind) {
  const int N = GetVideoWndCount();
  const int M = m_eWindowMode;
  if (mSelected == nullptr) {
    if (m_nFirstVisibleItem == -1) return;
    mSelected = GetVideoWndAt(m_nFirstVisibleItem);
  }
  const int S = GetSelectedIndex();
  int& F = m_nFirstVisibleItem;
  int t = 0;
  switch (kind) {
    case kPagePrev:
      t = S - M;
      if (t < 0 || t >= N) {
        if (F == 0) return;
        t = 0;
        if (!IsVisibleIndex(0)) F = 0;
      } else if (!IsVisibleIndex(t)) {
        // Can go below 0 after a cut-back last page. With 64 panes and 6 a page, paging back from
        // 58 reaches 4; from there pane 9 leads to pane 3 and F becomes -2, which LayoutVideoWnds
        // sets to 0.
        F -= M;
      }
      break;
    case kPageNext:
      if (N > 0 && IsVisibleIndex(N - 1)) {
        if (IsVisibleIndex(0)) return;  // everything on one page
        // From the last page the next one is the first again, with pane 0 selected.
        F = 0;
        t = 0;
        break;
      }
      t = S + M;
      if (t < 0 || t >= N) return;
      if (!IsVisibleIndex(t)) F += M;
      // Keeps the last page full: from F = 54 with 6 of 64 panes shown, pane 55 leads to pane 61
      // and F is 58, not 60.
      F = std::min(F, N - M);
      break;
    case kPageFirst:
      if (N == 0) return;
      F = 0;
      t = 0;
      break;
    case kPageLast:
      t = N - 1;
      if (t < 0) return;
      if (!IsVisibleIndex(t)) F = std::max(N - M, 0);
      break;
    default:
      return;
  }
  mSelected = GetVideoWndAt(t);
  LayoutVideoWnds();
  update();
  PostToParent(kMsgLayoutChanged);
}

// The result says whether the id belongs to the grid, not whether anything changed: a layout
// larger than the number of panes returns true although SetWindowMode ignores it.
bool VideoWndFrame::OnCommand(int id) {
  for (const Layout& l : Layouts()) {
    if (l.command == id) {
      SetWindowMode(l.count);
      return true;
    }
  }
  switch (id) {
    case kCmdFirstPage:
      if (GetVideoWndCount() == 0) return true;
      m_nFirstVisibleItem = 0;
      mSelected = GetVideoWndAt(0);
      LayoutVideoWnds();
      update();
      PostToParent(kMsgLayoutChanged);  // only with a parent
      return true;
    case kCmdPrevPage:
      TurnPage(kPagePrev);
      return true;
    case kCmdNextPage:
      TurnPage(kPageNext);
      return true;
    case kCmdLastPage:
      TurnPage(kPageLast);
      return true;
    default:
      return false;
  }
}

void VideoWndFrame::BuildLayoutMenu(QMenu* menu) {
  // Must keep the order and length of the Layouts table, since both are read with the same index.
  static const char* const kTexts[] = {"1 Window",    "4 Windows",   "6 Windows",   "8 Windows",  "9 Windows",
                                       "10 Windows",  "13 Windows",  "16 Windows",  "22 Windows", "25 Windows",
                                       "27 Windows",  "33 Windows",  "36 Windows",  "49 Windows", "64 Windows"};
  QMenu* more = nullptr;
  const auto& table = Layouts();
  for (size_t k = 0; k < table.size(); ++k) {
    // From 22 panes on the entries go into the submenu; more stays set for the rest of the loop.
    if (table[k].count == 22) {
      more = menu->addMenu(QStringLiteral("More Windows"));
    }
    QMenu* target = more != nullptr ? more : menu;
    QAction* a = target->addAction(QString::fromLatin1(kTexts[k]));
    a->setObjectName(QString::number(table[k].command));
    a->setData(table[k].command);
    a->setCheckable(true);
    a->setChecked(table[k].count == m_eWindowMode);
  }
  menu->addSeparator();
  const std::pair<int, const char*> pages[] = {{kCmdFirstPage, "First Page"},
                                               {kCmdPrevPage, "Previous Page"},
                                               {kCmdNextPage, "Next Page"},
                                               {kCmdLastPage, "Last Page"}};
  for (const auto& [id, text] : pages) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setObjectName(QString::number(id));
    a->setData(id);
  }
  LiveLang().TranslateMenu(menu, "1000");
}

// ---------------------------------------------------------------- state

void VideoWndFrame::SaveState(const std::string& section) {
  platform::Profile profile = platform::AppProfile();
  profile.WriteInt(section, "m_eWindowMode", m_eWindowMode);
  profile.WriteInt(section, "m_eWindowModeSave", m_eWindowModeSave);
  profile.WriteInt(section, "m_nFirstVisibleItem", m_nFirstVisibleItem);
  char key[32];
  for (int i = 0; i < GetVideoWndCount(); ++i) {
    snprintf(key, sizeof key, "deviceId_%02d", i);
    profile.WriteInt(section, key, mPanes[static_cast<size_t>(i)]->GetValue(0));
  }
}

// Restores what SaveState wrote, replacing values that do not fit. The fields are set directly,
// not through SetWindowMode, so the remembered layout is not overwritten and the parent gets no
// message.
void VideoWndFrame::LoadState(const std::string& section) {
  const platform::Profile profile = platform::AppProfile();
  const int N = GetVideoWndCount();
  int mode = profile.GetInt(section, "m_eWindowMode", 64);
  int save = profile.GetInt(section, "m_eWindowModeSave", 1);
  int first = profile.GetInt(section, "m_nFirstVisibleItem", 0);
  if (mode > N || save > N) {
    mode = N;
    save = 1;
  }
  // The two layouts must differ, or a double click would have nothing to switch to.
  if (!IsLayoutCount(mode) || !IsLayoutCount(save) || save == mode) {
    mode = 64;
    save = 1;
  }
  if (first < 0 || first > 63) first = 0;
  // A first pane beyond the last page would leave every pane hidden.
  if (first > N - mode) first = std::max(N - mode, 0);
  m_eWindowMode = mode;
  m_eWindowModeSave = save;
  m_nFirstVisibleItem = first;
  char key[32];
  for (int i = 0; i < N; ++i) {
    snprintf(key, sizeof key, "deviceId_%02d", i);
    mPanes[static_cast<size_t>(i)]->SetDeviceId(profile.GetInt(section, key, -1));
  }
  LayoutVideoWnds();
  update();
}

// ---------------------------------------------------------------- pane messages

VideoWnd* VideoWndFrame::PaneOfHwnd(HWND hwnd) const {
  for (VideoWnd* pane : mPanes)
    if (pane->GetSafeHwnd() == hwnd) return pane;
  return nullptr;
}

int64_t VideoWndFrame::OnWindowMessage(platform::WindowMessage& msg) {
  switch (msg.message) {
    case kMsgPaneFocus:
      OnPaneFocus(PaneOfHwnd(static_cast<HWND>(msg.wparam)));
      return 0;
    case kMsgPaneContextMenu:
      OnPaneContextMenu(PaneOfHwnd(static_cast<HWND>(msg.wparam)));
      return 0;
    case kMsgPaneDblClk:
      OnPaneDblClk();
      return 0;
    case kMsgPaneDrop:
      OnPaneDrop(PaneOfHwnd(static_cast<HWND>(msg.wparam)));
      return 0;
    case kMsgPaneKey:
      OnPaneKey(static_cast<int>(msg.wparam));
      return 0;
    case kMsgCommand:
      return OnCommand(static_cast<int>(msg.wparam)) ? 0 : -1;
    default:
      return 0;
  }
}

void VideoWndFrame::OnPaneFocus(VideoWnd* pane) {
  // Stopping at the pane already selected avoids repeated messages to the page.
  if (pane == nullptr || pane == mSelected) return;
  if (mTree != nullptr) mTree->SelectDeviceItem(pane->GetValue(0));
  if (GetVideoWndIndex(pane) >= 0) mSelected = pane;
  if (mTree != nullptr && mTree->GetParentHwnd() != 0) platform::PostMessage(mTree->GetParentHwnd(), kMsgSelChanged, 0, 0);
  update();
  PostToParent(kMsgGridSelChanged);
}

// Switches between one pane and the remembered layout: from 16 to 1 and back to 16. The single
// pane shown is the selected one, because SetWindowMode pages by the selection.
void VideoWndFrame::OnPaneDblClk() {
  if (m_eWindowMode == 1) {
    SetWindowMode(m_eWindowModeSave == 1 ? 4 : m_eWindowModeSave);
  } else {
    SetWindowMode(1);
  }
  update();
}

void VideoWndFrame::OnPaneContextMenu(VideoWnd* pane) {
  if (!mMenusEnabled || pane == nullptr) return;
  // An id of 0 stands for a separator.
  struct Item {
    int id;
    const char* text;
  };
  static const Item kBound[] = {{33836, "Disconnect"}, {0, nullptr}, {33827, "Primary Stream"}, {33829, "Sub Stream"},
                                {0, nullptr}, {33803, "Audio"}, {33911, "Speak"}, {0, nullptr},
                                {33801, "Start Record"}, {33838, "Stop Record"}, {33809, "Record Time"},
                                {33833, "Open Record Folder"}, {0, nullptr}, {33802, "Snapshot"},
                                {33832, "Open Snap Folder"}, {0, nullptr}, {33804, "Device Remote Config"},
                                {0, nullptr}, {33797, "Device Management"}, {0, nullptr}, {33800, "About"}};
  static const Item kIdle[] = {{33797, "Device Management"}, {0, nullptr}, {33832, "Open Snap Folder"},
                               {33833, "Open Record Folder"}, {0, nullptr}, {33800, "About"}};
  struct Guard {
    const char* right;
    std::vector<int> ids;
  };
  static const Guard kGuards[] = {{"Auth.RecordControl", {33801, 33838, 33809, 33833}},
                                  {"Auth.SnapManage", {33802, 33832}},
                                  {"Auth.Layout", {33827, 33829, 33836}},
                                  {"Auth.Audio", {33803}},
                                  {"Auth.RemoteConfig", {33804}},
                                  {"Auth.DeviceManage", {33797}}};
  QMenu menu(this);
  const bool bound = pane->GetValue(0) != -1;
  menu.setObjectName(bound ? QStringLiteral("video wnd bind") : QStringLiteral("video wnd idle"));
  auto fill = [&menu](const Item* items, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (items[k].id == 0) {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(QString::fromLatin1(items[k].text));
      a->setObjectName(QString::number(items[k].id));
      a->setData(items[k].id);
    }
  };
  if (bound) {
    fill(kBound, std::size(kBound));
  } else {
    fill(kIdle, std::size(kIdle));
  }
  LiveLang().TranslateMenu(&menu, "1008");
  // Items without the right stay in the menu but are greyed. Some guarded ids are missing from the
  // idle menu, so the lookup may find nothing.
  for (const Guard& g : kGuards) {
    if (LiveHasRight(g.right)) continue;
    for (int id : g.ids)
      if (QAction* a = menu.findChild<QAction*>(QString::number(id))) a->setEnabled(false);
  }
  // The page's update handlers check its items (audio, talk, stream).
  if (auto* target = dynamic_cast<CmdUITarget*>(parentWidget())) DialogInitMenuPopup(target, &menu);
  int chosen = 0;
  if (MenuHook()) {
    chosen = MenuHook()(&menu);
  } else if (QAction* a = menu.exec(QCursor::pos())) {
    chosen = a->data().toInt();
  }
  // The command goes to the page that holds the grid.
  if (chosen != 0 && parentWidget() != nullptr)
    platform::PostMessage(platform::qt::WindowFor(parentWidget()), kMsgCommand, static_cast<uint64_t>(chosen), 0);
}

void VideoWndFrame::OnPaneDrop(VideoWnd* dragged) {
  if (dragged == nullptr) return;
  VideoWnd* target = VideoWndFromPoint(dragged->GetDropPoint());
  if (target == nullptr || target->GetCtrlId() == -1 || target == dragged) return;
  const int a = GetVideoWndIndex(dragged), b = GetVideoWndIndex(target);
  if (a < 0 || b < 0) return;
  // Places and control ids are both swapped, so an id stays with its place: dragging pane 2 onto
  // pane 5 leaves ids 2 and 5 where they were. This comes before the callbacks, so owners that ask
  // for the index get the new one.
  std::swap(mPanes[static_cast<size_t>(a)], mPanes[static_cast<size_t>(b)]);
  const int idA = dragged->GetCtrlId();
  dragged->SetCtrlId(target->GetCtrlId());
  target->SetCtrlId(idA);
  if (dragged->GetCallback() != nullptr) dragged->GetCallback()->OnVideoWndMoved(dragged);
  if (target->GetCallback() != nullptr) target->GetCallback()->OnVideoWndMoved(target);
  mSelected = dragged;
  LayoutVideoWnds();
  update();
}

void VideoWndFrame::OnPaneKey(int vk) {
  if (!mKeyPaging) return;
  switch (vk) {
    case kVkPrior:
      TurnPage(kPagePrev);
      break;
    case kVkNext:
      TurnPage(kPageNext);
      break;
    case kVkHome:
      TurnPage(kPageFirst);
      break;
    case kVkEnd:
      TurnPage(kPageLast);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- painting

void VideoWndFrame::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), QColor(102, 102, 102));
  if (m_eWindowMode == 1 || mSelected == nullptr || !mSelected->isVisible()) return;
  QRect rc = mSelected->geometry();
  // From the parent's coordinates back to the grid's own.
  if (parentWidget() != nullptr) rc.translate(-pos());
  // A filled rectangle one border larger than the pane; the pane covers its middle and only a thin
  // frame remains visible.
  rc.adjust(-mBorder, -mBorder, mBorder, mBorder);
  dc.fillRect(rc, QColor(122, 188, 39));
}

void VideoWndFrame::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutVideoWnds();
}
