#pragma once
// Small helpers the device pages share: numbered controls, language texts,
// text to and from devices, and the camera of the selected video pane.
#include <QString>

#include <functional>
#include <string>

class CameraDevice;
class QLabel;
class QLineEdit;
class QWidget;
class PaneCamera;

namespace devpage {
// The current pack's text of the id.
QString Text(int id);
// Gives the control its control id as objectName and returns it.
template <typename W>
W* Named(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}
QLabel* Label(int id, const char* text);
QLineEdit* Edit(int id, bool readOnly);
// Typed text as the device takes it (UTF-8), and device text for a control.
std::string ToDevice(const QString& text);
QString FromDevice(const std::string& text);
// The raw text between marker and the next ';' of reply; false when either
// is missing.
bool RawValue(const std::string& reply, const char* marker, std::string* value);

// The camera item of the selected video pane (the program binds it to the
// application object; unset: none).
void SetSelectedCameraSource(std::function<PaneCamera*()> source);
PaneCamera* SelectedCamera();
// The selected camera's stream device when the camera is usable (shown and
// with an active device), else null; *camera gets the item when given.
CameraDevice* UsableSelectedDevice(PaneCamera** camera = nullptr);
}  // namespace devpage
