#pragma once
// A scripted player for the playback panes: records its calls in order, gives
// scripted results, and fires event texts at its callback from a thread of
// its own, as real players do. Derives from the player kind a pane makes.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NvrFilePlayer.h"
#include "VumoCloudPlayer.h"

template <class Base>
class ScriptedPlayer : public Base {
 public:
  std::atomic<int> openResult{0};
  std::atomic<int> playResult{0};
  std::atomic<long> window{0};
  double speed = 0;
  // What the position questions answer.
  std::atomic<int> playStatus{0};
  std::atomic<int64_t> beginTime{0};
  std::string progress;  // GetVodProgressInfo's text (UI thread)

  ~ScriptedPlayer() override {
    if (events_.joinable()) events_.join();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }
  // Calls the callback with text on the player's thread and waits for it.
  void Fire(const std::string& text) {
    if (events_.joinable()) events_.join();
    LocalFilePlayerCB* cb = cb_;
    events_ = std::thread([this, cb, text] {
      if (cb != nullptr) cb->OnLocalFilePlayerEvent(this, CStringEx(text.c_str()));
    });
    events_.join();
  }

  int RedrawVideo() override { return -1; }
  int Open(CStringEx path, int reserved, int64_t beginTime) override {
    Add("Open:" + std::string(path.c_str()) + ":" + std::to_string(reserved) + ":" + std::to_string(beginTime));
    return openResult;
  }
  int Close() override {
    Add("Close");
    return 0;
  }
  int SetUserData(int) override { return 0; }
  int GetUserData() override { return 0; }
  int64_t GetBeginTime() override { return beginTime; }
  int SetVideoWindow(long w) override {
    window = w;
    Add("SetVideoWindow");
    return 0;
  }
  int Play() override {
    Add("Play");
    return playResult;
  }
  int Pause() override {
    Add("Pause");
    return 0;
  }
  int GetPlayStatus() override { return playStatus; }
  void EnablePlayAudio() override {}
  void DisablePlayAudio() override {}
  bool IsMute() override { return false; }
  int Snap(CStringEx) override { return 0; }
  bool IsSnaping() override { return false; }
  int Seek(double seconds, bool resume) override {
    Add("Seek:" + std::to_string(static_cast<int64_t>(seconds)) + ":" + std::to_string(resume));
    return 0;
  }
  int EndSeek() override { return 0; }
  int SetLocalFilePlayerCB(LocalFilePlayerCB* cb) override {
    cb_ = cb;
    Add("SetLocalFilePlayerCB");
    return 0;
  }
  LocalFilePlayerCB* GetLocalFilePlayerCB() override { return cb_; }
  CStringEx GetVodProgressInfo() override { return CStringEx(progress.c_str()); }
  int SetSpeed(double s) override {
    speed = s;
    Add("SetSpeed");
    return 0;
  }
  double GetSpeed() override { return speed; }

 private:
  void Add(const std::string& c) {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(c);
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::atomic<LocalFilePlayerCB*> cb_{nullptr};
  std::thread events_;
};

class ScriptedNvrPlayer : public ScriptedPlayer<NvrFilePlayer> {
 public:
  int DownloadFile(CStringEx) override { return 0; }
};
using ScriptedCloudPlayer = ScriptedPlayer<VumoCloudPlayer>;
