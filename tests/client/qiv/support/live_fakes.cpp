/*
 * Runs the pane tests' fakes. A paint that calls RedrawVideo blocks in JobThread::Run while the
 * worker presents a solid picture into the window, so the picture is there when the call returns.
 * One condition variable serves both the worker and Drain, hence notify_all throughout.
 */
#include "live_fakes.h"

#include <cstdlib>
#include <filesystem>

#include "platform/qt/qtwinmsg.h"

// thread_ is declared last, so the mutex, queue and flags exist before Loop reads them.
JobThread::JobThread() : thread_([this] { Loop(); }) {}

JobThread::~JobThread() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void JobThread::Loop() {
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
    // Stopping ends the loop only once the queue is empty, so jobs already posted still run.
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Raised before unlocking, so Drain cannot take an empty queue for idle while a job runs.
    ++busy_;
    l.unlock();
    job();
    l.lock();
    --busy_;
    cv_.notify_all();
  }
}

void JobThread::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void JobThread::Run(std::function<void()> fn) {
  std::mutex m;
  std::condition_variable c;
  bool done = false;
  // Notifies under m, so Run cannot return and destroy m and c too early. Calling Run from a job
  // would wait for itself forever.
  Post([&] {
    fn();
    std::lock_guard<std::mutex> l(m);
    done = true;
    c.notify_all();
  });
  std::unique_lock<std::mutex> l(m);
  c.wait(l, [&] { return done; });
}

void JobThread::Drain() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [this] { return jobs_.empty() && busy_ == 0; });
}

bool FakeCameraDevice::PresentNow() {
  const HWND hwnd = static_cast<HWND>(window.load());
  platform::Rect rc;
  if (!platform::GetClientRect(hwnd, &rc)) return false;
  // A 200 x 150 window gets a 196 x 146 picture at (2, 2).
  const int w = rc.Width() - 4, h = rc.Height() - 4;
  if (w <= 0 || h <= 0) return false;
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(colour);
  platform::FrameBGRA frame;
  frame.pixels = picture.constBits();
  frame.width = w;
  frame.height = h;
  frame.stride = static_cast<int32_t>(picture.bytesPerLine());
  frame.dest = platform::Rect{2, 2, 2 + w, 2 + h};
  return platform::PresentFrame(hwnd, frame);
}

int FakeCameraDevice::RedrawVideo() {
  ++redraws;
  int r = redrawResult;
  if (r != 0) return r;
  thread_.Run([this] { PresentNow(); });
  return 0;
}

MessageRecorder::MessageRecorder() { hwnd_ = platform::CreateWindowHandle("recorder", platform::Rect{}, this); }
MessageRecorder::~MessageRecorder() { platform::DestroyWindowHandle(hwnd_); }

int64_t MessageRecorder::OnWindowMessage(platform::WindowMessage& msg) {
  platform::WindowMessage copy = msg;
  copy.payload = nullptr;
  messages_.push_back(copy);
  return 0;
}

std::vector<uint64_t> MessageRecorder::Of(uint32_t message) const {
  std::vector<uint64_t> out;
  for (const auto& m : messages_)
    if (m.message == message) out.push_back(m.wparam);
  return out;
}

LiveEnv::LiveEnv(bool withImages) {
  namespace fs = std::filesystem;
  const std::string src = std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/";
  fs::create_directories(res() + "/lang");
  fs::copy_file(src + "lang/1033.lng", res() + "/lang/1033.lng");
  if (!withImages) return;
  fs::create_directories(res() + "/icon");
  fs::create_directories(res() + "/red");
  for (const char* f : {"icon/record.png", "icon/alarm.png", "red/novideo_hx.bmp"}) fs::copy_file(src + f, res() + "/" + f);
}
