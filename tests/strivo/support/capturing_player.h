#pragma once
// A local file player whose decoder keeps a copy of every picture (see
// picture_capture.h) and that counts the passes of its play timer, a callback
// that notes the end of play, and the two played to the end on a step clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "localfileplayerimpl_windows.h"
#include "support/av_output.h"
#include "support/picture_capture.h"
#include "support/step_clock.h"

namespace picturetest {

class CapturingPlayer : public LocalFilePlayerImpl_Windows {
 public:
  ~CapturingPlayer() override { Close(); }
  PictureStore store;
  std::atomic<int> timerPasses{0};  // play timer passes ended, the next armed

 protected:
  // Counted once the tick is armed again, so that a clock moved on the count
  // is moved after the next due time was taken.
  void OnMessage(Message* msg) override {
    const bool play = msg->id == kTimerTick && static_cast<TimerMessageData*>(msg->data)->timer_id == kTimerPlay;
    LocalFilePlayerImpl_Windows::OnMessage(msg);
    if (play) ++timerPasses;
  }
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override {
    VideoDecoder* real = LocalFilePlayerImpl_Windows::CreateVideoDecoder(codec, size);
    return real != nullptr ? new RecordingDecoder(real, &store) : nullptr;
  }
};

class PlayDone : public LocalFilePlayerCB {
 public:
  void OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) override {
    if (std::string(text.c_str()).rfind("event=EVT_PlayDone", 0) == 0) done = true;
  }
  std::atomic<bool> done{false};
};

// steptest::PlayToTheEnd for an opened player and its callback.
inline bool PlayToTheEnd(CapturingPlayer& player, const PlayDone& done, platform::NowMsSource under = nullptr,
                         bool capped = true) {
  return steptest::PlayToTheEnd(
      player, [&] { return player.timerPasses.load(); }, [&] { return done.done.load(); }, under, capped);
}

// What a player made of a file played to its end: the units its decoder was
// fed and the pictures it kept.
struct Played {
  int units = 0;
  std::vector<RawPicture> pictures;
};

// Opens `path` in a player with a window of its own and plays it to the end
// on a step clock over `under`; a failure is reported.
inline void PlayFile(const std::string& path, Played* out, platform::NowMsSource under = nullptr) {
  avtest::SinkWindow window;
  PlayDone done;
  CapturingPlayer player;
  player.SetLocalFilePlayerCB(&done);
  player.SetVideoWindow(window.hwnd);
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_TRUE(PlayToTheEnd(player, done, under));
  player.Close();
  out->units = player.store.Units();
  out->pictures = player.store.Take();
}

}  // namespace picturetest
