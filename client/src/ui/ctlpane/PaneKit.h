#pragma once
// What the control pane's pages share: the camera they act on, how its kind
// is told, the right check with its alert, the dark page look and the
// coloured buttons. UI thread.
#include <QWidget>

#include <functional>
#include <string>

class ColorButton;
class QLineEdit;
class TreeItemData_IPCam;

namespace ctlpane {

// The camera shown in the selected video pane, or null.
using CameraGetter = std::function<TreeItemData_IPCam*()>;

// How a page reaches its camera.
enum class CameraKind { kNone, kDirect, kNvrChannel, kOnvif, kCloud };
CameraKind KindOf(const TreeItemData_IPCam* camera);

// True when the user holds the right; otherwise the no-permission alert.
bool CheckRight(const char* right);
// The camera's active device gets the text command; false when there is
// none (no camera, or not shown).
bool SubmitToActiveDevice(TreeItemData_IPCam* camera, const std::string& text);
// The window handle given to the device configuration library.
uint32_t WindowOf(QWidget* page);

// A page of the pane: background 0x262626, light grey text on its labels.
class DarkPage : public QWidget {
 public:
  explicit DarkPage(int controlId, QWidget* parent = nullptr);
};

// A ColorButton of the pages: rectangular region of the size at the place
// (pixels), pushed and hover colour 0x27BC7A; hidden when asked.
ColorButton* MakeButton(QWidget* page, int id, int x, int y, int w, int h, bool visible = true,
                        const QString& caption = {});
// A line edit that takes digits only (a number the command carries as typed).
QLineEdit* MakeNumberEdit(QWidget* page, int id, const QRect& rect, bool visible = true);
// A line edit for a title: no double quote or line break can be typed, so a
// title cannot end the command's quoted packet.
QLineEdit* MakeTitleEdit(QWidget* page, int id, const QRect& rect, bool visible = true);

// The control with that id (objectName) under the page, or null.
QWidget* Control(const QWidget* page, int id);
// The id of a control (its objectName), 0 when it has none.
int ControlId(const QWidget* w);

}  // namespace ctlpane
