/*
 * Plays one cloud camera, live or from recordings. Host calls and library events become commands
 * in one queue, and a single worker thread runs them between frames; the worker also opens the
 * stream, learns the picture size from the frames, binds the window, decodes and records. Host and
 * worker share the atomics, while the record list and the decoders are used by the worker.
 * StartConnect has to come before the worker starts, since the worker reads the device id, and the
 * begin time and the cloud flag have to be set before the stream is opened, because they decide
 * what is opened.
 */
#include "CameraDeviceVumoIPC.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "ZelkoraPlaysdk.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "zandoexports.h"

namespace {
constexpr int kNoSize = 0;
constexpr size_t kMaxSettingsText = 255;
constexpr int kRecordQueryType = 99;
constexpr int kUrlBytes = 2048;
constexpr int kMaxNvrPages = 3;
constexpr int kMaxCardRequests = 15;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Local 00:00:00 of the day of t; -1 when the date does not form a time.
int DayStart(int t) {
  time_t tt = t;
  tm local{};
  if (!localtime_r(&tt, &local)) return -1;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out daylight saving for midnight itself; the flag copied from t would be an
  // hour off on a day when the clock changes after midnight.
  local.tm_isdst = -1;
  const time_t start = mktime(&local);
  return start == static_cast<time_t>(-1) ? -1 : static_cast<int>(start);
}

// Local 23:59:59 of the day of t, or -1 as in DayStart. It is built from the calendar fields
// because a day with a clock change does not have 86400 seconds.
int DayEnd(int t) {
  time_t tt = t;
  tm local{};
  if (!localtime_r(&tt, &local)) return -1;
  local.tm_hour = 23;
  local.tm_min = local.tm_sec = 59;
  local.tm_isdst = -1;
  const time_t end = mktime(&local);
  return end == static_cast<time_t>(-1) ? -1 : static_cast<int>(end);
}

// key=value lines ('=' separated) of a stream text.
std::map<std::string, std::string> ParseLines(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    // Splits at the first '=', so a value may contain more of them. A repeated key keeps its last
    // value, and a line without '=' is skipped.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    // For a last line without a newline, end is the text size, so this steps past it and ends the
    // loop.
    at = end + 1;
  }
  return out;
}

// Wraps a device text command as the qxpParams member of a JSON object. cJSON escapes the quotes
// inside it, such as those around the times of a card search. Empty when printing fails.
std::string QxpJson(const std::string& text) {
  cJSON* json = cJSON_CreateObject();
  cJSON_AddStringToObject(json, "qxpParams", text.c_str());
  char* printed = cJSON_PrintUnformatted(json);
  std::string out = printed ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(json);
  return out;
}

// The text between key and the next ';' of the reply's data.result; false
// when the reply is not usable or the key is missing.
bool QxpResultValue(const char* reply, const char* key, std::string* value, bool* usable) {
  cJSON* json = cJSON_Parse(reply);
  std::string result;
  *usable = true;
  if (json) {
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(json, "data");
    const cJSON* r = data ? cJSON_GetObjectItemCaseSensitive(data, "result") : nullptr;
    if (cJSON_IsString(r)) result = r->valuestring;
    const cJSON* code = cJSON_GetObjectItemCaseSensitive(json, "code");
    // Code 200 says only that the request got through; the device's own success is the [Success]
    // mark in the result. A reply that does not parse leaves usable true and fails below, since
    // its result is empty.
    if (cJSON_IsNumber(code) && code->valueint == 200 && data && result.find("[Success]") == std::string::npos)
      *usable = false;
    cJSON_Delete(json);
  }
  if (!*usable) return false;
  const size_t at = result.find(key);
  if (at == std::string::npos) return false;
  const size_t from = at + std::strlen(key);
  const size_t end = result.find(';', from);
  // A value without its closing ';' counts as missing, so a reply cut off by the buffer does not
  // yield half a list. From "complete=1;" the value is "1".
  if (end == std::string::npos) return false;
  *value = result.substr(from, end - from);
  return true;
}
}  // namespace

CameraDeviceVumoIPC::CameraDeviceVumoIPC() = default;

CameraDeviceVumoIPC::~CameraDeviceVumoIPC() {
  // Must happen while this class is still whole: the event callback calls OnLibraryEvent, which
  // the base only declares, so the base destructor's own call would come too late.
  LeaveDeviceList();
  mRunning.store(false);
  mCommands.Wake();
  // The decoders, the record list and the recording belong to the worker, so they are torn down
  // only after it has ended.
  if (mWorker.joinable()) mWorker.join();
  mCmdWorker.reset();
  if (mTalking.load()) {
    mTalking.store(false);
    // Read first, because StopTalkTimer zeroes the handle. The stream is closed after the timer is
    // gone, so that no tick sends into a closed stream.
    const int32_t talk = mTalkHandle.load();
    StopTalkTimer();
    if (talk) Zelk_Stream_Close(talk);
    mTalkIn.StopWork();
  }
  // A talk stream opened after StartTalk gave up is still open.
  if (const int32_t talk = mTalkHandle.exchange(0)) Zelk_Stream_Close(talk);
  CloseStreams();
  mAudioOut.UnInitAudioDec();
  mVideo.UnInitVideoDec();
  if (mWriter.load()) CloseRecording();
}

// Connects nothing yet: it keeps the device id and makes the command worker for it. The stream is
// opened later by the media worker, and the other arguments are ignored.
int CameraDeviceVumoIPC::StartConnect(CStringEx addr, int, CStringEx, CStringEx) {
  if (mRunning.load()) return 0;  // the id is read by the worker
  mDevId = addr.c_str();
  mCmdWorker = std::make_unique<VumoCmdWorker>(mDevId);
  return 0;
}

// Hands one command to the media worker. The posting time matters to a record start, which
// RunRecordStart gives up after kRecordStartWaitMs (10 seconds).
void CameraDeviceVumoIPC::Post(int command, int value, int value2, const std::string& text,
                               platform::WindowHandle window) {
  auto cmd = std::make_unique<VumoDeviceCommand>();
  cmd->command = command;
  cmd->posted = platform::Tick32();
  cmd->value = value;
  cmd->value2 = value2;
  cmd->text = text;
  cmd->window = window;
  mCommands.Post(std::move(cmd));
}

int CameraDeviceVumoIPC::Start() {
  // The exchange lets one caller create the thread, however many operations call Start.
  if (mRunning.exchange(true)) return 0;
  mWorker = std::thread([this] { Run(); });
  return 0;
}

int CameraDeviceVumoIPC::SetVideoWindow(long windowHandle) {
  const auto window = static_cast<platform::WindowHandle>(windowHandle);
  if (window == 0) {
    // Forgotten at once rather than when the worker runs the clear, so that setting the same
    // window straight afterwards posts a new bind instead of being taken for a repeat.
    mWindowAsked.store(0);
    Post(VumoDeviceCommand::kClearWindow);
    return 0;
  }
  CDT_TRACE(5)("windowhandle = %x", window);
  if (window == mWindowAsked.load()) return 0;
  mWindowAsked.store(window);
  Start();
  Post(VumoDeviceCommand::kSetWindow, 0, 0, {}, window);
  return 0;
}

// Reads the playback settings. CHANNELNUM above 0 selects the recorder's list in OpenPlayback, and
// a missing one gives 0. A positive BEGIN_TIME, in Unix seconds, makes OpenStream choose playback;
// a text without it leaves the earlier time in place.
int CameraDeviceVumoIPC::SetStreamUrl(CStringEx url) {
  const auto lines = ParseLines(url.c_str());
  auto it = lines.find("CHANNELNUM");
  mVodChn.store(it == lines.end() ? 0 : std::atoi(it->second.c_str()));
  it = lines.find("BEGIN_TIME");
  if (it != lines.end()) {
    const int begin = std::atoi(it->second.c_str());
    if (begin > 0) mVodBeginTime.store(begin);
  }
  return 0;
}

int CameraDeviceVumoIPC::Play() {
  // Only playback can be paused or resumed; on a live stream the call does nothing and still
  // answers 0.
  if (mPlayStream.load() && mPlaybackMode.load()) Post(VumoDeviceCommand::kPlay, mVodChn.load());
  return 0;
}

int CameraDeviceVumoIPC::Pause() {
  if (mPlayStream.load() && mPlaybackMode.load()) Post(VumoDeviceCommand::kPause, mVodChn.load());
  return 0;
}

// 0 means that the request was queued, not that a file exists: the worker opens it once the
// picture size is known and then fires EVT_StartRecord. The folder is made here so that a bad path
// fails at once.
int CameraDeviceVumoIPC::StartRecord(CStringEx path) {
  if (mWriter.load()) return 0;
  if (!ZANDO_CreateFolderForFile(path.c_str())) return -1;
  Start();
  Post(VumoDeviceCommand::kRecordStart, 0, 0, path.c_str());
  return 0;
}

int CameraDeviceVumoIPC::StopRecord() {
  Post(VumoDeviceCommand::kRecordStop);
  return 0;
}

void CameraDeviceVumoIPC::EnablePlayAudio() {
  if (mAudioOn.load() || !mConnected.load()) return;
  Post(VumoDeviceCommand::kAudioOn);
  // This flag is what turns the sound on: the stream callback drops audio frames while it is
  // false. The posted command changes nothing in the worker.
  mAudioOn.store(true);
}

void CameraDeviceVumoIPC::DisablePlayAudio() {
  if (!mAudioOn.load()) return;
  mAudioOn.store(false);
  Post(VumoDeviceCommand::kAudioOff);
}

bool CameraDeviceVumoIPC::UseCloudRecords() {
  // OpenPlayback reads this when it picks its record list, and a list that is already loaded is
  // kept, so the flag belongs before the first playback.
  mCloudStorage.store(true);
  return true;
}

// Blocks the calling thread: the worker opens the talk stream, and this polls for its handle until
// kTalkGiveUpMs has passed. Capture, encoder and timer are then set up on the host's thread.
int CameraDeviceVumoIPC::StartTalk() {
  if (mTalking.load()) return 0;
  if (!mConnected.load()) return 1;
  Post(VumoDeviceCommand::kTalkOpen);
  const uint64_t start = platform::NowMs();
  while (mTalkHandle.load() == 0) {
    if (platform::NowMs() - start > static_cast<uint64_t>(kTalkGiveUpMs)) {
      Alert("操作过于频繁,对讲打开失败");
      // The worker may still open the stream after this. The next StartTalk then finds the handle
      // and no second stream is opened; failing that, the destructor closes it.
      return -1;
    }
    SleepMs(kTalkPollMs);
  }
  return BeginTalk() ? 1 : -1;
}

int CameraDeviceVumoIPC::StopTalk() {
  if (!mTalking.load()) return 0;
  // The handle travels in the command because StopTalkTimer below zeroes mTalkHandle, perhaps
  // before the worker gets to the close.
  if (mConnected.load()) Post(VumoDeviceCommand::kTalkClose, mTalkHandle.load());
  mTalking.store(false);
  StopTalkTimer();
  // Comes after StopTalkTimer, which waits for a running tick, so capture does not end while
  // TalkTick is reading from it.
  mTalkIn.StopWork();
  return 1;
}

// Needs an open stream. Command 1 is a text for the media worker; every other command goes to the
// command worker with the stream choice, 0 for the main stream and 1 otherwise. 1 means accepted,
// -1 refused.
int CameraDeviceVumoIPC::SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) {
  if (!mConnected.load() || !mPlayStream.load() || !mCmdWorker) return -1;
  if (cmd == 1) {
    // Device text commands without an answer: the media worker sends them.
    std::string text(static_cast<const char*>(data ? data : ""), data ? strnlen(static_cast<const char*>(data), length) : 0);
    std::lock_guard<std::mutex> lock(mTextsLock);
    mSettingsTexts.push_back(text.substr(0, kMaxSettingsText));
    return 1;
  }
  const int sub = mMainStream.load() ? 0 : 1;
  return mCmdWorker->Submit(static_cast<int>(cmd), sub, data, length, window) == 0 ? 1 : -1;
}

// Needs a bound window, since the picture comes from the decoder and frames are decoded only for a
// window. 0 means queued; EVT_SnapAck brings the result.
int CameraDeviceVumoIPC::Snap(CStringEx path) {
  if (!ZANDO_CreateFolderForFile(path.c_str()) || !mBoundWindow.load()) return -1;
  Post(VumoDeviceCommand::kSnap, 0, 0, path.c_str());
  return 0;
}

// Maps a speed step to an index from 0 to 6: -4 gives 0, 0 gives 4, 1 gives 5, and 2 or more gives
// 6. Anything below -4 gives 4, the same as step 0.
int CameraDeviceVumoIPC::SpeedIndex(int speed) {
  if (speed < -4) return 4;
  if (speed >= 2) return 6;
  return speed + 4;
}

int CameraDeviceVumoIPC::SetParam(CStringEx name, int value) {
  if (strcasecmp(name.c_str(), "mainstream") == 0) {
    // Only stored, for the next SubmitVumoCmdAsync to read; the open stream is not touched.
    mMainStream.store(value);
  } else if (strcasecmp(name.c_str(), "speed") == 0) {
    if (mPlayStream.load() && mPlaybackMode.load()) Post(VumoDeviceCommand::kSpeed, mVodChn.load(), SpeedIndex(value));
  } else {
    CDT_TRACE(5)("SetParam not support!");
  }
  return 0;
}

int CameraDeviceVumoIPC::Seek(double position) {
  if (!mPlayStream.load() || !mPlaybackMode.load() || position < 0) return -1;
  const uint64_t now = platform::NowMs();
  // The same position again within kSeekDedupeMs counts as done. The repeat does not renew the
  // time, so a steady run of repeats cannot hold off a seek for good.
  if (position == mLastSeekPos && now - mLastSeekMs <= kSeekDedupeMs) return 0;
  mLastSeekMs = now;
  mLastSeekPos = position;
  Post(VumoDeviceCommand::kSeek, mVodChn.load(), static_cast<int>(position));
  return 0;
}

// Called on a library thread under the device list lock, so it only copies and queues; HandleEvent
// does the work on the worker. The type travels in value and the handle in value2.
void CameraDeviceVumoIPC::OnLibraryEvent(int32_t handle, int32_t type, const char* text) {
  auto cmd = std::make_unique<VumoDeviceCommand>();
  cmd->command = VumoDeviceCommand::kLibraryEvent;
  cmd->posted = platform::Tick32();
  cmd->value = type;
  cmd->value2 = handle;
  cmd->text = text;
  mCommands.Post(std::move(cmd));
}

void CameraDeviceVumoIPC::CloseStreams() {
  // The handle becomes 0 before the close, so callbacks stop matching this device and a second
  // call closes nothing. The talk stream is left alone.
  const int32_t play = mPlayStream.exchange(0);
  if (play) Zelk_Stream_Close(play);
  mConnected.store(false);
}

// Each pass runs at most one command and takes at most one frame, so neither a busy host nor a
// busy stream shuts out the other.
void CameraDeviceVumoIPC::Run() {
  // A member rather than a local, because HandleFrame can also finish a waiting record start.
  std::unique_ptr<VumoDeviceCommand>& pending = mPending;
  while (mRunning.load()) {
    // 1. One command; a record start that cannot run yet holds the queue.
    std::unique_ptr<VumoDeviceCommand> cmd = pending ? std::move(pending) : mCommands.TryTake();
    // Only a record start that is still waiting answers false. Until it opens or times out, later
    // commands stay in the queue behind it, so a following stop cannot overtake it.
    if (cmd && !RunCommand(*cmd)) pending = std::move(cmd);
    // 2. The stream.
    if (!mConnected.load()) {
      if (OpenStream() != 0) {
        mCommands.WaitFor(kOpenRetryMs);
        continue;
      }
      mConnected.store(true);
    }
    // 3. The window, once the size is known.
    TryBindWindow();
    // 4. Frames, while someone needs them.
    if (mBoundWindow.load() || mWriter.load() || mSets.width == 0 || mSets.height == 0 || pending) {
      SendQueuedSettingsText();
      // Frames are taken even without a window, because the size that the window and a waiting
      // recording need comes from the parameter sets inside them.
      bool dropped = false;
      std::unique_ptr<VumoMediaFrame> frame = TakeFrame(&dropped);
      if (dropped) {
        // Pictures after a lost one cannot be decoded until the next key frame.
        mVideo.ResetIFrame();
        mRecordDropSeen = true;
      }
      if (!frame) {
        // A stall is looked for only here, where frames are wanted and none is queued; an idle
        // device is not reconnected for being silent.
        CheckStall();
        // While a start is pending nothing is taken from the queue, and waiting on a queue that
        // already holds commands could return at once and spin; hence the plain sleep.
        if (!pending) mCommands.WaitFor(kEmptyQueueMs);
        else SleepMs(kEmptyQueueMs);
        continue;
      }
      // Throws away audio that was queued before the host switched the sound off.
      if (!frame->isVideo && !mAudioOn.load()) continue;
      HandleFrame(*frame);
      continue;
    }
    // Nobody needs pictures now. The stream stays open, and the full frame queue drops its oldest
    // frames when live or refuses new ones in playback.
    SendQueuedSettingsText();
    mCommands.WaitFor(kIdleMs);
  }
  CloseStreams();
}

// True means that the command is finished, whether or not it succeeded; false asks Run to keep it
// and try again.
bool CameraDeviceVumoIPC::RunCommand(VumoDeviceCommand& cmd) {
  switch (cmd.command) {
    case VumoDeviceCommand::kSetWindow:
      CDT_TRACE(5)("hVideoWndReq == %x", cmd.window);
      // Only noted here, since the picture size may not be known yet; TryBindWindow does the
      // binding.
      mRequestedWindow.store(cmd.window);
      return true;
    case VumoDeviceCommand::kClearWindow:
      mAudioOut.UnInitAudioDec();
      mVideo.UnInitVideoDec();
      mBoundWindow.store(0);
      mRequestedWindow.store(0);
      // Makes the next audio frame set up the audio output again, which was just released.
      mAudioType = -1;
      return true;
    case VumoDeviceCommand::kAudioOn:
    case VumoDeviceCommand::kAudioOff: return true;
    case VumoDeviceCommand::kTalkOpen:
      // A handle left by a StartTalk that gave up is used again.
      if (!mTalkHandle.load()) {
        const int32_t talk = Zelk_Stream_Talk(mDevId.c_str());
        mTalkHandle.store(talk);
        // The ready event may have come before the handle was known here.
        if (talk && Zelk_Stream_SetTalkFormat(talk, 1, 16, 16000, 1)) CDT_TRACE(5)("opne talk,talkHandle = %d", talk);
      }
      return true;
    case VumoDeviceCommand::kTalkClose:
      if (cmd.value) Zelk_Stream_Close(cmd.value);
      // Clears the handle only if it still names the stream just closed, so a newer talk stream
      // keeps its own. A failed exchange overwrites cmd.value, which is why the close comes first.
      mTalkHandle.compare_exchange_strong(cmd.value, 0);
      return true;
    case VumoDeviceCommand::kRecordStart:
      return RunRecordStart(cmd, mConnected.load() && CanOpenRecording());
    case VumoDeviceCommand::kRecordStop: CloseRecording(); return true;
    // The next decoded picture is saved there; a second request before that replaces the first
    // path.
    case VumoDeviceCommand::kSnap: mSnapPath = cmd.text; return true;
    case VumoDeviceCommand::kPlay:
    case VumoDeviceCommand::kPause:
      if (mConnected.load() && mPlayStream.load())
        Zelk_Stream_Pause(mPlayStream.load(), cmd.command == VumoDeviceCommand::kPause ? 1 : 0);
      return true;
    case VumoDeviceCommand::kSeek: DoSeek(cmd.value2); return true;
    case VumoDeviceCommand::kSpeed: Zelk_Play_SetSpeed(mPlayStream.load(), cmd.value2); return true;
    case VumoDeviceCommand::kLibraryEvent: HandleEvent(cmd); return true;
    default: CDT_TRACE(5)("ThreadMediaReceiver unkown event"); return true;
  }
}

// Acts on an event according to the stream its handle names: the play stream, the talk stream, or
// one already replaced, whose late events must not touch its successor.
void CameraDeviceVumoIPC::HandleEvent(const VumoDeviceCommand& cmd) {
  const int32_t handle = cmd.value2;
  const bool talk = handle != 0 && handle == mTalkHandle.load();
  auto talkFormat = [&] {
    if (talk && Zelk_Stream_SetTalkFormat(handle, 1, 16, 16000, 1))
      CDT_TRACE(5)("opne talk,talkHandle = %d", handle);
  };
  auto disconnect = [&] {
    CDT_TRACE(5)("server disconnect");
    // Only the current play stream counts: a late event of a closed stream would otherwise tear
    // down the one opened after it.
    if (mConnected.load() && handle == mPlayStream.load()) {
      CloseStreams();
      ReportStatus(deviceStatus_Disconnected);
    }
    talkFormat();
  };
  switch (cmd.value) {
    case ZELK_EVENT_DISCONNECT: disconnect(); return;
    case ZELK_EVENT_STREAM_ERROR:
      CDT_TRACE(5)("stream error,handle = %d,pInstance->m_playStream = %d,pInstance->m_talkHandle =%d", handle,
                   mPlayStream.load(), mTalkHandle.load());
      // In playback an error skips to the next record instead of ending the session.
      if (mPlaybackMode.load() && handle == mPlayStream.load()) {
        NextRecord(ZELK_EVENT_STREAM_ERROR);
        return;
      }
      if (talk) {
        Zelk_Stream_Close(handle);
        // The talk goes on over a new stream: TalkTick reads the handle at every tick and so picks
        // up the new one. If the opening fails the handle is 0 and nothing is sent.
        mTalkHandle.store(Zelk_Stream_Talk(mDevId.c_str()));
        CDT_TRACE(5)("stream error,handle = %d,pInstance->m_talkHandle =%d", handle, mTalkHandle.load());
        return;
      }
      disconnect();
      return;
    case ZELK_EVENT_TALK_READY: talkFormat(); return;
    case ZELK_EVENT_CLOUD_RECORD_END:
      if (mPlaybackMode.load() && mCloudStorage.load()) {
        CDT_TRACE(5)("Start Auto Cloude video");
        NextRecord(ZELK_EVENT_CLOUD_RECORD_END);
      }
      return;
    case ZELK_EVENT_11: talkFormat(); return;
    case ZELK_EVENT_AUTH:
      if (cmd.text == "auth error") {
        Alert("认证错误,请重新登录.该帐号可能已被其它用户登录");
        return;
      }
      talkFormat();
      return;
    default: return;
  }
}

// Sends at most one text per call, so a long list does not hold up the frames. The lock covers
// only the removal, which keeps the host from waiting while the device is called.
void CameraDeviceVumoIPC::SendQueuedSettingsText() {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mTextsLock);
    if (mSettingsTexts.empty()) return;
    text = std::move(mSettingsTexts.front());
    mSettingsTexts.pop_front();
  }
  std::vector<char> reply(1024, 0);
  if (Zelk_Stream_ThingService(mDevId.c_str(), "DataServicesByQXP", QxpJson(text).c_str(), reply.data(), 1023))
    CDT_TRACE(5)("pt strQxp = %s", text.c_str());
}

void CameraDeviceVumoIPC::TryBindWindow() {
  const platform::WindowHandle want = mRequestedWindow.load();
  // Run comes here on every pass, so a window that could not be bound is tried again until
  // InitVideoDec answers 1.
  if (!want || want == mBoundWindow.load() || mSets.width <= kNoSize || mSets.height <= kNoSize) return;
  if (mVideo.InitVideoDec(want, mSets.codec, mSets.width, mSets.height) == 1) {
    CDT_TRACE(5)("bind window %x %dx%d", want, mSets.width, mSets.height);
    mBoundWindow.store(want);
  }
}

void CameraDeviceVumoIPC::CheckStall() {
  const uint64_t now = platform::NowMs();
  // mLastFrameMs is 0 until a live stream is opened or a first frame arrives, and silence is not
  // counted before that.
  if (!mConnected.load() || mLastFrameMs == 0 || now - mLastFrameMs <= static_cast<uint64_t>(kStallMs)) return;
  // Starts the count anew, so a silent playback is reported once per kStallMs and not on every
  // pass.
  mLastFrameMs = now;
  if (mPlaybackMode.load()) {
    // Keeps the host's time display moving over silence: after second 120 it is told 125. The
    // remembered second stays at 120, so another silent period reports 125 again.
    Fire("request=frametime\r\nframetime=%d\r\n", mLastReportedSecond + 5);
    return;
  }
  // A live stream that stopped delivering: open it again.
  CDT_TRACE(3)("%s: no frame for %d ms, reconnecting", mDevId.c_str(), kStallMs);
  mAudioOn.store(false);
  CloseStreams();
  // Run opens a new stream on its next pass, as mConnected is now false. This report also lets the
  // later Connected through, since ReportStatus swallows an unchanged status.
  ReportStatus(deviceStatus_Disconnected);
  CloseRecording();
}

// One frame's way: time report, parameter sets, recording, then decoder or audio output. Recording
// comes before the window check, so it works without a window.
void CameraDeviceVumoIPC::HandleFrame(VumoMediaFrame& frame) {
  mLastFrameMs = platform::NowMs();
  if (mPlaybackMode.load()) ReportFrameTime(frame.timeStamp);
  if (frame.isVideo) {
    // Has to come before the waiting record start and WriteVideo, which both depend on these sets.
    ExtractParameterSets(mSets, frame.dataCode, frame.data.data(), static_cast<int>(frame.data.size()));
    // A start that waited for the size opens with the frame that gave it,
    // so the recording begins at that key frame.
    if (mPending && mPending->command == VumoDeviceCommand::kRecordStart && RunCommand(*mPending)) mPending.reset();
    WriteVideo(frame);
  }
  if (!mBoundWindow.load()) {
    // Run tried to bind before this frame supplied the size. For playback larger than 640x480,
    // such as 1920x1080, trying again here lets this very frame be shown instead of being passed
    // over.
    if (mPlaybackMode.load() && mSets.width * mSets.height > 640 * 480) TryBindWindow();
    if (!mBoundWindow.load()) {
      CDT_TRACE(3)("no wndhandle,bIFrame = %d,bVideo = %d", frame.keyFrame, frame.isVideo);
      if (!frame.isVideo && mAudioOn.load()) WriteAudio(frame);
      return;
    }
  }
  if (frame.isVideo) {
    tagVideoDecodeOutputInfo info;
    if (mCloudStorage.load())
      mVideo.DecodeRender(frame.dataCode, frame.data.data(), static_cast<unsigned>(frame.data.size()), 0, info);
    else
      mVideo.VideoDecodeDisplay(frame.dataCode, frame.data.data(), static_cast<unsigned>(frame.data.size()), info);
    TakeDecoded(info);
    return;
  }
  if (!mAudioOn.load()) return;
  static std::atomic<int> lastRate{0};
  // PCM and A-law share type 8, and the rest is 0. WriteAudio checks the frame's own code, so PCM
  // does not end up in an A-law track.
  const int type = frame.dataCode == VumoMediaFrame::kPcm || frame.dataCode == VumoMediaFrame::kAlaw ? 8 : 0;
  if (type != mAudioType || frame.samplesPerSecond != lastRate.load()) {
    mAudioOut.InitAudioDec(type == 8, frame.channels, frame.bitsPerSample, frame.samplesPerSecond);
    CDT_TRACE(5)("iAudioType = %d,audio_size = %d,audio_channels = %d,bitsPerSample =%d,samplesPerSecond = %d", type,
                 static_cast<int>(frame.data.size()), frame.channels, frame.bitsPerSample, frame.samplesPerSecond);
    mAudioType = type;
    lastRate.store(frame.samplesPerSecond);
  }
  if (frame.dataCode == VumoMediaFrame::kPcm)
    mAudioOut.AudioPlayPcm(frame.data.data(), static_cast<unsigned>(frame.data.size()), 0, 0);
  else
    mAudioOut.AudioDecodeOut(frame.data.data(), static_cast<unsigned>(frame.data.size()));
  WriteAudio(frame);
}

// 0 once a stream is open; with -1 Run tries again after kOpenRetryMs. A begin time selects
// playback, otherwise the live stream is opened.
int CameraDeviceVumoIPC::OpenStream() {
  if (mVodBeginTime.load() > 0) return OpenPlayback();
  if (!mPlayStream.load()) mPlayStream.store(Zelk_Stream_RealPlay(mDevId.c_str(), 0, 0));
  CDT_TRACE(5)("***************m_playStream = %ld******************************", static_cast<long>(mPlayStream.load()));
  // A stream that could not be opened is tried again, not taken as connected.
  if (!mPlayStream.load()) return -1;
  // Silence counts from the opening, so a live stream that delivers no frame at all is also
  // reopened after kStallMs.
  mLastFrameMs = platform::NowMs();
  // Connected before it is reported: a host acting on the report is served.
  mConnected.store(true);
  ReportStatus(deviceStatus_Connected);
  return 0;
}

// ---- Playback ----

int CameraDeviceVumoIPC::OpenPlayback() {
  CloseStreams();
  const int begin = mVodBeginTime.load();
  CDT_TRACE(5)("ipc playback begin at m_nVodBeginTime=%d m_nVodChn=%d ret = %d", begin, mVodChn.load(), -1);
  // Comes after CloseStreams, so that pictures of the former stream do not run into the new one.
  ClearFrames();
  // The lists cover the whole local day of the begin time, and playback starts at the first record
  // found, not at the begin time itself.
  const int day = DayStart(begin);
  if (day < 0) return -1;
  mCurrentRecord = 0;
  int32_t stream = 0;
  if (mCloudStorage.load()) {
    LoadCloudRecords(day);
    if (mRecords.empty()) return -1;
    char url[kUrlBytes] = {};
    int32_t code = 0;
    Zelk_Stream_CloudVod(mDevId.c_str(), &mRecords[0], &code, url, kUrlBytes);
    // If the library gives no address for the first record, the second gets one try.
    if (code != 200 && mRecords.size() > 1) {
      mCurrentRecord = 1;
      Zelk_Stream_CloudVod(mDevId.c_str(), &mRecords[1], &code, url, kUrlBytes);
    }
    if (code != 200 || url[0] == 0) return -1;
    // Skips the part that lies before midnight: for a record that began at 23:50 the offset is 600
    // seconds, passed as 600000 ms.
    stream = Zelk_Stream_Open_HLS(url, mFirstRecordOffset * 1000, 0);
  } else if (mVodChn.load() > 0) {
    LoadNvrRecords(day);
    if (mRecords.empty()) return -1;
    // A recorder's stream is opened over the whole day, with the start counted from midnight: a
    // first record at 08:00 starts at 28800 on a day without a clock change. DoSeek counts from
    // the same midnight.
    const int b = DayStart(mRecords[0].end);
    const int e = DayEnd(mRecords[0].end);
    stream = Zelk_Stream_LocalVod(mDevId.c_str(), b, e, mRecords[0].begin - b, mRecords[0].type, 0);
    CDT_TRACE(5)("m_playStream = %d,m_csDevID = %s,begin = %d,seek = %d", stream, mDevId.c_str(), b,
                 mRecords[0].begin - b);
  } else {
    LoadCardRecords(day);
    if (mRecords.empty()) return -1;
    // A card's stream begins at the first record instead, so its positions count from there, as
    // DoSeek and ReportFrameTime do.
    stream = Zelk_Stream_LocalVod(mDevId.c_str(), mRecords[0].begin, DayEnd(mRecords[0].begin), 0, mRecords[0].type, 0);
    CDT_TRACE(5)("m_playStream = %d,m_csDevID = %s", stream, mDevId.c_str());
  }
  // The record list stays loaded, so Run's next attempt does not query it again.
  if (!stream) return -1;
  mPlayStream.store(stream);
  // Playback starts with sound, without a call to EnablePlayAudio.
  mAudioOn.store(true);
  mPlaybackMode.store(true);
  mConnected.store(true);
  ReportStatus(deviceStatus_Connected);
  return 0;
}

void CameraDeviceVumoIPC::LoadCloudRecords(int day) {
  if (!mRecords.empty()) return;
  // Begins 1799 seconds before midnight, to catch a record that started the evening before and
  // runs into this day.
  VumoRecordQuery query{day - 1799, day + 86400, kRecordQueryType, ZELK_RECORD_LIST_MAX};
  auto result = std::make_unique<VumoRecordListResult>();
  std::memset(result.get(), 0, sizeof *result);
  Zelk_Stream_QueryCloudRecordList(mDevId.c_str(), &query, result.get());
  if (result->code != 200 || result->count <= 0) return;
  const int count = std::min(result->count, ZELK_RECORD_LIST_MAX);
  // Walked from the last entry to the first: FindRecord needs rising begin times, which this gives
  // for a reply that lists the newest first.
  for (int i = count - 1; i >= 0 && static_cast<int>(mRecords.size()) < kMaxRecords; --i) {
    VumoRecordEntry e = result->entries[i];
    if (e.begin < day && e.end < day) continue;
    if (e.begin < day) {
      // A record from 23:50 to 00:20 now begins at midnight with an offset of 600. The stream
      // still counts from 23:50, so opening, seeking and the time report all take the offset into
      // account.
      mFirstRecordOffset = day - e.begin;
      e.begin = day;
    }
    CDT_TRACE(5)("Cloude_record_list.begin = %d,Cloude_record_list.begin = %d", e.begin, e.end);
    mRecords.push_back(e);
  }
}

// Collects the recorder's list in at most kMaxNvrPages queries. The cursor is the first second not
// yet covered, and each page asks from there on.
void CameraDeviceVumoIPC::LoadNvrRecords(int day) {
  if (!mRecords.empty()) return;
  auto result = std::make_unique<VumoRecordListResult>();
  int cursor = day;
  for (int page = 0; page < kMaxNvrPages; ++page) {
    std::memset(result.get(), 0, sizeof *result);
    VumoRecordQuery query{cursor, day + 86400, kRecordQueryType, ZELK_RECORD_LIST_MAX};
    Zelk_Stream_QueryRecordList(mDevId.c_str(), &query, result.get());
    CDT_TRACE(5)("SearchNvrTFRecord:m_playStream = %d,m_csDevID = %s", mPlayStream.load(), mDevId.c_str());
    if (result->code != 200) break;
    const int count = std::clamp(result->count, 0, ZELK_RECORD_LIST_MAX);
    for (int i = 0; i < count && static_cast<int>(mRecords.size()) < kMaxRecords; ++i) {
      VumoRecordEntry e = result->entries[i];
      if (e.end < cursor) continue;
      // Cuts off an overlap, so that one moment belongs to one record: after 100 to 200 the cursor
      // is 201, and a record from 150 to 300 becomes 201 to 300.
      if (e.begin < cursor) e.begin = cursor;
      std::memcpy(e.descriptor, "nvr", 4);
      cursor = e.end + 1;
      mRecords.push_back(e);
    }
    // A page that is not full is the last one.
    if (count != ZELK_RECORD_LIST_MAX) break;
  }
  result->message[sizeof result->message - 1] = 0;
  CDT_TRACE(5)("erro = %s,DevID = %s", result->message, mDevId.c_str());
}

// Asks the camera for its card's files with text commands and reads begin and length from the file
// names in the replies.
void CameraDeviceVumoIPC::LoadCardRecords(int day) {
  if (!mRecords.empty()) return;
  time_t tt = day;
  tm d{};
  localtime_r(&tt, &d);
  char start[64], end[64];
  std::snprintf(start, sizeof start, "%04d-%02d-%02d %02d:%02d:%02d", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday,
                d.tm_hour, d.tm_min, d.tm_sec);
  std::snprintf(end, sizeof end, "%04d-%02d-%02d 23:59:59", d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
  std::vector<char> reply(4096);
  for (int request = 0; request < kMaxCardRequests && static_cast<int>(mRecords.size()) < kMaxRecords; ++request) {
    char text[256];
    // The first request carries research 1 and the following ones 0; the times stay the same in
    // all of them.
    std::snprintf(text, sizeof text,
                  "searchfilecfg -act list -research %d -type 0 -suffix 2 -starttime \"%s\" -endtime \"%s\" -itemnum 50",
                  request == 0 ? 1 : 0, start, end);
    // Cleared for every request, so that a shorter reply is not followed by the rest of the one
    // before.
    std::fill(reply.begin(), reply.end(), 0);
    if (!Zelk_Stream_ThingService(mDevId.c_str(), "DataServicesByQXP", QxpJson(text).c_str(), reply.data(), 4095)) {
      CDT_TRACE(5)("erro = not find recordlist");
      return;
    }
    bool usable = true;
    std::string list;
    if (QxpResultValue(reply.data(), "resultlist=", &list, &usable)) {
      size_t at = 0;
      for (size_t hash = list.find('#'); hash != std::string::npos && static_cast<int>(mRecords.size()) < kMaxRecords;
           hash = list.find('#', at)) {
        const std::string rec = list.substr(at, hash - at);
        // Moved on before the checks below, because continue searches from here: a malformed entry
        // would otherwise be found again without end.
        at = hash + 1;
        const size_t dash = rec.find('-');
        // The six digits of the time must all be present after the dash. For "x-083000-120.mp4"
        // they are 083000 and the length is 120, so the record runs from day + 30600 to day +
        // 30720.
        if (dash == std::string::npos || dash + 7 > rec.size()) continue;
        const std::string hms = rec.substr(dash + 1, 6);
        const size_t dash2 = rec.find('-', dash + 1);
        if (dash2 == std::string::npos) continue;
        const size_t dot = rec.find('.', dash2 + 1);
        const int length = std::atoi(rec.substr(dash2 + 1, dot == std::string::npos ? std::string::npos : dot - dash2 - 1).c_str());
        const int hh = std::atoi(hms.substr(0, 2).c_str());
        const int mm = std::atoi(hms.substr(2, 2).c_str());
        const int ss = std::atoi(hms.substr(4, 2).c_str());
        VumoRecordEntry e{};
        std::memcpy(e.descriptor, "1111", 4);
        e.type = 0;
        e.begin = day + hh * 3600 + mm * 60 + ss;
        e.end = e.begin + length;
        mRecords.push_back(e);
      }
    }
    std::string complete;
    // Another request follows only after a reply with complete=1; any other value, or none, ends
    // the search.
    if (!QxpResultValue(reply.data(), "complete=", &complete, &usable) || strcasecmp(complete.c_str(), "1") != 0) return;
  }
}

// Finds the record for time t in a list with rising times. With records 100 to 200 and 300 to 400
// and the first one current, 150 gives -1 (stay), 350 gives 1, 250 in the gap gives 0, the record
// before it, and 500 gives -2 (past the end). A time before the first record also gives -1.
int CameraDeviceVumoIPC::FindRecord(int t) const {
  for (size_t i = 0; i < mRecords.size(); ++i) {
    if (t < mRecords[i].begin) return static_cast<int>(i) - 1;
    if (mRecords[i].end >= t) return static_cast<int>(i) == mCurrentRecord ? -1 : static_cast<int>(i);
  }
  return -2;
}

void CameraDeviceVumoIPC::DoSeek(int seconds) {
  const int t = mVodBeginTime.load() + seconds;
  // ReportStatus drops a repeated status, so the seek goes through Disconnected first; that way
  // the Connected at the end reaches the host as a sign that the seek is over, even if no record
  // was found.
  ReportStatus(deviceStatus_Disconnected);
  const int found = FindRecord(t);
  CDT_TRACE(5)("seek file nCurrent = %d", found);
  if (found != -2 && !mRecords.empty()) {
    if (found >= 0) mCurrentRecord = found;
    const VumoRecordEntry& cur = mRecords[static_cast<size_t>(mCurrentRecord)];
    if (mCloudStorage.load()) {
      char url[kUrlBytes] = {};
      int32_t code = 0;
      Zelk_Stream_CloudVod(mDevId.c_str(), &cur, &code, url, kUrlBytes);
      // The old stream is closed only once the new address is there; if the library refuses, the
      // old one plays on.
      if (code == 200) {
        const int32_t old = mPlayStream.exchange(0);
        if (old) Zelk_Stream_Close(old);
        ClearFrames();
        // The first record's stream starts mFirstRecordOffset seconds before its listed begin:
        // with an offset of 600, a time 30 seconds after that begin is position 630.
        const int pos = mCurrentRecord == 0 ? mFirstRecordOffset + t - mRecords[0].begin : t - cur.begin;
        mPlayStream.store(Zelk_Stream_Open_HLS(url, pos * 1000, 0));
      }
    } else {
      const int32_t stream = mPlayStream.load();
      Zelk_Play_Reset(stream);
      if (mVodChn.load() > 0) {
        // Milliseconds since midnight, to match how the recorder's stream was opened: 08:00:05
        // gives 28805000.
        const int pos = (t - DayStart(mVodBeginTime.load())) * 1000;
        Zelk_Stream_Seek(stream, pos);
        Fire("request=begintime\r\nbegintime=%d\r\n", t);
        CDT_TRACE(5)("seek = %d", pos);
      } else {
        const int pos = (t - mRecords[0].begin) * 1000;
        Zelk_Stream_Seek(stream, pos);
        CDT_TRACE(5)("seek = %d", pos);
      }
      Zelk_Play_Reset(stream);
    }
    CDT_TRACE(5)("currentTime = %d,starttime = %d", t, cur.begin);
  }
  ReportStatus(deviceStatus_Connecting);
  // The pictures decoded so far do not fit the new position, so decoding starts afresh from a key
  // frame.
  mVideo.ResetIFrame();
  ReportStatus(deviceStatus_ChannelConnected);
  ReportStatus(deviceStatus_Connected);
}

// Moves playback to the following record after an end or an error, and does nothing at the last
// one. mConnected stays true, so Run does not open the playback from the start again.
void CameraDeviceVumoIPC::NextRecord(int eventType) {
  if (mCurrentRecord + 1 >= static_cast<int>(mRecords.size())) return;
  ++mCurrentRecord;
  CDT_TRACE(5)("m_nCurrentCloud = %d", mCurrentRecord);
  const VumoRecordEntry& next = mRecords[static_cast<size_t>(mCurrentRecord)];
  const int32_t old = mPlayStream.exchange(0);
  if (old) Zelk_Stream_Close(old);
  if (eventType == ZELK_EVENT_CLOUD_RECORD_END) {
    char url[kUrlBytes] = {};
    int32_t code = 0;
    Zelk_Stream_CloudVod(mDevId.c_str(), &next, &code, url, kUrlBytes);
    if (code != 200) return;
    mPlayStream.store(Zelk_Stream_Open_HLS(url, -1, 0));
    // Tells the host where the new record begins, since the step across the gap between records
    // was not its own seek.
    Fire("request=begintime\r\nbegintime=%d\r\n", next.begin);
    return;
  }
  // Opens the whole day with the next record's distance from midnight as the start, as
  // OpenPlayback does for a recorder.
  const int b = DayStart(mRecords[0].end);
  const int e = DayEnd(mRecords[0].end);
  mPlayStream.store(Zelk_Stream_LocalVod(mDevId.c_str(), b, e, next.begin - b, mRecords[0].type, 0));
  if (mPlayStream.load()) Fire("request=begintime\r\nbegintime=%d\r\n", next.begin);
}

// Turns a frame's stream time in milliseconds into the second shown to the host, and reports it
// once per second of the stream however many frames fall into it.
void CameraDeviceVumoIPC::ReportFrameTime(int64_t timeStamp) {
  const int sec = static_cast<int>(timeStamp / 1000);
  if (sec == mLastFrameSecond) return;
  mLastFrameSecond = sec;
  int shown = sec;
  if (mVodChn.load() > 0) {
    shown = sec;
  } else if (mCloudStorage.load()) {
    // Takes off the part before midnight: with an offset of 600, stream second 630 is shown as 30.
    if (mCurrentRecord == 0) shown = sec - mFirstRecordOffset;
  } else if (!mRecords.empty()) {
    // Counts from the current record's begin: if the first record begins at 1000 and the current
    // one at 1600, second 650 is shown as 50.
    shown = sec - (mRecords[static_cast<size_t>(mCurrentRecord)].begin - mRecords[0].begin);
  }
  // Kept for CheckStall, which goes on from it when the frames stop.
  mLastReportedSecond = shown;
  Fire("request=frametime\r\nframetime=%d\r\n", shown);
}
