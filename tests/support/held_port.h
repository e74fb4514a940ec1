#pragma once
// Ports a test hands to code that binds or connects to them itself. A port
// the system picked and the test let go again can be taken by another test
// before that code uses it; these hold it until the object goes.
#ifdef __cplusplus
namespace vyrtest {

// A UDP port on the any address that code under test may bind again with
// SO_REUSEADDR (and, bound last and to a nearer address, receive its
// datagrams; this socket never reads). It lies outside the system's range for
// bind(0), so no socket gets it by asking for any port, and it was bound here
// without SO_REUSEADDR first, so no other holder got it either.
class HeldUdpPort {
 public:
  HeldUdpPort();
  ~HeldUdpPort();
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;

  int port() const { return port_; }  // 0 when none could be held
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port where nobody answers: a TCP socket bound and never
// listening (connects are refused), or a UDP socket that never reads.
class DeadPort {
 public:
  explicit DeadPort(int type, const char* address = "127.0.0.1");
  ~DeadPort();
  DeadPort(const DeadPort&) = delete;
  DeadPort& operator=(const DeadPort&) = delete;

  int port() const { return port_; }  // 0 when none could be held

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A TCP socket listening on 127.0.0.1 that reads nothing by itself: the
// kernel completes connects into its backlog; the test takes them.
class QuietListener {
 public:
  explicit QuietListener(int backlog = 4);
  ~QuietListener();
  QuietListener(const QuietListener&) = delete;
  QuietListener& operator=(const QuietListener&) = delete;

  int port() const { return port_; }  // 0 when it could not listen
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A DeadPort on 127.0.0.1 held until the process ends, for helpers that hand
// out a bare number; 0 when none could be held. Any thread.
int ProcessDeadPort(int type);

}  // namespace vyrtest
extern "C" {
#endif

// For tests written in C: a HeldUdpPort held until the process ends; 0 when
// none could be held.
int vyrtest_held_udp_port(void);

#ifdef __cplusplus
}
#endif
