#pragma once
// Texts a user cannot read: every shown label, push button, check box, radio
// button, group box and drop-down list below a window that carries a control
// id (a numeric objectName) must have a text, and that text (each item's, for
// a list) must fit the control's width at the control's own font. Owner-drawn controls (classes of our own) draw
// their text themselves and are left out.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

namespace clienttest {

// One line per control whose text is empty or wider than the room it has:
// "<id> '<text>' needs <n> px, has <m>". pictures: ids of labels that stand
// for a picture and carry no text.
inline std::vector<std::string> TextFaults(QWidget* root, const std::vector<QString>& pictures = {}) {
  std::vector<std::string> faults;
  auto check = [&faults](const QWidget* w, QString text, int room) {
    text.remove(QLatin1Char('&'));
    const int need = QFontMetrics(w->font()).horizontalAdvance(text);
    if (text.trimmed().isEmpty() || need > room) {
      faults.push_back(w->objectName().toStdString() + " '" + text.toStdString() + "' needs " + std::to_string(need) +
                       " px, has " + std::to_string(room));
    }
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    bool numeric = false;
    w->objectName().toInt(&numeric);
    if (!numeric || !w->isVisibleTo(root)) continue;
    if (std::find(pictures.begin(), pictures.end(), w->objectName()) != pictures.end()) continue;
    const std::type_info& type = typeid(*w);
    QString text;
    int room = 0;
    const QStyle* style = w->style();
    if (type == typeid(QLabel)) {
      auto* label = static_cast<QLabel*>(w);
      if (label->wordWrap() || !label->pixmap().isNull()) continue;
      text = label->text();
      room = label->contentsRect().width() - 2 * label->margin();
    } else if (type == typeid(QPushButton)) {
      // The style's padding: what the size hint adds to the text, short texts
      // aside (their hint is a minimum width).
      text = static_cast<QPushButton*>(w)->text();
      const int padding = w->sizeHint().width() - QFontMetrics(w->font()).horizontalAdvance(text);
      room = w->width() - std::min(padding, 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w));
    } else if (type == typeid(QCheckBox) || type == typeid(QRadioButton)) {
      const bool check = type == typeid(QCheckBox);
      text = static_cast<QAbstractButton*>(w)->text();
      room = w->width() - style->pixelMetric(check ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) -
             style->pixelMetric(check ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
    } else if (type == typeid(QGroupBox)) {
      text = static_cast<QGroupBox*>(w)->title();
      room = w->width() - 16;
    } else if (type == typeid(QComboBox)) {
      // Any item may be the shown one: each must fit the edit field, less the
      // pixel the style keeps on either side of the text.
      auto* combo = static_cast<QComboBox*>(w);
      QStyleOptionComboBox opt;
      opt.initFrom(combo);
      opt.editable = combo->isEditable();
      opt.frame = combo->hasFrame();
      const int field = style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width() - 2;
      for (int i = 0; i < combo->count(); ++i) check(w, combo->itemText(i), field);
      continue;
    } else {
      continue;
    }
    check(w, text, room);
  }
  return faults;
}

}  // namespace clienttest
