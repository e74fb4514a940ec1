#pragma once
// The video page of a cloud camera (template 1084): where its name and time
// show on the picture, and its stream quality. UI thread.
#include "VumoPageBase.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class VumoOsd : public VumoPageBase {
 public:
  static constexpr unsigned kTemplateId = 1084;
  static constexpr char kNotIntegerText[] = "Please enter an integer.";
  VumoOsd();

  // Button 3103: the positions and switches; an edit that holds no integer
  // stops the save with a message.
  void OnSaveOsd();
  // Button 1055: the chosen quality.
  void OnSaveQuality();

 protected:
  void OnPageShown() override;
  void hideEvent(QHideEvent* e) override;
  void OnVumoAnswer(const VumoCmdResult& result) override;

 private:
  void HideSlider();

  QCheckBox* mShowName;
  QCheckBox* mShowTime;
  QLineEdit* mPos[4];      // name x, name y, time x, time y (1101 .. 1104)
  QButtonGroup* mQuality;  // ids are the quality values 0, 1, 2
};
