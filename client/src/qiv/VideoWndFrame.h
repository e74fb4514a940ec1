#pragma once
// VideoWndFrame: the grid of video panes. It owns a fixed set of panes
// (children of its own parent, stacked above it, so the grid shows only in
// the gaps), arranges a page of them in one of fifteen layouts of 1 to 64
// panes, keeps the selected pane and the first visible one, pages by command
// and key, swaps two panes on a drop, offers the pane menu greyed by right
// and keeps its state in the application profile. It posts 1374 (layout or
// page changed) and 1375 (selection changed) to its parent's window. UI thread.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/drawcounts.h"
#include "platform/winmsg.h"

class QMenu;
class VideoWnd;

// The device tree as the grid follows it.
class VideoWndTree {
 public:
  virtual ~VideoWndTree() = default;
  // Selects and shows the item of that device id; false when there is none.
  virtual bool SelectDeviceItem(int deviceId) = 0;
  // The window of the tree's parent (the page that gets 1034); 0 when none.
  virtual HWND GetParentHwnd() = 0;
};

class VideoWndFrame : public QWidget, public platform::IWindowHandler {
 public:
  // Layout counts, their command ids and grid sizes.
  struct Layout {
    int count;
    int command;
    int grid;
  };
  static const std::vector<Layout>& Layouts();
  static bool IsLayoutCount(int count);

  enum PageKind { kPagePrev = 0, kPageNext = 1, kPageFirst = 6, kPageLast = 7 };
  static constexpr int kCmdFirstPage = 33819;
  static constexpr int kCmdPrevPage = 33815;
  static constexpr int kCmdNextPage = 33817;
  static constexpr int kCmdLastPage = 33821;

  explicit VideoWndFrame(QWidget* parent = nullptr);
  ~VideoWndFrame() override;

  // Makes the panes (the pane count set before) and loads the no-video
  // picture; the grid's window id becomes ctrlId.
  bool Create(int ctrlId = 120);
  HWND GetSafeHwnd() const { return mHwnd; }

  // The pane kind of this grid (a VideoWnd here).
  virtual VideoWnd* CreateVideoWnd(QWidget* parent);

  void SetWindowMode(int count);
  int GetWindowMode() const { return m_eWindowMode; }
  int GetWindowModeSave() const { return m_eWindowModeSave; }
  int GetFirstVisibleItem() const { return m_nFirstVisibleItem; }
  void SelectVideoWnd(VideoWnd* pane);
  VideoWnd* GetSelectedVideoWnd() const { return mSelected; }
  int ScrollToVideoWnd(int index);
  VideoWnd* GetVideoWndAt(int index) const;
  int GetVideoWndIndex(VideoWnd* pane) const;
  int GetSelectedIndex() const { return GetVideoWndIndex(mSelected); }
  int GetVideoWndCount() const { return static_cast<int>(mPanes.size()); }
  VideoWnd* GetIdleVideoWnd(int flags);
  VideoWnd* VideoWndFromPoint(QPoint screen) const;
  void LoadState(const std::string& section);
  void SaveState(const std::string& section);
  void TurnPage(int kind);
  // Layout and page commands (33771-33786, 33815-33821); false for others.
  bool OnCommand(int id);
  // Fills menu 1000: the layouts, "More Windows", the page commands, with the
  // current layout checked; texts from language section "1000".
  void BuildLayoutMenu(QMenu* menu);

  // Cell i of an n x n grid in the grid's client coordinates (n -1: the
  // smallest that holds the layout).
  QRect GetGridCellRect(int i, int n) const;
  // The pane's rectangle in its parent's coordinates; empty when hidden.
  QRect GetVideoWndRect(int i) const;
  void LayoutVideoWnds();

  // Set before Create.
  void SetVideoWndCount(int count) { mPaneCount = count; }
  void EnableMenus(bool on) { mMenusEnabled = on; }
  void EnableDrag(bool on) { mDragEnabled = on; }
  bool IsDragEnabled() const { return mDragEnabled; }
  void EnableKeyPaging(bool on) { mKeyPaging = on; }
  void SetTree(VideoWndTree* tree) { mTree = tree; }
  int GetBorder() const { return mBorder; }
  const QImage& NoVideoImage() const { return mNoVideo; }

  // Benches: pane i (in the order made) counts the pictures it draws in
  // slot i of counts (borrowed: kept while the panes live). After Create.
  void CountDrawnPictures(const platform::DrawCounts& counts);

  // Tests: runs instead of the context menu's exec; returns the chosen
  // command (0: none).
  static void SetMenuHook(std::function<int(QMenu*)> hook);

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

  void OnPaneFocus(VideoWnd* pane);
  void OnPaneContextMenu(VideoWnd* pane);
  void OnPaneDblClk();
  void OnPaneDrop(VideoWnd* pane);
  void OnPaneKey(int vk);
  VideoWnd* PaneOfHwnd(HWND hwnd) const;
  QWidget* PaneParent();
  void PostToParent(uint32_t message);
  bool IsVisibleIndex(int i) const;
  void DestroyPanes();

  std::vector<VideoWnd*> mPanes;  // owned
  VideoWnd* mSelected = nullptr;
  int m_eWindowMode = 16;
  int m_eWindowModeSave = 1;
  int m_nFirstVisibleItem = 0;
  int mBorder = 2;
  VideoWndTree* mTree = nullptr;
  QImage mNoVideo;
  bool mMenusEnabled = true;
  bool mDragEnabled = true;
  int mPaneCount = 64;
  bool mKeyPaging = true;
  HWND mHwnd = 0;
};
