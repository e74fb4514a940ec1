#pragma once
// Small helpers the device dialogs share: labelled rows, numbered controls,
// pack texts.
#include <QString>

#include <string>

class QFormLayout;
class QWidget;

namespace devdlg {
// The current pack's text of the id.
QString Text(int id);
QString FromLocal(const std::string& s);
std::string ToLocal(const QString& s);
// Gives the control the control id as objectName and returns it.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}
}  // namespace devdlg
