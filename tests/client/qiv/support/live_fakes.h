#pragma once
// Fakes for the pane tests: a camera device whose status, reason and redraw
// result are scripted and whose RedrawVideo presents a picture into the
// window's sink from a thread of its own while the caller waits (as the
// engine does); a window that records the messages it receives; a scripted
// player that calls back from its own thread; a private world with the
// panes' pictures and the English pack.
#include <QColor>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "strivo/support/null_camera_device.h"
#include "client/support/client_env.h"
#include "localfileplayer.h"
#include "platform/winmsg.h"

// A thread that runs jobs for its caller, as a device's worker does.
class JobThread {
 public:
  JobThread();
  ~JobThread();
  // Runs fn on the thread and waits for it.
  void Run(std::function<void()> fn);
  // Runs fn on the thread without waiting.
  void Post(std::function<void()> fn);
  void Drain();

 private:
  void Loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  int busy_ = 0;
  std::thread thread_;
};

class FakeCameraDevice : public NullCameraDevice {
 public:
  // Presents a solid picture of this colour inset by the engine's 2-pixel margin.
  QColor colour = QColor(200, 0, 0);
  std::atomic<int> redrawResult{0};
  std::atomic<int> redraws{0};
  std::atomic<long> window{0};
  CameraDeviceStatus status = deviceStatus_Unknown;
  CameraDeviceDisconnectReason reason = disconnectReason_None;

  // Presents one picture into the window's sink from the device thread.
  bool PresentNow();

  int RedrawVideo() override;
  int SetVideoWindow(long w) override {
    window = w;
    return 0;
  }
  bool IsMute() override { return true; }
  bool UseCloudRecords() override { return true; }
  bool IsDecodeRenderEnabled() override { return true; }
  CameraDeviceStatus GetDeviceStatus() const override { return status; }
  CameraDeviceDisconnectReason GetDisconnectReason() const override { return reason; }
  int SubmitAjax(CStringEx) override { return -1; }
  int SubmitQivCmd(CStringEx) override { return -1; }
  int SubmitVumoCmdAsync(unsigned int, void*, unsigned int, HWND) override { return -1; }
  int Snap(CStringEx) override { return -1; }
  int Seek(double) override { return -1; }
  int SeekNvr(CStringEx) override { return -1; }
  int RequestDownloadFile(CStringEx, CStringEx) override { return -1; }
  int GetDownloadFileInfo(tagDownloadFileInfo&) override { return -1; }
  int CancelDownloadFile() override { return -1; }
  int VodDownload(CStringEx) override { return -1; }

 private:
  JobThread thread_;
};

// A message window on the calling thread that records what it receives.
class MessageRecorder : public platform::IWindowHandler {
 public:
  MessageRecorder();
  ~MessageRecorder() override;
  HWND hwnd() const { return hwnd_; }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  // Messages with this id, in arrival order (wparam of each).
  std::vector<uint64_t> Of(uint32_t message) const;
  void Clear() { messages_.clear(); }

 private:
  HWND hwnd_ = 0;
  std::vector<platform::WindowMessage> messages_;
};

// A private world: program, config and resource folders with the panes'
// pictures (unless bare) and the English pack.
class LiveEnv : public ClientEnv {
 public:
  explicit LiveEnv(bool withImages = true);
};

// The colour of a pixel of a picture.
inline QColor PixelAt(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
