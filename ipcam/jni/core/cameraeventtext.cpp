/*
 * Turns what an RTSP client reports into one formatted event text. Notifications map to fixed or
 * filled-in formats, while command and ajax replies are joined with the request they answer.
 * Masked copies of those go to the trace; the returned text keeps the original contents. No state
 * is kept between calls.
 */
#include "cameraeventtext.h"

#include <cstring>

#include "cameradevicedefs.h"
#include "debugtrace.h"
#include "platform/secrets.h"
#include "rtspclienthandler.h"

namespace {

// The part of a request or reply after its head (the first empty line); ""
// when it has none.
const char* BodyOf(const char* text) {
  if (text == nullptr) return "";
  const char* sep = strstr(text, "\r\n\r\n");
  // Skips the four separator bytes: in "A: 1\r\n\r\nx=2" the separator is at index 4, so the
  // result starts at index 8, "x=2". The result points into text and lives only as long as it
  // does.
  return sep != nullptr ? sep + 4 : "";
}

void AppendPairs(CTextProtocol* pairs, CStringEx& out) {
  if (pairs == nullptr) return;
  tagNameValue item;
  for (int i = 0; i < pairs->GetCount(); ++i) {
    // An entry that cannot be read is left out and the remaining ones are still listed.
    if (pairs->GetNameValue(i, item) != 0) continue;
    CStringEx line;
    line.Format("%s=%s\r\n", item.strName.c_str(), item.strValue.c_str());
    out += line;
  }
}

}  // namespace

namespace CameraEventText {

CStringEx ForRtspMsg(IRtspClientHandler& client, eRtspMsg msg) {
  CStringEx text;
  switch (msg) {
    case eRtspMsg_MotionDetect:
      text = EVT_FMT_MotionDetect;
      break;
    case eRtspMsg_LightModeChange:
      text = EVT_FMT_LightModeChanged;
      break;
    case eRtspMsg_IRLedChange:
      text = EVT_FMT_IRLedChanged;
      break;
    case eRtspMsg_PtzChange:
      text = EVT_FMT_PtzChanged;
      break;
    case eRtspMsg_VideoMirrorChange:
      text = EVT_FMT_VideoMirrorChanged;
      break;
    case eRtspMsg_SpeakStatusChange:
      text.Format(EVT_FMT_TalkStatusChanged,
                  GetTalkStatusText(static_cast<eSpeakStatus>(client.GetTalkStatus())));
      break;
    case eRtspMsg_StreamUrlChanged:
      text.Format(EVT_FMT_StreamUrlChanged, client.GetCurrentStreamUrl().c_str());
      break;
    case eRtspMsg_VodEndOfFile:
      text = EVT_FMT_VodEndOfFile;
      break;
    case eRtspMsg_IoAlarmStatusChanged:
      text.Format(EVT_FMT_IoAlarmStatusChanged, client.IsIoAlarming() ? 1 : 0);
      break;
    default:
      break;
  }
  return text;
}

CStringEx ForQivCmdAck(const char* request, const char* reply) {
  const char* req = BodyOf(request);
  const char* ack = BodyOf(reply);
  CDT_TRACE(5)("req=[%s]", platform::MaskSecrets(req).c_str());
  CDT_TRACE(5)("ack=[%s]", platform::MaskSecrets(ack).c_str());
  CStringEx text;
  text.Format(EVT_FMT_QivCmd, req, ack);
  return text;
}

CStringEx ForAjaxAck(CTextProtocol* request, CTextProtocol* reply) {
  CStringEx pairs;
  AppendPairs(request, pairs);
  // Each pair ends its own line, so this extra one leaves an empty line between request and reply:
  // a=1 and r=0 give "a=1\r\n\r\nr=0\r\n". It is added even when either list is null.
  pairs += "\r\n";
  AppendPairs(reply, pairs);
  CDT_TRACE(5)("Ajax done,%s", platform::MaskSecrets(pairs.c_str()).c_str());
  CStringEx text;
  text.Format(EVT_FMT_Ajax, pairs.c_str());
  return text;
}

}  // namespace CameraEventText
