/*
 * Answers text commands as a camera would, on top of a FakeRtsp whose thread calls Answer for each
 * request. Answer records a CMD body, waits while that command is held, then looks for silence, a
 * scripted reply and at last the profile's values. Other methods go to the method handler or
 * FakeRtsp's usual answers. The tables are shared with the test thread under lock_, and changed_
 * signals both new commands and a release.
 */
#include "fake_qxp_camera.h"

#include <chrono>

FakeQxpCamera::FakeQxpCamera() : FakeQxpCamera(Profile()) {}

FakeQxpCamera::FakeQxpCamera(Profile profile) : profile_(std::move(profile)) {
  rtsp_.SetHandler([this](const FakeRtsp::Request& r) { return Answer(r); });
}

void FakeQxpCamera::SetCmdReply(const std::string& command, const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  replies_[command] = body;
}

// A held Answer blocks the thread that rtsp_ joins in its destructor, so it must be let go first.
FakeQxpCamera::~FakeQxpCamera() { Release(); }

void FakeQxpCamera::Hold(const std::string& command) {
  std::lock_guard<std::mutex> hold(lock_);
  held_ = command;
}

void FakeQxpCamera::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  held_.clear();
  changed_.notify_all();
}

bool FakeQxpCamera::WaitForCommand(const std::string& command, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    for (const std::string& c : commands_)
      if (c == command) return true;
    return false;
  });
}

void FakeQxpCamera::SetMethodHandler(MethodHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  methods_ = std::move(handler);
}

void FakeQxpCamera::SetSilent(const std::string& command) {
  std::lock_guard<std::mutex> hold(lock_);
  silent_[command] = true;
}

// Content-Length is written even for an empty body, unlike in FakeRtsp::Reply.
std::string FakeQxpCamera::CmdReply(int cseq, const std::string& body) {
  return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::vector<std::string> FakeQxpCamera::Commands() const {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

std::string FakeQxpCamera::Answer(const FakeRtsp::Request& r) {
  if (r.method != "CMD") {
    MethodHandler h;
    {
      std::lock_guard<std::mutex> hold(lock_);
      h = methods_;
    }
    std::string answer;
    if (h && h(r, &answer)) return answer;
    return FakeRtsp::DefaultAnswer(r, false);
  }
  size_t at = r.text.find("\r\n\r\n");
  std::string cmd = at == std::string::npos ? "" : r.text.substr(at + 4);
  // Drops the closing "\r\n": the 19 bytes of "version -act list\r\n" become 17, which the
  // comparisons below need.
  if (cmd.size() >= 2) cmd.resize(cmd.size() - 2);
  const Profile& p = profile_;
  {
    std::unique_lock<std::mutex> hold(lock_);
    commands_.push_back(cmd);  // before the answer: a caller may look right after it
    changed_.notify_all();
    // The wait gives up lock_, so Commands and Release still work, but the RTSP thread serves no
    // other request meanwhile.
    changed_.wait(hold, [&] { return held_.empty() || held_ != cmd; });
    if (silent_.count(cmd) != 0) return "";
    // A scripted body goes out as it stands, without an added "[Success]", and wins over the
    // profile.
    auto it = replies_.find(cmd);
    if (it != replies_.end()) return CmdReply(r.cseq, it->second);
  }
  if (cmd == "version -act list") return CmdReply(r.cseq, "[Success]qxpver=" + p.version + ";");
  if (cmd == "authen -act list") return CmdReply(r.cseq, "[Success]enable=" + std::to_string(p.mode) + ";");
  if (cmd == "authmode -act list") {
    return CmdReply(r.cseq, "[Success]mode=" + std::to_string(p.mode) + ";realm=" + p.realm + ";");
  }
  if (cmd == "userpasswd -act list") return CmdReply(r.cseq, "[Success]" + p.users);
  // Matched by its start, so arguments after the name do not matter.
  if (cmd.rfind("checkuser", 0) == 0) return CmdReply(r.cseq, p.checkUserOk ? "[Success]" : "[Failed]");
  if (cmd == "showweb -act list") return CmdReply(r.cseq, "[Success]" + p.showweb);
  if (cmd == "devvecfg -act list") return CmdReply(r.cseq, "[Success]" + p.devvecfg);
  return CmdReply(r.cseq, "[Success]");
}
