#pragma once
// The request envelope: a header of one of two kinds, the command's "body",
// then "page" and "page_size"; members in exactly that order (cJSON keeps
// insertion order). Callers hold ApiMutex(): the user header reads the stored
// credentials.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vumocms {

inline constexpr size_t kSessionKeyCap = 256;
inline constexpr size_t kTerminalIdMax = 99;

// "cmd", "request_id", "vumo_time", "app_did" "", "session_key", "app_type" 1.
// A new object owned by the caller; null when memory runs out.
cJSON* BuildUserHeader(const char* cmd, int requestId);
// "cmd", "request_id", "app_did" (the terminal id), "app_core" 1, "vumo_time".
cJSON* BuildCloudHeader(const char* cmd, int requestId);
// Variants with a given time, for the two builders above and for tests.
cJSON* BuildUserHeaderAt(const char* cmd, int requestId, int32_t time);
cJSON* BuildCloudHeaderAt(const char* cmd, int requestId, int32_t time);
// Appends "page" and "page_size".
void AddPage(cJSON* envelope, int page, int pageSize);

// user + " " + md5hex(cmd + requestId + "%d" time + password) + " " + "1",
// into out (kSessionKeyCap bytes), from the stored user name and password.
void MakeSessionKey(const char* cmd, int requestId, int32_t time, char* out);
// 32 lower-case hex digits of the MD5 of the bytes, and a NUL (33 bytes).
void Md5HexOfBuffer(const void* data, size_t length, char* out);

// The request printer: cJSON's indented form. Empty when printing fails.
std::string PrintRequest(const cJSON* envelope);

}  // namespace vumocms
