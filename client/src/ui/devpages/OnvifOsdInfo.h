#pragma once
// "OSD" of an ONVIF camera (template 1071): the corners of the channel name
// and of the date and time, and the name (12 characters at most).
#include <string>

#include "OnvifPageBase.h"

class QLineEdit;

class OnvifOsdInfo : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 1071;
  static constexpr int kStrNameTooLong = 181;
  static constexpr int kMaxNameChars = 12;
  struct Overlay {
    int left = 0, top = 0;
    std::string token;  // kept whole, whatever its length
  };
  OnvifOsdInfo();
  int InitPage() override;
  void AskCamera() override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // The Save button.
  void Save();
  // The corner button of the position (none for a 500 coordinate).
  static int CornerButton(int firstId, int left, int top);

  std::string mVideoSourceToken;
  Overlay mTime, mName;

 private:
  QLineEdit* mNameEdit = nullptr;
};
