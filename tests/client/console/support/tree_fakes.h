/*
 * Overrides that go through Rec append one line of text to a list under a mutex, and a test reads
 * the order and arguments back through Calls, Count or QivCommands. The stream status and the
 * recording flag are atomics that a test may set directly and that Play, Pause and StopRecord
 * change as well. Events go the other way: Fire starts a thread that hands its texts to whatever
 * callback SetCameraDeviceCB last stored. One such thread is held at a time, so Fire and the
 * destructor join the earlier one first.
 */
#pragma once
// A camera device that records the calls made on it and fires its events
// from a thread of its own, as the camera core's devices do; a wait that
// serves Qt's and the message-window layer's queues meanwhile.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "strivo/support/null_camera_device.h"
#include "client/support/pump_until.h"
#include "platform/qt/qtwinmsg.h"

using clienttest::PumpUntil;

class RecordingDevice : public NullCameraDevice {
 public:
  explicit RecordingDevice(bool main = true) : main_(main) {}
  // The thread uses this object, and destroying a std::thread that is still joinable ends the
  // process, so it has to finish first.
  ~RecordingDevice() override { Join(); }

  bool main_;
  std::atomic<CameraStreamStatus> streamStatus{streamStatus_Unknown};
  std::atomic<bool> recording{false};

  // The calls in order, as "Name" or "Name(arg)".
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  // The text commands submitted so far, in order.
  std::vector<std::string> QivCommands() {
    // Calls takes the lock itself and returns a copy. Locking mu_ here too would deadlock, as
    // std::mutex is not recursive.
    std::vector<std::string> out;
    // The prefix is 13 characters and the closing bracket one more, hence size - 14:
    // "SubmitQivCmd(ab)" has 16, so substr(13, 2) gives "ab".
    for (const std::string& c : Calls())
      if (c.rfind("SubmitQivCmd(", 0) == 0) out.push_back(c.substr(13, c.size() - 14));
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.clear();
  }
  // Matches the whole recorded text, arguments included: "SetVideoWindow" alone counts nothing,
  // "SetVideoWindow(0)" does.
  int Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mu_);
    int n = 0;
    for (const auto& c : calls_) n += c == call;
    return n;
  }
  // Fires the texts, in order, from the device's own thread (joined by Join).
  void Fire(std::vector<std::string> texts) {
    // Assigning to a joinable std::thread would end the process; waiting also keeps the texts of
    // two Fire calls in order. The callback is loaded again for each text, so clearing it midway
    // drops the rest.
    Join();
    thread_ = std::thread([this, texts] {
      for (const auto& t : texts)
        if (CameraDeviceCB* cb = cb_.load()) cb->OnDeviceEvent(this, t.c_str());
    });
  }
  // Must not be reached from inside OnDeviceEvent on the device's thread, which would then be
  // joining itself.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The comma records the call and then returns redrawResult, so a test can make a redraw report
  // another result and still see it in the list.
  int RedrawVideo() override { return Rec("RedrawVideo"), redrawResult; }
  int redrawResult = 0;
  int StartConnect(CStringEx a, int port, CStringEx, CStringEx) override {
    return Rec("StartConnect(" + std::string(a.c_str()) + ":" + std::to_string(port) + ")");
  }
  int StopConnect() override { return Rec("StopConnect"); }
  // The handle's value differs from run to run, so the record says just whether there was one.
  int SetVideoWindow(long w) override { return Rec(w ? "SetVideoWindow(pane)" : "SetVideoWindow(0)"); }
  int SetStreamUrl(CStringEx url) override { return Rec("SetStreamUrl(" + std::string(url.c_str()) + ")"); }
  // The status is set before the call is recorded, so whoever finds "Play" in the list already
  // reads the playing status.
  int Play() override {
    streamStatus = streamStatus_Playing;
    return Rec("Play");
  }
  int Pause() override {
    streamStatus = streamStatus_Paused;
    return Rec("Pause");
  }
  int Teardown() override { return Rec("Teardown"); }
  // Leaves the recording flag as it is; a test that needs IsRecording to be true sets the flag
  // itself.
  int StartRecord(CStringEx) override { return Rec("StartRecord"); }
  int StopRecord() override {
    recording = false;
    return Rec("StopRecord");
  }
  bool IsRecording() override { return recording; }
  bool IsMute() override { return true; }
  bool UseCloudRecords() override { return true; }
  bool IsDecodeRenderEnabled() override { return true; }
  int EnableDecodeRender() override { return Rec("EnableDecodeRender"); }
  int DisableDecodeRender() override { return Rec("DisableDecodeRender"); }
  int SetCameraDeviceCB(CameraDeviceCB* cb) override {
    cb_ = cb;
    return 0;
  }
  CameraDeviceCB* GetCameraDeviceCB() override { return cb_; }
  CameraStreamStatus GetStreamStatus() const override { return streamStatus; }
  // The overrides that return a bare -1 leave nothing in the list, so Calls cannot show that they
  // were made.
  int SubmitAjax(CStringEx) override { return -1; }
  int SubmitQivCmd(CStringEx cmd) override { return Rec("SubmitQivCmd(" + std::string(cmd.c_str()) + ")"); }
  // The text is built from pointer and length, so it needs no terminator and keeps embedded zeros.
  // With null data the text is empty but the length is still written: command 5 with "ab" and a
  // window gives "SubmitVumoCmdAsync(5,ab,2,pane)".
  int SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND w) override {
    const std::string text = data ? std::string(static_cast<const char*>(data), length) : std::string();
    return Rec("SubmitVumoCmdAsync(" + std::to_string(cmd) + "," + text + "," + std::to_string(length) + "," +
               (w ? "pane" : "0") + ")");
  }
  int Snap(CStringEx) override { return -1; }
  int SetParam(CStringEx n, int v) override { return Rec("SetParam(" + std::string(n.c_str()) + "," + std::to_string(v) + ")"); }
  int Seek(double) override { return -1; }
  int SeekNvr(CStringEx) override { return -1; }
  int RequestDownloadFile(CStringEx, CStringEx) override { return -1; }
  int GetDownloadFileInfo(tagDownloadFileInfo&) override { return -1; }
  int CancelDownloadFile() override { return -1; }
  int VodDownload(CStringEx) override { return -1; }
  void CloseVideo() override { Rec("CloseVideo"); }

 private:
  int Rec(const std::string& call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(call);
    return 0;
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  // Atomic because it is stored by the caller's thread and loaded by the one Fire starts.
  std::atomic<CameraDeviceCB*> cb_{nullptr};
  std::thread thread_;
};
