/*
 * Builds a page of buttons around a numbered pattern list and turns a click into one text command.
 * The camera is looked up through the getter at the moment of the click, so the page holds no
 * camera pointer between clicks. The constructor routes the buttons to OnButton, which fills a
 * format with the chosen pattern's index.
 */
#include "PtzPattern.h"

#include <QLineEdit>

#include "LangMan.h"
#include "QivTextProtocol.h"
#include "checkcombobox.h"
#include "livehost.h"

PtzPattern::PtzPattern(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : DarkPage(controlId, parent), mCamera(std::move(camera)) {
  resize(463, 288);
  ctlpane::MakeButtons(this,
                       {{3067, 16, 43, 50, 24, true},
                        {3068, 77, 43, 50, 24, true},
                        {3069, 137, 43, 50, 24, true},
                        {3070, 16, 79, 86, 24, true},
                        {3071, 110, 79, 78, 24, true},
                        {3072, 79, 149, 108, 24, false}},
                       [this](int id) { OnButton(id); });
  ctlpane::MakeLabel(this, 3073, QRect(16, 115, 60, 24), false);
  mTitle = ctlpane::MakeTitleEdit(this, 3074, QRect(79, 115, 108, 24), false);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mPatterns = ctlpane::MakeNumberedList(this, 3066, QRect(16, 10, 171, 24), 211, 4);
}

void PtzPattern::OnButton(int id) {
  // The index is sent as it is, counted from 0: with the second pattern chosen, button 3067 ends
  // its command in "-data2 1".
  const int n = mPatterns->currentIndex();
  static constexpr std::pair<int, const char*> kCommands[] = {
      {3067, "pelcod20ctrl -type 5 -cmd 1  -data2 %d"}, {3068, "pelcod20ctrl -type 5 -cmd 2  -data2 %d"},
      {3069, "pelcod20ctrl -type 5 -cmd 3  -data2 %d"}, {3070, "pelcod20ctrl -type 5 -cmd 4  -data2 %d"},
      {3071, "pelcod20ctrl -type 5 -cmd 5  -data2 %d"}};
  PaneCamera* camera = mCamera ? mCamera() : nullptr;
  if (id == 3072) {
    const CStringEx title = AnsiToUtf8(mTitle->text().toStdString().c_str());
    ctlpane::SendPtzCommand(camera, ctlpane::Printf("pelcod20ctrl -type 14 -cmd 10 -packet \"%d-%s\"", n, title.c_str()));
    return;
  }
  // Button 3072 was handled above because its packet needs two arguments; an id missing from the
  // table sends nothing.
  for (const auto& [button, format] : kCommands)
    if (button == id) ctlpane::SendPtzCommand(camera, ctlpane::Printf(format, n));
}
