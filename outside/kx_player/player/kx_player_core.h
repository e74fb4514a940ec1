#pragma once
// One player: packets queued by any thread, decoded on the player's own
// thread and drawn into its window (and an assist window) through the camera
// core's software renderer. Callbacks run on the player's thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_decoder.h"
#include "grid_overlay.h"
#include "kx_player.h"
#include "picture_decoder.h"
#include "platform/audio.h"
#include "videorender_directdraw.h"
#include "wav_writer.h"

namespace kxplayer {

class Player {
 public:
  static constexpr size_t kMaxQueued = 120;          // packets waiting for the player's thread
  static constexpr size_t kMaxQueuedBytes = 64 << 20;  // and their bytes
  static constexpr int kQueueWaitMs = 2000;          // how long an input waits for room
  static constexpr int kMaxPacket = 16 << 20;        // largest packet accepted
  static_assert(static_cast<size_t>(kMaxPacket) <= kMaxQueuedBytes, "a packet always fits an empty queue");
  static constexpr size_t kMaxSoundSamples = 16000;  // sound queued for the device, 2 s at 8 kHz

  Player(uint32_t window, const KX_STREAM_INFO& info);
  // The handle the callbacks report; set before Start.
  void SetId(unsigned id) { id_ = id; }
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Opens the decoders; before the player is published. KX_PLAYER_OK or an
  // error code.
  int Open();
  // Starts the thread, which keeps `self` alive while it runs; refused once
  // the player was closed.
  static int Start(const std::shared_ptr<Player>& self);
  // Stops the thread: joins it, or from the thread itself lets it end after
  // the current callback.
  void Close();

  int Input(int kind, const uint8_t* data, int len);
  int PlaySound(bool on);
  int Refresh();
  int SnapShot(int format, int quality, KX_SNAPSHOT_CALLBACK cb, void* user);
  int SetZoom(int left, int top, int right, int bottom);
  int SetAssist(uint32_t window);
  int SetGrid(int show, const char* text);
  void SetDrawCallback(KX_DRAW_CALLBACK cb, void* user);
  void SetYuvCallback(KX_YUV_CALLBACK cb, void* user);
  void EnableDisplay(bool on) { display_.store(on); }
  int GetPicSize(unsigned* width, unsigned* height);
  int CollectAudio(int flag, const char* path);
  void SetAttr(const KX_PLAYER_ATTR& a);
  KX_PLAYER_ATTR GetAttr();
  // The last grid and zoom asked for (what the thread applies next), for checks.
  std::string RequestedGrid(int* show);
  platform::Rect RequestedZoom();
  int Pictures() const { return pictures_.load(); }
  int AudioPackets() const { return audioPackets_.load(); }

 private:
  struct Packet {
    int kind = 0;
    std::vector<uint8_t> bytes;
    std::function<void()> command;  // set for control work instead of a packet
  };
  struct Target {
    uint32_t window = 0;
    std::unique_ptr<CVideoRender_DirectDraw> render;
  };
  struct SnapRequest {
    KX_SNAPSHOT_CALLBACK cb = nullptr;
    void* user = nullptr;
    int format = 0;
    int quality = 0;
  };

  void Run();
  bool Push(Packet p);
  void OnVideo(const std::vector<uint8_t>& frame);
  void OnAudio(const std::vector<uint8_t>& packet);
  void Show(tagVideoDecodeOutputInfo* pic);
  bool DrawInto(Target& t, tagVideoDecodeOutputInfo* pic);
  void ApplyZoom(Target& t);
  void TakeSnapshot(const tagVideoDecodeOutputInfo& pic);
  // Copies the picture into tight_ and points *pic at the copy.
  void CopyTight(tagVideoDecodeOutputInfo* pic);
  static void FillSound(void* user, uint8_t* unit, int bytes);
  bool OnPlayerThread() const { return std::this_thread::get_id() == threadId_.load(); }

  unsigned id_ = 0;
  const KX_STREAM_INFO info_;

  std::mutex mu_;  // guards everything down to the thread
  std::condition_variable work_, room_;
  std::deque<Packet> queue_;
  size_t queuedBytes_ = 0;
  bool stop_ = false;
  KX_PLAYER_ATTR attr_{};
  int requestedShow_ = 0;         // guarded by mu_
  std::string requestedGrid_;     // guarded by mu_
  platform::Rect requestedZoom_;  // guarded by mu_
  KX_DRAW_CALLBACK drawCb_ = nullptr;
  void* drawUser_ = nullptr;
  KX_YUV_CALLBACK yuvCb_ = nullptr;
  void* yuvUser_ = nullptr;
  SnapRequest snap_;
  unsigned width_ = 0, height_ = 0;
  std::thread thread_;

  std::atomic<std::thread::id> threadId_{};
  std::atomic<bool> display_{true};
  std::atomic<int> pictures_{0};
  std::atomic<int> audioPackets_{0};
  std::atomic<bool> soundOn_{false};

  // Player thread only.
  PictureDecoder video_;
  AudioDecoder audio_;
  bool audioOpen_ = false;
  Target main_, assist_;
  platform::Rect zoom_;
  bool gridShown_ = false;
  GridOverlay grid_;
  std::vector<uint8_t> tight_;
  std::vector<int16_t> pcm_;

  std::mutex soundMu_;  // serialises PlaySound/StopSound (the device's fill never takes it)
  platform::PlaybackStream sound_;
  std::mutex pcmMu_;  // guards pcmQueue_; taken by the fill on the audio thread
  std::deque<int16_t> pcmQueue_;

  std::mutex wavMu_;  // guards wav_
  WavWriter wav_;
};

}  // namespace kxplayer
