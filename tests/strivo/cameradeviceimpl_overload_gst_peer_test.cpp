// A device thread that cannot decode as fast as its stream arrives (the decoder
// is made slow on purpose), against GStreamer's RTSP server on loopback: host
// calls are still answered, StopConnect returns, and the live path skips to
// the next key picture instead of building a backlog.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "decodebacklog.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"

namespace {

using devtest::WaitUntil;
using Window = avtest::SinkWindow;

// What the slow decoder saw, and what the device did while it was behind.
struct DecodeLog {
  std::mutex mutex;
  int decoded = 0;
  int resumed = 0;          // decodes that ended a skip
  int resumedOnKey = 0;     // ... at a picture that decodes on its own
  int skippedArrivals = 0;  // frames that arrived while the device skipped
  int Resumed() {
    std::lock_guard<std::mutex> lock(mutex);
    return resumed;
  }
};

// The real decoder behind a fixed delay per call.
class SlowDecoder : public VideoDecoder {
 public:
  SlowDecoder(VideoDecoder* real, int delayMs, const bool* skipping, DecodeLog* log, unsigned long codec)
      : real_(real), delayMs_(delayMs), skipping_(skipping), log_(log), codec_(codec) {}
  ~SlowDecoder() override {
    if (real_ != nullptr) real_->Close();
  }
  int Create(int w, int h, int codec, int mt) override { return real_->Create(w, h, codec, mt); }
  int Close() override { return real_->Close(); }
  int Decode(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      ++log_->decoded;
      if (*skipping_) {
        ++log_->resumed;
        if (CDecodeBacklog::IsKeyPicture(data, static_cast<int>(len), codec_)) ++log_->resumedOnKey;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));  // the overload itself
    return real_->Decode(data, len, out);
  }
  int DecodeOnce(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override {
    return real_->DecodeOnce(data, len, out);
  }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override { return real_->GetLastOutputInfo(out); }

 private:
  std::unique_ptr<VideoDecoder> real_;
  int delayMs_;
  const bool* skipping_;
  DecodeLog* log_;
  unsigned long codec_;
};

class SlowDevice : public CameraDeviceImpl_Windows {
 public:
  explicit SlowDevice(int delayMs) : delayMs_(delayMs) {}
  ~SlowDevice() override {
    if (IsRunning()) StopConnect();
  }
  DecodeLog log;

 protected:
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override {
    VideoDecoder* real = CameraDeviceImpl_Windows::CreateVideoDecoder(codec, size);
    return real != nullptr ? new SlowDecoder(real, delayMs_, &skippingAtArrival_, &log, codec) : nullptr;
  }
  // Device thread: whether the device was skipping when this frame came.
  int OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                       unsigned long timestamp, tagRTPExtension* ext) override {
    skippingAtArrival_ = mStream->skipToKeyPicture;
    if (skippingAtArrival_) {
      std::lock_guard<std::mutex> lock(log.mutex);
      ++log.skippedArrivals;
    }
    return CameraDeviceImpl_Windows::OnRtspVideoFrame(client, codec, data, len, timestamp, ext);
  }

 private:
  int delayMs_;
  bool skippingAtArrival_ = false;
};

// Runs fn on another thread; false when it has not returned within limitMs.
template <class Fn>
bool ReturnsWithin(Fn fn, int limitMs, std::shared_future<void>* pending) {
  *pending = std::async(std::launch::async, fn).share();
  return pending->wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}

TEST(OverloadGstPeer, HostCallsAreAnsweredAndDecodingSkipsToKeyPictures) {
  // Four slices a picture, a key picture every 10 frames, and a decoder that
  // needs 40 ms per unit: several times slower than the stream.
  GstServer server({"--width", "640", "--height", "360", "--slices", "4", "--key-int", "10"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  Window win(320, 180);
  SlowDevice dev(40);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  const bool skipped = WaitUntil([&] { return dev.log.Resumed() >= 3; }, 30000);
  EXPECT_TRUE(skipped) << "never skipped to a key picture";

  // Generous limits: before, these calls never returned at all.
  std::shared_future<void> call;
  const bool answered = ReturnsWithin([&] { dev.GetCurStreamUrl(); }, 10000, &call);
  EXPECT_TRUE(answered) << "a marshalled call was not served";
  const bool stopped = ReturnsWithin([&] { dev.StopConnect(); }, 10000, &call);
  EXPECT_TRUE(stopped) << "StopConnect did not return";
  if (!answered || !stopped) {
    server.Kill();  // the closed socket ends the read loop, so the test can end
    call.wait();
    dev.StopConnect();
  }

  // Every skip ended at a picture that decodes on its own, and frames were
  // dropped on the way.
  std::lock_guard<std::mutex> lock(dev.log.mutex);
  EXPECT_EQ(dev.log.resumedOnKey, dev.log.resumed);
  EXPECT_GT(dev.log.skippedArrivals, dev.log.resumed);
}

}  // namespace
