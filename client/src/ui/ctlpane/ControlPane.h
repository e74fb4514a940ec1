#pragma once
// The window below the device tree on the console page: one stacked-tab
// control with the six pages that act on the camera of the selected video
// pane (PTZ, image, presets, tracks, patterns, auto pans). It restores the
// pages' arrangement from the application profile when built and saves it
// when it goes. UI thread.
#include <QWidget>

#include "OutlookTabCtrlExCustom.h"
#include "PaneKit.h"

class ImagePane;
class PtzPane;
class PtzPattern;
class PtzPan;
class PtzPreset;
class PtzTrack;

class ControlPane : public QWidget {
 public:
  static constexpr int kTabCtrlId = 3001;

  explicit ControlPane(ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  ~ControlPane() override;

  // Builds the tab control and its pages; false when any part fails (the
  // pane is then empty).
  bool Create();
  // The camera-bound pages follow a new selection, in this order: PTZ,
  // image, presets, tracks.
  void AttachCamera();
  // The pages' texts and the captions again, after a language change.
  void Retranslate();
  // The height at which the tallest page shows whole below the caption and
  // above the tabs as they are arranged now; 0 before Create.
  int PreferredHeight() const;

  OutlookTabCtrlExCustom* TabCtrl() const { return mTabs; }
  PtzPane* GetPtzPane() const { return mPtz; }
  ImagePane* GetImagePane() const { return mImage; }
  PtzPreset* GetPresetTab() const { return mPreset; }
  PtzTrack* GetTrackTab() const { return mTrack; }
  PtzPattern* GetPatternTab() const { return mPattern; }
  PtzPan* GetPanTab() const { return mPan; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void SaveState();

  ctlpane::CameraGetter mCamera;
  PtzPane* mPtz = nullptr;
  ImagePane* mImage = nullptr;
  PtzPreset* mPreset = nullptr;
  PtzTrack* mTrack = nullptr;
  PtzPattern* mPattern = nullptr;
  PtzPan* mPan = nullptr;
  OutlookTabCtrlExCustom* mTabs = nullptr;
  bool mCreated = false;
};
