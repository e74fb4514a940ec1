#pragma once
// ColorButton: a push button shaped like a region (its window mask), with
// four state colours, a bevel that follows the region's edge and a centred
// caption. A double click presses again; after a release under the pointer
// it shows the hover look. Clicks reach the parent as WM_COMMAND. UI thread.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRegion>
#include <array>

class ColorButton : public QAbstractButton {
 public:
  enum State { kNormal = 0, kPushed, kHover, kDisabled };

  explicit ColorButton(QWidget* parent = nullptr);

  // Copies the region, moves the copy so its bounding box starts at (0, 0)
  // and places the button (objectName = id) at that box moved by (dx, dy),
  // shaped by the region. False for a null parent.
  bool CreateWithRgn(const QString& caption, const QRegion& region, QWidget* parent, unsigned id, int dx, int dy);

  void SetBevelWidth(int width) { m_nBevel = width == 2 ? 2 : 1; update(); }
  void SetColor(State state, const QColor& c) { m_colors[state] = c; update(); }
  bool IsHover() const { return m_bHover; }
  // The state whose picture shows now.
  State CurrentState() const;
  // The picture of one state at the button's size.
  QImage DrawState(State state) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  bool hitButton(const QPoint& pos) const override { return m_region.contains(pos); }

 private:
  int m_nBevel = 1;
  std::array<QColor, 4> m_colors;
  QPoint m_ptCentre;
  bool m_bButtonDown = false;
  bool m_bHover = false;
  QRegion m_region;
};
