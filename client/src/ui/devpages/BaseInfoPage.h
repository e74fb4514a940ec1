#pragma once
// The basic information page of a camera (template 316): name, type, id and
// versions from "version -act list"; "Save" renames the camera, "Set
// Default" restores its factory settings after a confirmation. UI thread.
#include "DevicePageBase.h"

class QLineEdit;

class BaseInfoPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 316;
  BaseInfoPage();

  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;
  int InitPage() override;

  // "Save": the name goes to the device; a name holding a single quote is
  // refused with a tip, since it would end the quoted value.
  void OnSave();
  // "Set Default": asks first.
  void OnSetDefault();

 private:
  QLineEdit* mEdits[6] = {};  // 1104 .. 1109
};
