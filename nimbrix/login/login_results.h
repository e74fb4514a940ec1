#pragma once
// Results of the two steps of a log-in.
#include <string>
#include <vector>

namespace Nimbrix {

// The account service's answer; each field is named after its reply member.
struct BrenlowLoginResult {
  int code = 0;
  bool success = false;
  std::string msg;
  std::string access_token;
  std::string token_type;
  std::string refresh_token;
  int expires_in = 0;
  std::vector<std::string> tenant_id;
  std::vector<std::string> role_name;
  std::vector<std::string> role_id;
  std::string license;
  std::string user_id;
  std::string user_name;
  std::string nick_name;
  std::string avatar;
  std::string dept_id;
  std::string client_id;
  std::string account;
  std::string jti;
  std::string open_id;
  std::string phone;
  std::string product_key;
  std::string device_key;
};

// The outcome of a session creation or renewal.
struct ZelkLoginResult {
  int code = 0;
  std::string identity;
  std::string refreshToken;
  std::string message;
};

}  // namespace Nimbrix
