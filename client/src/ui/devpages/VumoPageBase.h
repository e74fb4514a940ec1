#pragma once
// The base of the cloud camera pages: they act on the camera of the selected
// video pane (not the sheet's), send numbered commands to its cloud device
// and get the results as message 1724. Save results (code 14) show "Save
// Success" or "Fail to process"; other results go to OnVumoAnswer. UI thread.
#include <cstring>

#include "DevicePageBase.h"

class VumoPageBase : public DevicePageBase {
 public:
  using DevicePageBase::DevicePageBase;

  void OnVumoCmdResult(VumoCmdResult* result) override;

 protected:
  // To the usable selected camera's device: its SubmitVumoCmdAsync result;
  // -1 (nothing sent) without a usable selected camera.
  int SubmitVumo(int cmd, const void* data = nullptr, unsigned length = 0);
  template <class Record>
  int SubmitVumo(int cmd, const Record& record) {
    return SubmitVumo(cmd, &record, sizeof record);
  }
  // Called at every show, after the base's first-show handling.
  virtual void OnPageShown() {}
  virtual void OnVumoAnswer(const VumoCmdResult& result) { (void)result; }
  void showEvent(QShowEvent* e) override;

  // The answer's record; false (record zeroed) when the answer is too short.
  template <class Record>
  static bool ReadAnswer(const VumoCmdResult& result, Record* out) {
    std::memset(out, 0, sizeof *out);
    if (result.data.size() < sizeof *out) return false;
    std::memcpy(out, result.data.data(), sizeof *out);
    return true;
  }
};
