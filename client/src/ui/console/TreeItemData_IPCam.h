#pragma once
// The camera item of the device tree and the live state of that camera: it
// owns the camera's main-stream and sub-stream devices, binds the one in use
// to a video pane, pauses the stream nobody needs and hands device events on
// to the pane and to the text-command listeners. UI thread only: device events
// reach it through ConsoleDevices' message 1035.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "CameraRecording.h"
#include "DBRows.h"
#include "OnvifBackoff.h"
#include "OnvifListener.h"
#include "OnvifRelayListener.h"
#include "PaneCamera.h"
#include "RecordFileNames.h"
#include "RtspUrl.h"
#include "VideoWnd.h"
#include "VideoWndCB.h"
#include "cameradevice.h"
#include "platform/profile.h"

class AppConfig;
class OnvifSession;

class TreeItemData_IPCam : public CameraDeviceCB,
                           public PaneCamera,
                           public IDrawVideo,
                           public VideoWndCB,
                           public OnvifListener {
 public:
  TreeItemData_IPCam() = default;
  explicit TreeItemData_IPCam(const DeviceRow& row);
  ~TreeItemData_IPCam() override;
  TreeItemData_IPCam(const TreeItemData_IPCam&) = delete;
  TreeItemData_IPCam& operator=(const TreeItemData_IPCam&) = delete;

  // deviceName, else "address:port".
  std::string GetName() const override;

  // The device that shows this camera: the main-stream device when the item
  // shows the main stream and has one, else the sub-stream device. Borrowed.
  CameraDevice* GetActiveDevice() const override {
    return (mShowMainStream && mMainDevice) ? mMainDevice : mSubDevice;
  }
  // True while the camera is shown in a video pane.
  bool IsShownInPane() const override { return !mPane.isNull() || mPaneIndex >= 0; }
  bool ShowsMainStream() const override { return mShowMainStream; }
  VideoWnd* GetVideoWnd() const { return mPane; }

  // (Re)creates and connects both devices; 0. An ONVIF camera's devices wait
  // until the camera named its streams (or named them at an earlier opening).
  int CreateDevices();
  // Has devices, or an ONVIF camera's are made once its streams are known:
  // the camera can go into a pane.
  bool CanShow() const { return mMainDevice || mSubDevice || mDevicesAwaitStreams; }
  // Binds the camera to pane (null: unbinds) and starts the chosen stream;
  // the bound device's SetVideoWindow result, -1 without any device.
  int ShowInVideoWnd(VideoWnd* pane, bool mainStream);
  bool IsRecording();
  void SetStreamUrl(bool main, const CStringEx& url);
  const std::string& GetStreamUrl(bool main) const { return main ? mMainUrl : mSubUrl; }
  bool IsNvrChannel() const override { return row.subDeviceCount > 0 && row.devicePort < 0; }
  // The stream URLs of a channel of an NVR (others keep theirs).
  void ApplyChannelUrls();

  // Asks the tick to switch the shown stream.
  void RequestStreamSwitch(bool main) {
    mSwitchRequested = true;
    mWantMainStream = main;
  }
  bool IsSwitchRequested() const { return mSwitchRequested; }

  // Tests: makes the devices instead of CameraDeviceFactory (empty: the
  // factory); main tells the stream.
  static void SetDeviceMaker(std::function<CameraDevice*(bool main)> maker);

  // ---- Record-time masks and recording: the camera's CameraRecording
  // (see there), forwarded.
  int SetRecordTimeMask(int kind, const void* mask) { return mRecording.SetRecordTimeMask(kind, mask); }
  const uint8_t* GetRecordTimeMask(int kind) const { return mRecording.GetRecordTimeMask(kind); }
  // From vyr.ini, or from a reading of it that a caller loading many cameras
  // made once.
  void LoadRecordTimeMasks();
  void LoadRecordTimeMasks(const platform::ProfileSnapshot& ini) { mRecording.LoadRecordTimeMasks(ini); }
  bool IsInRecordTime(int kind, std::optional<time_t> t = std::nullopt) const {
    return mRecording.IsInRecordTime(kind, t);
  }
  // folder + "/<day>/Qpp/Qpp_<time>_<kind><ext>", free on disk (see
  // RecordFileNames.h).
  static std::string MakeRecordFilePath(const std::string& folder, int pane, int kind, const std::string& extension,
                                        time_t t);
  // tick is platform::NowMs(), t the wall clock; the first form takes now.
  int StartRecord(int kind);
  int StartRecord(int kind, uint64_t tick, time_t t) { return mRecording.StartRecord(kind, tick, t); }
  int StopRecord(bool clearManual) { return mRecording.StopRecord(clearManual); }
  int DecideRecordKind(uint64_t tick, time_t t) const { return mRecording.DecideRecordKind(tick, t); }
  bool ShouldSwitchRecordFile(uint64_t tick, time_t t) const { return mRecording.ShouldSwitchRecordFile(tick, t); }
  // Also corrects the pane's record mark first (IsRecording).
  void RecordStep(uint64_t tick, time_t t);
  int GetRecordKind() const { return mRecording.GetRecordKind(); }
  CameraRecording& Recording() { return mRecording; }
  const std::string& GetRecordFile() const { return mRecording.GetRecordFile(); }

  // Every 600 ms from a live tree.
  void Tick();
  // Before the tree deletes the item.
  void Close();
  // Begins the stop of both devices (their TEARDOWNs go out); the stop itself
  // follows when the devices go. Items closing together call it on each first.
  void BeginStopDevices();

  // ---- CameraDeviceCB: called by the tree on the UI thread.
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override;
  // ---- PaneCamera
  int AddListener(QivCmdListener* listener) override;
  int RemoveListener(QivCmdListener* listener) override;
  Kind GetPaneKind() const override;
  int GetNvrChannel() const override { return row.subDeviceCount - 1; }
  NvrLogin GetNvrLogin() const override;
  const DeviceRow& GetRow() const override { return row; }
  // ---- IDrawVideo
  int RedrawVideo() override;
  // ---- VideoWndCB
  void OnVideoWndMoved(VideoWnd* pane) override;
  void OnVideoWndShow(bool shown) override;

  // ---- ONVIF cameras ("onvif_ipc"; nothing for other types).
  // Opens the camera's session (its services and clock, its clock set from
  // the PC), asks for its stream paths and subscribes to its events: on tree
  // load and before each open.
  void StartOnvif();
  // The tick's event step: one PullMessages (with its Renew) at a time to the
  // subscription's address; a lost subscription is made again, and failing
  // requests wait longer each time.
  void PullOnvifEvents();
  // Ends the subscription and drops every outstanding request.
  void CloseOnvif();
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // The session of the last open; opened (without touching the camera's
  // clock) when the camera was not opened yet. Null for other types.
  std::shared_ptr<OnvifSession> GetOnvifSession() override;
  std::string OnvifDeviceUrl() const;
  const std::string& OnvifSubscriptionUrl() const { return mOnvifSubscriptionUrl; }
  bool IsOnvif() const { return row.deviceType == "onvif_ipc"; }
  // The camera refused a request's login since the last StartOnvif.
  bool OnvifLoginRefused() const { return mOnvifLoginRefused; }
  // Re-creates the devices for a learned RTSP port (the tree binds it to its
  // own re-creation, which registers them); unset: CreateDevices.
  std::function<void()> mRecreateDevices;
  // The waits between event requests while they fail.
  static constexpr uint64_t kOnvifRetryFirstMs = 1000;
  static constexpr uint64_t kOnvifRetryMaxMs = 60000;
  // The waits before the profiles are asked again after a failure.
  static constexpr uint64_t kOnvifProfilesRetryFirstMs = 1000;
  static constexpr uint64_t kOnvifProfilesRetryMaxMs = 30000;
  // A shown stream of an ONVIF camera that failed this often in a row has
  // its address asked of the camera again (the camera may have started
  // again on another port or path), then less and less often while it
  // keeps failing.
  static constexpr int kOnvifStreamFailuresBeforeAsk = 3;
  // A stream the camera refused for want of streams, while the pane has
  // nothing else to show: asked for again after this, doubled up to the cap.
  static constexpr uint64_t kRefusedRetryFirstMs = 10000;
  static constexpr uint64_t kRefusedRetryMaxMs = 160000;
  static constexpr uint64_t kOnvifStreamAskFirstMs = 5000;
  static constexpr uint64_t kOnvifStreamAskMaxMs = 60000;
  // The camera named its streams for the address and port it has now.
  bool OnvifStreamsKnown() const;

  DeviceRow row;
  int mRtspPort = 554;
  int mDeviceId = -1;
  int mPaneIndex = -1;
  bool mShowMainStream = true;
  CameraDevice* mMainDevice = nullptr;  // owned once CreateDevices made them
  CameraDevice* mSubDevice = nullptr;
  bool mManualRecording = false;
  uint64_t mLastMotionTick = 0;
  uint64_t mLastIoAlarmTick = 0;
  uint64_t mLastAlarmLogTick = 0;
  uint64_t mLastStreamCheckTick = 0;
  // Writes the alarm row (the tree binds it to the database); text is
  // "<AddressName()> <string 162>".
  std::function<void(const std::string& text)> mAddAlarmLog;
  // Whether another camera of the tree has this one's address on another
  // port (the tree binds it); unset: none.
  std::function<bool(const TreeItemData_IPCam* camera)> mAddressShared;
  // The address, with ":port" when another camera shares it: what tells the
  // camera in its pane's title and its alarm rows.
  std::string AddressName() const;
  // Announces the row of a file about to be asked of a device (the tree's
  // RecordRowKeeper::Expect); unset: no tree.
  std::function<void(const RecordRow& row)> mExpectRecordRow;
  // A recording stopped or a start was refused because its file or folder
  // could not be written: the errno and the file.
  std::function<void(int writeError, const std::string& path)> mRecordFault;
  // The record settings (borrowed; the console's); null: nothing is recorded.
  const AppConfig* mAppConfig = nullptr;

 private:
  void DestroyDevices();
  // The shown device's stream was refused for want of streams: the pane says
  // so, and a refused main stream falls back to the sub stream.
  void OnStreamRefused(CameraDevice* device);
  // On the tick: the refusal's notice goes once its cause went (the refused
  // stream is no longer wanted, or its pictures come); while the pane has
  // nothing else to show, the refused stream is asked for again when
  // mRefusedRetry is due.
  void CheckRefusal();
  void ClearRefusal();
  void StreamCheck();
  void Unbind();

  QPointer<VideoWnd> mPane;  // cleared should the pane go first
  bool mStreamFailed = false;  // the shown stream failed and has not played since
  std::string mMainUrl = "stream1";
  std::string mSubUrl = "stream2";
  bool mOwnsDevices = false;
  bool mSwitchRequested = false;
  bool mWantMainStream = true;
  // The device whose stream the camera refused, as the pane's notice says;
  // null: none. Borrowed (one of the two devices).
  CameraDevice* mRefusedDevice = nullptr;
  uint64_t mPresentedAtRefusal = 0;  // the pane's pictures at the refusal
  OnvifBackoff mRefusedRetry{kRefusedRetryFirstMs, kRefusedRetryMaxMs};
  std::vector<QivCmdListener*> mListeners;
  std::shared_ptr<OnvifSession> mOnvifSession;
  // The pulls' own listener, made at the first pull after each open: a pull
  // the camera holds delays none of the item's other requests, and is ended
  // alone at a reopen or close.
  std::unique_ptr<OnvifRelayListener> mOnvifPuller;
  std::string mOnvifSubscriptionUrl;  // the pull point's own address; empty: none
  bool mOnvifEventPending = false;    // a subscription, a pull or its Renew outstanding
  OnvifBackoff mOnvifEventRetry{kOnvifRetryFirstMs, kOnvifRetryMaxMs};  // event requests failing
  bool mOnvifLoginRefused = false;
  // How it was refused, when not its token's (HTTP Digest or Basic): the
  // pane's text; "" the token's "Invalid User or Password ".
  std::string mOnvifRefusalText;
  int mOnvifOpen = 0;  // StartOnvif calls: an event answer of an earlier one is stale
  // While the login is refused, the pane's status text says so.
  void ShowOnvifLoginRefused();
  int mConnectedRtspPort = -1;     // the port the devices were connected with
  std::string mConnectedMainUrl, mConnectedSubUrl;  // and their stream paths
  int mStreamUriBatch = 0;  // the last profiles' GetStreamUri requests
  int mStreamUrisDue = 0;   // of them, not answered yet
  bool mBatchMain = false, mBatchSub = false;  // the streams the batch named
  bool mBatchFailed = false;                   // and one it asked for failed
  // The camera's address and port its streams were learned at; empty: none.
  std::string mOnvifStreamsOf;
  bool mDevicesAwaitStreams = false;  // CreateDevices made none for want of streams
  // Profiles or their stream URIs failing.
  OnvifBackoff mOnvifProfilesRetry{kOnvifProfilesRetryFirstMs, kOnvifProfilesRetryMaxMs};
  // The shown stream's failures in a row, and the asks they made.
  bool mOnvifProfilesDue = false;  // asked again once mOnvifProfilesRetry is due
  int mOnvifStreamFailures = 0;
  OnvifBackoff mOnvifStreamAsk{kOnvifStreamAskFirstMs, kOnvifStreamAskMaxMs};
  // The camera's reason for naming no stream (a fault to GetProfiles or
  // GetStreamUri); empty: none.
  std::string mOnvifStreamFault;
  bool mOnvifCertificateRefused = false;  // mOnvifStreamFault is a refused certificate's
  bool mOnvifMediaSilent = false;  // the media service took the last stream request and did not answer
  bool mOnvifWasLost = false;  // the session lost the camera since it was last ready
  void OnOnvifSessionChange(bool ready);
  void OnvifStreamFailed();
  void OnvifStreamPlays();
  // No stream and no picture: the pane says how far the camera's opening is.
  void ShowOnvifState();
  void OnvifProfilesFailed();
  void AskOnvifProfiles();
  // Once the camera named every stream: devices connected with another port
  // or path are made again.
  void ApplyLearnedStreams();
  // The ONVIF results, one handler per command.
  void OnOnvifDeviceInformation(KeyValueEx* bag, int result, void* response);
  void OnOnvifCapabilities(KeyValueEx* bag, int result, void* response);
  void OnOnvifProfiles(KeyValueEx* bag, int result, void* response);
  void OnOnvifStreamUri(KeyValueEx* bag, int result, void* response);
  void OnOnvifClock(KeyValueEx* bag, int result, void* response);
  void OnOnvifEventProperties(KeyValueEx* bag, int result, void* response);
  void OnOnvifSubscription(KeyValueEx* bag, int result, void* response);
  void OnOnvifPull(KeyValueEx* bag, int result, void* response);
  void OnOnvifRenew(KeyValueEx* bag, int result, void* response);
  // A result of the item's own requests or of its pulls (via their listener).
  void OnOnvifResultVia(OnvifListener& via, std::string command, KeyValueEx* bag, int result, void* response);
  void SubscribeOnvif();
  // Ends a pull out at once (its result is dropped).
  void EndOnvifPull();
  // A failed event request: waits longer each time; a subscription the camera
  // no longer knows (or after three failures) is made again.
  void OnvifEventFailed(int result, const KeyValueEx* bag);

  // What the recording reads of the item.
  class RecordingCamera final : public CameraRecording::Camera {
   public:
    explicit RecordingCamera(TreeItemData_IPCam& item) : mItem(item) {}
    CameraDevice* MainDevice() const override { return mItem.mMainDevice; }
    CameraDevice* SubDevice() const override { return mItem.mSubDevice; }
    bool IsShownInPane() const override { return mItem.IsShownInPane(); }
    int PaneIndex() const override { return mItem.mPaneIndex; }
    int DeviceId() const override { return mItem.mDeviceId; }
    const AppConfig* Settings() const override { return mItem.mAppConfig; }
    bool ManualRecording() const override { return mItem.mManualRecording; }
    void SetManualRecording(bool on) override { mItem.mManualRecording = on; }
    uint64_t LastMotionTick() const override { return mItem.mLastMotionTick; }
    uint64_t LastIoAlarmTick() const override { return mItem.mLastIoAlarmTick; }
    std::function<void(const RecordRow& row)> RowAnnouncer() const override { return mItem.mExpectRecordRow; }

   private:
    TreeItemData_IPCam& mItem;
  };
  RecordingCamera mRecordingCamera{*this};
  CameraRecording mRecording{mRecordingCamera};
};
