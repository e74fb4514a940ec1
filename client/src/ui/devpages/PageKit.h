#pragma once
// Small helpers the device pages share: numbered controls, language texts,
// text to and from devices, and the camera of the selected video pane.
#include <QString>

#include <functional>
#include <initializer_list>
#include <string>

class CameraDevice;
class CStringEx;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;
class QivProtocol;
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
// Entry index of the list control of a page: the text of key
// "<control>.<index>" in the page's section of the pack in use, else
// fallback (the template's text).
QString EntryText(unsigned section, int control, int index, const char* fallback);
QPushButton* Button(int id, const char* text);
QLineEdit* Edit(int id, bool readOnly);
// Typed text as the device takes it (UTF-8), and device text for a control.
std::string ToDevice(const QString& text);
QString FromDevice(const std::string& text);
// The raw text between marker and the next ';' of reply; false when either
// is missing.
bool RawValue(const std::string& reply, const char* marker, std::string* value);

// Parses command and reply into p (a fresh parser); true for a successful
// list reply to a command of the word, false for another word, a set command
// or a failure.
bool ListReply(const CStringEx& command, const CStringEx& reply, const char* word, QivProtocol* p);
// An IPv4 address box: a line edit that takes only a dotted address.
QLineEdit* IpEdit(int id);
// Shows text when it is a dotted IPv4 address, else empties the box: an
// address box holds nothing else.
void SetIp(QLineEdit* edit, const QString& text);
// A numbered drop-down list.
QComboBox* Combo(int id);
// Chooses entry index when the list has it, else chooses none.
void ChooseOrNone(QComboBox* combo, int index);
struct Column {
  const char* title;
  int width;
};
// Makes list a log list: columns of the given widths, grid lines, whole-row
// selection (also shown while another control has the focus), movable headers.
void SetUpLogList(QTreeWidget* list, std::initializer_list<Column> columns);
// The search period of a log page in row of grid, columns 0 to 5: "从" start
// date 1121 and time 1122, "到" end date 1123 and time 1124 (today, the whole
// day).
void AddLogPeriod(QGridLayout* grid, int row);

// The camera item of the selected video pane (the program binds it to the
// application object; unset: none).
void SetSelectedCameraSource(std::function<PaneCamera*()> source);
PaneCamera* SelectedCamera();
// The selected camera's stream device when the camera is usable (shown and
// with an active device), else null; *camera gets the item when given.
CameraDevice* UsableSelectedDevice(PaneCamera** camera = nullptr);
}  // namespace devpage
