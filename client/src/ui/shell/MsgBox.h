#pragma once
// The program's modal message box. Tests script the answers with a hook.
// UI thread.
#include <QMessageBox>
#include <QString>

#include <functional>

// Shows text with the buttons; answers the button pressed.
QMessageBox::StandardButton VyrMessageBox(QWidget* parent, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Tests: answer instead of showing (empty restores the real box).
using MessageBoxHook = std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons)>;
void SetMessageBoxHook(MessageBoxHook hook);
