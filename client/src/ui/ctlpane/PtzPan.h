#pragma once
// The auto-pan page: run, stop and delete scans, set their left and right
// limits and speed. Bound to no camera: its commands go to whichever camera
// is selected. UI thread.
#include "PaneKit.h"

class CCheckComboBox;
class QLineEdit;

class PtzPan : public ctlpane::DarkPage {
 public:
  static constexpr int kTemplateId = 1078;
  PtzPan(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 private:
  ctlpane::CameraGetter mCamera;
  CCheckComboBox* mPans = nullptr;  // 3075
  QLineEdit* mSpeed = nullptr;      // 1101
  QLineEdit* mTitle = nullptr;      // 1102, hidden
};
