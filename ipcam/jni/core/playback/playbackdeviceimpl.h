#pragma once
// PlaybackDeviceImpl: the playback device. Its worker (CoreBase) runs DoWork
// every 10 ms; DoWork picks one search from channel, port and cloud flag and
// runs it on the worker, at most three times after each Start, until clips
// were found. The callback runs on the worker.
//
// Threads: the host calls the interface; the worker writes the clip list and
// the search count while a search runs; the host reads the list after the
// callback. The callback pair is swapped under mCallbackLock.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "cardrecords.h"
#include "corebase.h"
#include "playbackdevice.h"
#include "playbacklanapi.h"

// The interface's int Stop beside the thread base's own void Stop: the
// interface's is overridden here, once, and forwards to StopPlayback.
class PlaybackDeviceStopBridge : public PlaybackDevice {
 public:
  int Stop() final { return StopPlayback(); }

 protected:
  virtual int StopPlayback() = 0;
};

class PlaybackDeviceImpl : public CoreBase, public PlaybackDeviceStopBridge {
 public:
  static constexpr int kMaxSearches = 3;
  // Pages of one search at most: a peer that never says "finished" must not
  // hold the worker (and the host's Stop) for ever.
  static constexpr int kMaxSearchPages = 1000;

  PlaybackDeviceImpl();
  ~PlaybackDeviceImpl() override;

  // ---- PlaybackDevice
  using PlaybackDeviceStopBridge::Stop;  // the interface's, not the thread's
  void SetChannelInfo(const PlaybackChannelInfo& info) override;
  PlaybackChannelInfo* GetChannelInfo() override;
  int Start() override;
  void SetCallback(void* user, PlaybackDeviceCallback callback) override;
  std::vector<PlaybackRecordClip>* GetRecordList() override;

  // ---- CoreBase
  int DoWork() override;

  // Tests: the LAN library calls (not owned; set while stopped).
  void SetLanApiForTest(PlaybackLanApi* api) { mLan = api; }
  int search_count_for_test() const { return mSearchCount.load(); }
  int tick_count_for_test() const { return mTicks.load(); }
  const CStringEx& device_id_for_test() const { return mDeviceId; }

  // The clip texts (on the worker; public for tests).
  CStringEx MakeRecordText(const PlaybackRecordClip& clip) const;
  CStringEx MakeCloudRecordText(const PlaybackRecordClip& clip) const;

 protected:
  int StopPlayback() override;

 private:
  // LAN searches (through the device network library).
  void SearchNvrRecords();
  void SearchCardRecords();
  // Cloud searches (through the cloud streaming library).
  void SearchCloudStorageRecords();
  void SearchCardRecordsByCloud();
  // Counts a cloud search by the channel's address and takes that address as
  // the device id; false when a list is already there or there is no id.
  bool StartCloudSearch();
  void ResolveCloudChannel();
  void SearchCloudRecords();

  // Appends one NVR entry as a clip; false when its times cannot be converted.
  bool AddNvrClip(uint32_t flags, uint32_t begin, uint32_t end, bool firstReply, int oldProtocol);
  // Appends the clips of one card reply's names; the path names the disk.
  void AddCardClips(const playback::CardFileSearchRecord& reply, const char* disk, bool firstReply);
  // True when a search should stop paging: the worker is told to quit, or
  // the page cap was reached (traced).
  bool StopPaging(int pages, const char* what);
  // Calls the host once when clips were found and the worker runs.
  void Deliver();

  CStringEx mDeviceId;                         // worker
  std::atomic<int> mSearchCount{0};
  PlaybackChannelInfo mChannelInfo;            // written only while stopped
  std::vector<PlaybackRecordClip> mRecordList;  // worker while running; host after the callback
  std::mutex mCallbackLock;
  PlaybackDeviceCallback mCallback = nullptr;  // guarded by mCallbackLock
  void* mUserData = nullptr;                   // guarded by mCallbackLock
  std::atomic<int> mOnline{0};
  std::atomic<int> mTicks{0};  // DoWork calls, for tests
  PlaybackLanApi* mLan;
};
