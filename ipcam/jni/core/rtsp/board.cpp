/*
 * Turns a camera's RTSP replies and its key=value messages into a state the getters can read, and
 * tells a callback what changed. ParseRtspAck picks the parser by the method of the request;
 * GET_PARAMETER bodies go to ParseCmdAck, which finds the handler for the command word in a table,
 * and SET_PARAMETER bodies to ParseTalkAck. Handlers store their values before they notify, so a
 * callback can read them at once. Methods that take the lock call one another, and the callback
 * runs inside it too, so the lock must allow the same thread to enter again.
 */
#include "board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base64ex.h"
#include "debugtrace.h"
#include "platform/secrets.h"
#include "rtsptool.h"
#include "shelltool.h"

namespace {

// One table serves both directions, so a status added here is known to GetPtzStatusValue and
// GetPtzStatusName alike.
struct PtzStatusName {
  int value;
  const char* name;
};
constexpr PtzStatusName kPtzStatusNames[] = {
    {ePtzStatus_Unknown, "ePtzStatus_Unknown"},   {ePtzStatus_Init, "ePtzStatus_Init"},
    {ePtzStatus_NoSupport, "ePtzStatus_NoSupport"}, {ePtzStatus_Reposition, "ePtzStatus_Reposition"},
    {ePtzStatus_Still, "ePtzStatus_Still"},       {ePtzStatus_Moving, "ePtzStatus_Moving"},
    {ePtzStatus_Moving_Preset, "ePtzStatus_Moving_Preset"}, {ePtzStatus_Preset, "ePtzStatus_Preset"},
    {ePtzStatus_HScan, "ePtzStatus_HScan"},       {ePtzStatus_VScan, "ePtzStatus_VScan"},
};

// The comma is part of the token, so a longer name with the same beginning does not match:
// "IRLed2," does not contain "IRLed,".
struct DevCapToken {
  const char* token;
  int bit;
};
constexpr DevCapToken kDevCaps[] = {
    {"VideoColor,", kDevCap_VideoColor}, {"MultipleLiveStream,", kDevCap_MultipleLiveStream},
    {"IRLed,", kDevCap_IRLed},           {"LightMode,", kDevCap_LightMode},
    {"HardwareOsd,", kDevCap_HardwareOsd},
};

constexpr int kMaxHeaderValue = 1023;

// The value behind header (which starts with "\r\n") up to the line end, at
// most 1,023 characters; false when the header is absent.
bool ReadHeaderValue(const char* text, const char* header, CStringEx& value) {
  // The line break in front of the header ties the match to the start of a line; the same word
  // inside another header's value is passed over.
  const char* p = strstr(text, header);
  if (p == nullptr) return false;
  p += strlen(header);
  const char* end = strstr(p, "\r\n");
  // A value on the last line may lack its line end and then runs to the end of the text.
  int len = end != nullptr ? static_cast<int>(end - p) : static_cast<int>(strlen(p));
  if (len > kMaxHeaderValue) len = kMaxHeaderValue;
  value = CStringEx(p, len);
  return true;
}

// The body behind the first blank line of an RTSP reply, or null.
const char* BodyOf(const char* reply) {
  const char* p = strstr(reply, "\r\n\r\n");
  return p != nullptr ? p + 4 : nullptr;
}

int Abs(int v) { return v < 0 ? -v : v; }

}  // namespace

// Case is ignored. A null, empty or unknown name gives 0.
int GetPtzStatusValue(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  for (const auto& e : kPtzStatusNames) {
    if (CStringEx::stricmp(name, e.name) == 0) return e.value;
  }
  return 0;
}

const char* GetPtzStatusName(int status) {
  for (const auto& e : kPtzStatusNames) {
    if (e.value == status) return e.name;
  }
  return "Unknown ptz Stauts";
}

// The list holds untyped pointers and this object owns them, so each is deleted through its real
// type.
tagStreamDev::~tagStreamDev() {
  while (!streams.IsEmpty()) delete static_cast<tagStreamInfo*>(streams.RemoveHead());
}

// ---- CBoard

CBoard::CBoard() { Reset(); }

CBoard::~CBoard() { Reset(); }

// Notify holds the same lock during the call, so when another thread sets a null callback, no call
// to the old one is still running once this returns.
void CBoard::SetCallBack(IBoardCallBack* cb) {
  CAutoLock lock(this);
  m_cb = cb;
}

// The callback runs with the lock held: it must not wait for another thread that needs this board.
// The answer is the callback's own, or -1 without one.
int CBoard::Notify(int code) {
  CAutoLock lock(this);
  if (m_cb == nullptr) return -1;
  return m_cb->OnBoardMsg(code);
}

void CBoard::ClearAuthList() {
  for (int i = 0; i < m_authList.GetCount(); ++i) delete static_cast<tagNameValue*>(m_authList.GetAt(i));
  m_authList.RemoveAll();
}

// Puts the state back to its defaults without notifying. The device id, current stream URL,
// software mirror, user level, download answer and callback are left alone and outlive a Reset.
void CBoard::Reset() {
  CAutoLock lock(this);
  for (auto& m : m_masks) m = tagVideoMask();
  ClearAuthList();
  // Clearing by memset is valid only while tagSdpVideoInfo and the audio structure stay plain
  // data; a member with a constructor would need assignment instead.
  memset(&m_videoInfo, 0, sizeof m_videoInfo);
  m_videoSizeAssumed = false;
  memset(&m_audioInfo, 0, sizeof m_audioInfo);
  m_liveStreamInfo.Empty();
  m_deviceName.Empty();
  m_describeReply.Empty();
  m_boardType = 0;
  m_caps = 0;
  m_irLed = tagIRLedState();
  m_lightMode = tagLightModeState();
  m_bps = tagBpsInfo();
  m_hmirror = 0;
  m_vmirror = 0;
  m_startDisplay = 0;
  m_fps = 0;
  m_videoColor = tagVideoColor();
  m_talkStatus = 0;
  m_ptzSpeed = tagPtzSpeed();
  m_ptzStatus = tagPtzStatus();
  m_ptz.Reset();
  m_lastMotion = 0;
  m_authReady = 0;
  m_clientSpeaking = false;
  m_simplexTalk = false;
  m_alarming = false;
  m_cmdSupported = false;
  m_korvix = false;
}

// Counts come from the device and drive loops that allocate, so they are held between 0 and
// kMaxTextCount. The key serves only the trace.
int CBoard::CapCount(const char* key, int count) {
  if (count < 0) return 0;
  if (count > kMaxTextCount) {
    CDT_TRACE(3)("%s=%d clipped to %d", key, count, kMaxTextCount);
    return kMaxTextCount;
  }
  return count;
}

// The reply alone does not say what it answers, so the request is parsed for its method. -1 means
// a null argument, a method not handled here, or a parameter reply without "200 OK" or a body.
int CBoard::ParseRtspAck(const char* request, const char* reply) {
  CAutoLock lock(this);
  if (request == nullptr || reply == nullptr) return -1;
  CRtspTool tool(request);
  switch (tool.GetMethod()) {
    case eRtspMethod_Options:
      return ParseOptionsAck(reply);
    case eRtspMethod_Describe:
      return ParseDescribeAck(reply);
    case eRtspMethod_Setup:
      return 0;
    case eRtspMethod_Play:
      // Relies on flags set from the OPTIONS reply, which therefore has to be parsed first.
      // Without them the ready flag waits for an "action" message.
      if (IsCmdSupported()) {
        m_authReady = 1;
        Notify(eBoardMsg_AuthReady);
      }
      return 0;
    case eRtspMethod_GetParameter:
    case eRtspMethod_SetParameter: {
      if (strstr(reply, "200 OK\r\n") == nullptr) return -1;
      const char* body = BodyOf(reply);
      if (body == nullptr) return -1;
      // A GET_PARAMETER body can hold any command's answer, while a SET_PARAMETER body matters
      // only for the talk state.
      return tool.GetMethod() == eRtspMethod_GetParameter ? ParseCmdAck(body) : ParseTalkAck(body);
    }
    case eRtspMethod_Teardown:
    case eRtspMethod_Announce:
    case eRtspMethod_Pause:
    case eRtspMethod_Cmd:
      return -1;
    default:
      CDT_ASSERT(!"request without a known method");
      return -1;
  }
}

int CBoard::ParseOptionsAck(const char* reply) {
  CAutoLock lock(this);
  Notify(eBoardMsg_OptionsAck);
  if (reply == nullptr) return 0;
  // These flags are only raised here; a later reply without the words leaves them set until Reset.
  if (strstr(reply, "CMD") != nullptr) m_cmdSupported = true;
  if (strstr(reply, "Korvix") != nullptr) m_korvix = true;

  CStringEx caps;
  if (ReadHeaderValue(reply, "\r\nDevCaps: ", caps)) {
    // With the header present the bits are built anew: "VideoColor,IRLed," gives those two bits
    // and marks the IR LED as supported. Without the header the earlier bits stay.
    m_caps = 0;
    for (const auto& t : kDevCaps) {
      if (caps.Find(t.token) < 0) continue;
      m_caps |= t.bit;
      if (t.bit == kDevCap_IRLed) m_irLed.supported = true;
      if (t.bit == kDevCap_LightMode) m_lightMode.supported = 1;
    }
  }

  const char* board = strstr(reply, "\r\nBoard: ");
  // A missing header clears the type, whereas an unknown name or a value without a line end leaves
  // the earlier one.
  if (board == nullptr) {
    m_boardType = eBoardType_None;
  } else {
    board += strlen("\r\nBoard: ");
    const char* end = strstr(board, "\r\n");
    if (end != nullptr) {
      CStringEx value(board, static_cast<int>(end - board));
      if (value == "HIS3512") {
        m_boardType = eBoardType_HIS3512;
      } else if (value == "MIPS") {
        m_boardType = eBoardType_MIPS;
      } else {
        CDT_TRACE(3)("unknown board=[%s]", value.c_str());
      }
    }
  }
  return 0;
}

int CBoard::ParseDescribeAck(const char* reply) {
  CAutoLock lock(this);
  if (reply == nullptr) return 0;
  m_describeReply = reply;

  // Without a blank line the whole reply is read as SDP.
  const char* sdp = BodyOf(reply);
  CSdpHelper helper(sdp != nullptr ? sdp : reply);
  helper.ParseAudio(&m_audioInfo);
  helper.ParseVideo(&m_videoInfo);
  // The size is settled in three steps: the SDP's own, else an assumed 320x240, and then an
  // explicit "a=videosize:" line over both. The flag lets TakeVideoSizeFromSps replace an assumed
  // size later.
  m_videoSizeAssumed = m_videoInfo.nWidth == 0 || m_videoInfo.nHeight == 0;
  if (m_videoSizeAssumed) {
    CDT_TRACE(3)("**************ParseDescribeAck failed to find video width. assume video size is VGA for debug");
    m_videoInfo.nWidth = 320;
    m_videoInfo.nHeight = 240;
  }
  const char* vs = strstr(reply, "a=videosize:");
  int w = 0, h = 0;
  // "a=videosize:640-480" gives 640 by 480. Both numbers must be read, or the size found so far
  // stays.
  if (vs != nullptr && sscanf(vs + strlen("a=videosize:"), "%d-%d", &w, &h) == 2) {
    m_videoInfo.nWidth = w;
    m_videoInfo.nHeight = h;
    m_videoSizeAssumed = false;
  }

  CStringEx value;
  // Here and below, a header that is absent leaves the stored value as it is.
  if (ReadHeaderValue(reply, "\r\nDevId: ", value)) m_deviceId = value;
  if (ReadHeaderValue(reply, "\r\nCurrentStreamUrl: ", value)) {
    m_currentStreamUrl = value;
    // Sent whenever the header is present, even if the URL is the same as before.
    Notify(eBoardMsg_StreamUrlChanged);
  }
  if (ReadHeaderValue(reply, "\r\nSoftwareMirror: ", value)) m_softwareMirror = atoi(value);
  if (ReadHeaderValue(reply, "\r\nDevName: ", value)) {
    // The name travels as Base64 over UTF-8 text and is stored converted to GB; the buffer's size
    // is passed along to bound the conversion.
    CStringEx decoded = CBase64::Decode(value);
    std::vector<char> name(2048, 0);
    CShellTool::UTF8ToGB(decoded, name.data(), static_cast<int>(name.size()));
    CDT_TRACE(6)("devname=[%s]", name.data());
    m_deviceName = name.data();
  }
  return 0;
}

// Command word (any case) -> what its answer or pushed message changes.
const CBoard::CmdAckHandler CBoard::kCmdAckHandlers[] = {
    {"motiondetect", &CBoard::OnMotionDetectAck},
    {"lightmode", &CBoard::OnLightModeAck},
    {"bps", &CBoard::OnBpsAck},
    {"wpsEvent", &CBoard::OnWpsEventAck},
    {"action", &CBoard::OnActionAck},
    {"videomirror", &CBoard::OnVideoMirrorAck},
    {"videomask", &CBoard::OnVideoMaskAck},
    {"fps", &CBoard::OnFpsAck},
    {"ptzspeed", &CBoard::OnPtzSpeedAck},
    {"videosize", &CBoard::OnVideoSizeAck},
    {"videocolor", &CBoard::OnVideoColorAck},
    {"startspeak", &CBoard::OnStartSpeakAck},
    {"irled", &CBoard::OnIRLedAck},
    {"ptzpreset", &CBoard::OnPtzPresetAck},
    {"ptzstatus", &CBoard::OnPtzStatusAck},
    {"livestreaminfo", &CBoard::OnLiveStreamInfoAck},
    {"startdisplayvideo", &CBoard::OnStartDisplayVideoAck},
    {"vodEndOfFile", &CBoard::OnVodEndOfFileAck},
    {"GetTalkStatus", &CBoard::OnGetTalkStatusAck},
    {"IoAlarmEvent", &CBoard::OnIoAlarmEventAck},
    {"RequestDownloadFile", &CBoard::OnRequestDownloadFileAck},
    {"CancelDownloadFile", &CBoard::OnCancelDownloadFileAck},
};

// Returns 0 in every case, also for an error answer or an unknown command; the caller learns of
// changes through Notify.
int CBoard::ParseCmdAck(const char* text) {
  CAutoLock lock(this);
  if (text == nullptr) return 0;
  // The message can hold credentials, so only its masked form goes into the trace.
  CDT_TRACE(3)("rtspAck=[%s]", platform::MaskSecrets(text).c_str());
  CTextProtocol tp(text, '=');
  CStringEx cmd = tp.GetString("cmd", "");
  int error = tp.GetInt("error", 0);
  // An error answer ends here, before the handlers, so a refused command does not overwrite known
  // state. Only a refused download is recorded and reported.
  if (error != 0) {
    if (cmd.CompareNoCase("RequestDownloadFile") == 0) {
      m_downloadAck.error = error;
      Notify(eBoardMsg_StartDownloadFile_Fail);
    }
    CDT_TRACE(3)("cmd=[%s],error_desc=[%s]", cmd.c_str(), tp.GetString("error_desc", "").c_str());
    return 0;
  }

  if (cmd.IsEmpty()) return 0;
  // Handlers get the raw text besides the parsed pairs, because the preset and live stream
  // handlers keep the text itself.
  for (const CmdAckHandler& entry : kCmdAckHandlers) {
    if (cmd.CompareNoCase(entry.cmd) == 0) {
      (this->*entry.handle)(tp, text);
      return 0;
    }
  }
  CDT_TRACE(3)("todo:cmd=[%s]", cmd.c_str());
  return 0;
}

// ---- one handler per command word of ParseCmdAck (called under the lock)

void CBoard::OnMotionDetectAck(CTextProtocol&, const char*) {
  m_lastMotion = CShellTool::GetTickCount();
  Notify(eBoardMsg_MotionDetect);
}

void CBoard::OnLightModeAck(CTextProtocol& tp, const char*) {
  m_lightMode.mode = tp.GetInt("mode", 0);
  Notify(eBoardMsg_LightModeChange);
}

void CBoard::OnBpsAck(CTextProtocol& tp, const char*) {
  m_bps.name = tp.GetString("name", "");
  m_bps.nameList = tp.GetString("nameList", "");
  // An answer without a name marks the whole record as not valid.
  m_bps.valid = m_bps.name.IsEmpty() ? 0 : 1;
  Notify(eBoardMsg_BpsChange);
}

void CBoard::OnWpsEventAck(CTextProtocol& tp, const char*) {
  if (tp.GetInt("gotoWpsPage", 0) != 0) Notify(eBoardMsg_GotoWpsPage);
}

// The list is rebuilt from every pair of the message, so a right the new message lacks is gone
// afterwards. The ready flag goes up only once the list is complete.
void CBoard::OnActionAck(CTextProtocol& tp, const char*) {
  m_userLevel = CRtspTool::GetUserLevel(tp.GetString("userlevel", ""));
  ClearAuthList();
  for (int i = 0; i < tp.GetCount(); ++i) {
    auto* item = new tagNameValue;
    tp.GetNameValue(i, *item);
    m_authList.Add(item);
  }
  m_authReady = 1;
  Notify(eBoardMsg_AuthReady);
}

void CBoard::OnVideoMirrorAck(CTextProtocol& tp, const char*) {
  m_hmirror = tp.GetInt("hmirror", 0);
  m_vmirror = tp.GetInt("vmirror", 0);
  Notify(eBoardMsg_VideoMirrorChange);
}

void CBoard::OnVideoMaskAck(CTextProtocol& tp, const char*) {
  // Four masks are read whatever count the camera gives.
  CDT_ASSERT(tp.GetInt("maxmaskcount", 0) == 4);
  char key[32];
  for (int j = 0; j < 4; ++j) {
    tagVideoMask& m = m_masks[j];
    snprintf(key, sizeof key, "mask_enable%d", j);
    m.enable = tp.GetInt(key, 0);
    snprintf(key, sizeof key, "color%d", j);
    m.color = tp.GetInt(key, 0);
    snprintf(key, sizeof key, "left%d", j);
    // A negative number is taken by its size: left -10 with width 100 gives a mask from 10 to 110.
    int left = Abs(tp.GetInt(key, 0));
    snprintf(key, sizeof key, "top%d", j);
    int top = Abs(tp.GetInt(key, 0));
    snprintf(key, sizeof key, "width%d", j);
    int width = Abs(tp.GetInt(key, 0));
    snprintf(key, sizeof key, "height%d", j);
    int height = Abs(tp.GetInt(key, 0));
    m.rc = RECT{left, top, left + width, top + height};
  }
  Notify(eBoardMsg_VideoMaskChange);
}

void CBoard::OnFpsAck(CTextProtocol& tp, const char*) {
  int fps = tp.GetInt("fps", 0);
  // A repeated value is not reported; a message without "fps" counts as 0.
  if (fps == m_fps) return;
  m_fps = fps;
  Notify(eBoardMsg_FpsChanged);
}

void CBoard::OnPtzSpeedAck(CTextProtocol& tp, const char*) {
  m_ptzSpeed.speed = tp.GetInt("ptzspeed", 0);
  m_ptzSpeed.maxspeed = tp.GetInt("maxspeed", 0);
  m_ptzSpeed.minspeed = tp.GetInt("minspeed", 0);
  m_ptzSpeed.defspeed = tp.GetInt("defspeed", 0);
  // A maximum of 0 means the camera gave no range, so 1 to 5 with a default of 3 is used. The
  // speed itself stays as received.
  if (m_ptzSpeed.maxspeed == 0) {
    m_ptzSpeed.maxspeed = 5;
    m_ptzSpeed.minspeed = 1;
    m_ptzSpeed.defspeed = 3;
  }
  Notify(eBoardMsg_PtzSpeedChange);
}

void CBoard::OnVideoSizeAck(CTextProtocol& tp, const char*) {
  m_videoInfo.nWidth = tp.GetInt("width", 0);
  m_videoInfo.nHeight = tp.GetInt("height", 0);
  CDT_TRACE(5)("CBoard szVideo=CSize(%d,%d)", m_videoInfo.nWidth, m_videoInfo.nHeight);
  Notify(eBoardMsg_VideoSizeChange);
}

void CBoard::OnVideoColorAck(CTextProtocol& tp, const char*) {
  m_videoColor.brightness = tp.GetInt("brightness", 0);
  m_videoColor.contrast = tp.GetInt("contrast", 0);
  m_videoColor.hue = tp.GetInt("hue", 0);
  m_videoColor.saturation = tp.GetInt("saturation", 0);
  Notify(eBoardMsg_VideoColorChange);
}

// The talk state moves on the SET_PARAMETER reply (ParseTalkAck).
void CBoard::OnStartSpeakAck(CTextProtocol&, const char*) {}

// Whether the LED is supported is known from the OPTIONS reply and is not touched here.
void CBoard::OnIRLedAck(CTextProtocol& tp, const char*) {
  m_irLed.automode = tp.GetInt("automode", 0) != 0;
  m_irLed.open = tp.GetInt("open", 0) != 0;
  Notify(eBoardMsg_IRLedChange);
}

void CBoard::OnPtzPresetAck(CTextProtocol& tp, const char* text) {
  bool support = tp.GetInt("support", 0) != 0;
  m_ptz.SetSupport(support);
  // The list is replaced, not merged, and stays empty when presets are not supported.
  m_ptz.ClearPresets();
  if (support) {
    int count = CapCount("presetcount", tp.GetInt("presetcount", 0));
    char kid[32], kname[32], kx[32], ky[32];
    // Preset keys count from 1 ("id_1", "name_1"), unlike the device and stream keys in
    // ParseStreamDevInfo, which count from 0.
    for (int k = 1; k <= count; ++k) {
      snprintf(kid, sizeof kid, "id_%d", k);
      snprintf(kname, sizeof kname, "name_%d", k);
      snprintf(kx, sizeof kx, "x_%d", k);
      snprintf(ky, sizeof ky, "y_%d", k);
      m_ptz.AddPreset(tp.GetInt(kid, 0), tp.GetString(kname, ""), CPoint(tp.GetInt(kx, 0), tp.GetInt(ky, 0)));
    }
  }
  // The whole message is also kept as text for GetPresetInfo, converted to GB, whether or not
  // presets are supported.
  std::vector<char> info(16384, 0);
  CShellTool::UTF8ToGB(text, info.data(), static_cast<int>(info.size()));
  m_ptz.m_preset_info = info.data();
  CDT_TRACE(5)("m_preset_info=%s", platform::MaskSecrets(info.data()).c_str());
  Notify(eBoardMsg_PtzPresetChange);
}

void CBoard::OnPtzStatusAck(CTextProtocol& tp, const char*) {
  m_ptzStatus.status = GetPtzStatusValue(tp.GetString("status", ""));
  m_ptzStatus.presetId = tp.GetInt("presetId", 0);
  m_ptzStatus.bHasRepositionForPreset = tp.GetInt("bHasRepositionForPreset", 0);
  m_ptzStatus.pos = CPoint(tp.GetInt("x", 0), tp.GetInt("y", 0));
  // Only the current speed is updated; the range from the "ptzspeed" answer stays, and no speed
  // change is reported.
  m_ptzSpeed.speed = tp.GetInt("speed", 0);
  Notify(eBoardMsg_PtzStatusChange);
}

void CBoard::OnLiveStreamInfoAck(CTextProtocol&, const char* text) {
  SaveLiveStreamInfo(text);
  Notify(eBoardMsg_LiveStreamInfoReady);
}

// Raises a flag without a notification, so it has to be polled through GetStartDisplay; only Reset
// lowers it.
void CBoard::OnStartDisplayVideoAck(CTextProtocol&, const char*) { m_startDisplay = 1; }

void CBoard::OnVodEndOfFileAck(CTextProtocol&, const char*) { Notify(eBoardMsg_VodEndOfFile); }

void CBoard::OnGetTalkStatusAck(CTextProtocol& tp, const char*) {
  m_simplexTalk = tp.GetInt("EnableSimplexTalk", 0) != 0;
  m_clientSpeaking = tp.GetInt("ClientSpeaking", 0) != 0;
  Notify(eBoardMsg_TalkStatusChanged);
}

void CBoard::OnIoAlarmEventAck(CTextProtocol& tp, const char*) {
  m_alarming = tp.GetInt("alarming", 0) != 0;
  Notify(eBoardMsg_IoAlarmStatusChanged);
}

void CBoard::OnRequestDownloadFileAck(CTextProtocol& tp, const char*) {
  m_downloadAck.srcFilePath = tp.GetString("srcFilePath", "");
  m_downloadAck.srcFileSize = tp.GetInt("srcFileSize", 0);
  Notify(eBoardMsg_StartDownloadFile);
}

void CBoard::OnCancelDownloadFileAck(CTextProtocol&, const char*) { Notify(eBoardMsg_CancelDownloadFile); }

// A confirmed "startspeak" moves the talk state to 2; a refused one or a confirmed "stopspeak"
// moves it to 0. A refused "stopspeak" leaves the state, as talking goes on.
int CBoard::ParseTalkAck(const char* body) {
  CAutoLock lock(this);
  if (body == nullptr) return 0;
  CTextProtocol tp(body, '=');
  CStringEx cmd = tp.GetString("cmd", "");
  int error = tp.GetInt("error", 0);
  if (error != 0) {
    if (cmd.CompareNoCase("startspeak") == 0) SetTalkStatus(0);
    CDT_TRACE(3)("cmd=[%s],error_desc=[%s]", cmd.c_str(), tp.GetString("error_desc", "").c_str());
    return 0;
  }
  if (cmd.CompareNoCase("startspeak") == 0) {
    SetTalkStatus(2);
  } else if (cmd.CompareNoCase("stopspeak") == 0) {
    SetTalkStatus(0);
  }
  return 0;
}

// Keeps the text from the first blank line on, the blank line included:
// "cmd=livestreaminfo\r\n\r\nx=1" leaves "\r\n\r\nx=1". Without a blank line the earlier text is
// dropped and nothing replaces it.
void CBoard::SaveLiveStreamInfo(const char* text) {
  CAutoLock lock(this);
  m_liveStreamInfo.Empty();
  const char* blank = text != nullptr ? strstr(text, "\r\n\r\n") : nullptr;
  if (blank == nullptr) {
    CDT_TRACE(3)("fail find key");
    return;
  }
  m_liveStreamInfo = blank;
}

CStringEx CBoard::GetLiveStreamInfo() {
  CAutoLock lock(this);
  CStringEx s;
  // The URL goes in front as a pair of its own, so one text carries both the current stream and
  // the list.
  s.Format("currenturl=%s\r\n%s", m_currentStreamUrl.c_str(), m_liveStreamInfo.c_str());
  return s;
}

CStringEx CBoard::GetCurrentStreamUrl() {
  CAutoLock lock(this);
  return m_currentStreamUrl;
}

// Does not notify, unlike a URL that arrives in a DESCRIBE reply.
void CBoard::SetCurrentStreamUrl(CStringEx url) {
  CAutoLock lock(this);
  m_currentStreamUrl = url;
}

void CBoard::SetTalkStatus(int status) {
  CAutoLock lock(this);
  int old = m_talkStatus;
  m_talkStatus = status;
  // Repeated answers with the same status stay silent, and the new value is already stored when
  // the callback runs.
  if (old != status) Notify(eBoardMsg_SpeakStatusChange);
}

int CBoard::GetTalkStatus() {
  CAutoLock lock(this);
  return m_talkStatus;
}

// Names match in any case and the first match counts. A name that is absent gives 0, the same as a
// right set to 0 or a value that is not a number.
int CBoard::GetAuthValue(const char* name) {
  CAutoLock lock(this);
  if (name == nullptr) return 0;
  for (int i = 0; i < m_authList.GetCount(); ++i) {
    auto* item = static_cast<tagNameValue*>(m_authList.GetAt(i));
    if (CStringEx::stricmp(item->strName, name) == 0) return atoi(item->strValue);
  }
  return 0;
}

int CBoard::IsAuthReady() {
  CAutoLock lock(this);
  return m_authReady;
}

bool CBoard::IsCmdSupported() {
  CAutoLock lock(this);
  return m_cmdSupported || m_korvix;
}

// Filled under one lock, so the three fields come from the same answer.
int CBoard::GetBps(tagBpsInfo& info) {
  CAutoLock lock(this);
  info.valid = m_bps.valid;
  info.name = m_bps.name;
  info.nameList = m_bps.nameList;
  return 0;
}

int CBoard::GetIRLed(tagIRLedState& state) {
  CAutoLock lock(this);
  state = m_irLed;
  return 0;
}

int CBoard::GetLightMode(tagLightModeState& state) {
  CAutoLock lock(this);
  state = m_lightMode;
  return 0;
}

int CBoard::GetPtzSpeed(tagPtzSpeed& speed) {
  CAutoLock lock(this);
  speed = m_ptzSpeed;
  return 0;
}

int CBoard::GetPtzStatus(tagPtzStatus& status) {
  CAutoLock lock(this);
  status = m_ptzStatus;
  return 0;
}

int CBoard::GetVideoColor(tagVideoColor& color) {
  CAutoLock lock(this);
  color = m_videoColor;
  return 0;
}

// This can be the assumed 320x240 while the camera has not given a size.
int CBoard::GetVideoSize(CSize& size) {
  CAutoLock lock(this);
  size = CSize(m_videoInfo.nWidth, m_videoInfo.nHeight);
  return 0;
}

// Replaces an assumed size with the one in the stream's sequence parameter set. True tells the
// caller that the size changed; no notification is sent. Once a size counts as known, later sets
// are ignored.
bool CBoard::TakeVideoSizeFromSps(int codec, const unsigned char* frame, int len) {
  if (frame == nullptr || len <= 4) return false;
  // Index 4 is the NAL header behind a four-byte start code, hence the length check above. 0x67 &
  // 0x1F is 7 for H.264, and (0x42 >> 1) & 0x3F is 33 for H.265. Testing this before locking
  // spares ordinary frames the lock.
  const bool h264 = codec == 96 && (frame[4] & 0x1F) == 7;
  const bool h265 = codec == 99 && ((frame[4] >> 1) & 0x3F) == 33;
  if (!h264 && !h265) return false;
  CAutoLock lock(this);
  if (!m_videoSizeAssumed) return false;
  int w = 0, h = 0;
  if (!(h264 ? CRtspTool::ParseH264SpsSize(frame, len, w, h) : CRtspTool::ParseH265SpsSize(frame, len, w, h)))
    return false;
  // A size that makes no sense leaves the assumption in place, so the next parameter set gets its
  // chance.
  if (w <= 0 || h <= 0) return false;
  m_videoInfo.nWidth = w;
  m_videoInfo.nHeight = h;
  m_videoSizeAssumed = false;
  return true;
}

CStringEx CBoard::GetPresetInfo() {
  CAutoLock lock(this);
  return m_ptz.m_preset_info;
}

int CBoard::GetSdpDescription(tagSdpVideoInfo& info) {
  CAutoLock lock(this);
  info = m_videoInfo;
  return 0;
}

int CBoard::GetHMirror() {
  CAutoLock lock(this);
  return m_hmirror;
}

int CBoard::GetVMirror() {
  CAutoLock lock(this);
  return m_vmirror;
}

int CBoard::GetLightModeValue() {
  CAutoLock lock(this);
  return m_lightMode.mode;
}

int CBoard::GetBoardType() {
  CAutoLock lock(this);
  return m_boardType;
}

int CBoard::GetCapabilities() {
  CAutoLock lock(this);
  return m_caps;
}

int CBoard::GetUserLevel() {
  CAutoLock lock(this);
  return m_userLevel;
}

int CBoard::GetFps() {
  CAutoLock lock(this);
  return m_fps;
}

int CBoard::GetStartDisplay() {
  CAutoLock lock(this);
  return m_startDisplay;
}

CStringEx CBoard::GetDeviceName() {
  CAutoLock lock(this);
  return m_deviceName;
}

CStringEx CBoard::GetDeviceId() {
  CAutoLock lock(this);
  return m_deviceId;
}

CStringEx CBoard::GetDescribeReply() {
  CAutoLock lock(this);
  return m_describeReply;
}

int CBoard::GetSoftwareMirror() {
  CAutoLock lock(this);
  return m_softwareMirror;
}

bool CBoard::IsClientSpeaking() {
  CAutoLock lock(this);
  return m_clientSpeaking;
}

bool CBoard::IsSimplexTalk() {
  CAutoLock lock(this);
  return m_simplexTalk;
}

bool CBoard::IsAlarming() {
  CAutoLock lock(this);
  return m_alarming;
}

// The tick of the last motion message, or 0 when none came since the last Reset.
uint32_t CBoard::GetLastMotionTick() {
  CAutoLock lock(this);
  return m_lastMotion;
}

int CBoard::GetDownloadAck(tagDownloadFileAck& ack) {
  CAutoLock lock(this);
  ack.error = m_downloadAck.error;
  ack.srcFilePath = m_downloadAck.srcFilePath;
  ack.srcFileSize = m_downloadAck.srcFileSize;
  return 0;
}

// An index outside 0 to 3 gives -1 and leaves mask as it was.
int CBoard::GetVideoMask(int index, tagVideoMask& mask) {
  CAutoLock lock(this);
  if (index < 0 || index >= 4) return -1;
  mask = m_masks[index];
  return 0;
}

int CBoard::GetPtzPresetCount() {
  CAutoLock lock(this);
  return m_ptz.GetPresetCount();
}

int CBoard::GetPtzPreset(int index, tagPtzPreset& preset) {
  CAutoLock lock(this);
  // The pointer refers to an entry that the next "ptzpreset" message clears, so the fields are
  // copied out before the lock is released.
  const tagPtzPreset* p = m_ptz.GetPreset(index);
  if (p == nullptr) return -1;
  preset.id = p->id;
  preset.name = p->name;
  preset.pos = p->pos;
  return 0;
}

bool CBoard::IsPtzPresetSupported() {
  CAutoLock lock(this);
  return m_ptz.IsSupport();
}

// Builds the devices and their streams from flat keys such as "dev0_name" and "dev0_stream1_url".
// The entries belong to the caller, who frees them with ReleaseStreamDevInfo. No board state is
// read and no lock is taken.
int CBoard::ParseStreamDevInfo(CStringEx text, CArrayEx& devs) {
  CDT_ASSERT(devs.GetCount() == 0);
  ReleaseStreamDevInfo(devs);
  CTextProtocol tp(text, '=');
  int devCount = CapCount("devcount", tp.GetInt("devcount", 0));
  char key[64];
  for (int i = 0; i < devCount; ++i) {
    auto* dev = new tagStreamDev;
    // Added before it is filled, so the array already owns the device while its streams are read.
    devs.Add(dev);
    snprintf(key, sizeof key, "dev%d_name", i);
    dev->name = tp.GetString(key, "");
    snprintf(key, sizeof key, "dev%d_streamcount", i);
    // Each device's stream count is limited on its own. A key that is missing gives an empty
    // string, but the entry is still made.
    int streams = CapCount(key, tp.GetInt(key, 0));
    for (int j = 0; j < streams; ++j) {
      auto* s = new tagStreamInfo;
      snprintf(key, sizeof key, "dev%d_stream%d_name", i, j);
      s->name = tp.GetString(key, "");
      snprintf(key, sizeof key, "dev%d_stream%d_encoder", i, j);
      s->encoder = tp.GetString(key, "");
      snprintf(key, sizeof key, "dev%d_stream%d_url", i, j);
      s->url = tp.GetString(key, "");
      dev->streams.AddTail(s);
    }
  }
  return 0;
}

// Deleting a device frees its streams through its destructor. The array is emptied afterwards, so
// no freed pointer stays behind and a second call does nothing.
void CBoard::ReleaseStreamDevInfo(CArrayEx& devs) {
  for (int i = 0; i < devs.GetCount(); ++i) {
    auto* dev = static_cast<tagStreamDev*>(devs.GetAt(i));
    CDT_ASSERT(dev != nullptr);
    delete dev;
  }
  devs.RemoveAll();
}
