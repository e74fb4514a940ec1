#pragma once
// The preset page: store the camera's position under a number, go to a
// stored one, delete it, name it; the camera's list shows below. UI thread.
#include "PresetPage.h"

class CCheckComboBox;
class QLineEdit;
class QTreeWidget;

class PtzPreset : public PresetPage {
 public:
  static constexpr int kTemplateId = 1075;
  PtzPreset(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  // The command of a button (its control id).
  void OnButton(int id);

 protected:
  void ClearPresets() override;
  void ShowPresets() override;

 private:
  CCheckComboBox* mNumbers = nullptr;  // 1145
  QLineEdit* mId = nullptr;            // 1101
  QLineEdit* mTitle = nullptr;         // 1102
  QTreeWidget* mList = nullptr;        // 3057
};
