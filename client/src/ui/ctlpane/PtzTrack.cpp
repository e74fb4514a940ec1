/*
 * Turns five buttons into pelcod20ctrl command texts for the chosen track and preset. The
 * constructor lays out the controls and routes each button's id to OnButton, which reads both
 * lists at the moment of the click and passes the finished text to Send. ShowPresets refills the
 * preset list from mPresets and leaves no row selected.
 */
#include "PtzTrack.h"

#include "LangMan.h"
#include "checkcombobox.h"
#include "livehost.h"

using ctlpane::Printf;

PtzTrack::PtzTrack(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : PresetPage(controlId, std::move(camera), parent) {
  ctlpane::MakeButtons(this,
                       {{1134, 13, 41, 58, 24, true},
                        {1135, 72, 41, 56, 24, true},
                        {1004, 129, 41, 56, 24, true},
                        {3062, 12, 102, 86, 24, true},
                        {1002, 99, 102, 85, 24, true}},
                       [this](int id) { OnButton(id); });
  ctlpane::MakeLabel(this, 3061, QRect(13, 72, 50, 24));
  mPresetBox = new CCheckComboBox(this);
  mPresetBox->Create(QRect(65, 72, 120, 24), this, 3060);
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mTracks = ctlpane::MakeNumberedList(this, 1145, QRect(13, 10, 172, 24), 210, 4);
}

void PtzTrack::OnButton(int id) {
  const int n = mTracks->currentIndex();
  const int chosen = mPresetBox->currentIndex();
  // With no preset selected, the state ShowPresets leaves behind, "0" goes out as -data1.
  // Otherwise LeadingNumber takes the value from the row's text, so what RowText builds has to
  // keep the number in front.
  const std::string p = chosen < 0 ? "0" : ctlpane::LeadingNumber(mPresetBox->itemText(chosen));
  switch (id) {
    case 1134:
      Send(Printf("pelcod20ctrl -type 3 -cmd 1  -data2 %d", n));
      break;
    case 1135:
      Send("pelcod20ctrl -type 1 -cmd 9");
      break;
    case 1004:
      Send(Printf("pelcod20ctrl -type 3 -cmd 3  -data2 %d", n));
      break;
    case 3062:
      Send(Printf("pelcod20ctrl -type 3 -cmd 5 -data1 %s -data2 %d", p.c_str(), n));
      break;
    case 1002:
      Send(Printf("pelcod20ctrl -type 3 -cmd 6 -data1 %s -data2 %d", p.c_str(), n));
      break;
    default:
      break;
  }
}

void PtzTrack::ClearPresets() { mPresetBox->clear(); }

void PtzTrack::ShowPresets() {
  mPresetBox->clear();
  for (const PresetEntry& e : mPresets) mPresetBox->addItem(RowText(e));
  mPresetBox->setCurrentIndex(-1);
}
