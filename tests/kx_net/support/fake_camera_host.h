#pragma once
// A loopback camera that serves several RTSP connections at once (the
// login connection and further stream connections): CMD requests get the
// login-time answers of a 2.0 camera or scripted bodies, DESCRIBE, SETUP and
// PLAY the usual answers (a DESCRIBE of a path with "missing" gets 404), or
// replay a captured stream. Every CMD body is kept; Push sends
// bytes to every connection that has played a stream. Commands may be held back (silent).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeCameraHost {
 public:
  struct Profile {
    std::string version = "2.0";
    std::string showweb = "new_pelco=0;ptz_ctrl=1;graintype=2;";
    std::string address = "127.0.0.1";  // a loopback address to listen on
    // Replay: the SDP answered to DESCRIBE and the interleaved frames sent
    // once after each PLAY answer at their own pace (a capture of a real
    // stream).
    std::string sdp;
    std::string media;
    // After DESCRIBE, the answer to this method ("SETUP" or "PLAY") and the
    // answer to the first CMD leave together in one send, whichever request
    // came first waiting for the other: a camera that answers a command in
    // the middle of the stream set-up. Empty: every answer at once.
    std::string pairWithCommand;
    bool commandAnswerFirst = true;  // the order inside that one send
    // Body of every GET_PARAMETER answer ("frametime:5\r\n"); empty: the
    // default answer.
    std::string getParameterBody;
  };

  FakeCameraHost();
  explicit FakeCameraHost(Profile profile);
  ~FakeCameraHost();
  FakeCameraHost(const FakeCameraHost&) = delete;
  FakeCameraHost& operator=(const FakeCameraHost&) = delete;

  uint16_t port() const { return port_; }
  void SetCmdReply(const std::string& command, const std::string& body);
  void SetSilent(const std::string& command);
  std::vector<std::string> Commands() const;
  // Waits until n CMD bodies arrived.
  bool WaitForCommands(size_t n, int timeoutMs) const;
  // Connections that have answered PLAY and are still open.
  int Playing() const;
  bool WaitForPlaying(int n, int timeoutMs) const;
  // Sends bytes on every playing connection: how many got them.
  int Push(const std::string& bytes);

 private:
  void Accept();
  void Serve(int c);
  void Replay(int c, const std::atomic<bool>& done);
  std::string Answer(int c, const std::string& method, int cseq, const std::string& text,
                     const std::string& body);

  Profile profile_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex send_lock_;  // answers and replayed media leave whole
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string> replies_;  // guarded by lock_
  std::map<std::string, bool> silent_;          // guarded by lock_
  std::vector<std::string> commands_;           // guarded by lock_
  std::map<int, bool> playing_;                 // guarded by lock_: socket -> played
  std::vector<std::thread> servers_;            // guarded by lock_
  std::thread acceptor_;
};
