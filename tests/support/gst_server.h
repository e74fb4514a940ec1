#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

// tests/peers/gst_rtsp_server.py (GStreamer's RTSP server) as a child process
// on a loopback port it picks itself. `extra` goes to the script after
// "--lifetime 60" (scaled by the run's slowdown; e.g. {"--audio"},
// {"--auth", "digest", ...}). The script
// ends when its standard input closes; Kill() and the destructor make sure.
class GstServer {
 public:
  explicit GstServer(std::vector<std::string> extra = {});
  ~GstServer();
  GstServer(const GstServer&) = delete;
  GstServer& operator=(const GstServer&) = delete;

  // 0 when the server did not start or print its port within 60 s (scaled
  // by the run's slowdown).
  int port() const { return port_; }
  void Kill();

  // Steers the running stream: "stall" (pictures stop, sessions stay),
  // "resume", "drop" (every client's connection closed), "count" (pictures
  // sent per mount), "sessions" (sessions held, TEARDOWNs answered). The
  // server's one-line answer ("OK", "OK <closed>", "SENT <n> ...", "URLS
  // <method> <url> ..."); "" when none came within 10 s (scaled).
  std::string Command(const std::string& line);
  // The pictures sent on each mount so far (Command("count")); empty when
  // the server did not answer.
  std::vector<long> PicturesSent();
  // Every request so far as "METHOD url", the URL as the client wrote it (a
  // refused one included); empty when the server did not answer.
  std::vector<std::string> Requests();
  // With "--strict-address": the requests on a session that named another
  // URL than the session's aggregate or media control URLs, refused with
  // 404, as "METHOD url" (a TEARDOWN whose URL names no stream at all is
  // refused by the server before it is seen, and is not here).
  std::vector<std::string> Misaddressed();

  // The sessions the server holds now (a closed connection's stay until
  // TEARDOWN or their time-out) and the TEARDOWNs it answered so far
  // (Command("sessions")); {-1, -1} when the server did not answer.
  struct Sessions {
    int held = -1;
    int tornDown = -1;
  };
  Sessions SessionCounts();

 private:
  void ReadPort();
  // One line of the server's output; false when none came by the deadline.
  bool ReadLine(std::string* line, int timeoutMs);

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
};
