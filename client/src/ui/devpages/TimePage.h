#pragma once
// The time page of a camera (template 317): its time zone ("timecfg") and its
// Internet time server ("ntpcfg"), read once on the first show. Its buttons
// send nothing. UI thread.
#include "DevicePageBase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QivProtocol;

class TimePage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 317;
  struct Zone {
    const char* zone;
    const char* place;
    int offsetSeconds;
  };
  // The device's timezone value is the index into this table.
  static constexpr int kZoneCount = 35;
  static const Zone kZones[kZoneCount];

  TimePage();
  // Fills the zone list, nothing chosen.
  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  void ShowZone(const QivProtocol& p);
  void ShowNtp(const QivProtocol& p);

  QComboBox* mZone;      // 1111
  QCheckBox* mNtp;       // 1113
  QLineEdit* mHost;      // 1101
  QLineEdit* mPort;      // 1102
  QLineEdit* mInterval;  // 1103, minutes
};
