#pragma once
// Small helpers the device dialogs share: labelled rows, numbered controls,
// pack texts.
#include <QString>

#include <string>

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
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

// The form of the device edit dialogs: type, address, port, user, password
// and name rows (controls 1130, 1052, 1053, 1051, 1057, 1010, labelled by
// kFormLabelIds, which the dialogs' language sections name) over OK (1) and
// Cancel (2).
inline constexpr int kFormLabelIds[6] = {3201, 1167, 3203, 3204, 3205, 3206};
struct DeviceForm {
  QComboBox* type;
  QLineEdit* address;
  QLineEdit* port;
  QLineEdit* user;
  QLineEdit* password;
  QLineEdit* name;
  QLabel* labels[6];  // the rows' labels, in that order
  QDialogButtonBox* buttons;
};
// Lays the form out on dialog with the rows' label texts; Cancel rejects,
// OK is the caller's to connect.
DeviceForm AddDeviceForm(QDialog* dialog, const QString (&labels)[6]);
}  // namespace devdlg
