#pragma once
// tests/peers/nimbrix_login_server.py on a loopback port it picks, with its
// own throw-away CA: records each raw request and answers from a script.
// Stopped by the destructor.
#include <sys/types.h>

#include <string>

class LoginServer {
 public:
  LoginServer();
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  int port() const { return port_; }  // 0 when it did not start
  const std::string& folder() const { return folder_; }
  std::string caFile() const { return folder_ + "/ca.pem"; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  // The answer to every following request (see the script for the members).
  void SetReply(const std::string& json);
  // The n-th raw request (from 1), waiting up to timeoutMs for it; "" if none.
  std::string Request(int n, int timeoutMs = 10000) const;
  int RequestCount() const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string folder_;
};
