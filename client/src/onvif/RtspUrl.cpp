/*
 * Splits an RTSP URI by scanning it once from left to right: credentials, host, then port.
 * ParseRtspUrl stores each part as soon as it is found, so a call that returns -1 may already have
 * changed some outputs. RtspStreamPath works separately on the same kind of text and yields what
 * follows the authority.
 */
#include "RtspUrl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kDefaultRtspPort = 554;
constexpr size_t kMaxHost = 99;
}  // namespace

int ParseRtspUrl(const char* uri, std::string* user, std::string* password, std::string* host, int* port) {
  if (!uri) return -1;
  const size_t len = std::strlen(uri);
  // A URI shorter than 7 characters leaves p on its terminator, giving an empty host and port 554.
  const char* p = uri + (len < 7 ? len : 7);
  // user[:password]@ before the first '/'.
  const char* slash = std::strchr(p, '/');
  const char* stop = slash ? slash : p + std::strlen(p);
  const char* at = static_cast<const char*>(std::memchr(p, '@', static_cast<size_t>(stop - p)));
  if (at) {
    const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(at - p)));
    if (user) user->assign(p, colon ? colon : at);
    if (password) password->assign(colon ? colon + 1 : at, at);
    p = at + 1;
  }
  size_t n = 0;
  while (p[n] && p[n] != '/' && p[n] != ':') {
    if (++n > kMaxHost) {
      std::printf("URL is too long");
      std::fflush(stdout);
      return -1;
    }
  }
  if (host) host->assign(p, n);
  p += n;
  int value = kDefaultRtspPort;
  if (*p == ':') {
    ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // strtol skips leading blanks, so the first character is checked too; text after the digits,
    // such as a path, is ignored.
    if (end == p || (*p != '+' && *p != '-' && (*p < '0' || *p > '9'))) {
      std::fprintf(stderr, "No port number follows :%d\n", static_cast<int>(v));
      return -1;
    }
    if (v < 1 || v > 65535) {
      std::fprintf(stderr, "Bad port number\n");
      return -1;
    }
    value = static_cast<int>(v);
  }
  if (port) *port = value;
  return 1;
}

bool RtspStreamPath(const std::string& uri, std::string* path) {
  for (const char c : uri)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return false;
  const size_t scheme = uri.find("://");
  const size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = uri.find_first_of("/?", authority);
  if (end == std::string::npos) path->clear();
  else path->assign(uri, uri[end] == '/' ? end + 1 : end);
  return true;
}
