#pragma once
// CCheckComboBox: an owner-drawn drop-down list (no check marks) with a
// highlight colour of its own; items are written with a leading space and
// an end ellipsis, and the edit part stays empty without a selection. A
// selection by the operator reaches the parent as WM_COMMAND (code 1).
// UI thread.
#include <QColor>
#include <QComboBox>

class CCheckComboBox : public QComboBox {
 public:
  explicit CCheckComboBox(QWidget* parent = nullptr);

  // Places the list in the parent with the id (objectName).
  bool Create(const QRect& rect, QWidget* parent, unsigned id);
  void SetHighlightColor(const QColor& c) { m_clrHighlight = c; update(); }
  QColor GetHighlightColor() const { return m_clrHighlight; }

  // Fills rect for one item the way the list and the edit part draw it.
  void DrawItem(QPainter& dc, const QRect& rect, const QString& text, bool selected, bool focused) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QColor m_clrHighlight;
};
