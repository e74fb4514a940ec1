/*
 * Runs the record searches of one channel on a worker thread and turns the clips found into
 * key=value texts. Start resets the counters and probes a LAN address not yet known to be
 * reachable; each tick of DoWork then takes up the probe's cached answer and picks a search.
 * Channel and clip list are shared with the host without a lock, which is why the channel changes
 * only while the worker is stopped.
 */
#include "playbackdeviceimpl.h"

#include <cinttypes>

#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "devicestatusprobe.h"
#include "playbacktime.h"

PlaybackDeviceImpl::PlaybackDeviceImpl() : mLan(&PlaybackLanApi::Real()) {
  CameraDeviceImpl::SdkThreadAddRef();
}

PlaybackDeviceImpl::~PlaybackDeviceImpl() {
  // No search may run while the members go.
  StopThread();
  // Pairs with the constructor's SdkThreadAddRef and comes after the worker has ended.
  CameraDeviceImpl::SdkThreadRelease();
}

void PlaybackDeviceImpl::SetChannelInfo(const PlaybackChannelInfo& info) {
  if (IsRunning()) {
    // The worker reads the channel and writes the list without a lock.
    CDT_TRACE(3)("PlaybackDevice::SetChannelInfo ignored while the search runs, address=%s",
                 mChannelInfo.address.c_str());
    return;
  }
  mChannelInfo = info;
  mRecordList.clear();
}

PlaybackChannelInfo* PlaybackDeviceImpl::GetChannelInfo() { return &mChannelInfo; }

int PlaybackDeviceImpl::Start() {
  mOnline = 0;
  mSearchCount = 0;
  if (mChannelInfo.port > 0) {
    const std::string address = mChannelInfo.address.c_str();
    bool reached = false;
    // A device found unreachable is probed again: it may have been switched
    // on since. A reachable one stays cached.
    if (!playback::LookupReachability(address, &reached) || !reached)
      playback::StartDetectDeviceStatus(address, mChannelInfo.port);
  }
  return StartThread();
}

int PlaybackDeviceImpl::StopPlayback() { return StopThread(); }

void PlaybackDeviceImpl::SetCallback(void* user, PlaybackDeviceCallback callback) {
  std::lock_guard<std::mutex> hold(mCallbackLock);
  mUserData = user;
  mCallback = callback;
}

std::vector<PlaybackRecordClip>* PlaybackDeviceImpl::GetRecordList() { return &mRecordList; }

int PlaybackDeviceImpl::DoWork() {
  ++mTicks;
  // Start resets the count but leaves the list: while clips of an earlier run remain, no new
  // search begins.
  if (mSearchCount.load() >= kMaxSearches || !mRecordList.empty()) return 0;
  bool reached = false;
  // Without an answer from the probe mOnline keeps its value, 0 after Start, and the LAN searches
  // return without using up one of the three tries.
  if (playback::LookupReachability(mChannelInfo.address.c_str(), &reached)) mOnline = reached ? 1 : 0;

  const PlaybackChannelInfo& c = mChannelInfo;
  if (c.channel == 0) {
    if (c.port > 0) {
      SearchCardRecords();
    } else if (c.cloud != 0) {
      SearchCloudStorageRecords();
    } else {
      SearchCardRecordsByCloud();
    }
  } else if (c.channel > 0) {
    if (c.port > 0) {
      SearchNvrRecords();
    } else {
      ResolveCloudChannel();
      SearchCloudRecords();
    }
  }
  return 0;
}

CStringEx PlaybackDeviceImpl::MakeRecordText(const PlaybackRecordClip& clip) const {
  const PlaybackChannelInfo& c = mChannelInfo;
  CStringEx url;
  if (c.channel == 0) {
    // For a card file clip.text must already hold the path: it becomes the URL here.
    url.Format("URL=%s\r\n", clip.text.c_str());
  } else if (c.channel > 0) {
    // Channels count from 1 here and from 0 in the URL: channel 3 gives /channel=2.
    url.Format("URL=media=%" PRId64 "/channel=%d&level=1\r\n", clip.beginTime, c.channel - 1);
  }
  CStringEx text;
  text.Format("BEGIN_TIME=%" PRId64 "\r\nEND_TIME=%" PRId64
              "\r\nIP=%s\r\nPORT=%d\r\nUSER=%s\r\nPASSWORD=%s\r\nCHANNELNUM=%d\r\nCLOUDE=%d\r\n%s",
              clip.beginTime, clip.endTime, c.address.c_str(), c.port, c.user.c_str(), c.password.c_str(),
              c.channel, c.cloud, url.c_str());
  return text;
}

CStringEx PlaybackDeviceImpl::MakeCloudRecordText(const PlaybackRecordClip& clip) const {
  const PlaybackChannelInfo& c = mChannelInfo;
  CStringEx url;
  if (c.channel == 0) {
    // The host's card player expects this fixed folder, without a line end.
    url.Format("URL=/opt/media/mmcblk0p1/IPCamera/20200111/%s", clip.text.c_str());
  } else if (c.channel > 0) {
    url.Format("URL=media=%" PRId64 "/channel=%d&level=1\r\n", clip.beginTime, c.channel - 1);
  }
  CStringEx text;
  // Unlike in MakeRecordText, END_TIME is the last second of the day the clip begins on, not
  // clip.endTime, and IP carries the device id instead of the address.
  text.Format("BEGIN_TIME=%" PRId64
              "\r\nEND_TIME=%d\r\nIP=%s\r\nPORT=%d\r\nUSER=%s\r\nPASSWORD=%s\r\nCHANNELNUM=%d\r\nCLOUDE=%d\r\n%s",
              clip.beginTime, playback::EndOfDay(clip.beginTime), mDeviceId.c_str(), c.port, c.user.c_str(),
              c.password.c_str(), c.channel, c.cloud, url.c_str());
  return text;
}

bool PlaybackDeviceImpl::StopPaging(int pages, const char* what) {
  if (IsQuitting()) return true;
  // The LAN searches pass 1 after their first reply and count up, so 999 still lets one more page
  // through and 1000 stops: 1000 replies in all.
  if (pages < kMaxSearchPages) return false;
  CDT_TRACE(3)("%s: paging stopped after %d pages, address=%s, channel=%d", what, pages,
               mChannelInfo.address.c_str(), mChannelInfo.channel);
  return true;
}

void PlaybackDeviceImpl::Deliver() {
  PlaybackDeviceCallback callback;
  void* user;
  {
    std::lock_guard<std::mutex> hold(mCallbackLock);
    callback = mCallback;
    user = mUserData;
  }
  // The lock is already released here, so the callback may itself call SetCallback without a
  // deadlock.
  if (callback != nullptr && !mRecordList.empty() && IsRunning()) callback(user, this);
}
