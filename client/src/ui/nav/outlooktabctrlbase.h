#pragma once
// OutlookTabCtrlBase: a vertical navigation control. It owns an ordered list
// of items, one per page widget supplied by the owner, shows the selected
// page in its upper area and offers the pages below as full-width stacked
// tabs and, after them, as icon buttons in a bar at the bottom; a splitter
// above the tabs moves pages between the two forms one tab at a time.
// This class keeps the data, the layout, the mouse handling and the saved
// state; the look comes from the virtual drawing operations (OutlookTabCtrl).
//
// Coordinates: "client" points exclude the 1-pixel frame drawn when the
// control is created with kWsBorder; all areas and item rectangles are
// client rectangles with Windows semantics (right and bottom exclusive,
// possibly empty or inverted on a tiny control).
//
// UI thread only. Pages stay owned by the owner: the control reparents a
// page to itself, never deletes it, hands it back (unparented) when the
// items go, and copes with a page the owner deleted first.
#include <QBasicTimer>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "imagelistex.h"
#include "stringex.h"

namespace platform {
class Profile;
}

class OutlookTabCtrlCmdDialog;

class OutlookTabCtrlBase : public QWidget {
 public:
  // Style bits of Create, numbered as the system numbers them.
  static constexpr uint32_t kWsVisible = 0x10000000;
  static constexpr uint32_t kWsBorder = 0x00800000;

  // The hover timer keeps its window-timer id and period.
  static constexpr int kHoverTimerId = 1;
  static constexpr int kHoverPeriodMs = 10;

  // Where the saved state lives in the application profile.
  static constexpr const char* kStateSection = "OutlookTabCtrl_ControlPane";
  static constexpr const char* kStateValue = "TabsState";

  struct TabItem {
    QPointer<QWidget> page;
    int tabImage = -1;     // -1: no icon
    int buttonImage = -1;  // -1: no icon
    CStringEx caption;
    QRect rect;            // set by the layout; meaningful for visible items
    bool isButton = false;
    bool visible = true;
    bool disabled = false;
  };

  // The hot or pressed element.
  struct Element {
    enum Kind { kNone, kItem, kSplitter, kMenuButton };
    Kind kind = kNone;
    TabItem* item = nullptr;
    bool operator==(const Element& o) const { return kind == o.kind && item == o.item; }
    bool operator!=(const Element& o) const { return !(*this == o); }
    explicit operator bool() const { return kind != kNone; }
  };

  // How an item or button is drawn.
  struct State {
    bool selected = false;
    bool hot = false;
    bool pressed = false;
  };

  OutlookTabCtrlBase();
  ~OutlookTabCtrlBase() override;

  // Makes the control a child of `parent` with `rect` (parent coordinates);
  // its objectName becomes `id`. kWsBorder draws a 1-pixel frame inside the
  // widget, kWsVisible shows it. False when created before or PostCreate
  // refuses.
  bool Create(uint32_t style, const QRect& rect, QWidget* parent, int id);

  // Inserts an item before `pos` (out of range appends). The page becomes a
  // child of the control; with a selection already made it is hidden,
  // otherwise the first visible enabled item becomes the selection (shown by
  // the next layout). The layout is not recomputed. Null when `page` is null.
  TabItem* AddItem(int pos, QWidget* page, const CStringEx& caption, int tabImage,
                   int buttonImage);
  // Every list given replaces (as a copy) the corresponding list; null
  // leaves it unchanged.
  void SetImageLists(const CImageListEx* tab, const CImageListEx* button,
                     const CImageListEx* disabledTab, const CImageListEx* disabledButton);
  // RecalcLayout, then repaint.
  void Update();
  void RecalcLayout();

  void ShowNextButton();
  void ShowNextTab();
  void SetTabCount(int n);
  int GetTabCount() const;
  int GetButtonCount() const;
  int GetVisibleCount() const;

  void SelectItem(TabItem* item);
  TabItem* FindItemByPageId(int id) const;
  TabItem* ItemFromPoint(QPoint client) const;
  Element HitTest(QPoint client) const;

  // The state in the profile's binary value kStateSection/kStateValue.
  bool SaveState(platform::Profile& profile);
  bool LoadState(platform::Profile& profile);
  // The same with the application profile.
  bool SaveState();
  bool LoadState();
  // The value's bytes: 8 + 6N, little-endian (see the source).
  void WriteState(std::vector<uint8_t>* out) const;
  // False, with order, flags and selection unchanged, for a value that is
  // truncated, holds another item count, a page id matching no item or one
  // item twice, or a selected index at or past the count. The selected page
  // is hidden in every case, until the next layout.
  bool ReadState(const uint8_t* data, size_t size);

  void SetCaptionFont(const QFont& font) { m_captionFont = font; }
  void SetTabFont(const QFont& font) { m_tabFont = font; }
  const QFont& GetCaptionFont() const { return m_captionFont; }
  const QFont& GetTabFont() const { return m_tabFont; }

  void RemoveAllItems();

  // Flags; the layout follows at the next Update.
  void ShowCaption(bool on) { m_showCaption = on; }
  void SetSplitterDraggable(bool on) { m_splitterDraggable = on; }
  void ShowMenuButton(bool on) { m_showMenuButton = on; }
  bool IsCaptionShown() const { return m_showCaption; }
  bool IsSplitterDraggable() const { return m_splitterDraggable; }
  bool IsMenuButtonShown() const { return m_showMenuButton; }
  bool HasBorder() const { return m_border; }

  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  TabItem* GetItem(int index) const;  // null out of range
  TabItem* GetSelectedItem() const { return m_selected; }
  Element GetHotElement() const { return m_hot; }
  Element GetPressedElement() const { return m_pressed; }
  // The client rectangle (inside the frame).
  QRect GetClientRect() const;
  QRect GetCaptionArea() const { return m_captionArea; }
  QRect GetPageArea() const { return m_pageArea; }
  QRect GetSplitterArea() const { return m_splitterArea; }
  QRect GetMenuButtonArea() const { return m_menuArea; }
  QRect GetTabArea() const { return m_tabArea; }
  QRect GetButtonBarArea() const { return m_barArea; }

  // Tooltips of the visible buttons, ids from 1 (empty without a tooltip).
  struct Tool {
    int id;
    QRect rect;
    CStringEx text;
  };
  const std::vector<Tool>& GetTools() const { return m_tools; }

  // The page id that the saved state stores: the page's objectName as a
  // decimal number (0 when it is not one).
  static int PageId(const QWidget* page);

  // Metrics.
  virtual int GetBorderWidth() const { return 1; }
  virtual int GetCaptionHeight() const;
  virtual int GetSplitterHeight() const;
  virtual int GetTabHeight() const;
  virtual int GetButtonBarHeight() const;
  virtual int GetButtonWidth() const;
  // While any element is pressed: highlighted = selected, dark = hot and
  // pressed; otherwise highlighted = selected xor hot, dark = hot and
  // selected. Either output may be null.
  virtual void GetStateLook(const State& state, bool* highlighted, bool* dark) const;

 protected:
  // Runs while Create makes the window, before PostCreate (fonts, colours).
  virtual void OnCreate() {}
  // Runs after the window exists; false makes Create fail.
  virtual bool PostCreate() { return true; }
  virtual void DrawButtonBackground(QPainter& dc, const State& state, const QRect& rect);
  virtual void DrawCaption(QPainter& dc, const QRect& rect);
  // Paints the frame; dc covers the whole widget.
  virtual void DrawBorder(QPainter& dc);
  virtual void DrawSplitter(QPainter& dc, const QRect& rect);
  virtual void DrawMenuButton(QPainter& dc, const QRect& rect);
  virtual void DrawTab(QPainter& dc, TabItem* item, bool separator);
  virtual void DrawButton(QPainter& dc, TabItem* item);
  virtual void OnMenuButtonClicked(const QRect& rect);
  virtual bool CanSelectItem(TabItem*) { return true; }
  virtual void OnItemSelected(TabItem*) {}

  // For the drawing operations.
  State StateOf(const TabItem* item) const;
  const CImageListEx* TabImages() const { return m_tabImages.get(); }
  const CImageListEx* ButtonImages() const { return m_buttonImages.get(); }
  const CImageListEx* DisabledTabImages() const { return m_disabledTabImages.get(); }
  const CImageListEx* DisabledButtonImages() const { return m_disabledButtonImages.get(); }
  // Client point of the widget's top-left client pixel.
  QPoint ClientOrigin() const;
  // Repaint after a change of state.
  void Invalidate() { QWidget::update(); }
  // Tooltips are kept only once a subclass turns them on.
  void EnableToolTips() { m_hasToolTip = true; }

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class OutlookTabCtrlCmdDialog;

  void UpdateSplit();
  void UpdateToolTips();
  void OnCaptureChanged();
  void StopHoverTimer();
  int IndexOf(const TabItem* item) const;
  TabItem* FirstSelectable() const;
  QPoint ToClient(const QPointF& widgetPos) const;
  void UpdateCursor(QPoint client);

  TabItem* m_selected = nullptr;
  Element m_hot;
  Element m_pressed;
  bool m_hasToolTip = false;
  std::vector<TabItem*> m_items;  // owned; the display order
  QRect m_captionArea, m_pageArea, m_splitterArea, m_menuArea, m_tabArea, m_barArea;
  bool m_border = false;
  bool m_showCaption = true;
  bool m_splitterDraggable = true;
  bool m_showMenuButton = true;
  bool m_created = false;
  QBasicTimer m_hoverTimer;
  QPoint m_dragOrigin;
  int m_dragTabCount = 0;
  std::unique_ptr<CImageListEx> m_tabImages, m_buttonImages, m_disabledTabImages,
      m_disabledButtonImages;
  QFont m_captionFont;
  QFont m_tabFont;
  std::vector<Tool> m_tools;
};
