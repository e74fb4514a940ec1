#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/profile.h"

namespace platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct Key {
  uint8_t bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum class KeyRead { kOk, kMissing, kBad };

KeyRead ReadKey(const std::string& path, Key* key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyRead::kMissing : KeyRead::kBad;
  uint8_t buf[kKeySize + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bool ok = got == kKeySize;
  if (ok) std::memcpy(key->bytes, buf, kKeySize);
  OPENSSL_cleanse(buf, sizeof buf);
  return ok ? KeyRead::kOk : KeyRead::kBad;
}

bool MakeFolders(const std::string& dir) {
  for (size_t pos = dir.find('/', 1);; pos = dir.find('/', pos + 1)) {
    std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) return true;
  }
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The key is written whole into a private temporary file and linked into
// place: link() never replaces an existing key, and no reader can see a key
// file that is only partly written. When another process won the race, its key
// is the one used.
bool CreateKey(const std::string& path, Key* key) {
  std::string dir = path.substr(0, path.rfind('/'));
  if (!MakeFolders(dir)) return false;
  if (RAND_bytes(key->bytes, kKeySize) != 1) return false;
  std::string tmp = path + ".new.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key->bytes, kKeySize) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
  bool raced = ok && !linked && errno == EEXIST;
  ::unlink(tmp.c_str());
  if (linked) return true;
  return raced && ReadKey(path, key) == KeyRead::kOk;
}

bool LoadOrCreateKey(Key* key) {
  std::string path = ProtectKeyPath();
  switch (ReadKey(path, key)) {
    case KeyRead::kOk: return true;
    case KeyRead::kBad: return false;  // never replaced: old values need it
    case KeyRead::kMissing: return CreateKey(path, key);
  }
  return false;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string ProtectKeyPath() { return OvraConfigFolder() + "/protect.key"; }

bool IsProtectedText(std::string_view stored) {
  return stored.substr(0, sizeof kProtectPrefix - 1) == kProtectPrefix;
}

std::string Base64EncodeLine(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < size) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < size) v |= p[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[v & 63] : '=';
  }
  return out;
}

bool Base64DecodeLine(std::string_view text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  std::string result;
  result.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      int d = Base64Value(c);
      if (c == '=' && last && j >= 2) {
        ++pad;
        d = 0;
      } else if (d < 0 || pad > 0) {
        return false;
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    result += static_cast<char>((v >> 16) & 0xFF);
    if (pad < 2) result += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) result += static_cast<char>(v & 0xFF);
  }
  *out = std::move(result);
  return true;
}

bool ProtectText(std::string_view clear, std::string* out) {
  out->clear();
  Key key;
  if (!LoadOrCreateKey(&key)) return false;
  std::string blob(kNonceSize + clear.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<uint8_t*>(blob.data());
  auto* cipher = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return false;
  CipherCtx c;
  int len = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) != 1) {
    return false;
  }
  if (!clear.empty() &&
      EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const uint8_t*>(clear.data()),
                        static_cast<int>(clear.size())) != 1) {
    return false;
  }
  int tail = 0;
  if (EVP_EncryptFinal_ex(c.ctx, cipher + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + clear.size()) != 1) {
    return false;
  }
  *out = kProtectPrefix + Base64EncodeLine(blob.data(), blob.size());
  OPENSSL_cleanse(blob.data(), blob.size());
  return true;
}

UnprotectResult UnprotectText(std::string_view stored, std::string* out) {
  out->clear();
  if (!IsProtectedText(stored)) {
    out->assign(stored);
    return UnprotectResult::kClear;
  }
  std::string blob;
  if (!Base64DecodeLine(stored.substr(sizeof kProtectPrefix - 1), &blob) ||
      blob.size() < kNonceSize + kTagSize) {
    return UnprotectResult::kFailed;
  }
  Key key;
  // Reading never makes a key: without one nothing can decrypt.
  if (ReadKey(ProtectKeyPath(), &key) != KeyRead::kOk) return UnprotectResult::kFailed;
  const auto* nonce = reinterpret_cast<const uint8_t*>(blob.data());
  const uint8_t* cipher = nonce + kNonceSize;
  size_t cipherSize = blob.size() - kNonceSize - kTagSize;
  std::string clear(cipherSize, '\0');
  CipherCtx c;
  int len = 0, tail = 0;
  bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) == 1;
  if (ok && cipherSize > 0) {
    ok = EVP_DecryptUpdate(c.ctx, reinterpret_cast<uint8_t*>(clear.data()), &len, cipher,
                           static_cast<int>(cipherSize)) == 1;
  }
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                 const_cast<uint8_t*>(cipher + cipherSize)) == 1;
  ok = ok && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<uint8_t*>(clear.data()) + len, &tail) == 1;
  if (!ok) {
    OPENSSL_cleanse(clear.data(), clear.size());
    return UnprotectResult::kFailed;
  }
  *out = std::move(clear);
  return UnprotectResult::kDecrypted;
}

}  // namespace platform
