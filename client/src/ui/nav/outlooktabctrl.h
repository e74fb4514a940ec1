#pragma once
// OutlookTabCtrl: the default look of the navigation control: system
// colours from the palette, bold caption and tab fonts, grip dots on the
// splitter, the menu-button glyph, hot icons lifted over their silhouette,
// and tooltips for the buttons. UI thread only.
#include <QColor>

#include "outlooktabctrlbase.h"

class OutlookTabCtrl : public OutlookTabCtrlBase {
 public:
  OutlookTabCtrl();
  ~OutlookTabCtrl() override;

  // The menu-button glyph, 8 x 13, one byte per row from the top, most
  // significant bit leftmost; a 0 bit is painted.
  static constexpr int kGlyphWidth = 8;
  static constexpr int kGlyphHeight = 13;
  static constexpr unsigned char kGlyphRows[kGlyphHeight] = {
      0x33, 0x99, 0xCC, 0x99, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC1, 0xE3, 0xF7};

  QColor GetHotColor() const { return m_hotColor; }
  QColor GetPressedColor() const { return m_pressedColor; }
  // Each channel times percent / 100, truncated, at most 255.
  static QColor ScaleColor(const QColor& color, int percent);

  virtual QColor GetBorderColor() const;
  virtual QColor GetCaptionBkColor() const;
  virtual QColor GetCaptionTextColor() const;
  virtual QColor GetSeparatorColor() const;
  virtual QColor GetIconShadowColor() const;
  virtual QColor GetMenuArrowColor() const;
  virtual QColor GetTabTextColor(const State& state) const;
  virtual QColor GetDisabledTextColor() const;
  virtual int GetCaptionTextIndent() const { return 7; }
  virtual int GetIconMargin() const { return 5; }

 protected:
  void OnCreate() override;
  bool PostCreate() override;
  void DrawButtonBackground(QPainter& dc, const State& state, const QRect& rect) override;
  void DrawCaption(QPainter& dc, const QRect& rect) override;
  void DrawBorder(QPainter& dc) override;
  void DrawSplitter(QPainter& dc, const QRect& rect) override;
  void DrawMenuButton(QPainter& dc, const QRect& rect) override;
  void DrawTab(QPainter& dc, TabItem* item, bool separator) override;
  void DrawButton(QPainter& dc, TabItem* item) override;
  virtual void DrawGripDots(QPainter& dc, const QRect& rect, int count, const QColor& dark,
                            const QColor& light);
  void changeEvent(QEvent* event) override;

  QColor SysColor(int index) const;

 private:
  void UpdateColors();
  // Draws the icon, lifted over its silhouette when hot.
  void DrawIcon(QPainter& dc, const QPixmap& icon, int x, int y, bool lifted);

  QColor m_hotColor;
  QColor m_pressedColor;
};
