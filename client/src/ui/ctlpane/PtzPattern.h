#pragma once
// The pattern page: run, stop, delete and record movement patterns. Bound to
// no camera: its commands go to whichever camera is selected. UI thread.
#include "PaneKit.h"

class CCheckComboBox;
class QLineEdit;

class PtzPattern : public ctlpane::DarkPage {
 public:
  static constexpr int kTemplateId = 1077;
  PtzPattern(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 private:
  ctlpane::CameraGetter mCamera;
  CCheckComboBox* mPatterns = nullptr;  // 3066
  QLineEdit* mTitle = nullptr;          // 3074, hidden
};
