/*
 * Shares one NVR object among several channel devices and feeds them frames from a single thread.
 * The host thread acquires an object by device id, attaches devices to its channel table and
 * releases them; the last release deletes the object. Attaching queues a command, on which the
 * object's thread opens the device's stream and then pulls its frames. The table lock covers both
 * sides, so a device cannot be released in the middle of a frame.
 */
#include "CameraDeviceVumoNvrDev.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "CameraDeviceVumoNvrIpc.h"
#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "platform/clock.h"

namespace {
constexpr int kNotReadyMs = 1000;
constexpr int kIdleMs = 10;

// The process-wide list of NVR objects: host thread only.
std::vector<CameraDeviceVumoNvrDev*>& Objects() {
  // Allocated once and not freed, so the list stays usable during static destruction at exit.
  static auto* list = new std::vector<CameraDeviceVumoNvrDev*>;
  return *list;
}
uint32_t gNextNvrId = 1;
}  // namespace

// Joins the first object of this device id with a free user slot. A new one is made only when all
// existing ones are full, and null comes back once kMaxObjectsPerDevice are full.
CameraDeviceVumoNvrDev* CameraDeviceVumoNvrDev::Acquire(const std::string& deviceId) {
  int full = 0;
  for (CameraDeviceVumoNvrDev* nvr : Objects()) {
    if (nvr->mDeviceId != deviceId) continue;
    if (nvr->mUsers < kMaxUsers) {
      ++nvr->mUsers;
      return nvr;
    }
    ++full;
  }
  if (full >= kMaxObjectsPerDevice) {
    CDT_TRACE(5)("VUMO_NVR_CHN_CNT_MAX full!");
    return nullptr;
  }
  auto* nvr = new CameraDeviceVumoNvrDev(deviceId);
  Objects().push_back(nvr);
  ++nvr->mUsers;
  return nvr;
}

void CameraDeviceVumoNvrDev::Release(CameraDeviceVumoNvrDev* nvr, CameraDeviceVumoNvrIpc* device, int channel) {
  if (!nvr) return;
  {
    std::lock_guard<std::mutex> lock(nvr->mTableLock);
    if (channel >= 1 && channel <= kMaxChannel && nvr->mChannels[channel] == device) nvr->mChannels[channel] = nullptr;
    // The device may also sit in other slots; none may keep a pointer to it after this.
    for (auto*& d : nvr->mChannels)
      if (d == device) d = nullptr;
  }
  // The table lock is already dropped here: the destructor joins a thread that takes it, and the
  // mutex dies with the object.
  if (--nvr->mUsers > 0) return;
  auto& list = Objects();
  list.erase(std::remove(list.begin(), list.end(), nvr), list.end());
  delete nvr;
}

int CameraDeviceVumoNvrDev::Count() { return static_cast<int>(Objects().size()); }

CameraDeviceVumoNvrDev::CameraDeviceVumoNvrDev(std::string deviceId)
    : mDeviceId(std::move(deviceId)), mSettings(std::make_unique<VumoCmdWorker>(mDeviceId, true)) {
  mId = gNextNvrId++ & 0x7FFFFFFF;
  if (mId == 0) mId = gNextNvrId++;
  // Started last, when the members Run uses are set up.
  mThread = std::thread([this] { Run(); });
}

CameraDeviceVumoNvrDev::~CameraDeviceVumoNvrDev() {
  // The flag is cleared before the wake, so the woken thread sees it and leaves.
  mRunning.store(false);
  mCommands.Wake();
  mThread.join();
  mSettings.reset();
}

void CameraDeviceVumoNvrDev::Attach(CameraDeviceVumoNvrIpc* device, int channel) {
  if (channel < 1 || channel > kMaxChannel) return;
  {
    // Named in the table at once, so a Release right after finds it and no
    // queued command names a device that is gone; the thread opens its stream.
    std::lock_guard<std::mutex> lock(mTableLock);
    mChannels[channel] = device;
  }
  auto cmd = std::make_unique<VumoDeviceCommand>();
  cmd->command = VumoDeviceCommand::kAttach;
  cmd->posted = platform::Tick32();
  cmd->value = channel;
  mCommands.Post(std::move(cmd));
}

int CameraDeviceVumoNvrDev::Submit(int cmd, int channel, const void* data, unsigned length,
                                   platform::WindowHandle window) {
  return mSettings->Submit(cmd, channel, data, length, window);
}

void CameraDeviceVumoNvrDev::RunCommand(const VumoDeviceCommand& cmd) {
  if (cmd.command != VumoDeviceCommand::kAttach) {
    CDT_TRACE(5)("ThreadNvrMediaRecv unkown event");
    return;
  }
  const int channel = cmd.value;
  if (channel < 1 || channel > kMaxChannel) return;
  std::lock_guard<std::mutex> lock(mTableLock);
  CameraDeviceVumoNvrIpc* device = mChannels[channel];
  if (!device) return;  // detached meanwhile
  // Kept zero-based: channel 3 is stored as 2, and Run reads slot 2 + 1. A later attach moves the
  // frame pulling to its own channel.
  mCurrentChannel = channel - 1;
  if (!device->mPlayStream.load()) device->mPlayStream.store(Zelk_Stream_RealPlay(device->mDevId.c_str(), 0, 0));
  CDT_TRACE(5)("*******channel = %d,m_playStream = %d", channel, device->mPlayStream.load());
}

void CameraDeviceVumoNvrDev::Run() {
  std::unique_ptr<VumoDeviceCommand> pending;
  while (mRunning.load()) {
    std::unique_ptr<VumoDeviceCommand> cmd = pending ? std::move(pending) : mCommands.TryTake();
    if (cmd) {
      // An attach taken before the object is ready is held and runs on the next pass, ahead of the
      // queue.
      if (!mReady.load() && cmd->command == VumoDeviceCommand::kAttach) pending = std::move(cmd);
      else RunCommand(*cmd);
    }
    if (!mReady.load()) {
      // The NVR handle is 1 from construction: ready at the first look.
      mReady.store(true);
      continue;
    }
    bool moved = false;
    {
      std::lock_guard<std::mutex> lock(mTableLock);
      CameraDeviceVumoNvrIpc* device = mCurrentChannel >= 0 ? mChannels[mCurrentChannel + 1] : nullptr;
      std::unique_ptr<VumoMediaFrame> frame = device ? device->TakeFrame() : nullptr;
      if (frame) {
        // Dropped frames count too, so a backlog drains without waits.
        moved = true;
        if (!frame->isVideo && mAudioChannel.load() == 0) {
          // no one listens
        } else if (frame->isVideo && frame->dataCode != VumoMediaFrame::kH264 &&
                   frame->dataCode != VumoMediaFrame::kH265) {
          CDT_TRACE(5)("not support size=%d video->data_code=%d", static_cast<int>(frame->data.size()), frame->dataCode);
        } else if (device->mRunning.load() && mRunning.load()) {
          device->VumoAVDataSend(*frame);
        }
      }
    }
    // Waits outside the table lock, so Attach and Release can get in.
    if (!moved) mCommands.WaitFor(kIdleMs);
  }
}
