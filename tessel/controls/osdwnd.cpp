/*
 * Draws one centred line of green text on a dark background, as an overlay that does not hold the
 * keyboard focus.
 */
#include "tessel/osdwnd.h"

#include <QFocusEvent>

COsdWnd::COsdWnd() {
  m_strClassName = "OsdWnd";
  SetWindowText(QStringLiteral(" "));
}

COsdWnd::~COsdWnd() = default;

void COsdWnd::Draw(CDC* pDC) {
  pDC->fillRect(QRect(0, 0, width(), height()), QColor(16, 0, 16));
  QFont font(QStringLiteral("Arial"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(18);
  // Saving and restoring returns the caller's painter with its own font and pen.
  pDC->save();
  pDC->setFont(font);
  pDC->setPen(QColor(0, 255, 0));
  pDC->drawText(QRect(0, 0, width(), height()), Qt::AlignCenter | Qt::TextSingleLine, GetWindowText());
  pDC->restore();
}

void COsdWnd::focusInEvent(QFocusEvent* e) {
  CBaseWnd::focusInEvent(e);
  // Focus goes straight back to the parent, so keys keep reaching it.
  if (parentWidget() != nullptr) parentWidget()->setFocus();
}
