/*
 * Draws the rows of the drop-down and the closed edit part through one routine, DrawItem, so both
 * share colours, leading space and ellipsis. ItemDelegate forwards the rows to it, and paintEvent
 * calls it once the style has drawn the frame and arrow.
 */
#include "checkcombobox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

#include "syscolor.h"
#include "widgetmsg.h"

namespace {

class ItemDelegate : public QStyledItemDelegate {
 public:
  // The combo is also the delegate's QObject parent and deletes it, so combo_ needs no guard.
  explicit ItemDelegate(CCheckComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
  void paint(QPainter* dc, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    combo_->DrawItem(*dc, option.rect, index.data().toString(), selected, selected && (option.state & QStyle::State_HasFocus));
  }

 private:
  CCheckComboBox* combo_;
};

}  // namespace

CCheckComboBox::CCheckComboBox(QWidget* parent)
    : QComboBox(parent), m_clrHighlight(vyrui::GetSysColor(palette(), vyrui::COLOR_HIGHLIGHT)) {
  setEditable(false);
  setItemDelegate(new ItemDelegate(this));
  // Qt sends activated for a choice by the operator, even of the item already current, but not for
  // setCurrentIndex in code; the parent is therefore not told of changes the program makes.
  connect(this, qOverload<int>(&QComboBox::activated), this,
          [this](int) { vyrui::SendCommandToParent(this, vyrui::CBN_SELCHANGE); });
}

bool CCheckComboBox::Create(const QRect& rect, QWidget* parent, unsigned id) {
  if (parent == nullptr) return false;
  setParent(parent);
  setGeometry(rect);
  setObjectName(QString::number(id));
  // Needed because setParent hides the widget.
  show();
  return true;
}

void CCheckComboBox::DrawItem(QPainter& dc, const QRect& rect, const QString& text, bool selected,
                              bool focused) const {
  QColor back, fore;
  if (selected) {
    back = m_clrHighlight;
    fore = vyrui::GetSysColor(palette(), vyrui::COLOR_HIGHLIGHTTEXT);
  } else if (isEnabled()) {
    back = vyrui::GetSysColor(palette(), vyrui::COLOR_WINDOW);
    fore = vyrui::GetSysColor(palette(), vyrui::COLOR_WINDOWTEXT);
  } else {
    back = vyrui::GetSysColor(palette(), vyrui::COLOR_BTNFACE);
    fore = vyrui::GetSysColor(palette(), vyrui::COLOR_GRAYTEXT);
  }
  dc.fillRect(rect, back);
  QRect text_rect = rect;
  text_rect.setLeft(rect.left() + 1);
  // The space is added before the text is cut, so the ellipsis allows for its width.
  const QString shown = dc.fontMetrics().elidedText(QStringLiteral(" ") + text, Qt::ElideRight, text_rect.width());
  dc.setPen(fore);
  dc.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (focused) {
    QStyleOptionFocusRect focus;
    focus.rect = rect;
    focus.backgroundColor = back;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &dc, this);
  }
}

void CCheckComboBox::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.currentText.clear();
  opt.currentIcon = QIcon();
  style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &dc, this);
  // Without a selection the edit part stays empty.
  if (currentIndex() < 0 && count() > 0) return;
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  // An empty list gets here too, with an empty text, so its edit part is still filled with the
  // background. Focus turns on both the highlight colours and the focus frame.
  DrawItem(dc, edit, currentIndex() >= 0 ? currentText() : QString(), hasFocus(), hasFocus());
}
