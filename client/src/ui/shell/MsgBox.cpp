#include "MsgBox.h"

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

QMessageBox::StandardButton VyrMessageBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
  if (Hook()) return Hook()(text, buttons);
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vyr"), text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}
