/*
 * Derives, formats, parses and compares password hashes. HashPassword draws a salt and hands it to
 * HashPasswordWith, which derives the hash through Pbkdf2 and joins prefix, count, salt and hash
 * into one text. The checks go the other way: Parse splits the text before anything is compared.
 * Failures travel as empty strings or false, so callers must test for them.
 */
#include "PasswordHash.h"

#include <nettle/pbkdf2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstdlib>

#include "platform/protect.h"

namespace {

constexpr char kPrefix[] = "pbkdf2-sha256$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr long kMaxIterations = 100000000;

// Atomic because HashPassword reads it on pool threads too, while another thread may set it.
std::atomic<int> g_iterations{kPasswordHashIterations};

struct Parsed {
  int iterations = 0;
  std::string salt;
  std::string hash;
};

// Accepts exactly three fields after the prefix. On false, out may be partly filled, so callers
// use it only on true.
bool Parse(const std::string& stored, Parsed* out) {
  if (stored.rfind(kPrefix, 0) != 0) return false;
  std::string rest = stored.substr(sizeof kPrefix - 1);
  size_t a = rest.find('$');
  // When the first '$' is missing, b becomes npos as well; searching from npos + 1 would wrap to 0
  // and start over.
  size_t b = a == std::string::npos ? a : rest.find('$', a + 1);
  if (b == std::string::npos || rest.find('$', b + 1) != std::string::npos) return false;
  std::string count = rest.substr(0, a);
  // Nine digits fit even a 32-bit long, so strtol cannot overflow. 999999999 passes here and is
  // refused by the kMaxIterations test below.
  if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
  long n = std::strtol(count.c_str(), nullptr, 10);
  if (n < 1 || n > kMaxIterations) return false;
  out->iterations = static_cast<int>(n);
  // The hash must decode to exactly kHashBytes, which lets the later comparisons read that many
  // bytes from it unchecked.
  return platform::Base64DecodeLine(rest.substr(a + 1, b - a - 1), &out->salt) && !out->salt.empty() &&
         platform::Base64DecodeLine(rest.substr(b + 1), &out->hash) && out->hash.size() == kHashBytes;
}

// OPENSSL_cleanse overwrites the bytes in a way the optimizer does not drop; clear() alone would
// leave them in the buffer.
void Cleanse(std::string* s) {
  if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
  s->clear();
}

}  // namespace

std::string Pbkdf2(Pbkdf2Digest digest, const std::string& password, const std::string& salt, unsigned iterations,
                   size_t length) {
  if (iterations == 0 || length == 0) return "";
  std::string out(length, '\0');
  auto* key = reinterpret_cast<const uint8_t*>(password.data());
  auto* s = reinterpret_cast<const uint8_t*>(salt.data());
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // Nettle keeps the keyed inner and outer states and copies them per
  // iteration: one hash compression each, not a context rebuilt.
  if (digest == Pbkdf2Digest::kSha1)
    nettle_pbkdf2_hmac_sha1(password.size(), key, iterations, salt.size(), s, length, dst);
  else
    nettle_pbkdf2_hmac_sha256(password.size(), key, iterations, salt.size(), s, length, dst);
  return out;
}

void SetPasswordHashIterations(int iterations) {
  g_iterations = iterations > 0 ? iterations : kPasswordHashIterations;
}

int PasswordHashIterations() { return g_iterations; }

std::string NewPasswordSalt() {
  unsigned char salt[kSaltBytes];
  // RAND_bytes returns 1 only on success. The empty salt given otherwise is refused by
  // HashPasswordWith, so no hash is made from an unfilled buffer.
  if (RAND_bytes(salt, sizeof salt) != 1) return "";
  return std::string(reinterpret_cast<char*>(salt), sizeof salt);
}

std::string HashPasswordWith(const std::string& password, const std::string& salt, int iterations) {
  // These are the limits Parse sets too, so a value made here can be read back.
  if (salt.empty() || iterations < 1 || iterations > kMaxIterations) return "";
  std::string hash = Pbkdf2(Pbkdf2Digest::kSha256, password, salt, static_cast<unsigned>(iterations), kHashBytes);
  std::string out = kPrefix + std::to_string(iterations) + "$" + platform::Base64EncodeLine(salt.data(), salt.size()) +
                    "$" + platform::Base64EncodeLine(hash.data(), hash.size());
  Cleanse(&hash);
  return out;
}

std::string HashPassword(const std::string& password) {
  const std::string salt = NewPasswordSalt();
  return salt.empty() ? "" : HashPasswordWith(password, salt, g_iterations);
}

bool IsPasswordHash(const std::string& stored) {
  Parsed p;
  return Parse(stored, &p);
}

bool PasswordHashSalt(const std::string& stored, std::string* salt, int* iterations) {
  Parsed p;
  if (!Parse(stored, &p)) return false;
  *salt = p.salt;
  *iterations = p.iterations;
  return true;
}

// Gives the raw 32 bytes, not the stored text. Only salt and count are needed, so it can run
// before the hash to compare with exists.
std::string PasswordKey(const std::string& typed, const std::string& salt, int iterations) {
  if (iterations < 1) return "";
  return Pbkdf2(Pbkdf2Digest::kSha256, typed, salt, static_cast<unsigned>(iterations), kHashBytes);
}

bool PasswordKeyMatches(const std::string& key, const std::string& stored) {
  Parsed p;
  // The length is tested first because CRYPTO_memcmp reads kHashBytes from both buffers.
  return Parse(stored, &p) && key.size() == kHashBytes && CRYPTO_memcmp(key.data(), p.hash.data(), kHashBytes) == 0;
}

bool VerifyPassword(const std::string& typed, const std::string& stored) {
  Parsed p;
  if (!Parse(stored, &p)) {
    // A clear value of an earlier version.
    return typed.size() == stored.size() && CRYPTO_memcmp(typed.data(), stored.data(), typed.size()) == 0;
  }
  std::string key = Pbkdf2(Pbkdf2Digest::kSha256, typed, p.salt, static_cast<unsigned>(p.iterations), kHashBytes);
  const bool same = CRYPTO_memcmp(key.data(), p.hash.data(), kHashBytes) == 0;
  Cleanse(&key);
  return same;
}
