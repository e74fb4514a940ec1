/*
 * Plays one recording by handing its URL to a camera device and turning the device's text replies
 * into a play position. Open parses the key=value text, makes a fresh device and connects it. Seek
 * stores the target second as a base, and GetVodProgressInfo adds the last position reply to that
 * base. A seek flag, raised by Seek and lowered when the device reports its channel connected,
 * holds back the play-done notice in between. The listing and the download run as work items on
 * copies of the strings.
 */
#include "NvrFilePlayerImpl.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "DownloadDoneNotice.h"
#include "NvrRecordQuery.h"
#include "cameradevicefactory.h"
#include "debugtrace.h"
#include "httpdownloader.h"
#include "platform/workitem.h"
#include "textprotocol.h"

namespace {

constexpr int kListingCode = 0x50000040;
constexpr int kListingReplySize = 6152;
constexpr uint32_t kDaySeconds = 86400;

CameraDevice* MakeCoreDevice() { return CameraDeviceFactory::CreateCameraDevice(); }

// The diagnostic record listing of an open: how many records the NVR holds
// for the recording's day, traced only.
void ListRecords(const std::string& address, const std::string& user, const std::string& password, int channel,
                 uint32_t begin) {
  NVR_NET_Init();
  const NVR_LOGIN_INFO login = nvrquery::MakeLogin(address, user, password, nullptr);
  KX_HANDLE nvr = 0;
  const int r = NVR_NET_Login(&nvr, &login);
  if (r != 0) return;  // -1002 and -1003 are refusals; any failure leaves nothing to query
  int count = 0;
  // The window is the 24 hours from the recording's start: a begin of 1000 asks for 1000 to 87400.
  const NVR_RECORD_QUERY query = nvrquery::MakeQuery(channel, nvrquery::kAllRecordTypes, begin, begin + kDaySeconds);
  if (nvrquery::QueryPages(nvr, kListingCode, query, kListingReplySize, [&](const uint8_t* reply, int) {
        count = nvrquery::BlockCount(reply);
        return true;
      })) {
    CDT_TRACE(5)("count = %d", count);
  }
  // Reached whether or not the query succeeded, so each successful login is paired with a logout.
  NVR_NET_Logout(nvr);
}

}  // namespace

NvrFilePlayerImpl::NvrFilePlayerImpl(RecordDeviceMaker maker)
    : RecordPlayerBase(maker ? std::move(maker) : RecordDeviceMaker(&MakeCoreDevice)) {}

int NvrFilePlayerImpl::Open(CStringEx text, int oldVersion, int64_t fileBaseTime) {
  // Close runs before the new device is made and before a field is overwritten, so it still sees
  // the previous recording's state.
  Close();
  MakeDevice();
  mSeekBase = 0;
  CTextProtocol open(text.c_str(), '=');
  const int begin = open.GetInt("BEGIN_TIME", 0);
  mBeginTime = begin;
  // BEGIN_TIME 1000 and END_TIME 4600 give 3600 seconds; with both missing the length is 0.
  mTotalSeconds = open.GetInt("END_TIME", 0) - begin;
  mUrl = open.GetString("URL", "").c_str();
  mAddress = open.GetString("IP", "").c_str();
  mUser = open.GetString("USER", "").c_str();
  mPassword = open.GetString("PASSWORD", "").c_str();
  mPort = open.GetInt("PORT", 0);
  CDT_TRACE(5)("bOldVersion = %d,fileBaseTime = %d**************************************", oldVersion,
               static_cast<int>(static_cast<uint32_t>(fileBaseTime)));
  const int channel = open.GetInt("CHANNELNUM", 0);
  // A text without CHANNELNUM reads as channel 0 and skips the listing. The work item holds copies
  // and does not touch this object, so the player may be reopened or destroyed while it runs.
  if (oldVersion == 0 && channel > 0) {
    // The listing is a diagnostic: it runs beside the playback, never on the
    // UI thread.
    platform::QueueWorkItem(
        [address = mAddress, user = mUser, password = mPassword, channel, begin] {
          ListRecords(address, user, password, channel, static_cast<uint32_t>(begin));
        },
        true);
  }
  if (mDevice) {
    mDevice->StartConnect(mAddress.c_str(), mPort, mUser.c_str(), mPassword.c_str());
    mDevice->SetStreamUrl(mUrl.c_str());
  }
  return 0;
}

// Works in whole seconds, so 12.9 seeks to 12. A media URL gets a new absolute start: begin 1000
// and second 30 turn media=1000/channel=1 into media=1030/channel=1. A file path is sought by
// frame number instead, 30 * 25 = 750.
int NvrFilePlayerImpl::Seek(double seconds, bool) {
  if (!mDevice) return -1;
  // Raised before the device is asked, so a connected event that arrives during the call finds the
  // flag set and can lower it.
  mSeeking = true;
  const int64_t whole = static_cast<int64_t>(seconds);
  mSeekBase = whole;
  const size_t slash = mUrl.find('/');
  if (mUrl.find("media=") != std::string::npos) {
    CStringEx url;
    url.Format("media=%d%s", static_cast<int>(mBeginTime.load() + whole),
               slash == std::string::npos ? "" : mUrl.c_str() + slash);
    return mDevice->SeekNvr(url);
  }
  return mDevice->SetParam("videoframeno", static_cast<int>(kFrameRate * static_cast<double>(whole)));
}

CStringEx NvrFilePlayerImpl::GetVodProgressInfo() {
  if (mDevice) mDevice->GetPlayPos();
  const int position = static_cast<int>(mCurrentSecond.load() + static_cast<uint32_t>(mSeekBase.load()));
  const CStringEx text = RecordProgressText(mTotalSeconds, position);
  // Held back while seeking because the old reply is then added to the new base: 3000 seconds
  // played and a seek to 1200 would read as 4200, past the end of a 3600 second recording.
  if (position >= mTotalSeconds && position < kPlayDoneLimit && !mSeeking.load()) ToHost(RecordPlayDoneText(mUrl.c_str()));
  return text;
}

int NvrFilePlayerImpl::SetSpeed(double speed, bool backward) {
  mSpeed = speed;
  if (mDevice) mDevice->SetParam("speed", RecordSpeedLevel(speed, backward));
  return 0;
}

void NvrFilePlayerImpl::OnDeviceEvent(CameraDevice*, CStringEx text) {
  const std::string s = text.c_str();
  // The two replies use different units: frametime is stored as it comes, while videoframeno
  // counts frames, so 750 becomes second 30.
  if (s.find("request=frametime") != std::string::npos) {
    mCurrentSecond = RecordReplyValue(text, "frametime", 0);
  } else if (s.find("request=videoframeno") != std::string::npos) {
    mCurrentSecond = static_cast<int64_t>(RecordReplyValue(text, "videoframeno", 0) / kFrameRate);
  }
  CTextProtocol msg(text.c_str(), '=');
  const CStringEx event = msg.GetString("event", "");
  if (event == CStringEx("EVT_DeviceStatusChanged")) {
    if (msg.GetString("status", "") == CStringEx("deviceStatus_ChannelConnected")) mSeeking = false;
  } else if (event == CStringEx("EVT_SnapAck") || event == CStringEx("EVT_PlayDone")) {
    ToHost(text);
  }
}

// The 0 returned only says that the download was queued. The outcome goes through
// PostDownloadDone, with the received size on success and 0 on failure.
int NvrFilePlayerImpl::DownloadFile(CStringEx localPath) {
  CStringEx url;
  url.Format("http://%s/%s", mAddress.c_str(), mUrl.c_str());
  platform::QueueWorkItem(
      [url = std::string(url.c_str()), path = std::string(localPath.c_str())] {
        CHttpDownloader downloader;
        const CHttpDownloader::Result r = downloader.Download(url.c_str(), path.c_str());
        const long status = downloader.GetHttpStatus();
        // A finished transfer is not enough: an error page with status 404 also arrives whole, so
        // only 200 to 299 counts.
        const bool ok = r == CHttpDownloader::kOk && status >= 200 && status < 300;
        // The recorder's error page is not the recording.
        if (r == CHttpDownloader::kOk && !ok) std::remove(path.c_str());
        PostDownloadDone(path, ok ? downloader.GetReceived() : 0);
      },
      true);
  return 0;
}
