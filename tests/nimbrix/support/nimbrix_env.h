#pragma once
// A complete set-up for the cloud login tests: private settings and runtime
// folders, the loopback login server, the streaming library's loopback fake
// and the [Nimbrix] settings pointing at them (canary secrets included).
#include <memory>
#include <string>

#include "nimbrix/support/login_server.h"
#include "outside_env.h"
#include "zelk_fake.h"

inline constexpr char kCanaryPassword[] = "CanaryPassword-3141";
inline constexpr char kCanaryCredential[] = "Q2FuYXJ5Q3JlZGVudGlhbC0yNzE4MjgxODI4NDU5MDQ1MjM1MzYwMjg3";
inline constexpr char kCanarySecret[] = "c0ffee00c0ffee00c0ffee00c0ffee00";
inline constexpr char kTenant[] = "1234567890123456789";
inline constexpr char kAppKey[] = "87654321";
inline constexpr char kApiUrl[] = "https://127.0.0.1:1/platform";

class NimbrixEnv {
 public:
  NimbrixEnv();
  ~NimbrixEnv();
  bool ok() const { return server_.port() != 0 && fake_ != nullptr; }
  LoginServer& server() { return server_; }
  ZelkFake* fake() { return fake_; }
  void SetLoginHost(const std::string& host);
  // A successful account reply with this open id.
  static std::string SuccessReply(const std::string& openId);

 private:
  ScopedConfigHome config_;
  ScopedRuntimeDir runtime_;
  LoginServer server_;
  ZelkFake* fake_ = nullptr;
};
