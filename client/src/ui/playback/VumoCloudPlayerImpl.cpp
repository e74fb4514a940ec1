/*
 * Drives one camera device through open, seek and progress calls, while the device's events update
 * the shared position, begin time and seeking flag. Open parses the "key=value" text and starts
 * the connection; GetVodProgressInfo asks for the position and detects the end; OnDeviceEvent
 * stores replies, forwards status to the pane and sets a new stream address when the recording is
 * not found.
 */
#include "VumoCloudPlayerImpl.h"

#include <mutex>

#include "textprotocol.h"

namespace {
std::mutex gMakerLock;
RecordDeviceMaker& DefaultMaker() {
  static RecordDeviceMaker maker;  // guarded by gMakerLock
  return maker;
}
CameraDevice* MakeDefaultDevice() {
  RecordDeviceMaker maker;
  {
    std::lock_guard<std::mutex> lock(gMakerLock);
    // Copied out so that the maker runs without the lock and may itself call SetDefaultDeviceMaker
    // without deadlock.
    maker = DefaultMaker();
  }
  return maker ? maker() : nullptr;
}
}  // namespace

void VumoCloudPlayerImpl::SetDefaultDeviceMaker(RecordDeviceMaker maker) {
  std::lock_guard<std::mutex> lock(gMakerLock);
  DefaultMaker() = std::move(maker);
}

// An empty maker becomes the lookup, not its current result, so a default bound after construction
// still serves the first Open.
VumoCloudPlayerImpl::VumoCloudPlayerImpl(RecordDeviceMaker maker)
    : RecordPlayerBase(maker ? std::move(maker) : RecordDeviceMaker(&MakeDefaultDevice)) {}

std::string VumoCloudPlayerImpl::GetStreamText() const {
  std::lock_guard<std::mutex> lock(mTextLock);
  return mStreamText;
}

int VumoCloudPlayerImpl::Open(CStringEx text, int, int64_t) {
  mCurrentSecond = 0;
  CTextProtocol open(text.c_str(), '=');
  const int begin = open.GetInt("BEGIN_TIME", 0);
  mTotalSeconds = open.GetInt("END_TIME", 0) - begin;
  mBeginTime = begin;
  {
    std::lock_guard<std::mutex> lock(mTextLock);
    mStreamText = text.c_str();
  }
  mAddress = open.GetString("IP", "").c_str();
  mUser = open.GetString("USER", "").c_str();
  mPassword = open.GetString("PASSWORD", "").c_str();
  mPort = open.GetInt("PORT", 0);
  if (!mDevice) {
    if (!MakeDevice()) return -1;
    // The mode is the first open's: a reused device keeps it.
    if (open.GetInt("CLOUDE", 0) == 1) mDevice->UseCloudRecords();
  }
  mDevice->SetStreamUrl(text);
  mDevice->StartConnect(mAddress.c_str(), mPort, mUser.c_str(), mPassword.c_str());
  return 0;
}

int VumoCloudPlayerImpl::Seek(double seconds, bool) {
  if (!mDevice) return -1;
  // Set before the device is asked: until ChannelConnected clears it, GetPlayStatus answers 1 and
  // no play-done is raised from the target position.
  mSeeking = true;
  mCurrentSecond = static_cast<int64_t>(seconds);
  return mDevice->Seek(seconds);
}

CStringEx VumoCloudPlayerImpl::GetVodProgressInfo() {
  // The answer comes through OnDeviceEvent, so the text below may still carry the position of an
  // earlier reply.
  if (mDevice) mDevice->GetPlayPos();
  const int position = static_cast<int>(static_cast<uint32_t>(mCurrentSecond.load()));
  const CStringEx text = RecordProgressText(mTotalSeconds, position);
  if (position >= mTotalSeconds && position <= kPlayDoneLimit && !mSeeking.load()) {
    // Goes to the device directly rather than through Seek, so mSeeking and the stored position
    // are untouched.
    if (mDevice) mDevice->Seek(1.0);
    ToHost(RecordPlayDoneText(GetStreamText().c_str()));
  }
  return text;
}

int VumoCloudPlayerImpl::SetSpeed(double speed) {
  mSpeed = speed;
  if (mDevice) mDevice->SetParam("speed", RecordSpeedLevel(speed, false));
  return 0;
}

void VumoCloudPlayerImpl::OnDeviceEvent(CameraDevice* device, CStringEx text) {
  const std::string s = text.c_str();
  if (s.find("request=frametime") != std::string::npos) {
    mCurrentSecond = RecordReplyValue(text, "frametime", 0);
  } else if (s.find("request=begintime") != std::string::npos) {
    mBeginTime = RecordReplyValue(text, "begintime", 0);
  }
  CTextProtocol msg(text.c_str(), '=');
  const CStringEx event = msg.GetString("event", "");
  if (event == CStringEx("EVT_DeviceStatusChanged")) {
    if (msg.GetString("status", "") == CStringEx("deviceStatus_ChannelConnected")) mSeeking = false;
    ToHost(text);
  } else if (event == CStringEx("EVT_SnapAck") || event == CStringEx("EVT_PlayDone")) {
    ToHost(text);
  }
  // A recording the device lost ("not found") is asked for again from just
  // after its begin.
  if (device != nullptr && device->GetDeviceStatus() == deviceStatus_Disconnected &&
      device->GetDisconnectReason() == disconnectReason_NotFound) {
    const std::string stream = GetStreamText();
    if (stream.find("media=") == std::string::npos) return;
    const size_t slash = stream.find('/');
    CStringEx url;
    // With begin 1000, "media=900/rec" becomes "media=1002/rec": the part from the first slash is
    // kept, and without a slash only the number remains.
    url.Format("media=%d%s", static_cast<int>(mBeginTime.load() + kRestartOffset),
               slash == std::string::npos ? "" : stream.c_str() + slash);
    device->SetStreamUrl(url);
  }
}
