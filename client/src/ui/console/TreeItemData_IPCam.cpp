#include "TreeItemData_IPCam.h"

#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "AppConfig.h"
#include "AppTools.h"
#include "CameraDeviceVumoIPC.h"
#include "CameraDeviceVumoNvrIpc.h"
#include "QivTextProtocol.h"
#include "RecordRowKeeper.h"
#include "VideoWnd.h"
#include "cameradevicefactory.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "textprotocol.h"

namespace {
constexpr uint64_t kAlarmLogGapMs = 3000;
constexpr uint64_t kStreamCheckMs = 2999;
constexpr int kStrConnectFail = 166;  // "Failed to connect"
constexpr int kStrNoFurtherStream = 4490;  // "The camera allows no further stream"

std::function<CameraDevice*(bool)>& DeviceMaker() {
  static std::function<CameraDevice*(bool)> maker;
  return maker;
}

long WindowOf(VideoWnd* pane) { return pane ? static_cast<long>(pane->GetSafeHwnd()) : 0; }
}  // namespace

TreeItemData_IPCam::TreeItemData_IPCam(const DeviceRow& r) : row(r), mDeviceId(r.deviceId) {
  if (strcasecmp(row.deviceType.c_str(), "ipcam") == 0) mRtspPort = row.devicePort;
}

TreeItemData_IPCam::~TreeItemData_IPCam() {
  CloseOnvif();
  if (mOwnsDevices) DestroyDevices();
}

std::string TreeItemData_IPCam::GetName() const {
  // A name that only repeats the address names the port too where another
  // camera has that address.
  const bool onlyAddress = strcasecmp(row.deviceName.c_str(), row.deviceAddress.c_str()) == 0;
  if (row.deviceName.empty() || (onlyAddress && mAddressShared && mAddressShared(this)))
    return row.deviceAddress + ":" + std::to_string(row.devicePort);
  return row.deviceName;
}

std::string TreeItemData_IPCam::AddressName() const {
  if (mAddressShared && mAddressShared(this)) return row.deviceAddress + ":" + std::to_string(row.devicePort);
  return row.deviceAddress;
}

void TreeItemData_IPCam::BeginStopDevices() {
  for (CameraDevice* d : {mMainDevice, mSubDevice})
    if (d) d->BeginStopConnect();
}

void TreeItemData_IPCam::DestroyDevices() {
  mRefusedDevice = nullptr;
  // Both streams' TEARDOWNs are waited for at once.
  BeginStopDevices();
  delete mMainDevice;
  delete mSubDevice;
  mMainDevice = mSubDevice = nullptr;
}

void TreeItemData_IPCam::ApplyChannelUrls() {
  if (row.subDeviceCount <= 0 || row.devicePort == 0) return;
  char buf[64];
  if (row.devicePort > 0) {
    std::snprintf(buf, sizeof buf, "media=0/channel=%d&level=0", row.subDeviceCount - 1);
    mMainUrl = buf;
    std::snprintf(buf, sizeof buf, "media=0/channel=%d&level=1", row.subDeviceCount - 1);
    mSubUrl = buf;
  } else {
    std::snprintf(buf, sizeof buf, "CHANNELNUM=%d\r\n", row.subDeviceCount);
    mMainUrl = mSubUrl = buf;
  }
}

void TreeItemData_IPCam::SetDeviceMaker(std::function<CameraDevice*(bool)> maker) { DeviceMaker() = std::move(maker); }

int TreeItemData_IPCam::CreateDevices() {
  BeginStopDevices();
  for (CameraDevice* d : {mMainDevice, mSubDevice}) {
    if (!d) continue;
    if (d->IsRecording()) {
      if (mMainDevice) mMainDevice->StopRecord();
      if (mSubDevice) mSubDevice->StopRecord();
    }
    d->StopConnect();
  }
  if (mOwnsDevices) DestroyDevices();
  mMainDevice = mSubDevice = nullptr;
  mRefusedDevice = nullptr;
  mOwnsDevices = true;
  if (mPane) mPane->update();

  // Stream paths guessed before the camera named them cost it failed logins.
  mStreamFailed = false;
  mDevicesAwaitStreams = IsOnvif() && !OnvifStreamsKnown();
  if (mDevicesAwaitStreams) {
    ShowOnvifState();
    return 0;
  }

  ApplyChannelUrls();

  for (bool main : {true, false}) {
    CameraDevice* device = nullptr;
    if (strcasecmp(row.deviceType.c_str(), "p2p_ipc") != 0) {
      device = DeviceMaker() ? DeviceMaker()(main) : CameraDeviceFactory::CreateCameraDevice();
    } else if (main) {
      CDT_TRACE(5)("VumoIPC no Main Stream!");
      device = new CameraDeviceVumoIPC;
    } else {
      // A cloud NVR's channels share the NVR's stream object.
      device = IsNvrChannel() ? static_cast<CameraDevice*>(new CameraDeviceVumoNvrIpc) : new CameraDeviceVumoIPC;
    }
    (main ? mMainDevice : mSubDevice) = device;
    CDT_TRACE(5)("xxxx this=%p mSubStreamDevice=%p mDevice=%p", static_cast<void*>(this),
                 static_cast<void*>(mSubDevice), static_cast<void*>(mMainDevice));
    if (!device) {
      CDT_TRACE(5)("xxxx this=%p continue", static_cast<void*>(this));
      continue;
    }
    mConnectedRtspPort = mRtspPort;
    (main ? mConnectedMainUrl : mConnectedSubUrl) = main ? mMainUrl : mSubUrl;
    // The path before the connect: the device's thread sends its first
    // OPTIONS as it starts.
    device->SetStreamUrl((main ? mMainUrl : mSubUrl).c_str());
    // Only the maker's own cameras want the login in their first request's URL.
    device->StartConnectFor(row.deviceAddress.c_str(), mRtspPort, row.deviceUser.c_str(), row.devicePassword.c_str(),
                            IsOnvif() ? CameraDevice::RtspLogin::kChallengeOnly : CameraDevice::RtspLogin::kInFirstUrl);
    device->SetParam("mainstream", main ? 1 : 0);
    if (mPane && device == GetActiveDevice()) device->Play();
  }
  return 0;
}

int TreeItemData_IPCam::ShowInVideoWnd(VideoWnd* pane, bool mainStream) {
  CDT_TRACE(5)("device = %p", static_cast<void*>(mMainDevice));
  if (!pane && mPane) Unbind();
  mPane = pane;
  mPaneIndex = pane ? pane->GetIndex() : -1;
  // Asked anew: an earlier refusal says nothing about this one.
  mRefusedDevice = nullptr;
  mRefusedRetry.Succeeded();
  if (pane) {
    pane->SetDrawVideo(this);
    pane->SetNotice(QString());
    pane->SetTitle(QString::fromStdString(AddressName()));
    pane->SetCallback(this);
    ShowOnvifState();
    ShowOnvifLoginRefused();
  }
  // Without a sub-stream device the main stream is shown whatever was asked.
  CameraDevice* shown = nullptr;
  CameraDevice* other = nullptr;
  if ((mainStream && mMainDevice) || (mMainDevice && !mSubDevice)) {
    mShowMainStream = true;
    shown = mMainDevice;
    other = mSubDevice;
  } else {
    mShowMainStream = false;
    shown = mSubDevice;
    other = mMainDevice;
  }
  if (other) {
    other->SetVideoWindow(0);
    other->DisableDecodeRender();
  }
  if (!shown) return -1;
  const int result = shown->SetVideoWindow(WindowOf(pane));
  // Unbound, the camera's stream is about to end: nothing is started for it.
  if (pane) shown->Play();
  shown->EnableDecodeRender();
  return result;
}

void TreeItemData_IPCam::Unbind() {
  mPane->SetTitle(QString());
  mPane->SetDrawVideo(nullptr);
  mPane->SetCallback(nullptr);
}

bool TreeItemData_IPCam::IsRecording() {
  const bool mainRec = mMainDevice && mMainDevice->IsRecording();
  const bool subRec = mSubDevice && mSubDevice->IsRecording();
  if (mPane) {
    if (mainRec) mPane->ShowIndicator(0, true);
    else if (!subRec) mPane->ShowIndicator(0, false);
  }
  return mainRec || subRec;
}

void TreeItemData_IPCam::SetStreamUrl(bool main, const CStringEx& url) {
  (main ? mMainUrl : mSubUrl) = url.c_str();
  if (CameraDevice* d = main ? mMainDevice : mSubDevice) d->SetStreamUrl(url);
}

int TreeItemData_IPCam::RedrawVideo() {
  if (mShowMainStream && mMainDevice) {
    const int r = mMainDevice->RedrawVideo();
    if (r != -1) return r;
  }
  return mSubDevice ? mSubDevice->RedrawVideo() : -1;
}

void TreeItemData_IPCam::OnVideoWndShow(bool shown) {
  if (!mPane) return;
  CameraDevice* d = GetActiveDevice();
  if (!d) return;
  if (shown) d->EnableDecodeRender();
  else d->DisableDecodeRender();
}

void TreeItemData_IPCam::OnVideoWndMoved(VideoWnd* pane) {
  mPaneIndex = pane ? pane->GetIndex() : mPaneIndex;
  // The file is named after the pane: a new one goes to the new pane's folder.
  if (IsRecording()) mRecording.NextRecordFile(mRecording.GetRecordKind(), platform::NowMs(), std::time(nullptr));
}

PaneCamera::Kind TreeItemData_IPCam::GetPaneKind() const {
  if (row.deviceType == "ipcam") return (row.subDeviceCount > 0 && row.devicePort > 0) ? Kind::kNvrChannel : Kind::kDirect;
  if (row.deviceType == "onvif_ipc") return Kind::kOnvif;
  if (row.deviceType == "p2p_ipc") return Kind::kCloud;
  return Kind::kNone;
}

PaneCamera::NvrLogin TreeItemData_IPCam::GetNvrLogin() const {
  return {row.deviceAddress, row.deviceUser, row.devicePassword, row.devicePort};
}

int TreeItemData_IPCam::AddListener(QivCmdListener* listener) {
  if (std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end()) return -1;
  mListeners.push_back(listener);
  return 0;
}

int TreeItemData_IPCam::RemoveListener(QivCmdListener* listener) {
  auto it = std::find(mListeners.begin(), mListeners.end(), listener);
  if (it == mListeners.end()) return -1;
  mListeners.erase(it);
  return 0;
}

void TreeItemData_IPCam::OnDeviceEvent(CameraDevice* device, CStringEx text) {
  // The system code page is UTF-8 here: no conversion.
  CTextProtocol msg(text.c_str(), '=');
  const std::string event = msg.GetString("event", "").c_str();
  if (event == "EVT_DeviceStatusChanged") {
    const std::string status = msg.GetString("status", "").c_str();
    if (device && device == GetActiveDevice()) {
      if (status == "deviceStatus_Disconnected") {
        mStreamFailed = device->GetDisconnectReason() != disconnectReason_AuthFail;
        if (mStreamFailed && IsOnvif()) OnvifStreamFailed();
      } else if (status == "deviceStatus_Connected") {
        mStreamFailed = false;
        if (IsOnvif()) OnvifStreamPlays();
      }
    }
    if (status == "deviceStatus_ChannelConnected") {
      if (mPane && !mPane->GetDrawVideo()) mPane->SetDrawVideo(this);
    } else if (status == "deviceStatus_Disconnected") {
      if (mPane) {
        mPane->ShowIndicator(0, false);
        mPane->SetDrawVideo(nullptr);
      }
    }
  } else if (event == "EVT_StreamRefused") {
    OnStreamRefused(device);
  } else if (event == "EVT_QivCmd") {
    const CStringEx request = msg.GetString("request", "");
    const CStringEx ack = msg.GetString("ack", "");
    // A listener may remove itself while called.
    const std::vector<QivCmdListener*> listeners = mListeners;
    for (QivCmdListener* l : listeners) {
      if (std::find(mListeners.begin(), mListeners.end(), l) != mListeners.end()) l->OnQivCmdAck(request, ack);
    }
  } else if (event == "EVT_QivAlarm") {
    QivTextProtocol alarm;
    alarm.Parse(msg.GetString("msg", ""));
    const std::string type = alarm.GetString("TYPE", "").c_str();
    const uint64_t now = platform::NowMs();
    if (type == "MOTIONDETECT") mLastMotionTick = now;
    else if (type.rfind("ALARMIN", 0) == 0) mLastIoAlarmTick = now;
    const uint64_t gap = now > mLastAlarmLogTick ? now - mLastAlarmLogTick : mLastAlarmLogTick - now;
    if (gap > kAlarmLogGapMs) {
      mLastAlarmLogTick = now;
      if (mAddAlarmLog) mAddAlarmLog(AddressName() + " " + LiveString(162));
    }
  } else if (event == "EVT_StartRecord") {
    const int error = msg.GetInt("error", -1);
    if (mPane && error == 0) mPane->ShowIndicator(0, true);
    const std::string path = msg.GetString("filePath", "").c_str();
    mRecording.OnStartEvent(device, path, error);
    if (const int fault = msg.GetInt("writeError", 0); error != 0 && fault != 0 && mRecordFault) mRecordFault(fault, path);
  } else if (event == "EVT_StopRecord") {
    // The end of a switch's first file: the next one runs on.
    if (mPane && !IsRecording()) mPane->ShowIndicator(0, false);
    if (const int fault = msg.GetInt("writeError", 0); fault != 0 && mRecordFault)
      mRecordFault(fault, msg.GetString("filePath", "").c_str());
  }
  if (mPane && device && device == GetActiveDevice()) {
    mPane->OnDeviceEvent(device, text);
    // A state without a text of its own (connected, yet no picture) keeps the
    // address the pane got when the camera was shown, whether the state came
    // before the pane was bound or after.
    // A camera that failed and has not answered since still failed: a
    // connection it takes and never answers is no better.
    if (mPane->GetTitle().isEmpty() && mPane->GetDrawVideo() == this) {
      if (mStreamFailed) mPane->SetTitleString(kStrConnectFail);
      else mPane->SetTitle(QString::fromStdString(row.deviceAddress));
    }
    ShowOnvifLoginRefused();
  }
}

void TreeItemData_IPCam::OnStreamRefused(CameraDevice* device) {
  if (!mPane || !device || device != GetActiveDevice()) return;
  const QString text = QString::fromStdString(LiveString(kStrNoFurtherStream));
  // The camera serves one stream fewer than asked (the sub stream holds its
  // only session): the pane shows the stream it has instead of freezing.
  if (device == mMainDevice && mShowMainStream && mSubDevice) {
    CDT_TRACE(3)("%s: the main stream is refused, the sub stream is shown", row.deviceAddress.c_str());
    mSwitchRequested = false;
    ShowInVideoWnd(mPane, false);
  } else {
    mPane->SetTitle(text);
    // Nothing else to show: asked again at the back-off, the wait growing
    // with each refusal of the retries.
    if (device != mRefusedDevice || !mRefusedRetry.Failing()) mRefusedRetry.Failed();
  }
  mRefusedDevice = device;
  mPresentedAtRefusal = mPane->PresentedCount();
  mPane->SetNotice(text);
}

void TreeItemData_IPCam::CheckRefusal() {
  if (!mRefusedDevice) return;
  if (!mPane) {
    ClearRefusal();
    return;
  }
  const bool shown = mRefusedDevice == GetActiveDevice();
  // A maximised pane that fell back to the sub stream still wants the main one.
  const bool wanted = shown || (mRefusedDevice == mMainDevice && mWantMainStream);
  if (!wanted || (shown && mPane->PresentedCount() != mPresentedAtRefusal)) {
    ClearRefusal();
    return;
  }
  if (shown && mRefusedRetry.Due()) {
    CDT_TRACE(3)("%s: the refused stream is asked for again", row.deviceAddress.c_str());
    mRefusedRetry.Failed();
    mRefusedDevice->Play();
  }
}

void TreeItemData_IPCam::ClearRefusal() {
  mRefusedDevice = nullptr;
  mRefusedRetry.Succeeded();
  if (!mPane) return;
  const QString text = QString::fromStdString(LiveString(kStrNoFurtherStream));
  if (mPane->GetNotice() == text) mPane->SetNotice(QString());
  if (mPane->GetTitle() == text) mPane->SetTitle(QString::fromStdString(AddressName()));
}

void TreeItemData_IPCam::StreamCheck() {
  CameraDevice* wanted = mPane ? GetActiveDevice() : nullptr;
  CameraDevice* recording = nullptr;
  if (mMainDevice && mMainDevice->IsRecording()) recording = mMainDevice;
  else if (mSubDevice && mSubDevice->IsRecording()) recording = mSubDevice;
  for (CameraDevice* d : {mMainDevice, mSubDevice}) {
    if (d && d != wanted && d != recording && d->GetStreamStatus() == streamStatus_Playing) d->Pause();
  }
}

void TreeItemData_IPCam::LoadRecordTimeMasks() { LoadRecordTimeMasks(platform::ProfileSnapshot(GetIniPath())); }

std::string TreeItemData_IPCam::MakeRecordFilePath(const std::string& folder, int pane, int kind,
                                                   const std::string& extension, time_t t) {
  return ::MakeRecordFilePath(folder, pane, kind, extension, t);
}

int TreeItemData_IPCam::StartRecord(int kind) {
  return StartRecord(kind, platform::NowMs(), std::time(nullptr));
}

void TreeItemData_IPCam::RecordStep(uint64_t tick, time_t t) {
  if (!mAppConfig) return;  // a tree without record settings leaves recording alone
  IsRecording();            // the pane's record mark follows the devices
  mRecording.RecordStep(tick, t);
}

void TreeItemData_IPCam::Tick() {
  if (mSwitchRequested && mPane && mWantMainStream != mShowMainStream) {
    mSwitchRequested = false;
    ShowInVideoWnd(mPane, mWantMainStream);
  }
  CheckRefusal();
  const uint64_t now = platform::NowMs();
  RecordStep(now, std::time(nullptr));
  if (!mManualRecording && now - mLastStreamCheckTick > kStreamCheckMs) {
    mLastStreamCheckTick = now;
    StreamCheck();
  }
  PullOnvifEvents();
}

void TreeItemData_IPCam::Close() {
  CloseOnvif();
  mDevicesAwaitStreams = false;
  for (CameraDevice* d : {mMainDevice, mSubDevice}) {
    if (d && d->IsRecording()) d->StopRecord();
  }
  if (mPane) {
    mPane->SetDrawVideo(nullptr);
    mPane->SetCallback(nullptr);
  }
  if (mOwnsDevices) DestroyDevices();
  mMainDevice = mSubDevice = nullptr;
  mRefusedDevice = nullptr;
}
