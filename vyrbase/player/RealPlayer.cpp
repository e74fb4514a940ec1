/*
 * Runs a live stream from login to picture, record file and shutdown, for a camera or through an
 * NVR login. StartPlay and StartPlayNvr start the stream and, called again while it plays, act as
 * its watchdog. Packets enter HandleStream, which opens the player, feeds it and passes the data
 * to the record or the pre-record buffer. m_playerLock serialises starting, stopping and
 * recording; BeginStreamWork and EndStreamWork keep packets apart from changes to the player, the
 * record and the buffer; m_stateLock guards texts and callbacks. They are taken in that order, and
 * host callbacks run outside the last two.
 */
#include "vyrbase/RealPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "KeyFrame.h"
#include "kx_net/kx_net.h"
#include "kx_player.h"
#include "ObjectId.h"
#include "PreRecordMgn.h"
#include "ScopedSyncLock.h"
#include "ValidFunction.h"
#include "LocalTime.h"
#include "VyrTrace.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "vyrbase/RecordFile.h"

using vyrbase::ScopedSyncLock;

AlarmTextPayload::~AlarmTextPayload() = default;

namespace {

constexpr char kSource[] = "RealPlayer";

constexpr uint32_t kDataFreshMs = 200;        // data seen is cleared after this
constexpr uint32_t kStallMs = 5000;           // a stream without data this long is restarted
constexpr uint32_t kBigStallMs = 9000;        // for pictures of at least kBigPicturePixels
constexpr int64_t kBigPicturePixels = 6000000;
constexpr uint32_t kNvrStallMs = 10000;
constexpr uint32_t kKeyFrameWaitMs = 1000;    // after this any video frame opens the player
constexpr int kLoginTimeoutSec = 5;
constexpr size_t kLoginTextMax = 31;
constexpr int kPresetCommand = 0x40000011;
constexpr int kCfgChannels = 0x20000001;
constexpr int kCfgImageGet = 0x20000012;
constexpr int kCfgImageSet = 0x30000012;
constexpr int kCfgTimeNtp = 0x30000039;
constexpr int kCfgClock = 0x30000042;
constexpr long kSmallRecordBytes = 10240;     // shorter record files are removed at stop
constexpr int kMaxPreRecordSeconds = 3600;
// The NTP server the time record asks the camera to use: [VyrBase]
// TimeSyncServer of the application profile, read at each start; an empty
// value turns the time record off.
constexpr char kProfileSection[] = "VyrBase";
constexpr char kTimeSyncServerKey[] = "TimeSyncServer";
constexpr char kDefaultTimeSyncServer[] = "pool.ntp.org";
constexpr int32_t kNtpPort = 123;

// The player's ticks are 64-bit milliseconds of the one clock: no wrap.
uint64_t NowMs() { return platform::NowMs(); }

int32_t UnixSeconds() { return static_cast<int32_t>(platform::WallClockMs() / 1000); }

// Copies at most kLoginTextMax characters into a zero-filled field; true when
// the text was cut.
bool CopyLoginText(char (&field)[32], const std::string& text) {
  // The field's last byte stays zero and ends the text: a name of 40 characters is cut to 31 and
  // the result is true.
  const size_t n = text.size() < kLoginTextMax ? text.size() : kLoginTextMax;
  memcpy(field, text.data(), n);
  return n != text.size();
}

void StreamThunk(KX_HANDLE stream, int kind, const unsigned char* data, int length, int64_t timeStamp,
                 const KX_STREAM_INFO* info, void* user) {
  CRealPlayer::OnStreamFunc(stream, kind, data, length, static_cast<uint64_t>(timeStamp), info, user);
}

void StatusThunk(KX_HANDLE handle, int status, void* user) {
  CRealPlayer::OnNetStatusFunc(handle, static_cast<tagLIVE_NET_STAT>(status), user);
}

// Accepts a single set bit from 4 to 8192: 4, 8 and 16 pass, while 6 fails because 6 & 5 leaves 4.
bool IsAlarmKind(int kind) { return kind >= 4 && kind <= 8192 && (kind & (kind - 1)) == 0; }

std::string FormatLocal(time_t t, const char* format) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  const size_t n = strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

}  // namespace

CRealPlayer::CRealPlayer() : m_id(vyrbase::NextObjectId()) {}

CRealPlayer::~CRealPlayer() { Clear(); }

// ---------------------------------------------------------------------------
// Start and stop.

int CRealPlayer::StartPlay(int channelIndex, const std::string& user, const std::string& password,
                           const std::string& address, int port, int connectMode, HWND videoWindow,
                           std::string channel) {
  ScopedSyncLock hold(&m_playerLock);
  // While the stream plays, a call only checks for a stall. The playing branch either returns
  // kRunning or drops the stalled stream and falls through to start a new one on the same login.
  if (m_playing.load()) {
    const uint64_t now = NowMs();
    uint64_t last = m_lastDataTick.load();
    // The packet thread stores the tick without m_playerLock, so it can be newer than the clock
    // reading above. Unclamped, the unsigned difference would wrap to a huge value and look like a
    // stall.
    if (last > now) {
      last = now;
      m_lastDataTick.store(now);
    }
    const uint64_t elapsed = now - last;
    if (elapsed > kDataFreshMs) m_dataSeen.store(false);
    if (elapsed <= kStallMs) return kRunning;
    // Pictures of 6000000 pixels or more get 9 seconds in place of 5: 3840x2160 has 8294400 and
    // qualifies, 2560x1440 has 3686400 and does not. The product is taken in 64 bits.
    const int64_t pixels = static_cast<int64_t>(m_streamInfo.videoWidth) * m_streamInfo.videoHeight;
    if (pixels >= kBigPicturePixels && elapsed <= kBigStallMs) return kRunning;
    VB_TRACE(kSource, vyrbase::kTracePlay)("0x%" PRIxPTR " , %s , 长时间未收到数据了(%" PRIu64 ")",
                                            reinterpret_cast<uintptr_t>(this), address.c_str(), elapsed);
    // This sets m_stream to 0 and m_playing to false but keeps the device handle and channel
    // names, so the code below skips the login and starts a new stream.
    DropStalledPlayer();
    OnNetStatusFunc(m_device.load(), LIVE_NET_NO_DATA, this);
  }

  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_address = address;
  }
  ReadTimeSyncServer();
  m_port = port;
  m_connectMode = connectMode;
  if (videoWindow != 0) {
    m_videoWnd.store(videoWindow);
  } else {
    vyrbase::DebugOut("CRealPlayer::StartPlay hWnd is null, is is for recording?\n");
  }
  m_nvrMode.store(false);

  KX_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  bool cut = CopyLoginText(info.userName, user);
  cut = CopyLoginText(info.password, password) || cut;
  CopyLoginText(info.address, address);
  info.port = static_cast<uint16_t>(port);
  info.connectMode = 0;
  // The caller's connectMode goes into the transport field; the login record's own connectMode
  // field is 0 whatever the host passes.
  info.transport = connectMode;
  info.timeoutSec = kLoginTimeoutSec;
  info.statusCallback = &StatusThunk;
  info.userContext = this;
  if (cut) vyrbase::DebugOut("Username or password is too long\n");

  if (m_device.load() == 0) {
    // kx_net puts the handle into the slot before it logs in, so that
    // CancelLogin on another thread can reach the login in progress.
    const int r = KX_NET_Login(&m_loginSlot, &info);
    // The slot is emptied in one atomic step while CancelLogin may be reading it on another
    // thread. From here a cancel finds the handle in m_device instead.
    const KX_HANDLE device = std::atomic_ref<KX_HANDLE>(m_loginSlot).exchange(0);
    if (r != 0) {
      VB_TRACE(kSource, vyrbase::kTraceConfig)("KX_NET_Login failed");
      OnNetStatusFunc(0, LIVE_NET_CONNECT_FAILED, this);
      Clear();
      return kFailed;
    }
    m_device.store(device);
  }
  const KX_HANDLE device = m_device.load();

  bool haveChannels = false;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    haveChannels = !m_channels.empty();
  }
  // The names are read once and kept until Clear. A failure here leaves the login in place, so the
  // next call goes straight to reading the list again.
  if (!haveChannels) {
    KX_CHANNEL_LIST list;
    memset(&list, 0, sizeof list);
    int length = sizeof list;
    if (KX_NET_GetServerConfig(device, "", kCfgChannels, &list, &length) != 0) return kFailed;
    if (list.channelCount == 0) return kFailed;
    // No more than four names are taken, whatever count the device reports.
    const uint32_t count = list.channelCount < 4 ? list.channelCount : 4;
    std::vector<std::string> names;
    // A name of 32 characters has no terminator: the first 31 count.
    for (uint32_t i = 0; i < count; ++i) names.emplace_back(list.channels[i], strnlen(list.channels[i], 31));
    std::lock_guard<std::mutex> state(m_stateLock);
    m_channels = std::move(names);
  }

  if (channel.empty()) {
    std::lock_guard<std::mutex> state(m_stateLock);
    if (m_channels.empty()) return kFailed;
    // An index outside the list falls back to the first channel: with four names, index 7 plays
    // m_channels[0].
    const bool inRange = channelIndex >= 0 && static_cast<size_t>(channelIndex) < m_channels.size();
    channel = m_channels[inRange ? static_cast<size_t>(channelIndex) : 0];
  }

  KX_CFG_TIME_SYNC clock{8, UnixSeconds()};
  // The result is ignored, so a device that refuses the clock setting still gets its stream
  // started.
  KX_NET_SetServerConfig(device, channel.c_str(), kCfgClock, &clock, sizeof clock);

  if (m_stream.load() == 0) {
    // A new stream gets a new player at its first key frame.
    ClosePlayer();
    // Set before the stream starts because packets may arrive before KX_NET_StartStream returns,
    // and OpenPlayerInWork measures its wait for a key frame from this tick.
    m_startTick.store(NowMs());
    KX_HANDLE stream = 0;
    if (KX_NET_StartStream(&stream, device, channel.c_str(), 0, &m_streamInfo, &StreamThunk, &StreamThunk, this) !=
        0) {
      vyrbase::DebugOut("启动视频流失败\n");
      return kFailed;
    }
    m_stream.store(stream);
  }

  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_currentChannel = channel;
  }
  // The stall time counts from the finished start. An older tick would let the next call take the
  // time spent on login for missing data.
  m_lastDataTick.store(NowMs());
  m_startTick.store(NowMs());
  m_playing.store(true);
  return kStarted;
}

int CRealPlayer::StartPlayNvr(unsigned nvrHandle, std::string channel, const std::string&, const std::string&,
                              const std::string& address, int port, int connectMode, HWND videoWindow) {
  ScopedSyncLock hold(&m_playerLock);
  if (m_playing.load()) {
    if (IsPause()) {
      // A paused stream is not a stalled one: each call during a pause moves the tick forward, so
      // the limit counts anew after the pause ends.
      m_lastDataTick.store(NowMs());
      RefreshVideo();
    }
    const uint64_t now = NowMs();
    // One limit of 10 seconds holds for every picture size here: 10000 ms still counts as running,
    // 10001 ms drops the stream. With m_streamChecker at 0 the stream is never restarted for lack
    // of data.
    const uint64_t last = m_lastDataTick.load();
    // A last tick in the future (data arrived since now was read) is fresh.
    if (m_streamChecker.load() == 0 || last >= now || now - last <= kNvrStallMs) return kRunning;
    VB_TRACE(kSource, vyrbase::kTracePlay)("0x%" PRIxPTR " , %s , NVR 长时间未收到数据了(%" PRIu64 ", %" PRIu64 ")",
                                            reinterpret_cast<uintptr_t>(this), address.c_str(), now, last);
    DropStalledPlayer();
    const HWND wnd = m_videoWnd.load();
    if (wnd != 0) platform::PostMessage(wnd, VYRBASE_MSG_NVR_STALLED, 0, 0);
  }

  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_address = address;
  }
  ReadTimeSyncServer();
  m_port = port;
  m_connectMode = connectMode;
  if (nvrHandle == 0) return kNoNvrHandle;
  m_device.store(nvrHandle);
  // Set before the stream starts, since this flag decides which library StopPlay asks to stop the
  // stream and keeps Clear from logging out a handle that the caller owns.
  m_nvrMode.store(true);
  if (videoWindow != 0) {
    m_videoWnd.store(videoWindow);
  } else {
    vyrbase::DebugOut("CRealPlayer::StartPlayNvr hWnd is null, is is for recording?\n");
  }
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    // The list holds just this channel, so a lookup of the current name gives index 0.
    m_channels.assign(1, channel);
    m_currentChannel = channel;
  }

  if (m_stream.load() == 0) {
    ClosePlayer();
    // As in StartPlay, the wait for a key frame must have its starting tick before the first
    // packet can arrive.
    m_startTick.store(NowMs());
    KX_HANDLE stream = 0;
    if (NVR_NET_StartStream(&stream, nvrHandle, channel.c_str(), port, 0, &m_streamInfo, &StreamThunk, &StreamThunk,
                            this) != 0) {
      m_stream.store(0);
      VB_TRACE(kSource, vyrbase::kTraceProgress)("启动NVR视频流失败%s\n", channel.c_str());
      return kFailed;
    }
    m_stream.store(stream);
  }
  m_lastDataTick.store(NowMs());
  m_startTick.store(NowMs());
  m_playing.store(true);
  return kStarted;
}

// Stops the stream and closes the player but remembers the assist window: it is detached from the
// old player first and then kept as pending, so that OpenPlayerInWork attaches it to the next
// player. An assist window that was set but not yet attached stays pending untouched. The device
// login is not affected.
void CRealPlayer::DropStalledPlayer() {
  BeginStreamWork();
  const unsigned player = m_player.load();
  if (player != 0) KX_PLAYER_SetAssistWnd(player, 0);
  EndStreamWork();
  StopPlay();
  ClosePlayer();
  BeginStreamWork();
  if (m_assistWnd != 0) m_pendingAssistWnd = m_assistWnd;
  m_assistWnd = 0;
  EndStreamWork();
}

// The stream is stopped through the library that started it: the two
// libraries' handle numbers may coincide, and a camera call with an NVR's
// number would stop another point's stream.
void CRealPlayer::StopPlay() {
  ScopedSyncLock hold(&m_playerLock);
  // A repeated stop ends here, so LIVE_NET_STOPPED is posted once for each successful start.
  if (!m_playing.load()) return;
  m_playing.store(false);
  m_dataSeen.store(false);
  // The record is closed before the stream, while the channel name and path that its stop callback
  // reports are still those of this stream.
  StopRecord();
  const KX_HANDLE device = m_device.load();
  const KX_HANDLE stream = m_stream.load();
  // Only the family that issued the stream is asked to stop it.
  if (m_nvrMode.load()) {
    NVR_NET_StopStream(device, stream);
  } else {
    KX_NET_StopStream(device, stream);
  }
  m_stream.store(0);
  // Posted to the window directly. NotifyStatus would hand the status to the host's callback
  // instead, so a host with a callback does not get this stop through it.
  PostStatus(0, LIVE_NET_STOPPED);
}

void CRealPlayer::Clear() {
  ScopedSyncLock hold(&m_playerLock);
  // Order matters: the stream is stopped with the device handle still set, the player is closed
  // next, and the login is given up last.
  StopPlay();
  ClosePlayer();
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    m_channels.clear();
  }
  const KX_HANDLE device = m_device.exchange(0);
  // An NVR login belongs to the caller.
  if (device != 0 && !m_nvrMode.load()) KX_NET_Logout(device);
  BeginStreamWork();
  // Packets push into this buffer from the stream thread, so it is deleted inside stream work and
  // the pointer is cleared before the next packet can look at it.
  delete m_preRecord;
  m_preRecord = nullptr;
  EndStreamWork();
}

void CRealPlayer::CancelLogin() {
  // No lock is taken, because StartPlay holds m_playerLock for the whole login and a cancel that
  // waited for it would come too late. The fields read here are atomic for that reason.
  const KX_HANDLE device = m_device.load();
  const KX_HANDLE stream = m_stream.load();
  if (m_nvrMode.load()) {
    // An NVR start has no login to cancel. What can be ended is a stream that already has a handle
    // while m_playing is not yet set.
    if (!m_playing.load() && stream != 0) NVR_NET_StopStream(device, stream);
    return;
  }
  // During a login the handle is only in the slot, as m_device is filled after success; so a
  // non-zero slot goes first.
  const KX_HANDLE pending = std::atomic_ref<KX_HANDLE>(m_loginSlot).load();
  KX_NET_CancelLogin(pending != 0 ? pending : device);
}

// ---------------------------------------------------------------------------
// Stream callbacks.

int CRealPlayer::OnStreamFunc(unsigned handle, int kind, const unsigned char* data, int length, uint64_t timeStamp,
                              const tagKX_STREAM_INFO*, void* user) {
  if (user != nullptr) static_cast<CRealPlayer*>(user)->HandleStream(handle, kind, data, length, timeStamp);
  return 0;
}

int CRealPlayer::OnNetStatusFunc(unsigned handle, tagLIVE_NET_STAT status, void* user) {
  if (user != nullptr) static_cast<CRealPlayer*>(user)->NotifyStatus(handle, status);
  return 0;
}

int CRealPlayer::OnTalkFunc(unsigned, int, const unsigned char*, int, uint64_t, const tagKX_STREAM_INFO*, void*) {
  return 0;
}

void CRealPlayer::NotifyStatus(unsigned handle, int status) {
  NetstatCallback callback = nullptr;
  void* callbackUser = nullptr;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    callback = m_netstatCallback;
    callbackUser = m_netstatUser;
  }
  // A host callback replaces the window message, so the host gets one or the other. It is called
  // after m_stateLock is released, because it may set callbacks itself and that lock is not
  // recursive.
  if (callback != nullptr) {
    callback(handle, static_cast<tagLIVE_NET_STAT>(status), callbackUser);
    return;
  }
  PostStatus(handle, status);
}

void CRealPlayer::PostStatus(unsigned handle, int status) {
  const HWND wnd = m_videoWnd.load();
  if (wnd != 0 && platform::IsWindow(wnd)) platform::PostMessage(wnd, VYRBASE_MSG_NET_STATUS, handle, status);
}

int CRealPlayer::HandleStream(unsigned, int kind, const unsigned char* data, int length, uint64_t timeStamp) {
  m_dataSeen.store(true);
  if (kind == KX_PLAYER_KIND_VIDEO || kind == KX_PLAYER_KIND_AUDIO) {
    if (data == nullptr || length <= 0) return 0;
    // Only audio and video packets with data move this tick. Alarm packets set m_dataSeen but do
    // not keep a stream without pictures or sound from counting as stalled.
    m_lastDataTick.store(NowMs());
    bool inputFailed = false;
    bool writeFailed = false;
    BeginStreamWork();
    // Only a video packet can open the player, and only with a window set. Without a window the
    // packets still reach the record and the pre-record buffer below.
    if (m_player.load() == 0 && m_videoWnd.load() != 0 && kind == KX_PLAYER_KIND_VIDEO) OpenPlayerInWork(data, length);
    // Read again because the open may just have succeeded: the packet that opens the player is
    // then also its first input.
    const unsigned player = m_player.load();
    if (player != 0 && KX_PLAYER_InputData(player, kind, data, length, static_cast<int64_t>(timeStamp)) != 0) {
      inputFailed = true;
    }
    // The record gets the packet even when the player refused it, so a display failure leaves no
    // gap in the file.
    writeFailed = RecordPacketInWork(kind, data, length, timeStamp);
    EndStreamWork();
    // Host callbacks run without the stream lock: they may call back in.
    if (inputFailed) {
      VB_TRACE(kSource, vyrbase::kTracePlay)("KX_PLAYER_InputData error");
      OnNetStatusFunc(0, LIVE_NET_NO_DATA, this);
    }
    if (writeFailed) {
      WriteMp4ErrorCallback callback = nullptr;
      void* callbackUser = nullptr;
      {
        std::lock_guard<std::mutex> state(m_stateLock);
        callback = m_writeErrorCallback;
        callbackUser = m_writeErrorUser;
      }
      if (callback != nullptr) callback(callbackUser);
    }
    return 0;
  }
  if (IsAlarmKind(kind)) {
    std::string text = data != nullptr && length > 0 ? std::string(reinterpret_cast<const char*>(data),
                                                                   static_cast<size_t>(length))
                                                     : std::string();
    text = text.c_str();  // the text ends at its first zero byte
    OnAlarm(reinterpret_cast<unsigned char*>(text.data()));
  }
  return 0;
}

void CRealPlayer::OpenPlayerInWork(const unsigned char* data, int length) {
  // Every codec other than H.265 is tested as H.264 here, unlike IsKeyFrameOfCodec, which counts
  // each frame of an unknown codec as a key frame.
  const bool key = m_streamInfo.videoCodec == vyrbase::kCodecH265
                       ? vyrbase::IsH265KeyFrame(data, static_cast<size_t>(length))
                       : vyrbase::IsH264KeyFrame(data, static_cast<size_t>(length));
  const uint64_t now = NowMs();
  const uint64_t start = m_startTick.load();
  // With a start tick of 5000, a non-key frame at 5900 is passed over and one at 6001 opens the
  // player. A start tick not before now counts as no time waited, which keeps the unsigned
  // difference from wrapping.
  if (!key && (start >= now || now - start <= kKeyFrameWaitMs)) return;
  unsigned player = 0;
  // On failure m_player stays 0, so a later video packet tries the open again.
  if (KX_PLAYER_OpenStream(&player, m_videoWnd.load(), &m_streamInfo) != 0 || player == 0) return;
  DrawCallback draw = nullptr;
  void* drawUser = nullptr;
  YuvCallback yuv = nullptr;
  void* yuvUser = nullptr;
  KX_PLAYER_ATTR attr{};
  bool gridSet = false;
  int gridKind = 0;
  std::string gridText;
  {
    // The setters keep their values whether or not a player is open. They are copied here together
    // and applied to the new player, which is how settings survive a restart after a stall.
    std::lock_guard<std::mutex> state(m_stateLock);
    draw = m_drawCallback;
    drawUser = m_drawUser;
    yuv = m_yuvCallback;
    yuvUser = m_yuvUser;
    attr = m_playerAttr;
    gridSet = m_gridSet;
    gridKind = m_gridKind;
    gridText = m_gridText;
  }
  KX_PLAYER_SetDrawCallback(player, draw, drawUser);
  KX_PLAYER_SetYuvCallback(player, yuv, yuvUser);
  KX_PLAYER_SetAttr(player, &attr);
  if (m_pendingAssistWnd != 0) {
    KX_PLAYER_SetAssistWnd(player, m_pendingAssistWnd);
    m_assistWnd = m_pendingAssistWnd;
    m_pendingAssistWnd = 0;
  }
  if (gridSet) KX_PLAYER_SetMDGrid(player, gridKind, gridText.c_str());
  // The handle is published last, so other threads that load m_player get a player that already
  // has its callbacks and attributes.
  m_player.store(player);
}

void CRealPlayer::ClosePlayer() {
  BeginStreamWork();
  // Taking the handle out inside stream work means that no packet is still feeding this player
  // when it is closed, and later packets see 0. The snapshot requests are dropped only after the
  // close, when their callbacks can no longer come.
  const unsigned player = m_player.exchange(0);
  EndStreamWork();
  if (player == 0) return;
  KX_PLAYER_CloseStream(player);
  DropSnapRequests(player);
}

void CRealPlayer::BeginStreamWork() {
  // A busy flag marks the section, so the mutex is held only briefly. The section does not nest: a
  // second call from inside it would wait forever, which is why code inside uses the InWork
  // variants. Do not take m_playerLock inside it either, since other threads wait for the section
  // while holding that lock.
  std::unique_lock<std::mutex> hold(m_streamLock);
  m_streamIdle.wait(hold, [this] { return !m_streamBusy; });
  m_streamBusy = true;
}

void CRealPlayer::EndStreamWork() {
  {
    std::lock_guard<std::mutex> hold(m_streamLock);
    m_streamBusy = false;
  }
  m_streamIdle.notify_all();
}

// ---------------------------------------------------------------------------
// Talk, PTZ, settings and the display.

int CRealPlayer::StartTalk(int on) {
  const KX_HANDLE device = m_device.load();
  const int r = on != 0 ? KX_NET_StartTalk(device, reinterpret_cast<void*>(&CRealPlayer::OnTalkFunc), this)
                        : KX_NET_StopTalk(device);
  return r == 0 ? 1 : 0;
}

int CRealPlayer::DealPtz(int command, int param1, int param2) {
  // PTZ commands need a playing stream. Here and in CallPreset success is 0 and failure -1, unlike
  // the 1 and 0 of the setting calls.
  if (!m_playing.load()) return -1;
  KX_PTZ_PARAM param{16, param1, 0, param2};
  if (KX_NET_PTZControl(m_device.load(), command, &param, 16) != 0) {
    vyrbase::DebugOut("调用PTZ失败\n");
    return -1;
  }
  return 0;
}

int CRealPlayer::CallPreset(int preset) {
  struct PresetRecord {
    KX_PTZ_PARAM head;
    uint32_t rest[6];
  } record;
  static_assert(sizeof(PresetRecord) == 40, "the preset record is 40 bytes");
  memset(&record, 0, sizeof record);
  // The preset number travels in the action field of the head; the rest of the 40 bytes stays
  // zero.
  record.head.action = preset;
  if (KX_NET_PTZControl(m_device.load(), kPresetCommand, &record.head, sizeof record) != 0) {
    vyrbase::DebugOut("调用预置位失败\n");
    return -1;
  }
  return 0;
}

int CRealPlayer::SetImageParam(KX_COLOR_INFO_S& param) {
  const KX_HANDLE device = m_device.load();
  if (device == 0) return 0;
  const std::string channel = GetCurChannel();
  return KX_NET_SetServerConfig(device, channel.c_str(), kCfgImageSet, &param, sizeof param) == 0 ? 1 : 0;
}

int CRealPlayer::GetImageParam(KX_COLOR_INFO_S& param) {
  const KX_HANDLE device = m_device.load();
  if (device == 0) return 0;
  memset(&param, 0, sizeof param);
  int length = 0;
  const std::string channel = GetCurChannel();
  return KX_NET_GetServerConfig(device, channel.c_str(), kCfgImageGet, &param, &length) == 0 ? 1 : 0;
}

void CRealPlayer::ReadTimeSyncServer() {
  // The profile is read before m_stateLock is taken, so packets and callbacks that need the lock
  // do not wait for it.
  std::string server =
      platform::AppProfile().GetString(kProfileSection, kTimeSyncServerKey, kDefaultTimeSyncServer);
  std::lock_guard<std::mutex> state(m_stateLock);
  m_ntpServer = std::move(server);
}

int CRealPlayer::TimeSync() {
  const KX_HANDLE device = m_device.load();
  if (device == 0) return 0;
  std::string server;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    server = m_ntpServer;
  }
  if (server.empty()) {
    VB_TRACE(kSource, vyrbase::kTraceProgress)("TimeSync: no NTP server set, nothing sent");
    return 0;
  }
  struct TimeRecord {
    int32_t size, time, zone, dst;
    char ntpServer[32];
    int32_t ntpPort, mode;
  } record;
  static_assert(sizeof(TimeRecord) == 56, "the time record is 56 bytes");
  memset(&record, 0, sizeof record);
  record.size = 56;
  record.time = UnixSeconds();
  record.zone = 29;
  record.dst = 0;
  // A server name longer than 31 characters is cut to fit the field with its terminator.
  snprintf(record.ntpServer, sizeof record.ntpServer, "%s", server.c_str());
  record.ntpPort = kNtpPort;
  record.mode = 6;
  const std::string channel = GetCurChannel();
  return KX_NET_SetServerConfig(device, channel.c_str(), kCfgTimeNtp, &record, sizeof record) == 0 ? 1 : 0;
}

int CRealPlayer::SetVideoZoomRect(const platform::Rect& rect) {
  ScopedSyncLock hold(&m_playerLock);
  m_zoomRect = rect;
  // The rectangle and the zoom flag are kept even without an open player; a result of 0 then means
  // that nothing was sent. A width of zero or less switches the flag off.
  m_zooming.store(rect.Width() > 0 ? 1 : 0);
  const unsigned player = m_player.load();
  if (player == 0) return 0;
  return KX_PLAYER_SetZoomRect(player, rect.left, rect.top, rect.right, rect.bottom) == 0 ? 1 : 0;
}

void CRealPlayer::SetMotionDetectionGrid(int kind, const char* text) {
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    // Marks that a grid was set at all, so OpenPlayerInWork does not send an empty one to a player
    // whose host never asked for it.
    m_gridSet = true;
    m_gridKind = kind;
    m_gridText = text != nullptr ? text : "";
  }
  const unsigned player = m_player.load();
  if (player != 0) KX_PLAYER_SetMDGrid(player, kind, text);
}

int CRealPlayer::SetPlayerAttr(const KX_PLAYER_ATTR* attr) {
  KX_PLAYER_ATTR copy{};
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    // With a null pointer the stored attributes stay and are sent to the player again.
    if (attr != nullptr) m_playerAttr = *attr;
    copy = m_playerAttr;
  }
  const unsigned player = m_player.load();
  if (player != 0) KX_PLAYER_SetAttr(player, &copy);
  return 1;
}

void CRealPlayer::SetAssistWndHandle(HWND window) {
  ScopedSyncLock hold(&m_playerLock);
  BeginStreamWork();
  const unsigned player = m_player.load();
  // Naming the video window itself as assist window means having none: the assist window is
  // detached and forgotten. Any other window is kept as pending and, if a player is open, attached
  // at once.
  if (window == m_videoWnd.load()) {
    if (player != 0) KX_PLAYER_SetAssistWnd(player, 0);
    m_pendingAssistWnd = 0;
    m_assistWnd = 0;
  } else {
    m_pendingAssistWnd = window;
    if (player != 0) {
      KX_PLAYER_SetAssistWnd(player, window);
      m_assistWnd = window;
    }
  }
  EndStreamWork();
}

void CRealPlayer::EnablePlayer(int enable) {
  m_displayEnabled.store(enable);
  KX_PLAYER_EnableDisplay(m_player.load(), enable);
}

int CRealPlayer::GetPicSize(unsigned& width, unsigned& height) {
  return KX_PLAYER_GetPicSize(m_player.load(), &width, &height) == 0 ? 1 : 0;
}

const char* CRealPlayer::GetChannel() const {
  std::lock_guard<std::mutex> state(m_stateLock);
  return m_currentChannel.c_str();
}

const char* CRealPlayer::GetChannel(int i) const {
  std::lock_guard<std::mutex> state(m_stateLock);
  if (i < 0 || static_cast<size_t>(i) >= m_channels.size()) return "";
  return m_channels[static_cast<size_t>(i)].c_str();
}

std::string CRealPlayer::GetCurChannel() const {
  std::lock_guard<std::mutex> state(m_stateLock);
  return m_currentChannel;
}

int CRealPlayer::GetChannelCount() const {
  std::lock_guard<std::mutex> state(m_stateLock);
  return static_cast<int>(m_channels.size());
}

void CRealPlayer::SetNetstatCallback(NetstatCallback callback, void* user) {
  std::lock_guard<std::mutex> state(m_stateLock);
  m_netstatCallback = callback;
  m_netstatUser = user;
}

void CRealPlayer::SetRecordStopCallback(RecordStopCallback callback, void* user) {
  std::lock_guard<std::mutex> state(m_stateLock);
  m_recordStopCallback = callback;
  m_recordStopUser = user;
}

void CRealPlayer::SetWriteMp4ErrorCallback(WriteMp4ErrorCallback callback, void* user) {
  std::lock_guard<std::mutex> state(m_stateLock);
  m_writeErrorCallback = callback;
  m_writeErrorUser = user;
}

void CRealPlayer::OnAlarm(unsigned char* text) {
  vyrbase::DebugOut("报警\n");
  const HWND wnd = m_videoWnd.load();
  if (wnd == 0 || text == nullptr) return;
  std::string alarm = reinterpret_cast<const char*>(text);
  const size_t date = alarm.find("DATE");
  // Keeps the text up to the semicolon that ends the DATE field: "MD;DATE=2;X=1" becomes
  // "MD;DATE=2;". A text that begins with DATE, or has no semicolon after it, is sent whole.
  if (date != std::string::npos && date > 0) {
    const size_t semicolon = alarm.find(';', date);
    if (semicolon != std::string::npos) alarm.resize(semicolon + 1);
  }
  auto* payload = new AlarmTextPayload(std::move(alarm));
  // A posted payload belongs to the receiving window; if posting fails it is still owned here and
  // is freed.
  if (!platform::PostMessage(wnd, VYRBASE_MSG_ALARM, m_id, 0, payload)) delete payload;
}

// ---------------------------------------------------------------------------
// Recording and pre-record.

int CRealPlayer::StartRecord(const std::string& path) {
  ScopedSyncLock hold(&m_playerLock);
  BeginStreamWork();
  // One record at a time: a second start returns 0 and leaves the running record alone.
  const bool held = m_record != 0;
  EndStreamWork();
  if (held) return 0;
  vyrbase::CreateFileDir(path.c_str());
  unsigned record = 0;
  // The file is opened outside stream work, so packets keep flowing to the player and the
  // pre-record buffer meanwhile.
  const int r = KX_PLAYER_StartRecord(&record, path.c_str(), &m_streamInfo);
  // Host operations are serialised by the player lock: no other record
  // started meanwhile.
  BeginStreamWork();
  m_recordPath = path;
  // Handle and flag change within one section, so a packet never finds m_recording set without its
  // record. The file gets its first data later, when RecordPacketInWork meets a key frame.
  m_record = r == 0 ? record : 0;
  m_recording.store(r == 0 && record != 0 ? 1 : 0);
  m_recordBytes.store(0);
  EndStreamWork();
  OnStartRecord();
  return m_recording.load();
}

void CRealPlayer::OnStartRecord() {
  ScopedSyncLock hold(&m_playerLock);
  m_recordStartTime = vyrbase::NowSeconds();
}

int CRealPlayer::StopRecord() {
  ScopedSyncLock hold(&m_playerLock);
  BeginStreamWork();
  m_recording.store(0);
  m_recordKeyFrameSeen = 0;
  m_recordBytes.store(0);
  // Writing the buffer to a file does not empty it. Without this clear, the next record would
  // begin with the frames that already opened this one.
  if (m_preRecord != nullptr) m_preRecord->ClearFrames();
  // The handle is taken out inside stream work and closed after it, so no packet can write to a
  // record that is being closed. A return of 0 means that no record was open, though the flags and
  // the buffer have still been reset.
  const unsigned record = m_record;
  m_record = 0;
  EndStreamWork();
  if (record == 0) return 0;
  KX_PLAYER_StopRecord(record);
  // The size is read after the library has finished the file, and before the host hears of the
  // stop. The host is called in either case, so its path may name a short file that has just been
  // removed.
  CheckRecordFileSize();
  OnStopRecord();
  return 1;
}

void CRealPlayer::CheckRecordFileSize() {
  BeginStreamWork();
  std::string path = m_recordPath;
  EndStreamWork();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // A file of 10239 bytes is removed and one of 10240 is kept. Anything that is not a regular file
  // is left alone.
  const bool small = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < kSmallRecordBytes;
  close(fd);
  if (small) unlink(path.c_str());
}

void CRealPlayer::OnStopRecord() {
  RecordStopCallback callback = nullptr;
  void* user = nullptr;
  std::string address;
  std::string channel;
  {
    std::lock_guard<std::mutex> state(m_stateLock);
    callback = m_recordStopCallback;
    user = m_recordStopUser;
    address = m_address;
    channel = m_currentChannel;
  }
  if (callback == nullptr) return;
  BeginStreamWork();
  std::string path = m_recordPath;
  EndStreamWork();
  time_t start = 0;
  {
    ScopedSyncLock hold(&m_playerLock);
    start = m_recordStartTime;
  }
  // Date and time are cut from one stored start time, so they agree even around midnight.
  // StopRecord still holds m_playerLock here: the host may call back in on this thread, but
  // operations of other threads that need the lock wait until it returns.
  callback(address, channel, FormatLocal(start, "%Y%m%d"), FormatLocal(start, "%H%M%S"), FormatRecType(RECORD_MANUAL),
           path, user);
}

int CRealPlayer::SetPreRecord(int enable, int seconds) {
  ScopedSyncLock hold(&m_playerLock);
  BeginStreamWork();
  // The old buffer goes in any case, so a refused request returns 0 and leaves no pre-record at
  // all.
  delete m_preRecord;
  m_preRecord = nullptr;
  const int r = enable == 0 ? 1 : MakePreRecordInWork(seconds);
  EndStreamWork();
  return r;
}

int CRealPlayer::MakePreRecordInWork(int seconds) {
  if (!m_playing.load() || seconds < 1 || seconds > kMaxPreRecordSeconds) return 0;
  // A rate that is not a number, negative or huge gives no frame count the
  // buffer takes: it then keeps its default.
  const double frames = seconds * static_cast<double>(m_streamInfo.frameRate);
  // 10 seconds at 25 frames a second give 250 frames. 3600 seconds at 30 give 108000, above the
  // buffer's limit of 90000, so 0 is passed and the buffer uses its default of 250.
  const int maxFrames = std::isfinite(frames) && frames >= 1.0 && frames <= CPreRecordMgn::kMaxVideoFramesLimit
                            ? static_cast<int>(frames)
                            : 0;
  const int64_t pixels = static_cast<int64_t>(m_streamInfo.videoWidth) * m_streamInfo.videoHeight;
  const int64_t bytes = pixels / 8;
  // A picture size of zero gives a limit of 0, and a buffer with that limit refuses every push.
  const unsigned dataMax = bytes <= 0 ? 0 : bytes >= UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(bytes);
  m_preRecord = new (std::nothrow)
      CPreRecordMgn(maxFrames, m_streamInfo.videoCodec == vyrbase::kCodecH264 ? 1 : 0, dataMax);
  return m_preRecord != nullptr ? 1 : 0;
}

int CRealPlayer::PushPreRecordFrame(int isVideo, const unsigned char* data, int length, unsigned long timeStamp) {
  BeginStreamWork();
  const int r = PushPreRecordFrameInWork(isVideo, data, length, timeStamp);
  EndStreamWork();
  return r;
}

int CRealPlayer::PushPreRecordFrameInWork(int isVideo, const unsigned char* data, int length,
                                          unsigned long timeStamp) {
  // No buffer means that pre-record is off, which counts as success.
  if (m_preRecord == nullptr) return 1;
  if (length < 0) return 0;
  return m_preRecord->PushAVData(isVideo, data, static_cast<unsigned>(length), static_cast<unsigned>(timeStamp));
}

int CRealPlayer::PopPreRecordFrameToFile() {
  BeginStreamWork();
  const int r = PopPreRecordFrameToFileInWork();
  EndStreamWork();
  return r;
}

int CRealPlayer::PopPreRecordFrameToFileInWork() {
  if (m_preRecord == nullptr) return 1;
  bool started = false;
  const int count = m_preRecord->GetFrameCount();
  for (int i = 0; i < count; ++i) {
    const PreRecordFrame* f = m_preRecord->GetFrame(i);
    if (f == nullptr) continue;
    // Leading entries are skipped until a video key frame: audio, P, K, audio, P writes the last
    // three. The caller stays inside stream work, which keeps the entry pointers valid during the
    // loop.
    if (!started && f->isVideo) {
      started = vyrbase::IsKeyFrameOfCodec(m_streamInfo.videoCodec, f->data, f->length);
    }
    if (!started || m_record == 0) continue;
    KX_PLAYER_InputRecordData(m_record, f->isVideo ? KX_PLAYER_KIND_VIDEO : KX_PLAYER_KIND_AUDIO, f->data,
                               static_cast<int>(f->length), static_cast<int64_t>(f->timeStamp));
  }
  return 1;
}

// The record branch of a packet; true when the record file refused it.
bool CRealPlayer::RecordPacketInWork(int kind, const unsigned char* data, int length, uint64_t timeStamp) {
  const int isVideo = kind == KX_PLAYER_KIND_VIDEO ? 1 : 0;
  const auto low32 = static_cast<unsigned long>(static_cast<uint32_t>(timeStamp));
  if (!m_recording.load()) {
    PushPreRecordFrameInWork(isVideo, data, length, low32);
    return false;
  }
  // A record waits for a key frame and buffers packets until then. With K P P in the buffer at the
  // start, a following P is added; the next K writes K P P P and then itself. Without a pre-record
  // buffer the packets before that K are lost and the file starts with it.
  if (m_recordKeyFrameSeen == 0) {
    if (isVideo && vyrbase::IsKeyFrameOfCodec(m_streamInfo.videoCodec, data, static_cast<size_t>(length))) {
      m_recordKeyFrameSeen = 1;
      PopPreRecordFrameToFileInWork();
    } else {
      PushPreRecordFrameInWork(isVideo, data, length, low32);
      return false;
    }
  }
  // Counts the packets that arrive from the opening key frame on; frames written from the
  // pre-record buffer are not included.
  m_recordBytes.fetch_add(static_cast<unsigned long>(length));
  // Only a negative result counts as refused. HandleStream calls the host's write-error callback
  // for it after leaving stream work, so that the host can stop the record from there.
  return KX_PLAYER_InputRecordData(m_record, kind, data, length, static_cast<int64_t>(timeStamp)) < 0;
}
