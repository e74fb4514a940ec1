#pragma once
// The users page of a camera (template 322): the authentication choice and an
// empty user list. It reads nothing from the camera and its buttons send
// nothing. UI thread.
#include "DevicePageBase.h"

class QComboBox;
class QTreeWidget;

class UserManPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 322;
  UserManPage();

  // Fills the authentication list with its first entry chosen.
  int InitPage() override;

 private:
  QComboBox* mAuth;    // 1119
  QTreeWidget* mList;  // 1004
};
