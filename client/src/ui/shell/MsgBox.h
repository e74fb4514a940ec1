#pragma once
// The program's modal message box. Tests script the answers with a hook.
// UI thread.
#include <QMessageBox>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// Shows text with the buttons; answers the button pressed.
QMessageBox::StandardButton VyrMessageBox(QWidget* parent, const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The box VyrMessageBox shows, not yet shown.
std::unique_ptr<QMessageBox> MakeVyrMessageBox(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons);

// The buttons' texts in the language in use, set when a language is chosen;
// a button without one keeps the toolkit's text.
void SetMessageBoxButtonTexts(std::map<QMessageBox::StandardButton, QString> texts);

// Tests: answer instead of showing (empty restores the real box).
using MessageBoxHook = std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons)>;
void SetMessageBoxHook(MessageBoxHook hook);
