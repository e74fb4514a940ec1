/*
 * Turns short text into an encrypted, printable form and back, using a key kept in a per-user
 * file. ProtectText loads that key or makes it, encrypts into one buffer laid out as nonce,
 * ciphertext and tag, and encodes the buffer behind the prefix. UnprotectText takes the same
 * layout apart, and hands back text without the prefix unchanged. No key stays in memory between
 * calls, so the key file is the only state they share.
 */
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

// The destructor wipes the bytes, so every return path of the callers clears its copy of the key.
struct Key {
  uint8_t bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Only kMissing may lead to a new key; kBad covers a file that exists but cannot be opened or has
// the wrong length.
enum class KeyRead { kOk, kMissing, kBad };

KeyRead ReadKey(const std::string& path, Key* key) {
  // With O_NOFOLLOW a symbolic link at the final name fails with an error other than ENOENT, so it
  // reads as kBad and no key is made.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyRead::kMissing : KeyRead::kBad;
  // One byte more than a key, so that a longer file shows: it gives got == 33 and is refused, as
  // is a shorter one.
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
  // The search starts at 1 to step over a leading "/". For "/a/b" the passes make "/a", then
  // "/a/b", where pos is npos and the loop ends.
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
  // The contents are synced before link() gives them their final name, so the name does not appear
  // ahead of the data.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key->bytes, kKeySize) && ::fsync(fd) == 0;
  // close() stands first so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  bool linked = ok && ::link(tmp.c_str(), path.c_str()) == 0;
  // errno is still the one link() set; it must be read before unlink(), which may change it.
  bool raced = ok && !linked && errno == EEXIST;
  ::unlink(tmp.c_str());
  if (linked) return true;
  // ReadKey overwrites the random bytes made above with the winner's key.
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

}  // namespace

std::string ProtectKeyPath() { return OvraConfigFolder() + "/protect.key"; }

bool IsProtectedText(std::string_view stored) {
  // substr shortens its count for text under 6 characters, and the -1 leaves out the terminating
  // zero of the prefix array.
  return stored.substr(0, sizeof kProtectPrefix - 1) == kProtectPrefix;
}


bool ProtectText(std::string_view clear, std::string* out) {
  out->clear();
  Key key;
  if (!LoadOrCreateKey(&key)) return false;
  // Five characters of clear text need 12 + 5 + 16 = 33 bytes.
  std::string blob(kNonceSize + clear.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<uint8_t*>(blob.data());
  auto* cipher = nonce + kNonceSize;
  if (RAND_bytes(nonce, kNonceSize) != 1) return false;
  CipherCtx c;
  int len = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce given.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes, nonce) != 1) {
    return false;
  }
  // Empty text skips this step and leaves len at 0; the result is then just nonce and tag.
  if (!clear.empty() &&
      EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const uint8_t*>(clear.data()),
                        static_cast<int>(clear.size())) != 1) {
    return false;
  }
  int tail = 0;
  // The tag exists only after the final step. GCM adds no padding, so the ciphertext is as long as
  // the clear text and the tag follows directly.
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
  // The minimum of 28 bytes also keeps the subtraction for cipherSize from wrapping; exactly 28 is
  // an encrypted empty text.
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
  // The expected tag must be set before the final step, which is where it is compared.
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                 const_cast<uint8_t*>(cipher + cipherSize)) == 1;
  ok = ok && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<uint8_t*>(clear.data()) + len, &tail) == 1;
  // Until the final step succeeds the decrypted bytes are unverified, so they are wiped and never
  // reach out.
  if (!ok) {
    OPENSSL_cleanse(clear.data(), clear.size());
    return UnprotectResult::kFailed;
  }
  *out = std::move(clear);
  return UnprotectResult::kDecrypted;
}

}  // namespace platform
