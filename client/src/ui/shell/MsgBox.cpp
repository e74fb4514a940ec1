/*
 * Builds and runs modal message boxes; the hook and the button labels are process-wide state read
 * at each call, so a change applies from the next box.
 */
#include "MsgBox.h"

#include <QPushButton>

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

std::map<QMessageBox::StandardButton, QString>& ButtonTexts() {
  static std::map<QMessageBox::StandardButton, QString> texts;
  return texts;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void SetMessageBoxButtonTexts(std::map<QMessageBox::StandardButton, QString> texts) {
  ButtonTexts() = std::move(texts);
}

std::unique_ptr<QMessageBox> MakeVyrMessageBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, QStringLiteral("Vyr"), text, buttons, parent);
  // Qt's own texts are English whatever the pack speaks.
  for (const auto& [button, label] : ButtonTexts()) {
    // button() gives null for a button this box lacks, so the table may list more buttons than are
    // shown.
    if (QAbstractButton* b = box->button(button); b && !label.isEmpty()) b->setText(label);
  }
  return box;
}

QMessageBox::StandardButton VyrMessageBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons) {
  if (Hook()) return Hook()(text, buttons);
  // The temporary unique_ptr lives until the full expression ends, so the box exists throughout
  // exec() and is destroyed afterwards.
  return static_cast<QMessageBox::StandardButton>(MakeVyrMessageBox(parent, text, buttons)->exec());
}
