#pragma once
// A loopback camera that speaks the text-command protocol over RTSP: CMD
// requests are answered by CSeq from a profile (protocol version, login mode,
// users, hardware and channel replies) and from per-command replies; a reply
// may be held back, left out or sent twice. Every request is kept.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fake_rtsp.h"

class FakeQxpCamera {
 public:
  struct Profile {
    std::string version = "2.0";  // "qxpver=" value
    int mode = 1;                 // "enable=" (2.0) or "mode=" (3.0)
    std::string realm = "cam";
    std::string users = "user0=admin;passwd0=secret;group0=1;";
    std::string showweb = "new_pelco=1;ptz_ctrl=1;graintype=2;";
    std::string devvecfg = "gnum=2;";
    bool checkUserOk = true;
  };

  FakeQxpCamera();
  explicit FakeQxpCamera(Profile profile);
  ~FakeQxpCamera();

  uint16_t port() const { return rtsp_.port(); }
  FakeRtsp& rtsp() { return rtsp_; }
  // The body of a command ("" when none), "[Success]" answers prefixed by
  // the caller. A missing command gets "[Success]".
  void SetCmdReply(const std::string& command, const std::string& body);
  // Answers requests other than CMD: true when it answered them (an empty
  // answer sends nothing); false leaves them to the usual answers.
  using MethodHandler = std::function<bool(const FakeRtsp::Request&, std::string* answer)>;
  void SetMethodHandler(MethodHandler handler);
  // Commands that get no answer at all.
  void SetSilent(const std::string& command);
  // Holds the answer to a command until Release (or the camera goes).
  void Hold(const std::string& command);
  void Release();
  // Waits until the command arrived.
  bool WaitForCommand(const std::string& command, int timeoutMs) const;
  // The CMD bodies received, without their "\r\n".
  std::vector<std::string> Commands() const;
  static std::string CmdReply(int cseq, const std::string& body);

 private:
  std::string Answer(const FakeRtsp::Request& r);

  Profile profile_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> replies_;  // guarded by lock_
  std::map<std::string, bool> silent_;          // guarded by lock_
  std::vector<std::string> commands_;           // guarded by lock_
  MethodHandler methods_;                       // guarded by lock_
  std::string held_;                            // guarded by lock_
  mutable std::condition_variable changed_;
  FakeRtsp rtsp_;  // last: its thread stops before the tables above go
};
