#pragma once
// The serial port page of a camera (template 323): the PTZ line's baud rate,
// data bits, stop bits, parity, protocol and address from "ptzcfg -act list",
// read once on the first show. "保存" sends nothing. UI thread.
#include "DevicePageBase.h"

class QComboBox;

class SerialPortPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 323;
  SerialPortPage();

  // Fills the six lists, nothing chosen.
  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  QComboBox* mBaud;      // 1120
  QComboBox* mData;      // 1121
  QComboBox* mStop;      // 1122
  QComboBox* mParity;    // 1123: none, odd, even, space
  QComboBox* mProtocol;  // 1124
  QComboBox* mAddress;   // 1125: 1 .. 255
};
