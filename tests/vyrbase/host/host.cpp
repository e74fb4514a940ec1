// A host application of VyrBase. Each run prints what it does and ends with 0
// when everything it checked held:
//   vyrbase_host record <camera port> <folder>   a live player records a clip
//   vyrbase_host live <camera port>              a surveillance point previews
//   vyrbase_host nvr <nvr port> <rtsp port> <folder>
//                                                an NVR point previews, switches
//                                                to the sub stream and records
// The devices are at 127.0.0.1 and know the user "admin" with "host-pw".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "kx_net/kx_net.h"
#include "vyrbase/NvrSurveillPoint.h"
#include "vyrbase/RealPlayer.h"
#include "vyrbase/RecordFile.h"
#include "vyrbase/SurveillPoint.h"

namespace {

// RunNvr checks for this address inside the path of the recorded file, so a change here needs the
// same change there.
constexpr char kAddress[] = "127.0.0.1";
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "host-pw";

// A video window: keeps the messages posted to it and a digest of each
// picture drawn into it.
class Window : public platform::IWindowHandler, public platform::IFrameSink {
 public:
  // The window gets a pointer to this object before the constructor ends. That works because all
  // members, the mutex included, are initialized before the body runs.
  Window() {
    hwnd_ = platform::CreateWindowHandle("vyrbase-host", platform::Rect{0, 0, 704, 576}, this);
    platform::AttachFrameSink(hwnd_, this);
  }
  // The body runs before the members are destroyed, so the sink is detached and the window gone
  // while the lock and the sets still exist.
  ~Window() override {
    platform::DetachFrameSink(hwnd_);
    platform::DestroyWindowHandle(hwnd_);
  }
  HWND hwnd() const { return hwnd_; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (msg.message == VYRBASE_MSG_POINT_STATUS) statuses_.insert(msg.wparam);
    return 0;
  }
  bool Present(const platform::FrameBGRA& frame) override {
    // Hashing touches only the frame and local values, so it runs before the lock is taken and
    // doesn't hold up the readers.
    uint64_t digest = 1469598103934665603ull;
    for (int y = 0; y < frame.height; y += 7) {
      // Rows are found by stride, not by width times 4, because a row may be padded. Both factors
      // are widened first so that the product can't overflow an int.
      const uint8_t* row = frame.pixels + static_cast<size_t>(y) * static_cast<size_t>(frame.stride);
      // The step of 13 is odd, so the samples move through all four bytes of a pixel: offsets 0,
      // 13, 26 and 39 fall on bytes 0, 1, 2 and 3.
      for (int x = 0; x < frame.width * 4; x += 13) digest = (digest ^ row[x]) * 1099511628211ull;
    }
    std::lock_guard<std::mutex> hold(lock_);
    ++pictures_;
    digests_.insert(digest);
    return true;
  }
  int pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }
  // Pictures with different content.
  size_t distinct() {
    std::lock_guard<std::mutex> hold(lock_);
    return digests_.size();
  }
  // Statuses are never removed, so this stays true once the status has arrived, even if the point
  // has since left that state.
  bool posted(uint64_t status) {
    std::lock_guard<std::mutex> hold(lock_);
    return statuses_.count(status) != 0;
  }
  // Serves the window's messages until cond holds or the time is up.
  bool WaitFor(const std::function<bool()>& cond, int ms = 20000) {
    // The limit counts rounds of 10, not clock time: the default of 20000 gives 2000 rounds, and
    // slow message handling or a slow cond makes the wait longer.
    for (int waited = 0; waited < ms; waited += 10) {
      // The queue is emptied first so that cond sees the effect of every message already waiting.
      while (platform::PumpWindowMessages(0) > 0) {
      }
      if (cond()) return true;
      platform::PumpWindowMessages(10);
    }
    // A last look, for what the final pump delivered.
    return cond();
  }

 private:
  HWND hwnd_ = 0;
  std::mutex lock_;
  int pictures_ = 0;                // guarded by lock_
  std::set<uint64_t> digests_;      // guarded by lock_
  std::set<uint64_t> statuses_;     // guarded by lock_
};

// Returning ok lets the runs chain steps as "ok = ok && Check(...)", so after the first failure
// the later chained steps are neither run nor printed. The flush keeps the lines in order and
// saves them if the program dies, since stdout to a pipe is buffered.
bool Check(bool ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  fflush(stdout);
  return ok;
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  return out;
}

// The video codec of the file's first video stream as ffprobe names it, and
// whether ffmpeg decodes the whole file without an error.
bool PlayableH264(const std::string& path) {
  // Error text is merged into the output, so a failed probe yields something that doesn't start
  // with "h264".
  const std::string codec = Output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" +
                                   path + "' 2>&1");
  const std::string errors = Output("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
  printf("  %s: codec %s", path.c_str(), codec.c_str());
  if (!errors.empty()) printf("  decode: %s\n", errors.c_str());
  // A prefix test, because the output still ends with a newline.
  return codec.rfind("h264", 0) == 0 && errors.empty();
}

void Fill(surveillpoint_info_t& info, int port, int nvrPort) {
  snprintf(info.name, sizeof info.name, "Door");
  snprintf(info.address, sizeof info.address, "%s", kAddress);
  snprintf(info.user, sizeof info.user, "%s", kUser);
  snprintf(info.password, sizeof info.password, "%s", kPassword);
  info.port = port;
  info.nvrPort = static_cast<uint16_t>(nvrPort);
  info.nvrChannel = 1;
}

int RunRecord(int port, const std::string& folder) {
  Window window;
  // Declared after the window, so it is destroyed first and never outlives the window it draws
  // into.
  CRealPlayer player;
  bool ok = Check(player.StartPlay(0, kUser, kPassword, kAddress, port, 0, window.hwnd(), "") == CRealPlayer::kStarted,
                  "the live player logs in and starts the stream");
  ok = ok && Check(window.WaitFor([&] { return window.pictures() > 2; }), "pictures arrive");
  ok = ok && Check(player.SetPreRecord(1, 2) == 1, "two seconds of pre-record");
  const std::string path = folder + "/clip.mp4";
  // The count runs from the start of play, so this asks for more than 20 pictures in total, not 20
  // since the pre-record was set.
  ok = ok && Check(window.WaitFor([&] { return window.pictures() > 20; }), "the pre-record fills");
  ok = ok && Check(player.StartRecord(path) == 1, "the record starts");
  ok = ok && Check(window.WaitFor([&] { return player.GetRecordFileSize() > 40000; }), "the file grows");
  ok = ok && Check(player.StopRecord() == 1, "the record stops");
  // Runs even after a failed step, and before the clip is examined.
  player.Clear();
  ok = ok && Check(PlayableH264(path), "the clip plays");
  return ok ? 0 : 1;
}

int RunLive(int port) {
  Window window;
  CSurveillPoint point;
  surveillpoint_info_t info;
  Fill(info, port, 0);
  point.SetDeviceInfo(&info);
  point.SetVideoWndHandle(window.hwnd());
  point.SetMsgWnd(window.hwnd());
  bool ok = Check(point.StartPreview() == 1, "the point starts its preview");
  ok = ok && Check(window.WaitFor([&] { return window.posted(VYRBASE_POINT_PLAYING); }), "the point reports playing");
  // A frozen picture drawn again adds no new digest, so this needs six different ones, not just
  // six draws.
  ok = ok && Check(window.WaitFor([&] { return window.distinct() > 5; }), "the picture changes");
  ok = ok && Check(point.IsPlay() == 1 && point.GetPlayerHandle() != 0, "the stream plays into a player");
  point.Clear();
  ok = ok && Check(point.GetRealPlayer() == nullptr && point.IsPlay() == 0, "Clear leaves no player");
  return ok ? 0 : 1;
}

// The first .mp4 file under the folder.
std::string FindRecord(const std::string& folder) {
  // Takes whichever file find lists first; the result is empty when there is none.
  std::string out = Output("find '" + folder + "' -name '*.mp4' | head -1");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int RunNvr(int nvrPort, int rtspPort, const std::string& folder) {
  Window window;
  // The point has to go back through DestoryNvrSurveillPoint. The early return below leaks
  // nothing, as it is taken only for null.
  CSurveillPoint* point = CreateNvrSurveillPoint();
  if (!Check(point != nullptr, "an NVR point is made")) return 1;
  surveillpoint_info_t info;
  Fill(info, rtspPort, nvrPort);
  point->SetDeviceInfo(&info);
  point->SetChannel("media=0/channel=1&level=0");
  point->SetVideoWndHandle(window.hwnd());
  point->SetMsgWnd(window.hwnd());
  bool ok = Check(point->StartPreview() == 1, "the NVR point starts its preview");
  ok = ok && Check(window.WaitFor([&] { return window.distinct() > 3; }), "main stream pictures");
  // SwitchChannel gives no result to chain, so it needs its own guard against running after a
  // failure.
  if (ok) {
    point->SwitchChannel(1);
    ok = Check(window.WaitFor([&] {
                 return point->GetCurChannel() == "media=0/channel=1&level=1" && point->IsPlay() == 1 &&
                        point->GetPlayerHandle() != 0;
               }),
               "the point switches to the sub stream");
  }
  // Main stream pictures are already counted, so only growth from here shows the sub stream: with
  // 40 before, 46 are needed.
  const int before = window.pictures();
  ok = ok && Check(window.WaitFor([&] { return window.pictures() > before + 5; }), "sub stream pictures");
  ok = ok && Check(point->StartManualRecord(folder, RECORD_MANUAL) == 1, "a manual record starts");
  ok = ok && Check(window.WaitFor([&] { return point->GetRecordFileSize() > 40000; }), "the record grows");
  // Stops the record whatever the checks gave, so that the file is no longer being written when it
  // is looked up and decoded.
  point->StopRecord();
  const std::string path = FindRecord(folder + "/manual_record");
  ok = ok && Check(path.find("/127.0.0.1-Door/media=0-channel=1&level=1/") != std::string::npos,
                   "the record is filed under the device and the sub stream");
  ok = ok && Check(PlayableH264(path), "the record plays");
  point->CloseDevice();
  // The second call reaches a point that is already closed, so closing has to be repeatable.
  point->CloseDevice();
  DestoryNvrSurveillPoint(point);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s record <port> <folder> | live <port> | nvr <nvr port> <rtsp port> <folder>\n", argv[0]);
    return 2;
  }
  const std::string run = argv[1];
  KX_NET_Init();
  NVR_NET_Init();
  // Stays 2 for an unknown run name or a wrong number of arguments, which sets a usage error apart
  // from a failed check, 1.
  int rc = 2;
  if (run == "record" && argc == 4) rc = RunRecord(atoi(argv[2]), argv[3]);
  if (run == "live" && argc == 3) rc = RunLive(atoi(argv[2]));
  if (run == "nvr" && argc == 5) rc = RunNvr(atoi(argv[2]), atoi(argv[3]), argv[4]);
  NVR_NET_DeInit();
  KX_NET_DeInit();
  return rc;
}
