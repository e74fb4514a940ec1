#pragma once
// Test helper: an in-memory camera for CRtspClientHandler. It is the
// handler's callback: every Output is one request (or a talk frame), which the
// camera records and answers from its script; replies are queued and fed back
// through InputData by Pump(), never from inside Output, so the handler is
// not re-entered. Everything runs on the test's thread.
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtsp_recording_cb.h"

class ScriptCamera : public RtspRecordingCB {
 public:
  struct Request {
    std::string text;
    std::string method;  // first word
    int cseq = 0;
    std::string body;    // after the blank line
    std::string cmd;     // "cmd=" value of the body, if any
  };

  // The vendor dialect by default: text commands, SDK version, capabilities.
  std::string optionsHeaders =
      "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER, CMD\r\n"
      "Private: NOTIFY,SDK_Version_1\r\nDevCaps: VideoColor,IRLed,LightMode,\r\nBoard: MIPS\r\n";
  std::string describeHeaders = "DevId: CAM-0001\r\n";
  std::string contentBase;  // empty: no Content-Base header
  std::string sdp =
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:20\r\n"
      "a=framesize:96 640-480\r\na=control:trackID=0\r\n"
      "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=1\r\n";
  std::string sessionHeader = "Session: 12345678;timeout=60\r\n";
  // Bodies of GET/SET_PARAMETER replies by command word.
  std::map<std::string, std::string> paramBodies = {
      {"action", "cmd=action\r\nuserlevel=Admin\r\nptz=1\r\nvideocfg=1\r\n"},
      {"fps", "cmd=fps\r\nfps=20\r\n"},
      {"bps", "cmd=bps\r\nname=high\r\nnameList=high,low\r\n"},
  };
  // A custom reply for a request; nullopt falls back to the default one, an
  // empty text sends nothing.
  std::function<std::optional<std::string>(const Request&)> script;
  bool autoReply = true;

  // What the handler did.
  std::vector<Request> requests;
  std::vector<std::string> talkFrames;
  int outputResult = 0;

  CRtspClientHandler* handler = nullptr;

  static Request ParseRequest(const std::string& text) {
    Request r;
    r.text = text;
    r.method = text.substr(0, text.find(' '));
    size_t c = text.find("CSeq: ");
    if (c != std::string::npos) r.cseq = atoi(text.c_str() + c + 6);
    size_t b = text.find("\r\n\r\n");
    if (b != std::string::npos) r.body = text.substr(b + 4);
    size_t k = r.body.find("cmd=");
    if (k == 0) r.cmd = r.body.substr(4, r.body.find("\r\n") - 4);
    return r;
  }

  static std::string Reply(int cseq, const std::string& status, const std::string& headers,
                           const std::string& body = "") {
    std::string s = "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
    if (!body.empty()) s += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return s + "\r\n" + body;
  }

  std::string DefaultReply(const Request& r) const {
    if (r.method == "OPTIONS") return Reply(r.cseq, "200 OK", optionsHeaders);
    if (r.method == "DESCRIBE") {
      std::string h = "Content-Type: application/sdp\r\n" + describeHeaders;
      if (!contentBase.empty()) h += "Content-Base: " + contentBase + "\r\n";
      return Reply(r.cseq, "200 OK", h, sdp);
    }
    if (r.method == "SETUP") return Reply(r.cseq, "200 OK", sessionHeader);
    if (r.method == "GET_PARAMETER" || r.method == "SET_PARAMETER") {
      auto it = paramBodies.find(r.cmd);
      std::string body = it != paramBodies.end() ? it->second : "cmd=" + r.cmd + "\r\n";
      return Reply(r.cseq, "200 OK", "Content-Type: text/parameters\r\n", body);
    }
    if (r.method == "CMD") return Reply(r.cseq, "200 OK", "", "ack of " + r.body);
    return Reply(r.cseq, "200 OK", "");
  }

  // Feeds every queued reply back to the handler (replies may queue more).
  void Pump() {
    while (!pending_.empty()) {
      std::string text = pending_.front();
      pending_.pop_front();
      handler->InputData(text.data(), static_cast<int>(text.size()));
    }
  }
  // Feeds the oldest queued reply only (what it makes the handler send is
  // queued behind the rest); false when none was queued.
  bool PumpOne() {
    if (pending_.empty()) return false;
    std::string text = pending_.front();
    pending_.pop_front();
    handler->InputData(text.data(), static_cast<int>(text.size()));
    return true;
  }
  // Sends bytes from the camera at once (pushed messages, frames).
  void Push(const std::string& bytes) { handler->InputData(bytes.data(), static_cast<int>(bytes.size())); }
  void Queue(const std::string& text) { pending_.push_back(text); }
  size_t PendingCount() const { return pending_.size(); }

  // The requests as "METHOD CSeq [cmd]" lines.
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const auto& r : requests) {
      std::string s = r.method + " " + std::to_string(r.cseq);
      if (!r.cmd.empty()) s += " " + r.cmd;
      out.push_back(s);
    }
    return out;
  }
  const Request* Last(const std::string& method) const {
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->method == method) return &*it;
    }
    return nullptr;
  }
  int Count(const std::string& method) const {
    int n = 0;
    for (const auto& r : requests) n += r.method == method ? 1 : 0;
    return n;
  }

  int Output(IRtspClientHandler*, unsigned char* const data, int len) override {
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    if (!bytes.empty() && bytes[0] == '$') {
      talkFrames.push_back(bytes);
      return outputResult;
    }
    Request r = ParseRequest(bytes);
    requests.push_back(r);
    if (autoReply) {
      std::optional<std::string> reply;
      if (script) reply = script(r);
      if (!reply) {
        pending_.push_back(DefaultReply(r));
      } else if (!reply->empty()) {  // an empty script reply means "no answer"
        pending_.push_back(*reply);
      }
    }
    return outputResult;
  }

 private:
  std::deque<std::string> pending_;
};
