/*
 * Runs one surveillance point: a play thread keeps a CRealPlayer streaming, reconnects it after
 * failures and posts status messages to the video window. StartPreview creates the player and the
 * thread, StopPreview merely lowers a flag that the thread obeys, and Clear ends the thread before
 * it deletes the player. Setters change the wanted channel, device data and window, which the
 * thread picks up on a later pass. mTextLock guards the device data and channel text, while flags
 * and counters shared with the thread are atomic. Calls forwarded to the player do nothing, or
 * return a neutral value, while there is none.
 */
#include "vyrbase/SurveillPoint.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "kx_net/kx_net.h"
#include "kx_player.h"
#include "VyrTrace.h"
#include "platform/clock.h"

namespace {

constexpr char kSource[] = "SurveillPoint";
constexpr auto kPassPause = std::chrono::milliseconds(10);
constexpr uint64_t kThreadEndWaitMs = 10000;

// kRunning counts as success because Play calls PlayStream again on every pass, also while the
// stream is already up.
bool Started(int r) { return r == CRealPlayer::kStarted || r == CRealPlayer::kRunning; }

}  // namespace

CSurveillPoint::CSurveillPoint() { std::memset(static_cast<void*>(&mDeviceInfo), 0, sizeof mDeviceInfo); }

CSurveillPoint::~CSurveillPoint() { Clear(); }

// ---------------------------------------------------------------------------
// Virtual operations the NVR point overrides.

void CSurveillPoint::CloseDevice() {}
// The base versions return 0 and leave the output buffer and returned length untouched.
int CSurveillPoint::NVRGetConfig(long, void*, long, void*, long, long*) { return 0; }
int CSurveillPoint::NVRSetConfig(long, void*, long, void*, long, long*) { return 0; }
int CSurveillPoint::GetChannelCount() { return mPlayer != nullptr ? mPlayer->GetChannelCount() : 0; }
int CSurveillPoint::VodPause(int) { return 0; }
double CSurveillPoint::VodGetPlayPos() { return 0.0; }
void CSurveillPoint::VodSetPlayPos(double) {}
int CSurveillPoint::VodSetSpeed(KX_PLAY_SPEED_E) { return 0; }
int CSurveillPoint::VodSetBackSpeed(KX_PLAY_SPEED_E) { return 0; }
int CSurveillPoint::VodSeek(int) { return 0; }
void CSurveillPoint::CloseStream() {}

// Asks the player for the index of its current channel's name; without a player the index last
// noted by Play is returned.
int CSurveillPoint::GetCurChannelIndex() {
  if (mPlayer == nullptr) return mCurChannelIndex.load();
  return mPlayer->GetChannelIndex(mPlayer->GetCurChannel().c_str());
}

unsigned CSurveillPoint::GetDevHandle() const { return mPlayer != nullptr ? mPlayer->GetDevHandle() : 0; }
int CSurveillPoint::IsNvrRecording() { return 0; }

// The player reports success as 0; callers of this class get 1 for success and 0 for failure or no
// player.
int CSurveillPoint::CallPreset(int preset) {
  return mPlayer != nullptr && mPlayer->CallPreset(preset) == 0 ? 1 : 0;
}

// The live player's PTZ record takes the start flag as its action word and the
// speed as its speed word.
void CSurveillPoint::DealPtz(int command, int speed, int start) {
  if (mPlayer != nullptr) mPlayer->DealPtz(command, start, speed);
}

// Only stops the old stream; PlayStream, later in the same pass of Play, starts the wanted one.
// The unsigned comparison also rejects negative indexes: with 4 channels, -1 becomes 4294967295
// and is out of range. A device with a single channel is never switched.
void CSurveillPoint::CheckSwitchChannel() {
  if (mPlayer == nullptr) return;
  const int wanted = mChannelIndex.load();
  const int count = mPlayer->GetChannelCount();
  if (mPlayer->GetCurrentChannelIndex() != wanted && count > 1 && static_cast<unsigned>(wanted) < static_cast<unsigned>(count) &&
      mCurChannelIndex.load() != wanted) {
    mPlayer->StopPlay();
    mPlayer->RefreshVideo();
  }
}

int CSurveillPoint::IsPlayNvr() { return 0; }
int CSurveillPoint::GetMaxReconnect() { return mMaxReconnect.load(); }
int CSurveillPoint::IsPlayback() { return 0; }

// Works on copies of the device data and channel text, so mTextLock is not held during StartPlay
// and a setter need not wait for it.
int CSurveillPoint::PlayStream() {
  if (mPlayer == nullptr) return -1;
  const surveillpoint_info_t info = DeviceInfoCopy();
  return mPlayer->StartPlay(mChannelIndex.load(), info.user, info.password, info.address, info.port,
                            info.connectMode, mVideoWnd.load(), ChannelText());
}

// ---------------------------------------------------------------------------
// Life cycle and the play thread.

int CSurveillPoint::StartPreview() {
  // The flag is raised before the running test, so a thread idling after StopPreview resumes
  // without a restart. Returns 1 when a thread is running or was started, 0 when the player or
  // thread could not be created.
  mPreview.store(1);
  if (mPlayer != nullptr) mPlayer->EnablePlayer(1);
  if (mThreadRunning.load()) return 1;
  if (mPlayer == nullptr) {
    auto* player = new (std::nothrow) CRealPlayer();
    if (player == nullptr) return 0;
    // The player gets the callbacks and attributes stored so far. It is kept when just the thread
    // has to be restarted, and made anew after Clear.
    player->SetDrawCallback(mDrawCallback, mDrawUser);
    player->SetYuvCallback(mYuvCallback, mYuvUser);
    player->SetPlayerAttr(&mPlayerAttr);
    player->SetNetstatCallback(&CSurveillPoint::OnNetstat, this);
    mPlayer = player;
    PostToVideoWnd(VYRBASE_POINT_CREATED);
  }
  // A thread that gave up has ended (or is about to): collect it first.
  if (mPlayThread.joinable()) {
    mPlayThread.join();
    mPlayThreadId.store(std::thread::id());
  }
  // These flags must be reset before the thread exists: a leftover mStop of 1 would make it leave
  // Play at once, and a leftover mThreadDone would cut short the timed wait in Clear.
  mStop.store(0);
  mThreadDone.store(false);
  mThreadRunning.store(true);
  try {
    mPlayThread = std::thread(&CSurveillPoint::_ThreadPlay, this);
  } catch (const std::system_error&) {
    // Left at true, it would make every later StartPreview report success with no thread behind
    // it.
    mThreadRunning.store(false);
    return 0;
  }
  return 1;
}

// The thread goes on running and stops the stream on its next pass; Clear is what ends it.
int CSurveillPoint::StopPreview() {
  mPreview.store(0);
  return 1;
}

void CSurveillPoint::_ThreadPlay(CSurveillPoint* point) {
  if (point == nullptr) return;
  // Lets Clear recognise a call made from this very thread, which must not join itself.
  point->mPlayThreadId.store(std::this_thread::get_id());
  point->Play();
  // Set last, after Play has returned by either exit, because Clear polls it to learn that the
  // thread is finished.
  point->mThreadDone.store(true);
}

// One pass handles the last network status, pauses 10 ms, applies a channel switch and calls
// PlayStream. The loop ends when mStop is set, or when attempts fail and no reconnects are
// allowed.
void CSurveillPoint::Play() {
  for (;;) {
    if (mStop.load() != 0) break;
    CheckNetStatus();
    // Tested again because a stop may have come in while the status was handled; it saves another
    // connection attempt.
    if (mStop.load() != 0) break;
    std::this_thread::sleep_for(kPassPause);
    if (mPlayer == nullptr) continue;
    if (mPreview.load() == 0) {
      mPlayer->StopPlay();
      continue;
    }
    CheckSwitchChannel();
    {
      std::lock_guard<std::mutex> hold(mTextLock);
      // SetDeviceInfo copies the mode unchecked, so a value such as 2 is turned into 0 here,
      // before PlayStream passes it on.
      if (mDeviceInfo.connectMode != 0 && mDeviceInfo.connectMode != 1) mDeviceInfo.connectMode = 0;
    }
    const int r = PlayStream();
    if (Started(r)) {
      PostToVideoWnd(VYRBASE_POINT_PLAYING);
      // Success rearms both: the next network failure is posted again, and the count of failed
      // attempts starts from zero.
      mStatusPosted.store(0);
      mReconnectCount.store(0);
      // An NVR point's text is a stream address, not a name of a channel list:
      // it stays, so that a restart finds its stream.
      if (IsPlayNvr() == 0) {
        std::lock_guard<std::mutex> hold(mTextLock);
        // Once the stream is up, the channel name is resolved to an index and cleared. Were it
        // kept, each pass would resolve it again and overwrite an index chosen later. With
        // keepChannelText set, the name stays and the index is left alone.
        if (mDeviceInfo.keepChannelText == 0) {
          if (!mChannel.empty()) mChannelIndex.store(mPlayer->GetChannelIndex(mChannel.c_str()));
          mChannel.clear();
        }
      }
      if (r == CRealPlayer::kStarted) {
        VB_TRACE(kSource, vyrbase::kTracePlay)("chnidx %d, %d", mCurChannelIndex.load(), mChannelIndex.load());
        // Done on a fresh start only, as CheckSwitchChannel compares the wanted index with this
        // one.
        mCurChannelIndex.store(GetCurChannelIndex());
      }
      continue;
    }
    const int old = mReconnectCount.fetch_add(1);
    // The count before the increment is compared: with a limit of 3, the fifth failure in a row is
    // the first to see 4 > 3. The player is then cleared and the failure posted, and with a limit
    // other than 0 the attempts go on from zero.
    if (old > GetMaxReconnect()) {
      mPlayer->Clear();
      mReconnectCount.store(0);
      PostToVideoWnd(VYRBASE_POINT_FAILED);
      if (GetMaxReconnect() == 0) {
        VB_TRACE(kSource, vyrbase::kTracePlay)("Play NVR Stream failed, break play thread");
        // With a limit of 0 the second failure ends the thread. Dropping the flag lets the next
        // StartPreview join it and start a new one.
        mThreadRunning.store(false);
        return;
      }
    }
  }
  VB_TRACE(kSource, vyrbase::kTraceProgress)("play thread exit");
}

// Acts on the status left by OnNetstat. A failed connection or rejected user is posted once, then
// held back until a stream has started, so repeated attempts do not flood the window. On lost data
// the player is cleared, and PlayStream connects afresh in the same pass if preview is on.
void CSurveillPoint::CheckNetStatus() {
  const int status = mNetStatus.load();
  if (status == LIVE_NET_CONNECT_FAILED || status == LIVE_NET_USER_REJECTED) {
    if (mStatusPosted.load() == 0) {
      mNetStatus.store(-1);
      mStatusPosted.store(1);
      PostToVideoWnd(static_cast<uint64_t>(status));
    }
    return;
  }
  if (status == LIVE_NET_NO_DATA) {
    const surveillpoint_info_t info = DeviceInfoCopy();
    vyrbase::DebugOut("设备(%s)非正常断开\n", info.address);
    if (mPlayer != nullptr) {
      mPlayer->Clear();
      // Marks the loss as handled; otherwise each pass would clear the player again.
      mNetStatus.store(-1);
    }
  }
}

// Called by the player. It just stores the status and passes it to the host's callback; the player
// is cleared later by CheckNetStatus on the play thread, not from inside its own callback. A newer
// status replaces one not yet handled.
int CSurveillPoint::OnNetstat(unsigned handle, tagLIVE_NET_STAT status, void* user) {
  if (user == nullptr) return 0;
  auto* point = static_cast<CSurveillPoint*>(user);
  point->mNetStatus.store(status);
  if (point->mNetstatCallback != nullptr) point->mNetstatCallback(handle, status, point->mNetstatUser);
  return 0;
}

// Threads are never killed: a thread that overruns the wait (it sits in a
// call that has not returned yet) is waited for until it ends.
void CSurveillPoint::Clear() {
  StopPreview();
  // Set before the logins are cancelled, so that a thread released from a login finds the stop
  // request and does not try again.
  mStop.store(1);
  const unsigned pendingNvr = std::atomic_ref<unsigned>(mLoginSlot).load();
  if (pendingNvr != 0) NVR_NET_CancelLogin(pendingNvr);
  if (mPlayer != nullptr) {
    const unsigned nvr = mDevHandle.load();
    // The login on the device handle is cancelled only while nothing plays.
    if (!mPlayer->IsPlay() && nvr != 0) NVR_NET_CancelLogin(nvr);
    mPlayer->CancelLogin();
  }
  // From a host callback on the play thread: the thread cannot wait for
  // itself, and the player it stands in must outlive the call. It ends after
  // this pass; the next Clear (or the destructor) collects it and the player.
  if (mPlayThreadId.load() == std::this_thread::get_id()) {
    VB_TRACE(kSource, vyrbase::kTracePlay)("Clear called on the play thread: it ends after this pass");
    return;
  }
  if (mPlayThread.joinable()) {
    const uint64_t deadline = platform::NowMs() + kThreadEndWaitMs;
    while (!mThreadDone.load() && platform::NowMs() < deadline) std::this_thread::sleep_for(kPassPause);
    // The timed wait decides only whether the delay is traced; the join below has no time limit.
    if (!mThreadDone.load()) {
      const surveillpoint_info_t info = DeviceInfoCopy();
      VB_TRACE(kSource, vyrbase::kTracePlay)("play thread of %s did not end within %d ms", info.address,
                                              static_cast<int>(kThreadEndWaitMs));
    }
    mPlayThread.join();
    // The system may reuse the id of a joined thread, and a stale one could make Clear mistake
    // another thread for the play thread.
    mPlayThreadId.store(std::thread::id());
  }
  mThreadRunning.store(false);
  std::lock_guard<std::mutex> hold(mPlayerGuard);
  // Deleted only after the join, because Play uses mPlayer without taking mPlayerGuard.
  delete mPlayer;
  mPlayer = nullptr;
}

// ---------------------------------------------------------------------------
// Members.

void CSurveillPoint::SetDeviceInfo(const surveillpoint_info_t* info) {
  if (info == nullptr) return;
  std::lock_guard<std::mutex> hold(mTextLock);
  // The play thread takes the new data with its next DeviceInfoCopy; a stream that is already up
  // is not stopped here.
  std::memcpy(static_cast<void*>(&mDeviceInfo), info, sizeof mDeviceInfo);
}

// The text is kept trimmed of surrounding blanks; "media=" stays findable.
void CSurveillPoint::SetChannel(const char* channel) {
  std::string text = channel != nullptr ? channel : "";
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  // Null or all-blank text gives an empty name; the test is needed because substr throws for npos.
  // For " cam1 " first is 1 and last is 4, so 4 characters are kept.
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  std::lock_guard<std::mutex> hold(mTextLock);
  mChannel = std::move(text);
}

void CSurveillPoint::SetVideoWndHandle(HWND wnd) {
  // A zero handle is ignored, so the window can be replaced but not taken away.
  if (wnd != 0) mVideoWnd.store(wnd);
}

// Only stored here: StartPreview hands it to the player it creates, so it has to be set before
// that. The same holds for SetYuvCallback.
int CSurveillPoint::SetDrawCallback(DrawCallback callback, void* user) {
  mDrawCallback = callback;
  mDrawUser = user;
  return 1;
}

int CSurveillPoint::SetYuvCallback(YuvCallback callback, void* user) {
  mYuvCallback = callback;
  mYuvUser = user;
  return 1;
}

void CSurveillPoint::SetNetstatCallback(NetstatCallback callback, void* user) {
  mNetstatCallback = callback;
  mNetstatUser = user;
}

int CSurveillPoint::IsRealTimeMode() const { return mPlayerAttr.words[2] == 0 ? 1 : 0; }

// Callers read the copy without the lock, so they see one consistent set of fields even if
// SetDeviceInfo runs meanwhile.
surveillpoint_info_t CSurveillPoint::DeviceInfoCopy() const {
  surveillpoint_info_t copy;
  std::lock_guard<std::mutex> hold(mTextLock);
  std::memcpy(static_cast<void*>(&copy), &mDeviceInfo, sizeof copy);
  return copy;
}

std::string CSurveillPoint::ChannelText() const {
  std::lock_guard<std::mutex> hold(mTextLock);
  return mChannel;
}

void CSurveillPoint::PostToVideoWnd(uint64_t wparam) {
  const HWND wnd = mVideoWnd.load();
  if (wnd != 0) platform::PostMessage(wnd, VYRBASE_MSG_POINT_STATUS, wparam, 0);
}

// ---------------------------------------------------------------------------
// Forwarded to the live player.

void CSurveillPoint::EnablePlayer(int enable) {
  if (mPlayer != nullptr) mPlayer->EnablePlayer(enable);
}

int CSurveillPoint::SnapPic(std::string path, KX_SNAPSHOT_FORMAT_E format) {
  return mPlayer != nullptr ? mPlayer->SnapPic(path, format) : 0;
}

int CSurveillPoint::SnapPicInPath(char* path) {
  return SnapPic(path != nullptr ? path : "", KX_SNAPSHOT_JPEG);
}

int CSurveillPoint::StartRecord(std::string path) {
  if (mPlayer == nullptr) return 0;
  // CheckRecord measures a record's age from this tick. It is renewed even if the player then
  // fails to start.
  mRecordStartTick = platform::Tick32();
  return mPlayer->StartRecord(path);
}

int CSurveillPoint::StopRecord() { return mPlayer != nullptr ? mPlayer->StopRecord() : 0; }
int CSurveillPoint::IsRecording() { return mPlayer != nullptr ? mPlayer->IsRecording() : 0; }
unsigned long CSurveillPoint::GetRecordFileSize() { return mPlayer != nullptr ? mPlayer->GetRecordFileSize() : 0; }

int CSurveillPoint::SetPreRecord(int enable, short seconds) {
  return mPlayer != nullptr ? mPlayer->SetPreRecord(enable, static_cast<int>(seconds)) : 0;
}

int CSurveillPoint::StartTalk(int on) {
  if (mPlayer == nullptr) return 0;
  const int r = mPlayer->StartTalk(on);
  // The flag goes up only if talk was asked for and the player answered 1; switching off or any
  // other answer clears it.
  mTalk.store(on != 0 && r == 1 ? 1 : 0);
  return r;
}

int CSurveillPoint::SetAudioRender(int on) {
  if (mPlayer == nullptr) return 0;
  const int r = mPlayer->SetAudioRender(on);
  // Keeps the requested state whatever the player answers.
  mAudioOut.store(on);
  return r;
}

int CSurveillPoint::SetPlayerAttr(const KX_PLAYER_ATTR* attr) {
  // The copy is kept for a player created later. Null leaves it unchanged but is still passed to a
  // present player.
  if (attr != nullptr) mPlayerAttr = *attr;
  return mPlayer != nullptr ? mPlayer->SetPlayerAttr(attr) : 0;
}

int CSurveillPoint::SetImageParam(KX_COLOR_INFO_S& param) {
  return mPlayer != nullptr ? mPlayer->SetImageParam(param) : 0;
}

int CSurveillPoint::GetImageParam(KX_COLOR_INFO_S& param) {
  return mPlayer != nullptr ? mPlayer->GetImageParam(param) : 0;
}

int CSurveillPoint::TimeSync() { return mPlayer != nullptr ? mPlayer->TimeSync() : 0; }

int CSurveillPoint::StartCollectAudio(int on, char* path) {
  return mPlayer != nullptr ? mPlayer->StartCollectAudio(on, path != nullptr ? path : "") : 0;
}

void CSurveillPoint::SetMotionDetectionGrid(int show, const char* grid) {
  if (mPlayer != nullptr) mPlayer->SetMotionDetectionGrid(show, grid);
}

void CSurveillPoint::SetAssistWndHandle(HWND wnd) {
  if (mPlayer != nullptr) mPlayer->SetAssistWndHandle(wnd);
}

// Unlike the draw and picture callbacks this one is not stored: without a player it is dropped,
// and after Clear it must be set again on the new player.
void CSurveillPoint::SetRecordStopCallback(RecordStopCallback callback, void* user) {
  if (mPlayer != nullptr) mPlayer->SetRecordStopCallback(callback, user);
}

const tagKX_STREAM_INFO* CSurveillPoint::GetStreamInfo() const {
  return mPlayer != nullptr ? mPlayer->GetStreamInfo() : nullptr;
}

int CSurveillPoint::GetVideoWidth() { return mPlayer != nullptr ? mPlayer->GetVideoWidth() : 0; }
int CSurveillPoint::GetVideoHeight() { return mPlayer != nullptr ? mPlayer->GetVideoHeight() : 0; }
int CSurveillPoint::IsPlay() { return mPlayer != nullptr && mPlayer->IsPlay() ? 1 : 0; }
int CSurveillPoint::IsPause() { return mPlayer != nullptr ? mPlayer->IsPause() : 0; }
int CSurveillPoint::IsStreaming() { return mPlayer != nullptr ? mPlayer->IsStreaming() : 0; }

int CSurveillPoint::GetChannelIndex(const char* name) {
  // Without a player the answer is -1, since 0 is a valid channel index.
  return mPlayer != nullptr ? mPlayer->GetChannelIndex(name) : -1;
}

// Gives an empty string, not null, when there is no player.
const char* CSurveillPoint::GetChannel() const { return mPlayer != nullptr ? mPlayer->GetChannel() : ""; }
const char* CSurveillPoint::GetChannel(int i) const { return mPlayer != nullptr ? mPlayer->GetChannel(i) : ""; }
std::string CSurveillPoint::GetCurChannel() { return mPlayer != nullptr ? mPlayer->GetCurChannel() : std::string(); }
unsigned CSurveillPoint::GetStreamHandle() { return mPlayer != nullptr ? mPlayer->GetStreamHandle() : 0; }
unsigned CSurveillPoint::GetPlayerHandle() { return mPlayer != nullptr ? mPlayer->GetPlayerHandle() : 0; }
