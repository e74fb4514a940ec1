#pragma once
// The record-time dialog (369): edits one camera's three week masks
// (2 schedule, 3 motion alarm, 4 I/O alarm) on a week grid. It reads and
// stores the masks through the two functions the device tree gives it; OK
// (or "Apply To All Devices") stores all three, Cancel stores nothing.
// UI thread.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

#include "platform/winmsg.h"

class CWeekTimeWnd;
class QComboBox;
class TreeItemData_IPCam;

class EditRecordTimeDlg : public QDialog, public platform::IWindowHandler {
 public:
  static constexpr unsigned kDialogId = 369;
  static constexpr uint32_t kGridChanged = 1025;
  using Mask = std::array<uint8_t, 42>;
  // The camera's mask of a kind (all zero when it has none).
  using MaskReader = std::function<Mask(int kind)>;
  // Stores a mask of a kind into the camera (and its settings file).
  using MaskWriter = std::function<void(int kind, const Mask& mask)>;

  EditRecordTimeDlg(TreeItemData_IPCam* camera, MaskReader read, MaskWriter write, QWidget* parent = nullptr);
  ~EditRecordTimeDlg() override;

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

  // The dialog's copy of a kind's mask (2, 3 or 4; kind 2 for any other).
  Mask& MaskOf(int kind);
  // The copy for the kind the combo box shows.
  Mask& CurrentMask();

  CWeekTimeWnd* Grid() const { return mGrid; }
  QComboBox* Kinds() const { return mKinds; }

  TreeItemData_IPCam* mCamera;
  // Set by the button that applies the masks to every device; read by the
  // tree after an OK.
  bool mApplyToAll = false;
  int mFirstKind = 2;

 private:
  void InitDialog();
  void OnKindChanged();
  void OnOk();
  void OnApplyToAll();

  MaskReader mRead;
  MaskWriter mWrite;
  QComboBox* mKinds = nullptr;
  CWeekTimeWnd* mGrid = nullptr;
  Mask mSchedule{};
  Mask mMotion{};
  Mask mIo{};
};
