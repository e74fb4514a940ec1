/*
 * Builds the cJSON request headers, signs the user kind and prints the finished request. A builder
 * takes one time value, and the user variant also passes it to the session key, so the digest and
 * the sent fields agree. The signature hashes the command, the numbers and the stored password,
 * and its hex form goes between the user name and a final 1.
 */
#include "envelope.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmsstate.h"
#include "terminal.h"

namespace vumocms {

void Md5HexOfBuffer(const void* data, size_t length, char* out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // On failure out becomes an empty string, so it can still be printed as text.
  if (EVP_Digest(data, length, digest, &size, EVP_md5(), nullptr) != 1 || size != 16) {
    out[0] = '\0';
    return;
  }
  // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
  // out[32]. The byte 0x0a becomes 0a.
  for (unsigned i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

void MakeSessionKey(const char* cmd, int requestId, int32_t time, char* out) {
  const CmsState& s = State();
  char numbers[32];
  // No separator goes between the numbers: request 12 at time 1700000000 gives 121700000000.
  std::snprintf(numbers, sizeof numbers, "%d%d", requestId, time);
  const std::string signing = std::string(cmd ? cmd : "") + numbers + s.password;
  char digest[33];
  Md5HexOfBuffer(signing.data(), signing.size(), digest);
  std::snprintf(out, kSessionKeyCap, "%s %s %s", s.userName, digest, "1");
}

cJSON* BuildUserHeaderAt(const char* cmd, int requestId, int32_t time) {
  cJSON* header = cJSON_CreateObject();
  if (header == nullptr) return nullptr;
  char key[kSessionKeyCap];
  MakeSessionKey(cmd, requestId, time, key);
  cJSON_AddStringToObject(header, "cmd", cmd ? cmd : "");
  cJSON_AddNumberToObject(header, "request_id", requestId);
  cJSON_AddNumberToObject(header, "vumo_time", time);
  cJSON_AddStringToObject(header, "app_did", "");
  cJSON_AddStringToObject(header, "session_key", key);
  cJSON_AddNumberToObject(header, "app_type", 1);
  return header;
}

cJSON* BuildCloudHeaderAt(const char* cmd, int requestId, int32_t time) {
  cJSON* header = cJSON_CreateObject();
  if (header == nullptr) return nullptr;
  std::string terminalId = GetTerminalId();
  // The cut counts bytes: a 120-byte id is sent as its first 99.
  if (terminalId.size() > kTerminalIdMax) terminalId.resize(kTerminalIdMax);
  cJSON_AddStringToObject(header, "cmd", cmd ? cmd : "");
  cJSON_AddNumberToObject(header, "request_id", requestId);
  cJSON_AddStringToObject(header, "app_did", terminalId.c_str());
  cJSON_AddNumberToObject(header, "app_core", 1);
  cJSON_AddNumberToObject(header, "vumo_time", time);
  return header;
}

// The clock is read once, so the signed time equals vumo_time.
cJSON* BuildUserHeader(const char* cmd, int requestId) { return BuildUserHeaderAt(cmd, requestId, NowSeconds()); }

cJSON* BuildCloudHeader(const char* cmd, int requestId) { return BuildCloudHeaderAt(cmd, requestId, NowSeconds()); }

void AddPage(cJSON* envelope, int page, int pageSize) {
  cJSON_AddNumberToObject(envelope, "page", page);
  cJSON_AddNumberToObject(envelope, "page_size", pageSize);
}

std::string PrintRequest(const cJSON* envelope) {
  // cJSON allocates the text, so it is copied and then released with cJSON_free, not delete.
  char* text = cJSON_Print(envelope);
  if (text == nullptr) return "";
  std::string result(text);
  cJSON_free(text);
  return result;
}

}  // namespace vumocms
