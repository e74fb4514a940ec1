/*
 * Talks to the Python peer process in lines of text: each method sends one command through peer_
 * and parses the answer. Failures come back as port 0, false or an empty list, so a caller must
 * check them.
 */
#include "support/tls_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace {

// Gathers six bits a character and emits a byte once eight are there. "QUI=" gives 12 bits after
// two characters, so 'A' with 4 left, then 10 bits, so 'B'; the last 2 are dropped.
std::string FromBase64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = std::strchr(kAlphabet, c);
    // strchr also finds the terminator, so '\0' needs its own test.
    if (c == '=' || c == '\0' || p == nullptr) continue;
    v = (v << 6) | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

TlsPeer::TlsPeer() : peer_("https_json_server.py", "vyr-tlspeer") {}

TlsPeer::~TlsPeer() = default;

int TlsPeer::ListenRaw() {
  std::string answer = peer_.Command("listen raw");
  return answer.rfind("port ", 0) == 0 ? std::atoi(answer.c_str() + 5) : 0;
}

bool TlsPeer::SetFile(int port, const std::string& path) {
  return peer_.Command("file " + std::to_string(port) + " " + path) == "ok";
}

std::vector<std::pair<int, std::string>> TlsPeer::Raw() {
  std::vector<std::pair<int, std::string>> out;
  std::string head = peer_.Command("raw");
  if (head.rfind("count ", 0) != 0) return out;
  int n = std::atoi(head.c_str() + 6);
  for (int i = 0; i < n; ++i) {
    std::istringstream line(peer_.ReadLine());
    std::string word, b64;
    int port = 0;
    line >> word >> port >> b64;
    out.emplace_back(port, b64 == "-" ? std::string() : FromBase64(b64));
  }
  return out;
}
