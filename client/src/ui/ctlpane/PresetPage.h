#pragma once
// What the preset and track pages share: the binding to the selected camera,
// the camera's preset list asked for on each selection and after each change
// the camera took, and shown by the page. UI thread.
#include <QString>

#include "PaneKit.h"
#include "PresetList.h"

// The list request.
inline constexpr char kPresetListCommand[] = "pelcod20cfg -act list -cmd 8";

class PresetPage : public ctlpane::DarkPage, public QivCmdListener {
 public:
  PresetPage(int controlId, ctlpane::CameraGetter camera, QWidget* parent);
  // Binds the page to the selected camera (it stays a listener of every
  // camera it was bound to) and asks for its presets. A camera that is not
  // playing loses its shown list at once; a playing one keeps it until the
  // reply.
  void AttachCamera();
  const PresetList& Presets() const { return mPresets; }
  void OnQivCmdAck(CStringEx request, CStringEx ack) override;

 protected:
  virtual void ClearPresets() = 0;
  virtual void ShowPresets() = 0;
  // An ONVIF camera's presets come through its PTZ service, if the page
  // shows them.
  virtual void AttachOnvif(PaneCamera* /*camera*/) {}
  // The page no longer shows an ONVIF camera.
  virtual void DetachOnvif() {}
  void Send(const std::string& text) { ctlpane::SendPtzCommand(mCamera ? mCamera() : nullptr, text); }
  // "%03d %s" of an entry.
  static QString RowText(const PresetEntry& e);

  ctlpane::CameraGetter mCamera;
  PresetList mPresets;
};
