/*
 * Connects a surveillance point to an NVR through kx_net: login and logout, live and recorded
 * play, configuration blocks and PTZ. Login must succeed first, because the handle it stores in
 * mDevHandle is what the playback, configuration and PTZ calls pass to kx_net. Starting and
 * stopping the stream goes through mPlayer, and the playback controls take their stream handle
 * from it. Configuration calls are checked against size tables before anything is sent, while
 * rights come from a user list read again before each write or PTZ command. A polling thread,
 * started by the first request for the play position, keeps that position up to date and is ended
 * by the destructor.
 */
#include "vyrbase/NvrSurveillPoint.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "kx_net/kx_net.h"
#include "kx_net/nvr_frame.h"
#include "kx_player.h"
#include "NvrUserList.h"
#include "VyrTrace.h"
#include "platform/clock.h"

namespace {

constexpr char kSource[] = "NvrSurveillPoint";
constexpr int kLoginTimeoutSec = 5;
// One less than the 32-byte login fields, so the last byte stays free for the terminating zero.
constexpr size_t kLoginTextMax = 31;
// The pause between two polls; the time the poll itself takes comes on top.
constexpr auto kPollPeriod = std::chrono::milliseconds(500);
constexpr uint64_t kPollEndWaitMs = 5000;

constexpr long kCodeRecording = 0x50000033;
constexpr long kCodeUserList = 0x50000023;
constexpr long kCodeRightsWrite = 0x60000010;
constexpr long kCodeAiRecord = 0x60000042;
constexpr int kCodePtz = 0x60000013;
// The user list is read whole: room for the largest body kx_net delivers.
constexpr int kUserListSize = static_cast<int>(ncp::kMaxReplyBody);

constexpr int kCallerSize = -1;  // reply size: the caller's buffer
constexpr int kAnyLength = -1;   // data length: any positive length

// One readable block. replySize is the number of bytes asked for, or kCallerSize when the caller's
// buffer decides; inputSize is the exact length of the input sent with the request, 0 for none.
struct GetCode {
  long code;
  int replySize;
  int inputSize;
};

constexpr GetCode kGetCodes[] = {
    {0x50000001, 132, 0},  {0x50000002, 44, 4},    {0x50000003, 28, 0},     {0x50000004, 76, 0},
    {0x50000005, 128, 4},  {0x50000006, 136, 0},   {0x50000007, 196, 4},    {0x50000009, 60, 0},
    {0x50000010, 8, 4},    {0x50000011, 256, 0},   {0x50000012, 1180, 4},   {0x50000014, 160, 4},
    {0x50000017, 8, 20},   {0x50000020, kCallerSize, 0}, {0x50000022, 4, 0}, {0x50000023, kCallerSize, 0},
    {0x50000028, 100, 0},  {0x50000031, 32, 0},    {0x50000032, 100, 4},    {0x50000033, 4, 4},
    {0x50000042, 1348, 4}, {0x50000048, 188, 188},
};

// One writable block and the exact length its data must have, or kAnyLength.
struct SetCode {
  long code;
  int length;
};

// A block may be longer here than in its reply: 0x50000007 gives 196 bytes but 0x60000007 takes
// 200, so a reply cannot always be written back as it was read.
constexpr SetCode kSetCodes[] = {
    {0x60000002, 44},  {0x60000003, 28},  {0x60000004, 76},  {0x60000005, 132}, {0x60000006, 136},
    {0x60000007, 200}, {0x60000009, 60},  {0x60000010, 12},  {0x60000011, 256}, {0x60000012, 1184},
    {0x60000014, 164}, {0x60000022, 4},   {0x60000025, 112}, {0x60000026, 112}, {0x60000027, 32},
    {0x60000028, 100}, {0x60000031, 32},  {0x60000032, 104}, {0x60000034, kAnyLength}, {0x60000042, 1352},
    {0x60000048, kAnyLength},
};

// PTZ commands of the device library to the NVR's actions: (command, action,
// first byte is the speed, second byte is the speed).
struct PtzAction {
  int command;
  uint8_t action;
  bool firstIsSpeed;
  bool secondIsSpeed;
};

constexpr PtzAction kPtzActions[] = {
    {0x40000001, 0, false, true},  {0x40000002, 1, false, true},  {0x40000003, 2, false, true},
    {0x40000004, 3, false, true},  {0x40000005, 10, true, true},  {0x40000006, 12, true, true},
    {0x40000007, 11, true, true},  {0x40000008, 13, true, true},  {0x40000009, 7, false, false},
    {0x4000000A, 6, false, false}, {0x4000000B, 5, false, false}, {0x4000000C, 4, false, false},
    {0x4000000D, 9, false, false}, {0x4000000E, 8, false, false},
};
constexpr int kPtzPresetSet = 0x4000000F;
constexpr int kPtzAutoScan = 0x40000010;

// Returns a pointer into the static table, or null for an unknown code, which NVRGetConfig
// refuses.
const GetCode* FindGet(long code) {
  for (const GetCode& c : kGetCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

const SetCode* FindSet(long code) {
  for (const SetCode& c : kSetCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// Writes no terminator of its own: the field must already be zeroed, as Login does with memset.
// strnlen stops at size, so a source that fills its array without a zero is not read past its end,
// and longer text is cut to 31 bytes.
void CopyLoginText(char (&field)[32], const char* text, size_t size) {
  const size_t n = strnlen(text, size);
  memcpy(field, text, n < kLoginTextMax ? n : kLoginTextMax);
}

// Fits the callback signature kx_net expects; user is the point that Login stored in userContext.
void StatusThunk(KX_HANDLE handle, int status, void* user) {
  CNvrSurveillPoint::OnNetStatusFunc(handle, static_cast<tagLIVE_NET_STAT>(status), user);
}

}  // namespace

CNvrSurveillPoint::CNvrSurveillPoint() { mMaxReconnect.store(0); }

// The polling thread ends before the play thread, and the play thread ends
// while this is still an NVR point (its passes call the overrides).
CNvrSurveillPoint::~CNvrSurveillPoint() {
  {
    // The flag is set under the lock so the thread cannot miss it between testing it and going to
    // sleep. The wait below releases the lock, which the thread needs to finish its pass and set
    // mPlayPosDone.
    std::unique_lock<std::mutex> hold(mPlayPosLock);
    mPlayPosStop = true;
    mPlayPosWake.notify_all();
    // Each poll is bounded by kx_net's own wait; past the bound we say so and
    // keep waiting: the thread is never abandoned.
    if (mPlayPosThread.joinable() &&
        !mPlayPosWake.wait_for(hold, std::chrono::milliseconds(kPollEndWaitMs), [this] { return mPlayPosDone; })) {
      VB_TRACE(kSource, vyrbase::kTraceProgress)("play position thread did not end within %d ms",
                                                  static_cast<int>(kPollEndWaitMs));
    }
  }
  // Joined outside the block above: the thread takes mPlayPosLock on its way out, so joining with
  // the lock held would hang.
  if (mPlayPosThread.joinable()) mPlayPosThread.join();
  Clear();
}

// The exchange gives the handle to one caller only, so two threads closing at once log out once. A
// zero handle means there is no login to end.
void CNvrSurveillPoint::CloseDevice() {
  const unsigned nvr = mDevHandle.exchange(0);
  if (nvr != 0) NVR_NET_Logout(nvr);
}

// Returns 1 when logged in, also when an earlier login still stands, and 0 on failure.
int CNvrSurveillPoint::Login() {
  if (mDevHandle.load() != 0) return 1;
  VB_TRACE(kSource, vyrbase::kTraceProgress)("CNvrSurveillPoint::Login");
  const surveillpoint_info_t device = DeviceInfoCopy();
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  CopyLoginText(info.address, device.address, sizeof device.address);
  CopyLoginText(info.userName, device.user, sizeof device.user);
  CopyLoginText(info.password, device.password, sizeof device.password);
  info.port = device.nvrPort;
  info.timeoutSec = kLoginTimeoutSec;
  info.statusCallback = &StatusThunk;
  info.userContext = this;
  // kx_net puts the handle into the slot before it logs in, so that Clear on
  // another thread can cancel the login in progress.
  const int r = NVR_NET_Login(&mLoginSlot, &info);
  // Empties the slot now that the login has returned, so the handle is no longer there to be
  // cancelled; from here on it lives in mDevHandle. The atomic exchange is needed because another
  // thread may use the slot at the same moment.
  const KX_HANDLE nvr = std::atomic_ref<KX_HANDLE>(mLoginSlot).exchange(0);
  if (r != 0) {
    mDevHandle.store(0);
    VB_TRACE(kSource, vyrbase::kTraceProgress)("CNvrSurveillPoint::StartPreview failed (error = %d)", r);
    return 0;
  }
  mDevHandle.store(nvr);
  VB_TRACE(kSource, vyrbase::kTraceProgress)("CNvrSurveillPoint::Login ok");
  return 1;
}

// Logs in if needed, then hands the stream to the player. Returns -1 when there is no login or no
// player, otherwise the player's own result.
int CNvrSurveillPoint::PlayStream() {
  if (Login() == 0) {
    const surveillpoint_info_t info = DeviceInfoCopy();
    VB_TRACE(kSource, vyrbase::kTracePlay)("Login %s failed", info.address);
    return -1;
  }
  // Read again after Login, since another thread may have closed the device in between.
  const unsigned nvr = mDevHandle.load();
  if (mPlayer == nullptr || nvr == 0) return -1;
  mPlayer->SetStreamCheckerFlag(mStreamChecker.load());
  const surveillpoint_info_t info = DeviceInfoCopy();
  return mPlayer->StartPlayNvr(nvr, ChannelText(), info.user, info.password, info.address, info.port,
                               info.connectMode, mVideoWnd.load());
}

// A completed switch is recorded at once: the index then names the level
// that plays, and the switch runs once.
void CNvrSurveillPoint::CheckSwitchChannel() {
  const int wanted = mChannelIndex.load();
  if (mCurChannelIndex.load() == wanted || mPlayer == nullptr) return;
  mPlayer->StopPlay();
  const surveillpoint_info_t info = DeviceInfoCopy();
  // Channel 3 at level 1 gives "media=0/channel=3&level=1". With two 32-bit numbers of up to 11
  // characters each the text needs at most 46 bytes, terminator included.
  char text[64];
  snprintf(text, sizeof text, "media=0/channel=%d&level=%d", info.nvrChannel, wanted);
  {
    std::lock_guard<std::mutex> hold(mTextLock);
    mChannel = text;
  }
  mCurChannelIndex.store(wanted);
}

// Gives 1 only if "media=" occurs after the first character and "media=0" occurs nowhere.
// "channel=3/media=1" counts as playback; the text built by CheckSwitchChannel does not.
int CNvrSurveillPoint::IsPlayback() {
  if (mPlayer == nullptr) return 0;
  const std::string channel = ChannelText();
  const size_t media = channel.find("media=");
  return media != std::string::npos && media > 0 && channel.find("media=0") == std::string::npos ? 1 : 0;
}

// Passes the status on as a window message and does no other work here. The message carries
// mDevHandle, not the handle from the callback, so a status that arrives before Login has stored
// the handle is posted with 0.
int CNvrSurveillPoint::OnNetStatusFunc(unsigned, tagLIVE_NET_STAT status, void* user) {
  if (user == nullptr) return 0;
  auto* point = static_cast<CNvrSurveillPoint*>(user);
  const HWND wnd = point->mMsgWnd.load();
  if (wnd != 0) platform::PostMessage(wnd, VYRBASE_MSG_NET_STATUS, point->mDevHandle.load(), status);
  return 0;
}

// ---------------------------------------------------------------------------
// Playback.

unsigned CNvrSurveillPoint::PlaybackStream() const { return mPlayer != nullptr ? mPlayer->GetStreamHandle() : 0; }

// Never waits for the network: it returns the last position the poller stored plus mPlayPosOffset.
// The first call may therefore return before any poll has finished.
double CNvrSurveillPoint::VodGetPlayPos() {
  {
    // Started once, whoever asks first.
    std::lock_guard<std::mutex> hold(mPlayPosLock);
    // A failed start leaves the thread not joinable, so the next call tries again. Once stop is
    // set, no thread is started.
    if (!mPlayPosThread.joinable() && !mPlayPosStop) {
      try {
        mPlayPosThread = std::thread(&CNvrSurveillPoint::_ThreadGetPlayPos, this);
      } catch (const std::system_error&) {
        // No poller: the position stays the last one read.
      }
    }
  }
  return mPlayPos.load() + mPlayPosOffset.load();
}

void CNvrSurveillPoint::_ThreadGetPlayPos(CNvrSurveillPoint* point) {
  if (point == nullptr) return;
  std::unique_lock<std::mutex> hold(point->mPlayPosLock);
  while (!point->mPlayPosStop) {
    // The lock is released during the poll so that VodGetPlayPos and the destructor are not held
    // up by a network call.
    hold.unlock();
    unsigned stream = 0;
    {
      // Held just long enough to read the stream handle, not during the request that follows.
      std::lock_guard<std::mutex> guard(point->mPlayerGuard);
      if (point->mPlayer != nullptr && point->mPlayer->IsPlay()) stream = point->mPlayer->GetStreamHandle();
    }
    if (stream != 0) {
      double position = 0.0;
      // A failed request leaves the previous position in place.
      if (NVR_VOD_GetPlayPos(point->mDevHandle.load(), stream, &position) == 0) point->mPlayPos.store(position);
    }
    hold.lock();
    // The pause is cut short when the point goes.
    point->mPlayPosWake.wait_for(hold, kPollPeriod, [point] { return point->mPlayPosStop; });
  }
  // Set with the lock held again; the destructor's timed wait looks for this flag.
  point->mPlayPosDone = true;
  point->mPlayPosWake.notify_all();
}

// Turns kx_net's 0 for success into 1. A result of 0 means failure or no open stream; the other
// Vod setters follow the same rule.
int CNvrSurveillPoint::VodSetSpeed(KX_PLAY_SPEED_E speed) {
  const unsigned stream = PlaybackStream();
  if (stream == 0) return 0;
  return NVR_VOD_SetSpeed(mDevHandle.load(), stream, speed) == 0 ? 1 : 0;
}

int CNvrSurveillPoint::VodSetBackSpeed(KX_PLAY_SPEED_E speed) {
  const unsigned stream = PlaybackStream();
  if (stream == 0) return 0;
  VB_TRACE(kSource, vyrbase::kTraceProgress)("CNvrSurveillPoint::VodSetBackSpeed");
  return NVR_VOD_SetBackSpeed(mDevHandle.load(), stream, speed) == 0 ? 1 : 0;
}

int CNvrSurveillPoint::VodSeek(int seconds) {
  const unsigned stream = PlaybackStream();
  if (stream == 0) return 0;
  return NVR_VOD_SetPlayPos(mDevHandle.load(), stream, static_cast<double>(seconds)) == 0 ? 1 : 0;
}

int CNvrSurveillPoint::VodPause(int pause) {
  if (mPlayer == nullptr) return 0;
  // The player is paused or resumed before the NVR is asked, so a return of 0 does not mean the
  // player was left as it was.
  mPlayer->Pause(pause);
  const unsigned stream = mPlayer->GetStreamHandle();
  if (stream == 0) return 0;
  return NVR_VOD_Pause(mDevHandle.load(), stream, pause) == 0 ? 1 : 0;
}

void CNvrSurveillPoint::CloseStream() {
  if (mPlayer != nullptr) mPlayer->StopPlay();
}

int CNvrSurveillPoint::IsNvrRecording() {
  if (mDevHandle.load() == 0) return 0;
  const surveillpoint_info_t info = DeviceInfoCopy();
  // Four bytes in and four bytes out, as the table demands for this code.
  int32_t channel = info.nvrChannel;
  int32_t reply = 0;
  long written = 0;
  // No login and a failed query both read as 0, the same as a reply of 0.
  if (NVRGetConfig(kCodeRecording, &channel, sizeof channel, &reply, sizeof reply, &written) != 1) return 0;
  return reply;
}

// ---------------------------------------------------------------------------
// Configuration and PTZ.

int CNvrSurveillPoint::NVRGetConfig(long code, void* in, long inLen, void* out, long outLen, long* outWritten) {
  const GetCode* entry = FindGet(code);
  const bool callerSize = entry != nullptr && entry->replySize == kCallerSize;
  const bool fits = entry != nullptr && (callerSize ? outLen > 0 : outLen >= entry->replySize);
  if (entry == nullptr || out == nullptr || !fits || outWritten == nullptr) {
    VB_TRACE(kSource, vyrbase::kTraceConfig)("CNvrSurveillPoint::NVRGetConfig failed");
    return 0;
  }
  std::vector<uint8_t> input(static_cast<size_t>(entry->inputSize), 0);
  // Input that is missing or of another length is not refused: zeros of the expected length are
  // sent instead.
  if (in != nullptr && inLen == entry->inputSize && !input.empty()) memcpy(input.data(), in, input.size());
  const int replySize = callerSize ? static_cast<int>(outLen < INT_MAX ? outLen : INT_MAX) : entry->replySize;
  int written = 0;
  const int r = NVR_NET_GetNvrConfig(mDevHandle.load(), static_cast<int>(code), input.empty() ? nullptr : input.data(),
                                     entry->inputSize, out, replySize, &written);
  if (r != 0) {
    VB_TRACE(kSource, vyrbase::kTraceConfig)("CNvrSurveillPoint::NVRGetConfig failed");
    return 0;
  }
  *outWritten = written;
  return 1;
}

// Any failure on the way keeps the rights read last time, so callers test mUserAuth and not the
// outcome of this call.
void CNvrSurveillPoint::RefreshUserAuth() {
  // Only the bytes the reply wrote are read: the buffer needs no clearing.
  const std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[kUserListSize]);
  if (list == nullptr) return;
  long written = 0;
  if (NVRGetConfig(kCodeUserList, nullptr, 0, list.get(), kUserListSize, &written) != 1) return;
  // A written count outside the buffer is treated as an empty list, so the search never reads
  // beyond it.
  const size_t size = written > 0 && written <= kUserListSize ? static_cast<size_t>(written) : 0;
  const surveillpoint_info_t info = DeviceInfoCopy();
  const std::string user(info.user, strnlen(info.user, sizeof info.user));
  int32_t rights = 0;
  if (!vyrbase::FindNvrUserRights(list.get(), size, user, &rights)) return;
  mUserAuth.store(rights);
  VB_TRACE(kSource, vyrbase::kTraceProgress)("user = %s,  auth = %d", user.c_str(), rights);
}

int CNvrSurveillPoint::NVRSetConfig(long code, void* in, long inLen, void*, long, long*) {
  // Costs a request to the NVR on every write, although only kCodeRightsWrite is checked against
  // the rights.
  RefreshUserAuth();
  const SetCode* entry = FindSet(code);
  if (entry != nullptr && code == kCodeRightsWrite && (mUserAuth.load() & kRightConfigWrite) == 0) return 0;
  if (code == kCodeAiRecord) VB_TRACE(kSource, vyrbase::kTraceProgress)("setAI_record");
  const bool lengthOk =
      entry != nullptr && in != nullptr && (entry->length == kAnyLength ? inLen > 0 : inLen == entry->length);
  // The INT_MAX test matters for the kAnyLength codes, where it keeps the cast to int below from
  // cutting the length.
  if (!lengthOk || inLen > INT_MAX ||
      NVR_NET_SetNvrConfig(mDevHandle.load(), static_cast<int>(code), in, static_cast<int>(inLen), nullptr, 0,
                           nullptr) != 0) {
    VB_TRACE(kSource, vyrbase::kTraceConfig)("CNvrSurveillPoint::NVRSetConfig failed");
    return 0;
  }
  return 1;
}

// Builds an 8-byte command: channel in bytes 0 to 3, low byte first, action in 4, parameters in 5
// and 6, and 7 left zero. Channel 258, command 0x40000005, speed 5 and start 1 give 2, 1, 0, 0,
// 10, 5, 5, 0.
void CNvrSurveillPoint::DealPtz(int command, int speed, int start) {
  RefreshUserAuth();
  if ((mUserAuth.load() & kRightPtz) == 0) return;
  const surveillpoint_info_t info = DeviceInfoCopy();
  uint8_t cmd[8] = {};
  const auto channel = static_cast<uint32_t>(info.nvrChannel);
  cmd[0] = static_cast<uint8_t>(channel);
  cmd[1] = static_cast<uint8_t>(channel >> 8);
  cmd[2] = static_cast<uint8_t>(channel >> 16);
  cmd[3] = static_cast<uint8_t>(channel >> 24);
  // Preset and auto scan are tested before start == 0 because start means something else for them:
  // the preset takes its low byte as a parameter, and auto scan picks action 15 or, for 0, action
  // 16.
  if (command == kPtzPresetSet) {
    cmd[4] = 14;
    cmd[5] = static_cast<uint8_t>(start);
  } else if (command == kPtzAutoScan) {
    cmd[4] = start != 0 ? 15 : 16;
  } else if (start == 0) {
    cmd[4] = 255;
  } else {
    for (const PtzAction& a : kPtzActions) {
      if (a.command != command) continue;
      cmd[4] = a.action;
      cmd[5] = a.firstIsSpeed ? static_cast<uint8_t>(speed) : 0;
      cmd[6] = a.secondIsSpeed ? static_cast<uint8_t>(speed) : 0;
      break;
    }
  }
  // Sent directly, since kCodePtz is not in kSetCodes and NVRSetConfig would refuse it.
  if (NVR_NET_SetNvrConfig(mDevHandle.load(), kCodePtz, cmd, sizeof cmd, nullptr, 0, nullptr) != 0) {
    VB_TRACE(kSource, vyrbase::kTraceProgress)("NVR ptz failed");
  }
}

extern "C" {

// Returns null when memory runs out. The caller owns the point and gives it back through
// DestoryNvrSurveillPoint.
CSurveillPoint* CreateNvrSurveillPoint() { return new (std::nothrow) CNvrSurveillPoint(); }

// Null is accepted, as delete ignores it. The call can block while the destructor waits for a poll
// in progress.
void DestoryNvrSurveillPoint(CSurveillPoint* point) { delete point; }

}  // extern "C"
