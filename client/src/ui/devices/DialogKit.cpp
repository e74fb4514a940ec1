/*
 * Builds the shared form of the device edit dialogs and converts between Qt and standard strings.
 * Controls get their numeric id as object name, and the form's pointers are borrowed: the dialog
 * is the Qt parent and deletes the widgets.
 */
#include "DialogKit.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "livehost.h"

namespace devdlg {
QString Text(int id) { return QString::fromStdString(LiveString(id)); }
QString FromLocal(const std::string& s) { return QString::fromStdString(s); }
std::string ToLocal(const QString& s) { return s.toStdString(); }

DeviceForm AddDeviceForm(QDialog* dialog, const QString (&labels)[6]) {
  DeviceForm f{};
  auto* form = new QFormLayout(dialog);
  f.type = Named(new QComboBox(dialog), 1130);
  f.address = Named(new QLineEdit(dialog), 1052);
  f.port = Named(new QLineEdit(dialog), 1053);
  f.user = Named(new QLineEdit(dialog), 1051);
  f.password = Named(new QLineEdit(dialog), 1057);
  f.password->setEchoMode(QLineEdit::Password);
  f.name = Named(new QLineEdit(dialog), 1010);
  // Same order as the labels argument and kFormLabelIds, since the loop pairs all three by index:
  // index 1 puts labels[1], named 1167, beside the address field. Reordering one alone would
  // mislabel rows.
  QWidget* const fields[6] = {f.type, f.address, f.port, f.user, f.password, f.name};
  for (int i = 0; i < 6; ++i) {
    f.labels[i] = Named(new QLabel(labels[i], dialog), kFormLabelIds[i]);
    form->addRow(f.labels[i], fields[i]);
  }
  f.buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  Named(f.buttons->button(QDialogButtonBox::Ok), 1);
  Named(f.buttons->button(QDialogButtonBox::Cancel), 2);
  // Only Cancel is wired here; until the caller connects accepted, OK does nothing.
  QObject::connect(f.buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  form->addRow(f.buttons);
  return f;
}
}  // namespace devdlg
