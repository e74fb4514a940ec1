#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/protect.h"

namespace {

constexpr char kPrefix[] = "pbkdf2-sha256$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr long kMaxIterations = 100000000;

std::atomic<int> g_iterations{kPasswordHashIterations};

struct Parsed {
  int iterations = 0;
  std::string salt;
  std::string hash;
};

bool Parse(const std::string& stored, Parsed* out) {
  if (stored.rfind(kPrefix, 0) != 0) return false;
  std::string rest = stored.substr(sizeof kPrefix - 1);
  size_t a = rest.find('$');
  size_t b = a == std::string::npos ? a : rest.find('$', a + 1);
  if (b == std::string::npos || rest.find('$', b + 1) != std::string::npos) return false;
  std::string count = rest.substr(0, a);
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  long n = std::strtol(count.c_str(), nullptr, 10);
  if (n < 1 || n > kMaxIterations) return false;
  out->iterations = static_cast<int>(n);
  return platform::Base64DecodeLine(rest.substr(a + 1, b - a - 1), &out->salt) && !out->salt.empty() &&
         platform::Base64DecodeLine(rest.substr(b + 1), &out->hash) && out->hash.size() == kHashBytes;
}

bool Derive(const std::string& password, const std::string& salt, int iterations, unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                           iterations, EVP_sha256(), kHashBytes, out) == 1;
}

}  // namespace

void SetPasswordHashIterations(int iterations) {
  g_iterations = iterations > 0 ? iterations : kPasswordHashIterations;
}

std::string HashPassword(const std::string& password) {
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return "";
  int iterations = g_iterations;
  std::string saltText(reinterpret_cast<char*>(salt), sizeof salt);
  if (!Derive(password, saltText, iterations, hash)) return "";
  std::string out = kPrefix + std::to_string(iterations) + "$" + platform::Base64EncodeLine(salt, sizeof salt) + "$" +
                    platform::Base64EncodeLine(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  return out;
}

bool IsPasswordHash(const std::string& stored) {
  Parsed p;
  return Parse(stored, &p);
}

bool VerifyPassword(const std::string& typed, const std::string& stored) {
  Parsed p;
  if (!Parse(stored, &p)) {
    // A clear value of an earlier version.
    return typed.size() == stored.size() && CRYPTO_memcmp(typed.data(), stored.data(), typed.size()) == 0;
  }
  unsigned char hash[kHashBytes];
  if (!Derive(typed, p.salt, p.iterations, hash)) return false;
  bool same = CRYPTO_memcmp(hash, p.hash.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return same;
}
