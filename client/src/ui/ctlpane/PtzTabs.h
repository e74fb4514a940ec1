#pragma once
// The stored movements of the selected camera, four pages of the control
// pane: presets, tracks (tours through presets), patterns and auto pans.
// Each button sends one device text command to the camera's active device;
// the preset and track pages also read and show the camera's preset list.
// UI thread.
#include <string>
#include <vector>

#include "PaneKit.h"
#include "TreeItemData_IPCam.h"

class CCheckComboBox;
class QLineEdit;
class QTreeWidget;

struct PresetEntry {
  int number = 0;  // 1 to 209
  std::string name;
  bool operator==(const PresetEntry&) const = default;
};

class PresetList : public std::vector<PresetEntry> {
 public:
  static constexpr int kMaxPreset = 209;
  // Rebuilds the list from a preset-list reply ("...num=N;1:name;2:;...").
  void Parse(const std::string& reply);
};

// The command of the list request, and the texts whose successful replies
// ask for the list again.
inline constexpr char kPresetListCommand[] = "pelcod20cfg -act list -cmd 8";

// The right check and the send of every page's commands.
void SendPtzCommand(const ctlpane::CameraGetter& camera, const std::string& text);

// What the preset and track pages share: the camera binding and the list.
class PresetPage : public ctlpane::DarkPage, public QivCmdListener {
 public:
  PresetPage(int controlId, ctlpane::CameraGetter camera, QWidget* parent);
  // Binds the page to the selected camera and asks for its presets.
  void AttachCamera();
  const PresetList& Presets() const { return mPresets; }
  void OnQivCmdAck(CStringEx request, CStringEx ack) override;

 protected:
  virtual void ClearPresets() = 0;
  virtual void ShowPresets() = 0;
  void Send(const std::string& text) { SendPtzCommand(mCamera, text); }
  // "%03d %s" of an entry.
  static QString RowText(const PresetEntry& e);

  ctlpane::CameraGetter mCamera;
  PresetList mPresets;
};

class PtzPreset : public PresetPage {
 public:
  static constexpr int kTemplateId = 1075;
  PtzPreset(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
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

class PtzTrack : public PresetPage {
 public:
  static constexpr int kTemplateId = 1076;
  PtzTrack(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 protected:
  void ClearPresets() override;
  void ShowPresets() override;

 private:
  CCheckComboBox* mTracks = nullptr;   // 1145
  CCheckComboBox* mPresetBox = nullptr;  // 3060
};

// Not bound to a camera: the commands go to whichever is selected.
class PtzPattern : public ctlpane::DarkPage {
 public:
  static constexpr int kTemplateId = 1077;
  PtzPattern(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 private:
  ctlpane::CameraGetter mCamera;
  CCheckComboBox* mPatterns = nullptr;  // 3066
  QLineEdit* mTitle = nullptr;          // 3074
};

class PtzPan : public ctlpane::DarkPage {
 public:
  static constexpr int kTemplateId = 1078;
  PtzPan(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  void OnButton(int id);

 private:
  ctlpane::CameraGetter mCamera;
  CCheckComboBox* mPans = nullptr;  // 3075
  QLineEdit* mSpeed = nullptr;      // 1101
  QLineEdit* mTitle = nullptr;      // 1102
};
