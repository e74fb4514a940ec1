/*
 * Paints the style's indicator in the left kBoxWidth pixels and the caption, on a background of
 * its own, to the right of it, and passes clicks on to the parent as BN_CLICKED.
 */
#include "checkbox.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "widgetmsg.h"

namespace {
QColor Color(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
}  // namespace

CCheckBox::CCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QAbstractButton::clicked, this, [this] { vyrui::SendCommandToParent(this, BN_CLICKED); });
}

void CCheckBox::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  QStyleOptionButton box;
  box.initFrom(this);
  box.rect = QRect(0, 0, kBoxWidth, height());
  // Without the hover and pressed bits the box keeps one look while the pointer is over it.
  box.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken);
  box.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &dc, this);
  if (text().isEmpty()) return;
  if (m_nFontSize >= 1) {
    QFont font(vyrui::kSongFont);
    // Tenths to points: 105 gives 10.5.
    font.setPointSizeF(m_nFontSize / 10.0);
    dc.setFont(font);
  }
  // The caption's own cell gets the background colour (an opaque text).
  const QFontMetrics fm(dc.font());
  const QRect area(kBoxWidth, 0, width() - kBoxWidth, height());
  const int top = (area.height() - fm.height()) / 2;
  // The filled cell ends with the text or at the widget's edge, whichever comes first.
  const QRect cell(area.left(), top, std::min(fm.horizontalAdvance(text()), area.width()), fm.height());
  dc.fillRect(cell, Color(m_clrBk));
  dc.setPen(Color(m_clrText));
  dc.drawText(QRect(area.left(), top, area.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop, text());
}
