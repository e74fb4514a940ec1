/*
 * Builds the auto-pan controls and turns a click into one text command for the camera selected at
 * that moment. The buttons all meet in OnButton, which takes the scan from the list and, where
 * needed, the speed or title from the edits. The formatted text then goes to SendPtzCommand, where
 * the PTZ right is checked.
 */
#include "PtzPan.h"

#include <QLineEdit>

#include "LangMan.h"
#include "QivTextProtocol.h"
#include "checkcombobox.h"
#include "livehost.h"

PtzPan::PtzPan(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
  ctlpane::MakeButtons(this,
                       {{3076, 13, 43, 50, 24, true},
                        {1002, 74, 43, 50, 24, true},
                        {1003, 134, 43, 52, 24, true},
                        {1134, 13, 79, 78, 24, true},
                        {1135, 107, 79, 78, 24, true},
                        {3065, 13, 112, 78, 24, true},
                        {3058, 13, 146, 78, 24, false}},
                       [this](int id) { OnButton(id); });
  mSpeed = ctlpane::MakeNumberEdit(this, 1101, QRect(98, 112, 87, 24));
  mTitle = ctlpane::MakeTitleEdit(this, 1102, QRect(98, 146, 87, 24), false);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mPans = ctlpane::MakeNumberedList(this, 3075, QRect(13, 10, 172, 24), 212, 4);
}

void PtzPan::OnButton(int id) {
  // The index counts from 0, so the entry numbered 3 goes out as 2.
  const int n = mPans->currentIndex();
  static constexpr std::pair<int, const char*> kCommands[] = {
      {3076, "pelcod20ctrl -type 4 -cmd 1  -data2 %d"}, {1002, "pelcod20ctrl -type 4 -cmd 2  -data2 %d"},
      {1003, "pelcod20ctrl -type 4 -cmd 3  -data2 %d"}, {1134, "pelcod20ctrl -type 4 -cmd 4  -data2 %d"},
      {1135, "pelcod20ctrl -type 4 -cmd 5  -data2 %d"}};
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (id == 3065) {
    const std::string speed = mSpeed->text().toStdString();
    // The speed is pasted in as text, not converted: 40 with the second scan chosen gives "-data1
    // 40  -data2 1".
    ctlpane::SendPtzCommand(camera, ctlpane::Printf("pelcod20ctrl -type 4 -cmd 7 -data1 %s  -data2 %d", speed.c_str(), n));
    return;
  }
  if (id == 3058) {
    const CStringEx title = AnsiToUtf8(mTitle->text().toStdString().c_str());
    // Scan index and title share one quoted packet: Gate on the first scan gives "0-Gate".
    ctlpane::SendPtzCommand(camera, ctlpane::Printf("pelcod20ctrl -type 14 -cmd 8 -packet \"%d-%s\"", n, title.c_str()));
    return;
  }
  for (const auto& [button, format] : kCommands)
    if (button == id) ctlpane::SendPtzCommand(camera, ctlpane::Printf(format, n));
}
