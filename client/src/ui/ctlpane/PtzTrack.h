#pragma once
// The track page: run, stop and delete a tour, and put a stored preset into
// it or take it out; the camera's presets fill the second list. UI thread.
#include "PresetPage.h"

class CCheckComboBox;

class PtzTrack : public PresetPage {
 public:
  static constexpr int kTemplateId = 1076;
  PtzTrack(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 protected:
  void ClearPresets() override;
  void ShowPresets() override;

 private:
  CCheckComboBox* mTracks = nullptr;     // 1145
  CCheckComboBox* mPresetBox = nullptr;  // 3060
};
