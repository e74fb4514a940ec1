/*
 * Keeps a page's preset list in step with the selected camera. AttachCamera registers the page as
 * a listener and, for a direct camera, requests the list; the reply comes back through
 * OnQivCmdAck, which parses it into mPresets and has the derived page show it. A successful preset
 * change triggers the same request again.
 */
#include "PresetPage.h"

#include "QivTextProtocol.h"
#include "cameradevice.h"

PresetPage::PresetPage(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
}

QString PresetPage::RowText(const PresetEntry& e) {
  return QString::fromStdString(ctlpane::Printf("%03d %s", e.number, e.name.c_str()));
}

void PresetPage::AttachCamera() {
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (!camera || ctlpane::KindOf(camera) != ctlpane::CameraKind::kOnvif) DetachOnvif();
  if (!camera) {
    ClearPresets();
    return;
  }
  camera->AddListener(this);
  switch (ctlpane::KindOf(camera)) {
    case ctlpane::CameraKind::kDirect:
      Send(kPresetListCommand);
      break;
    case ctlpane::CameraKind::kNvrChannel:
      ctlpane::SelectNvrChannel(camera, this);
      break;
    case ctlpane::CameraKind::kOnvif:
      AttachOnvif(camera);
      // An ONVIF camera skips the stream-status check below, which is for the other kinds.
      return;
    default:
      break;
  }
  CameraDevice* device = camera->GetActiveDevice();
  if (!device) return;
  if (device->GetStreamStatus() != streamStatus_Playing) ClearPresets();
}

void PresetPage::OnQivCmdAck(CStringEx request, CStringEx ack) {
  QivProtocol reply;
  reply.Parse(request, ack);
  // A failed reply keeps the list as it is and asks for no new one.
  if (!reply.mSuccess) return;
  const std::string command = request.c_str();
  if (command.find(kPresetListCommand) != std::string::npos) {
    mPresets.Parse(ack.c_str());
    ShowPresets();
    return;
  }
  // Changes of the preset store: the list follows them.
  for (const char* change : {"pelcod20ctrl -type 2 -cmd 1 -data2", "pelcod20ctrl -type 9 -cmd 17 -data2 0",
                             "pelcod20ctrl -type 14 -cmd 7 -packet"}) {
    if (command.find(change) != std::string::npos) {
      Send(kPresetListCommand);
      return;
    }
  }
}
