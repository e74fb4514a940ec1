/*
 * Buffers the frames of one NVR channel and decodes, shows, plays and records them on a thread of
 * its own. Setting a window takes a share of the NVR object, whose thread then pushes frames in
 * through VumoAVDataSend; they queue in mFilled until the channel thread takes them out and hands
 * the emptied buffers back through mFree. Host calls that concern the picture or the recording
 * become commands in mCommands, so the channel thread carries them out between frames. Device id
 * and channel number must be set before the window, because acquiring and attaching read them
 * then.
 */
#include "CameraDeviceVumoNvrIpc.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>

#include "CameraDeviceVumoNvrDev.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "zandoexports.h"

namespace {
constexpr int kIdleMs = 10;
constexpr int kCallerBuffer = VumoAVBuffer::kStep;
std::atomic<int> gLastNvrRate{0};

// Rounds up to whole steps: 131072 stays 131072 and 131073 becomes 262144. 0 stays 0, which is why
// VumoAVDataSend asks for at least 1 when it makes a new buffer.
int RoundUpStep(int n) { return (n + VumoAVBuffer::kStep - 1) / VumoAVBuffer::kStep * VumoAVBuffer::kStep; }

int BufferType(int dataCode) {
  switch (dataCode) {
    case VumoMediaFrame::kH264: return VumoAVBuffer::kH264;
    case VumoMediaFrame::kH265: return VumoAVBuffer::kH265;
    case VumoMediaFrame::kPcm: return VumoAVBuffer::kPcm;
    case VumoMediaFrame::kAlaw: return VumoAVBuffer::kAlaw;
    default: return VumoAVBuffer::kAlaw;
  }
}
}  // namespace

CameraDeviceVumoNvrIpc::CameraDeviceVumoNvrIpc() { mThread = std::thread([this] { Run(); }); }

// The thread is joined before the decoder, audio output and writer it uses are closed. Clearing
// mRunning also makes VumoAVDataSend drop what the NVR thread still delivers until ReleaseNvr
// detaches this device.
CameraDeviceVumoNvrIpc::~CameraDeviceVumoNvrIpc() {
  LeaveDeviceList();
  mRunning.store(false);
  mCommands.Wake();
  mThread.join();
  if (mTalking.load()) StopTalk();
  ReleaseNvr();
  const int32_t play = mPlayStream.exchange(0);
  if (play) Zelk_Stream_Close(play);
  mAudioOut.UnInitAudioDec();
  mVideo.UnInitVideoDec();
  if (mWriter.load()) CloseRecording();
}

// Makes no connection: the id is only noted for the Acquire in SetVideoWindow. While an NVR object
// is held the id stays as it is, since that object was found by it, and the call still returns 0.
int CameraDeviceVumoNvrIpc::StartConnect(CStringEx addr, int, CStringEx, CStringEx) {
  if (!mNvr) mDevId = addr.c_str();
  return 0;
}

int CameraDeviceVumoNvrIpc::SetStreamUrl(CStringEx url) {
  std::string text = url.c_str();
  int channel = 0;
  // The key counts only at the start of the text or of a line, and only its first occurrence is
  // looked at. A line CHANNELNUM=5 gives 5 (11 is the key's length); a missing key or a value
  // without digits gives 0.
  const size_t at = text.find("CHANNELNUM=");
  if (at != std::string::npos && (at == 0 || text[at - 1] == '\n')) channel = std::atoi(text.c_str() + at + 11);
  mChannel.store(channel);
  return 0;
}

void CameraDeviceVumoNvrIpc::Post(int command, int value, const std::string& text, platform::WindowHandle window) {
  auto cmd = std::make_unique<VumoDeviceCommand>();
  cmd->command = command;
  cmd->posted = platform::Tick32();
  cmd->value = value;
  cmd->text = text;
  cmd->window = window;
  mCommands.Post(std::move(cmd));
}

// Host thread only. The published id and ready flag are cleared first, because Release destroys
// the object when this was its last user.
void CameraDeviceVumoNvrIpc::ReleaseNvr() {
  if (!mNvr) return;
  mNvrId.store(0);
  mNvrReady.store(false);
  CameraDeviceVumoNvrDev::Release(mNvr, this, mChannel.load());
  mNvr = nullptr;
}

int CameraDeviceVumoNvrIpc::GetVumoVideoHandle() { return static_cast<int>(mNvrId.load()); }

int CameraDeviceVumoNvrIpc::SetVideoWindow(long windowHandle) {
  const auto window = static_cast<platform::WindowHandle>(windowHandle);
  if (!mNvr && window == 0) {
    // Nothing attached: no NVR object is made just to let it go.
    mWindowAsked.store(0);
    Post(VumoDeviceCommand::kClearWindow);
    mGotKeyFrame.store(false);
    return 0;
  }
  // When no object can be had, mWindowAsked is left unset, so a later call with the same handle
  // tries again instead of being taken for a repeat.
  if (!mNvr) {
    mNvr = CameraDeviceVumoNvrDev::Acquire(mDevId);
    if (!mNvr) return 0;
    mNvrId.store(mNvr->Id());
    mNvrReady.store(true);
  }
  if (window == 0) {
    mWindowAsked.store(0);
    Post(VumoDeviceCommand::kClearWindow);
    ReleaseNvr();
    // Must come after ReleaseNvr: before the detach, a late key frame could set the flag again,
    // and the next attach would then accept frames from the middle of a sequence.
    mGotKeyFrame.store(false);
    return 0;
  }
  if (window == mWindowAsked.load()) {
    CDT_TRACE(5)("回放时重复设置窗口句柄");
    return 0;
  }
  mWindowAsked.store(window);
  Post(VumoDeviceCommand::kSetWindow, 0, {}, window);
  mNvr->Attach(this, mChannel.load());
  ReportStatus(deviceStatus_Connecting);
  return 0;
}

// A return of 0 means queued or already recording, not that a file is open; the channel thread
// starts the recording later, once it can.
int CameraDeviceVumoNvrIpc::StartRecord(CStringEx path) {
  if (mWriter.load()) return 0;
  if (!ZANDO_CreateFolderForFile(path.c_str())) return -1;
  Post(VumoDeviceCommand::kRecordStart, 0, path.c_str());
  return 0;
}

int CameraDeviceVumoNvrIpc::StopRecord() {
  Post(VumoDeviceCommand::kRecordStop);
  return 0;
}

void CameraDeviceVumoNvrIpc::EnablePlayAudio() {
  if (mAudioOn.load() || !mNvr || !mNvrReady.load()) return;
  // The NVR object keeps a single audio channel, so this replaces the channel that was set there
  // before.
  mNvr->SetAudioChannel(mChannel.load());
  mAudioOn.store(true);
}

void CameraDeviceVumoNvrIpc::DisablePlayAudio() {
  if (!mAudioOn.load() || !mNvr || !mNvrReady.load()) return;
  mNvr->SetAudioChannel(0);
  mAudioOn.store(false);
}

int CameraDeviceVumoNvrIpc::StartTalk() {
  if (mTalking.load()) return 0;
  if (!mNvr || !mNvrReady.load()) return -1;
  if (!mTalkHandle.load()) {
    const int32_t talk = Zelk_Stream_Talk(mDevId.c_str());
    mTalkHandle.store(talk);
    // The ready event may have come before the handle was known here.
    if (talk) Zelk_Stream_SetTalkFormat(talk, 1, 16, 16000, 1);
  }
  if (!mTalkHandle.load()) {
    Alert("操作过于频繁,对讲打开失败");
    return 0;
  }
  return BeginTalk() ? 0 : -1;
}

int CameraDeviceVumoNvrIpc::StopTalk() {
  if (!mTalking.load()) return 0;
  mTalking.store(false);
  // Read before StopTalkTimer, which zeroes mTalkHandle and would leave nothing to close the
  // stream with.
  const int32_t talk = mTalkHandle.load();
  StopTalkTimer();  // clears the talk handle
  if (talk) Zelk_Stream_Close(talk);
  mTalkIn.StopWork();
  return 0;
}

int CameraDeviceVumoNvrIpc::SubmitVumoCmdAsync(unsigned int cmd, void* data, unsigned int length, HWND window) {
  if (!mNvr) return -1;
  // Submit's 0 for queued becomes 1 here. The result of the command itself reaches the window
  // later as a message.
  return mNvr->Submit(static_cast<int>(cmd), mChannel.load(), data, length, window) == 0 ? 1 : -1;
}

int CameraDeviceVumoNvrIpc::Snap(CStringEx path) {
  if (!ZANDO_CreateFolderForFile(path.c_str()) || !mBoundWindow.load()) return -1;
  Post(VumoDeviceCommand::kSnap, 0, path.c_str());
  return 0;
}

void CameraDeviceVumoNvrIpc::OnLibraryEvent(int32_t handle, int32_t type, const char*) {
  if (type == ZELK_EVENT_TALK_READY && handle == mTalkHandle.load()) {
    // Handled on the channel thread, where RunCommand compares the handle again because talk may
    // have been closed in the meantime.
    Post(VumoDeviceCommand::kLibraryEvent, handle);
  }
}

size_t CameraDeviceVumoNvrIpc::FilledBuffers() {
  std::lock_guard<std::mutex> lock(mFilledLock);
  return mFilled.size();
}

// Runs on the NVR thread. The frame is copied into a recycled or new buffer with no lock held, and
// mFreeLock and mFilledLock are never held together, so the two threads block each other only for
// the queue operations.
int CameraDeviceVumoNvrIpc::VumoAVDataSend(const VumoMediaFrame& frame) {
  static const char kWho[] = "CameraDeviceVumoNvrIpc::VumoAVDataSend";
  if (!mRunning.load()) return 0;
  const int size = static_cast<int>(frame.data.size());
  // Mu-law has no buffer type of its own (its number is H.265's): not buffered.
  if (frame.dataCode == VumoMediaFrame::kUlaw) return 0;
  // Until a video key frame arrives everything is dropped, audio included, since the frames that
  // follow cannot be decoded without it.
  if (!mGotKeyFrame.load()) {
    if (!frame.isVideo || !frame.keyFrame) return 0;
    mGotKeyFrame.store(true);
  }
  std::unique_ptr<VumoAVBuffer> buf;
  {
    std::lock_guard<std::mutex> lock(mFreeLock);
    if (!mFree.empty()) {
      buf = std::move(mFree.front());
      mFree.pop_front();
    }
  }
  if (buf && buf->capacity < size) {
    CDT_TRACE(5)("%s renew from %d to %d", kWho, buf->capacity, size);
    buf->capacity = RoundUpStep(size);
    buf->data.reset(new uint8_t[static_cast<size_t>(buf->capacity)]);
  }
  if (!buf) {
    // A new buffer is made only while at most 9 are filled. With 10 waiting and none free, the
    // frame is dropped and the key frame gate closes, so no frame that builds on the lost one gets
    // through.
    if (FilledBuffers() > kMaxFilled) {
      CDT_TRACE(5)("%s buffer over flow!", kWho);
      mGotKeyFrame.store(false);  // wait for the next key frame
      return 0;
    }
    buf = std::make_unique<VumoAVBuffer>();
    buf->capacity = RoundUpStep(std::max(size, 1));
    buf->data.reset(new uint8_t[static_cast<size_t>(buf->capacity)]);
  }
  buf->type = BufferType(frame.dataCode);
  buf->samplesPerSecond = frame.samplesPerSecond;
  buf->timeStamp = static_cast<int>(frame.timeStamp);
  buf->keyFrame = frame.keyFrame;
  buf->length = size;
  if (size > 0) std::memcpy(buf->data.get(), frame.data.data(), static_cast<size_t>(size));
  std::lock_guard<std::mutex> lock(mFilledLock);
  mFilled.push_back(std::move(buf));
  return 1;
}

int CameraDeviceVumoNvrIpc::VumoAVDataGet(VumoAVBuffer& out) {
  if (!mRunning.load()) return 0;
  std::unique_ptr<VumoAVBuffer> buf;
  {
    std::lock_guard<std::mutex> lock(mFilledLock);
    if (mFilled.empty()) return 0;
    buf = std::move(mFilled.front());
    mFilled.pop_front();
  }
  if (out.capacity < buf->length) {
    CDT_TRACE(5)("%s renew from %d to %d", "CameraDeviceVumoNvrIpc::VumoAVDataGet", out.capacity, buf->length);
    out.capacity = RoundUpStep(buf->length);
    out.data.reset(new uint8_t[static_cast<size_t>(out.capacity)]);
  }
  out.type = buf->type;
  out.samplesPerSecond = buf->samplesPerSecond;
  out.timeStamp = buf->timeStamp;
  out.keyFrame = buf->keyFrame;
  out.length = buf->length;
  if (buf->length > 0) std::memcpy(out.data.get(), buf->data.get(), static_cast<size_t>(buf->length));
  // The buffer goes back with its memory, so VumoAVDataSend allocates again only for a larger
  // frame or an empty free list.
  std::lock_guard<std::mutex> lock(mFreeLock);
  mFree.push_back(std::move(buf));
  return 1;
}

// False means the command could not be done yet and must be kept; only a recording start can
// return it.
bool CameraDeviceVumoNvrIpc::RunCommand(VumoDeviceCommand& cmd) {
  switch (cmd.command) {
    case VumoDeviceCommand::kSetWindow:
      if (mBoundWindow.load()) CDT_TRACE(5)("error from CREATE delete %x", mBoundWindow.load());
      mRequestedWindow.store(cmd.window);
      CDT_TRACE(5)("hVideoWndReq = %ld", static_cast<long>(cmd.window));
      return true;
    case VumoDeviceCommand::kClearWindow:
      mVideo.UnInitVideoDec();
      mBoundWindow.store(0);
      mRequestedWindow.store(0);
      return true;
    case VumoDeviceCommand::kRecordStart:
      return RunRecordStart(cmd, CanOpenRecording());
    case VumoDeviceCommand::kRecordStop: CloseRecording(); return true;
    case VumoDeviceCommand::kSnap: mSnapPath = cmd.text; return true;
    case VumoDeviceCommand::kLibraryEvent:
      if (cmd.value == mTalkHandle.load() && Zelk_Stream_SetTalkFormat(cmd.value, 1, 16, 16000, 1))
        CDT_TRACE(5)("opne talk,talkHandle = %d", cmd.value);
      return true;
    default: CDT_TRACE(5)("ThreadNvrMediaRecv unkown event"); return true;
  }
}

void CameraDeviceVumoNvrIpc::Run() {
  VumoAVBuffer buf;
  buf.capacity = kCallerBuffer;
  buf.data.reset(new uint8_t[kCallerBuffer]);
  while (mRunning.load()) {
    // A kept command is tried again before a newer one is taken, which preserves the order in
    // which they were posted.
    std::unique_ptr<VumoDeviceCommand> cmd = mPending ? std::move(mPending) : mCommands.TryTake();
    if (cmd && !RunCommand(*cmd)) mPending = std::move(cmd);
    // With no window and no recording, buffers are still read until the picture size is known;
    // after that they stay queued.
    const bool wanted = mRequestedWindow.load() || mBoundWindow.load() || mWriter.load() || mSets.width == 0;
    if (wanted && VumoAVDataGet(buf)) {
      HandleBuffer(buf);
      continue;
    }
    // Filling a buffer does not signal this queue, so the short wait also limits how long a new
    // frame lies unnoticed.
    mCommands.WaitFor(kIdleMs);
  }
}

void CameraDeviceVumoNvrIpc::HandleBuffer(const VumoAVBuffer& buf) {
  if (buf.type == VumoAVBuffer::kH264 || buf.type == VumoAVBuffer::kH265) {
    const int codec = buf.type == VumoAVBuffer::kH265 ? 1 : 0;
    ExtractParameterSets(mSets, codec, buf.data.get(), buf.length);
    // This frame may have brought the parameter sets a waiting recording needs. Trying here, ahead
    // of the write below, lets the recording begin with this very frame.
    if (mPending && mPending->command == VumoDeviceCommand::kRecordStart && RunCommand(*mPending)) mPending.reset();
    const platform::WindowHandle want = mRequestedWindow.load();
    // The decoder needs the picture size first. If its start fails, mBoundWindow is unchanged and
    // the next video frame tries again.
    if (want && want != mBoundWindow.load() && mSets.width > 0 && mSets.height > 0 &&
        mVideo.InitVideoDec(want, codec, mSets.width, mSets.height) == 1) {
      mBoundWindow.store(want);
      ReportStatus(deviceStatus_Connected);
    }
    if (mBoundWindow.load()) {
      tagVideoDecodeOutputInfo info;
      mVideo.VideoDecodeDisplay(codec, buf.data.get(), static_cast<unsigned>(buf.length), info);
      TakeDecoded(info);
    }
    if (mWriter.load()) {
      VumoMediaFrame frame;
      frame.isVideo = true;
      frame.keyFrame = buf.keyFrame;
      frame.dataCode = codec;
      frame.data.assign(buf.data.get(), buf.data.get() + buf.length);
      WriteVideo(frame);
    }
    return;
  }
  if (!mAudioOn.load()) return;
  const int type = buf.type == VumoAVBuffer::kAlaw ? 8 : 0;
  if (type != mAudioType || buf.samplesPerSecond != gLastNvrRate.load()) {
    mAudioOut.InitAudioDec(1, 1, 16, buf.samplesPerSecond);
    mAudioType = type;
    gLastNvrRate.store(buf.samplesPerSecond);
  }
  if (buf.samplesPerSecond == 16000)
    mAudioOut.AudioPlayPcm(buf.data.get(), static_cast<unsigned>(buf.length), 0, 0);
  else
    mAudioOut.AudioDecodeOut(buf.data.get(), static_cast<unsigned>(buf.length));
}
