/*
 * Sends one JSON request to the cloud endpoint over a new TLS connection and turns the reply, or
 * the step that failed, into an Answer. The process-wide session token lives here behind a mutex;
 * a login stores it, and Exchange adds it to requests that need one. A failing step returns early
 * and drops the connection, while a caller that passes keep takes over the open one.
 */
#include "exchange.h"

#include <cstring>
#include <mutex>

#include "ZelkoraPullStream.h"
#include "platform/secrets.h"
#include "zelk_trace.h"
#include "zelk_wire.h"

namespace zelk {
namespace {

std::mutex g_session_lock;
std::string g_session;  // guarded by g_session_lock

Answer Fail(int code, std::string message) {
  Answer a;
  a.code = code;
  a.message = std::move(message);
  return a;
}

}  // namespace

void SetSessionToken(std::string token) {
  std::lock_guard<std::mutex> lock(g_session_lock);
  g_session = std::move(token);
}

bool HasSession() {
  std::lock_guard<std::mutex> lock(g_session_lock);
  return !g_session.empty();
}

void ClearSession() { SetSessionToken(""); }

std::string JsonString(const cJSON* obj, const char* name) {
  // A missing member, a null object and a member of another type all read as empty text.
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, name);
  return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : "";
}

long long JsonInt(const cJSON* obj, const char* name, long long def) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, name);
  // valuedouble is used because cJSON limits valueint to the int range. A fraction is dropped:
  // 12.9 gives 12.
  return cJSON_IsNumber(item) ? static_cast<long long>(item->valuedouble) : def;
}

void CopyField(char* field, size_t size, const std::string& text) {
  if (size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

// A field filled to its last byte has no NUL; strnlen keeps the read inside it.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

Answer Exchange(JsonPtr request, bool withSession, int wakeFd,
                std::unique_ptr<net::TlsConnection>* keep) {
  std::string op = JsonString(request.get(), "op");
  net::Endpoint endpoint;
  std::string why;
  if (!net::ReadEndpoint(&endpoint, &why)) {
    ZTRACE(3, "%s: %s", op.c_str(), why.c_str());
    return Fail(ZELK_CODE_NO_ENDPOINT, why);
  }
  if (withSession) {
    std::string token;
    {
      // The token is copied in a scope of its own, so the lock isn't held during the network waits
      // below.
      std::lock_guard<std::mutex> lock(g_session_lock);
      token = g_session;
    }
    if (token.empty()) {
      ZTRACE(3, "%s: no session", op.c_str());
      return Fail(ZELK_CODE_NO_SESSION, "no session: log in to the cloud first");
    }
    cJSON_AddStringToObject(request.get(), "session", token.c_str());
  }
  char* text = cJSON_PrintUnformatted(request.get());
  if (text == nullptr) return Fail(ZELK_CODE_TRANSPORT, "out of memory");
  std::string body(text);
  cJSON_free(text);

  auto conn = std::make_unique<net::TlsConnection>();
  if (!conn->Connect(endpoint, kExchangeTimeoutMs, wakeFd, &why)) {
    ZTRACE(3, "%s: %s (%s:%s)", op.c_str(), why.c_str(), endpoint.host.c_str(), endpoint.port.c_str());
    return Fail(ZELK_CODE_TRANSPORT, why);
  }
  if (conn->SendAll(wire::EncodeMessage(wire::MsgType::kRequest, body), kExchangeTimeoutMs, wakeFd) !=
      net::TlsConnection::Io::kOk) {
    ZTRACE(3, "%s: request not sent", op.c_str());
    return Fail(ZELK_CODE_TRANSPORT, "request not sent");
  }
  wire::Message reply;
  if (conn->ReadMessage(&reply, kExchangeTimeoutMs, wakeFd) != net::TlsConnection::Io::kOk ||
      reply.type != wire::MsgType::kReply) {
    ZTRACE(3, "%s: no reply", op.c_str());
    return Fail(ZELK_CODE_TRANSPORT, "no reply from the endpoint");
  }
  JsonPtr json(cJSON_ParseWithLength(reply.payload.data(), reply.payload.size()));
  // The code must be present as a number, otherwise JsonInt would report its default 0 as if the
  // endpoint had sent it.
  if (!cJSON_IsObject(json.get()) || !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(json.get(), "code"))) {
    ZTRACE(3, "%s: malformed reply", op.c_str());
    return Fail(ZELK_CODE_TRANSPORT, "malformed reply from the endpoint");
  }
  Answer a;
  a.code = static_cast<int>(JsonInt(json.get(), "code"));
  a.message = JsonString(json.get(), "message");
  a.json = std::move(json);
  if (a.code != 200) {
    ZTRACE(3, "%s: code %d %s", op.c_str(), a.code, platform::MaskSecrets(a.message).c_str());
  } else {
    ZTRACE(5, "%s: code 200", op.c_str());
  }
  // The connection is handed over for non-200 codes too, so the caller has to check the code
  // before using it.
  if (keep != nullptr) *keep = std::move(conn);
  return a;
}

}  // namespace zelk
