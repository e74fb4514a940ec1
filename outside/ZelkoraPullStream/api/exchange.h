#pragma once
// One request/reply exchange with the cloud endpoint, and the process-wide
// session that the requests carry.
#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "tls_connection.h"

namespace zelk {

inline constexpr int kExchangeTimeoutMs = 10000;

struct JsonDeleter {
  void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct Answer {
  int code = 0;
  std::string message;
  JsonPtr json;  // the whole reply when one came
};

// The session token: empty without a session. Any thread.
void SetSessionToken(std::string token);
bool HasSession();
void ClearSession();

// Opens a verified connection and sends the request (adding "session" unless
// `withSession` is false). On success *conn is connected and the reply read.
// Failures come back as codes: 503 no endpoint, 401 no session, 502 transport
// or a malformed reply; the message says why. wakeFd may be -1.
Answer Exchange(JsonPtr request, bool withSession, int wakeFd,
                std::unique_ptr<net::TlsConnection>* keep = nullptr);

// Helpers for reply members.
std::string JsonString(const cJSON* obj, const char* name);
long long JsonInt(const cJSON* obj, const char* name, long long def = 0);

// Copies text into a field of `size` bytes, NUL-terminated, cut when longer.
void CopyField(char* field, size_t size, const std::string& text);
// The text of a fixed field up to its first NUL.
std::string FieldText(const char* field, size_t size);

}  // namespace zelk
