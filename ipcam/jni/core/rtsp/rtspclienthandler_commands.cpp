// CRtspClientHandler: text parameters, device commands (PTZ, IR light, light
// mode, mirror, colour, bit rate) and the listeners of their answers. The
// session itself: rtspclienthandler.cpp.
#include "rtspclienthandler.h"

#include <cstring>

#include "debugtrace.h"
#include "rtsptool.h"
#include "textprotocol.h"

namespace {

// PTZ direction words; the index + 1 is the direction code.
const char* const kPtzWords[] = {"up", "down", "left", "right", "leftright", "updown", "stop"};

}  // namespace

// ---- text parameters, commands, listeners

int CRtspClientHandler::SendParameter(const char* method, const char* body) {
  if (!m_sdkVersion || body == nullptr) return -1;
  CStringEx req;
  req.Format("%s RTSP/1.0\r\nCSeq: %d\r\nContent-Length: %d\r\nContent-Type: text/parameters\r\n\r\n%s", method,
             ++m_cseq, static_cast<int>(strlen(body)), body);
  return AddRtspRequest(req);
}

int CRtspClientHandler::SendGetParameter(const char* body) { return SendParameter("GET_PARAMETER", body); }

int CRtspClientHandler::SendSetParameter(const char* body) { return SendParameter("SET_PARAMETER", body); }

int CRtspClientHandler::SendQxpCmd(const char* cmd) {
  if (cmd == nullptr) return -1;
  CStringEx req;
  req.Format("CMD * RTSP/1.0\r\nCSeq: %d\r\nAccept:TEXT/QXP\r\nContent-Length:%d\r\n\r\n%s\r\n", ++m_cseq,
             static_cast<int>(strlen(cmd)) + 2, cmd);
  return AddRtspRequest(req);
}

int CRtspClientHandler::SendCommandRequest(bool get, IDeviceCommandAckListener* listener, const CStringEx& text) {
  int ret = get ? SendGetParameter(text) : SendSetParameter(text);
  if (ret == 0 && listener != nullptr) m_commandAcks[static_cast<unsigned>(m_cseq)] = listener;
  return ret;
}

int CRtspClientHandler::SendGetRequest(IDeviceCommandAckListener* listener, CStringEx text) {
  return SendCommandRequest(true, listener, text);
}

int CRtspClientHandler::SendSetRequest(IDeviceCommandAckListener* listener, CStringEx text) {
  return SendCommandRequest(false, listener, text);
}

void CRtspClientHandler::RouteToListeners(const char* request, const char* reply) {
  CTextProtocol tp(request, '=');
  if (tp.GetString("cmd", "").CompareNoCase("ajax") == 0) {
    OnAjaxCommandAck(request, reply);
  } else if (strncmp(request, "CMD ", 4) == 0 || strncmp(request, "GET_PARAMETER", 13) == 0 ||
             strncmp(request, "SET_PARAMETER", 13) == 0) {
    NotifyQivCmdListeners(request, reply);
  }
}

void CRtspClientHandler::OnAjaxCommandAck(const char* request, const char* reply) {
  CDT_TRACE(5)("OnAjaxCommandAck,req=[%s],ack=[%s]", Masked(request).c_str(), Masked(reply).c_str());
  CTextProtocol req(request, '=');
  CTextProtocol ack(reply, '=');
  POSITION pos = m_ajaxListeners.GetHeadPosition();
  while (pos != nullptr) static_cast<IAjaxListener*>(m_ajaxListeners.GetNext(pos))->OnAjaxAck(&req, &ack);
}

void CRtspClientHandler::NotifyQivCmdListeners(const char* request, const char* reply) {
  POSITION pos = m_qxpListeners.GetHeadPosition();
  while (pos != nullptr) static_cast<IQivCmdListener*>(m_qxpListeners.GetNext(pos))->OnQivCmdAck(request, reply);
}

int CRtspClientHandler::AddAjaxListener(IAjaxListener* listener) {
  if (listener == nullptr) return -1;
  if (m_ajaxListeners.Find(listener) != nullptr) {
    CDT_TRACE(3)("duplicate add ajax listener");
    return 0;
  }
  m_ajaxListeners.AddHead(listener);
  return 0;
}

int CRtspClientHandler::RemoveAjaxListener(IAjaxListener* listener) {
  POSITION pos = m_ajaxListeners.Find(listener);
  if (pos == nullptr) {
    CDT_TRACE(3)("no find listener");
    return -1;
  }
  m_ajaxListeners.RemoveAt(pos);
  return 0;
}

int CRtspClientHandler::AddRtspAjax(const char* url) {
  CStringEx body;
  body.Format("cmd=ajax\r\najaxUrl=%s\r\n", url != nullptr ? url : "");
  int ret = SendSetParameter(body);
  CDT_TRACE(5)("AddRtspAjax,ret=%d,url=[%s]", ret, Masked(url).c_str());
  return ret;
}

int CRtspClientHandler::AddQivCmdListener(IQivCmdListener* listener) {
  if (listener == nullptr) return -1;
  if (m_qxpListeners.Find(listener) != nullptr) {
    CDT_TRACE(3)("duplicate add qiv cmd listener");
    return 0;
  }
  m_qxpListeners.AddHead(listener);
  return 0;
}

int CRtspClientHandler::RemoveQivCmdListener(IQivCmdListener* listener) {
  POSITION pos = m_qxpListeners.Find(listener);
  if (pos == nullptr) return -1;
  m_qxpListeners.RemoveAt(pos);
  return 0;
}

// Made on first request and kept until the client goes (same object each time).
void* CRtspClientHandler::GetInterface(const char* name) { return m_interfaces.Get(name); }

// ---- feature members

bool CRtspClientHandler::HasRight(const char* right) {
  return m_board.IsAuthReady() != 0 && (right == nullptr || m_board.GetAuthValue(right) != 0);
}

int CRtspClientHandler::MovePtz(CStringEx dir) {
  if (HasRight("ptz")) {
    for (int i = 0; i < static_cast<int>(sizeof kPtzWords / sizeof kPtzWords[0]); ++i) {
      if (dir.CompareNoCase(kPtzWords[i]) == 0) return SendPtzCmd(i + 1);
    }
  }
  CDT_TRACE(3)("skip ptz cmd(%s) due to device not ready or auth", dir.c_str());
  return -1;
}

int CRtspClientHandler::SendPtzCmd(int code) {
  if (!HasRight("ptz")) return -1;
  CStringEx word = CRtspTool::GetPtzCmdName(code);
  if (word.IsEmpty()) return -1;
  CStringEx body;
  body.Format("cmd=ptz\r\ndir=%s\r\n", word.c_str());
  SendSetParameter(body);
  return 0;
}

int CRtspClientHandler::SetPtzSpeed(int speed) {
  if (!HasRight("ptz")) return -1;
  if (speed < kMinPtzSpeed || speed > kMaxPtzSpeed) {
    CDT_TRACE(3)("invalid ptz speed(%d)", speed);
    return -1;
  }
  tagPtzSpeed current;
  m_board.GetPtzSpeed(current);
  if (current.speed == speed) return 0;
  CStringEx body;
  body.Format("cmd=ptzspeed\r\nptzspeed=%d\r\n", speed);
  return SendSetParameter(body);
}

int CRtspClientHandler::GetPtzSpeed(tagPtzSpeed& speed) {
  m_board.GetPtzSpeed(speed);
  return 0;
}

int CRtspClientHandler::SetIRLed(int autoMode, int open) {
  CDT_TRACE(5)("CRtspClientHandler::SetIRLed(bAutoMode=%d,bOpen=%d)", autoMode, open);
  if (!HasRight("videocfg")) return -1;
  CStringEx body;
  body.Format("cmd=irled\r\nautomode=%d\r\nopen=%d\r\n", autoMode, open);
  return SendSetParameter(body);
}

bool CRtspClientHandler::GetIRLedAutoMode() {
  tagIRLedState s;
  m_board.GetIRLed(s);
  return s.automode;
}

bool CRtspClientHandler::IsIRLedOpen() {
  tagIRLedState s;
  m_board.GetIRLed(s);
  return s.open;
}

int CRtspClientHandler::SetLightMode(int mode) {
  if (!HasRight(nullptr)) return -1;
  CStringEx body;
  body.Format("cmd=lightmode\r\nmode=%d\r\n", mode);
  SendSetParameter(body);
  return 0;
}

int CRtspClientHandler::GetLightMode() { return m_board.GetLightModeValue(); }

int CRtspClientHandler::SetVideoMirror(int hmirror, int vmirror) {
  if (!HasRight("videocfg")) return -1;
  CStringEx body;
  body.Format("cmd=videomirror\r\nhmirror=%d\r\nvmirror=%d\r\n", hmirror, vmirror);
  return SendSetParameter(body);
}

int CRtspClientHandler::GetHMirror() { return m_board.GetHMirror(); }

int CRtspClientHandler::GetVMirror() { return m_board.GetVMirror(); }

int CRtspClientHandler::SetVideoColor(int brightness, int contrast, int hue, int saturation) {
  if (!HasRight("videocfg")) return -1;
  CStringEx body;
  body.Format("cmd=videocolor\r\nbrightness=%d\r\ncontrast=%d\r\nhue=%d\r\nsaturation=%d\r\n", brightness, contrast,
              hue, saturation);
  SendSetParameter(body);
  return 0;
}

int CRtspClientHandler::GetVideoColor(int* brightness, int* contrast, int* hue, int* saturation) {
  int* outs[] = {brightness, contrast, hue, saturation};
  for (int* o : outs) {
    if (o != nullptr) *o = 0;
  }
  tagVideoColor c;
  m_board.GetVideoColor(c);
  if (brightness != nullptr) *brightness = c.brightness;
  if (contrast != nullptr) *contrast = c.contrast;
  if (hue != nullptr) *hue = c.hue;
  if (saturation != nullptr) *saturation = c.saturation;
  return 0;
}

int CRtspClientHandler::SetBps(CStringEx name) {
  if (!HasRight(nullptr)) return -1;
  CStringEx body;
  body.Format("cmd=bps\r\nname=%s\r\n", name.c_str());
  SendSetParameter(body);
  return 0;
}

int CRtspClientHandler::GetBps(tagBpsInfo& info) {
  if (!HasRight(nullptr)) return -1;
  m_board.GetBps(info);
  return 0;
}

CStringEx CRtspClientHandler::GetLiveStreamInfo() { return m_board.GetLiveStreamInfo(); }

int CRtspClientHandler::GetAuthValue(const char* name) { return m_board.GetAuthValue(name); }

int CRtspClientHandler::IsAuthReady() { return m_board.IsAuthReady(); }
