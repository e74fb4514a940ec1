#pragma once
// The preset page: store the camera's position under a number, go to a
// stored one, delete it, name it; the camera's list shows below. UI thread.
#include <memory>
#include <string>
#include <vector>

#include "OnvifListener.h"
#include "OnvifPaneLink.h"
#include "PresetPage.h"

class CCheckComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class OnvifSession;

class PtzPreset : public PresetPage, public OnvifListener {
 public:
  static constexpr int kTemplateId = 1075;
  PtzPreset(int controlId, ctlpane::CameraGetter camera, QWidget* parent = nullptr);
  ~PtzPreset() override;
  // The command of a button (its control id).
  void OnButton(int id);
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // An ONVIF camera's preset tokens, in the order of its list (the shown
  // rows' numbers are their places in it, from 1).
  const std::vector<std::string>& OnvifTokens() const { return mOnvifTokens; }
  // What the page says of the camera's list ("" when it shows it, or the
  // camera has none).
  QString Note() const;

 protected:
  void ClearPresets() override;
  void ShowPresets() override;
  void AttachOnvif(PaneCamera* camera) override;
  void DetachOnvif() override;

 private:
  CCheckComboBox* mNumbers = nullptr;  // 1145
  QLineEdit* mId = nullptr;            // 1101
  QLineEdit* mTitle = nullptr;         // 1102
  QTreeWidget* mList = nullptr;        // 3057

  // ONVIF cameras: presets through the PTZ service of the profile that has
  // a PTZ configuration.
  void OnvifButton(int id);
  void SubmitOnvif(const char* command, KeyValueEx& bag);
  void AskOnvifPresets();
  // Forgets the camera's presets and asks for its profiles again.
  void AskOnvif();
  ctlpane::OnvifPaneLink mOnvif{this, [this] { AskOnvif(); }};
  enum class Ptz { kUnknown, kNone, kOffered } mOnvifPtz = Ptz::kUnknown;
  std::string mProfileToken;
  std::vector<std::string> mOnvifTokens;
  // A read the camera did not answer: the list is emptied, the note says
  // so, and it is asked again later (OnvifPaneLink::AskAgainLater).
  void OnvifReadUnanswered(const std::string& command, int result);
  void ShowNote(const std::string& text);
  QLabel* mNote = nullptr;
};
