// Per-message body keys: v1 from method, transaction id and an installed
// suffix; v2 from a 32-byte block of header numbers, markers and a piece. The
// key parts are library settings; their values give no secrecy, only
// agreement with peers.
#include "rpc_keys.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "rpc_log.h"
#include "twofish.h"
#include "vumo_digest.h"
#include "vumooqtvideo.h"

namespace {

constexpr char kSection[] = "vumooqtvideo";
constexpr char kBuiltinSuffix[] = "RpcBodyK";                              // 8 letters
constexpr uint8_t kBuiltinPiece[8] = {'V', 'u', 'm', 'o', '2', 'K', 'e', 'y'};
constexpr uint8_t kBuiltinMarkers[4] = {0xA5, 0x5A, 0xC3, 0x3C};

// Needs exactly two digits per byte. strtol must stop at the end of the pair: "1F" gives 31, while
// "1G" stops after one digit and fails. A failure can leave the first bytes of out already
// written, so callers parse into a scratch array.
bool ParseHex(const std::string& hex, uint8_t* out, size_t n) {
  if (hex.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    char* end = nullptr;
    long v = strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// Each setting falls back on its own: a missing or malformed profile entry keeps the built-in
// value for that part and does not affect the others.
struct Defaults {
  std::string suffix = kBuiltinSuffix;
  uint8_t piece[8];
  uint8_t markers[4];
  Defaults() {
    memcpy(piece, kBuiltinPiece, sizeof piece);
    memcpy(markers, kBuiltinMarkers, sizeof markers);
    platform::Profile profile = platform::AppProfile();
    std::string value;
    if (profile.GetString(kSection, "RpcKeySuffix", &value) && !value.empty()) suffix = value;
    uint8_t parsed[8];
    if (profile.GetString(kSection, "RpcKeyPiece", &value) && ParseHex(value, parsed, 8))
      memcpy(piece, parsed, 8);
    if (profile.GetString(kSection, "RpcKeyMarkers", &value) && ParseHex(value, parsed, 4))
      memcpy(markers, parsed, 4);
  }
};

// The profile is read once, on the first call, and C++ makes that construction thread-safe. Later
// profile changes are not picked up while the process runs.
const Defaults& GetDefaults() {
  static const Defaults defaults;
  return defaults;
}

// The installed suffix; null means the default. Replaced copies are kept
// until unload, since a reader may still hold one.
std::atomic<const char*> g_suffix{nullptr};
std::mutex g_retired_mutex;
// At unload this frees the replaced copies and the one still installed. They come from strdup,
// hence free and not delete.
struct Retired {
  std::vector<char*> copies;  // guarded by g_retired_mutex
  ~Retired() {
    for (char* c : copies) free(c);
    free(const_cast<char*>(g_suffix.load()));
  }
} g_retired;

// The v2 piece as one atomic word; not set: the default.
std::atomic<uint64_t> g_piece{0};
// A separate flag, because any 64-bit value, zero included, is a valid piece.
std::atomic<bool> g_piece_set{false};

// The acquire load pairs with the release store in vumo_enckey_v2_set, so a reader that sees the
// flag also sees a stored piece. Copying through memory on both sides keeps the byte order the
// caller gave.
void Piece(uint8_t out[8]) {
  if (g_piece_set.load(std::memory_order_acquire)) {
    uint64_t v = g_piece.load(std::memory_order_relaxed);
    memcpy(out, &v, 8);
  } else {
    memcpy(out, GetDefaults().piece, 8);
  }
}

// Header numbers enter the key in a fixed byte order, so hosts of either endianness agree: 3001
// becomes 00 00 0B B9.
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// RAII for the per-operation cipher context.
struct Cipher {
  // Key material of any length is reduced to its MD5, and the 32 hex characters themselves, not
  // the 16 raw bytes, serve as the cipher key. ctx can come back null; both users test it before
  // going on.
  explicit Cipher(const uint8_t* material, int len) {
    char hex[VUMO_MD5_HEX_SIZE];
    vumo_md5_hex(material, len, hex);
    ctx = twofish_ctx_create(reinterpret_cast<const uint8_t*>(hex), 32);
  }
  ~Cipher() { twofish_ctx_free(ctx); }
  // A copy would free the same context twice.
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;
  twofish_ctx* ctx;
};

// Shared by both decryptions: area is the output's byte capacity.
bool DecryptInto(const uint8_t* material, int material_len, const uint8_t* in, uint32_t in_len,
                 uint8_t* out, int32_t* out_len, uint32_t area, const char* who) {
  // An empty, partial-block or oversized body cannot be ours: refused before
  // deciphering (the block loop would read before or write past the area).
  if (in_len == 0 || in_len % 16 != 0 || in_len > area) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "%s key is not matched\n", who);
    return false;
  }
  Cipher cipher(material, material_len);
  if (cipher.ctx == nullptr) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "%s key is not matched\n", who);
    return false;
  }
  int n = vumocrypt_decrypt_blocks(in, out, static_cast<int>(in_len), 16, cipher.ctx);
  *out_len = n;
  // The last byte states how many padding bytes to take off: 32 deciphered bytes ending in 12
  // leave a length of 20, and bytes 20 to 31 are cleared. The index is valid because empty input
  // was refused above.
  uint8_t pad = out[n - 1];
  // Padding covers at most one block, so a larger value is taken as a wrong key. The output
  // already holds deciphered bytes by then, so callers must go by the return value.
  if (pad > 16) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "%s key is not matched\n", who);
    return false;
  }
  memset(out + n - pad, 0, pad);
  *out_len = n - pad;
  return true;
}

}  // namespace

// Installs a private copy, so the caller keeps ownership of its text. Null goes back to the
// default suffix.
extern "C" VUMO_EXPORT void vumo_enckey_v1_set(const char* suffix) {
  char* copy = suffix != nullptr ? strdup(suffix) : nullptr;
  if (suffix != nullptr && copy == nullptr) return;  // out of memory: keep the old one
  // The exchange hands each old pointer to exactly one caller, so concurrent calls cannot retire
  // the same copy twice.
  const char* old = g_suffix.exchange(copy, std::memory_order_acq_rel);
  if (old != nullptr) {
    std::lock_guard<std::mutex> lock(g_retired_mutex);
    g_retired.copies.push_back(const_cast<char*>(old));
  }
}

// Reads exactly eight bytes from piece, with no terminator needed; a shorter buffer would be read
// past its end. Null changes nothing here, whereas in vumo_enckey_v1_set it restores the default.
extern "C" VUMO_EXPORT void vumo_enckey_v2_set(const char* piece) {
  if (piece == nullptr) return;
  uint64_t v;
  memcpy(&v, piece, 8);
  // The value must be stored before the flag, or a reader could see the flag and take a piece that
  // is not there yet.
  g_piece.store(v, std::memory_order_relaxed);
  g_piece_set.store(true, std::memory_order_release);
}

// key must have room for VUMO_RPC_V1_KEY_SIZE bytes. The parts are joined as text with no
// separator: method ConnHb, trans_id 7 and suffix abc give ConnHb7abc.
extern "C" bool vumorpcv1_getkey(char* key, const char* method, uint32_t trans_id) {
  if (key == nullptr) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "vumorpcv1_getkey key is invalid\n");
    return false;
  }
  if (method == nullptr) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "vumorpcv1_getkey method is invalid\n");
    return false;
  }
  memset(key, 0, VUMO_RPC_V1_KEY_SIZE);
  const char* suffix = g_suffix.load(std::memory_order_acquire);
  if (suffix == nullptr) suffix = GetDefaults().suffix.c_str();
  // snprintf cuts an overlong result to the buffer and still ends it with a zero byte, which the
  // later strlen calls rely on.
  snprintf(key, VUMO_RPC_V1_KEY_SIZE, "%s%u%s", method, trans_id, suffix);
  return true;
}

// Fills all 32 bytes: markers at 0, 9, 14 and 19, ver at 1 and 15, cmd at 5, seq at 10 and 20, the
// piece from 24 on. Both directions use this function, and moving a field would break agreement
// with peers.
extern "C" bool vumorpcv2_getkey(uint8_t* key, uint32_t ver, uint32_t cmd, uint32_t seq) {
  if (key == nullptr) {
    vumo_rpc::Log(vumo_rpc::Sink::kDbg, "vumorpcv2_getkey key is invalid\n");
    return false;
  }
  const uint8_t* m = GetDefaults().markers;
  memset(key, 0, VUMO_RPC_V2_KEY_SIZE);
  key[0] = m[0];
  PutBE32(key + 1, ver);
  PutBE32(key + 5, cmd);
  key[9] = m[1];
  PutBE32(key + 10, seq);
  key[14] = m[2];
  PutBE32(key + 15, ver);
  key[19] = m[3];
  PutBE32(key + 20, seq);
  Piece(key + 24);
  return true;
}

// Null arguments and unknown flags return before body is touched. After that it is zeroed, so the
// bytes behind a plain body read as zero.
extern "C" bool vumo_rpcBody_v1_decrypt(const vumo_rpc_Header* header, RpcBody* body) {
  using vumo_rpc::Log;
  using vumo_rpc::Sink;
  if (header == nullptr) {
    Log(Sink::kDbg, "vumo_rpcBody_v1_decrypt rpcHeader is invalid\n");
    return false;
  }
  if (body == nullptr) {
    Log(Sink::kDbg, "vumo_rpcBody_v1_decrypt decryptRpcBody is invalid\n");
    return false;
  }
  uint32_t size = header->body.size;
  if (header->encrypt_flag == 0) {
    memset(body, 0, sizeof *body);
    if (size > sizeof body->bytes) size = sizeof body->bytes;  // a decoded header never exceeds it
    body->length = static_cast<int32_t>(size);
    memcpy(body->bytes, header->body.bytes, size);
    return true;
  }
  if (header->encrypt_flag != 1) {
    Log(Sink::kDbg, "vumo_rpcBody_v1_decrypt unknown encryptflag[%u]\n", header->encrypt_flag);
    return false;
  }
  memset(body, 0, sizeof *body);
  char key[VUMO_RPC_V1_KEY_SIZE];
  vumorpcv1_getkey(key, header->method, header->trans_id);
  // Only the text is hashed, not the zero fill behind it. The encoder measures its key with strlen
  // too; hashing a different length would give another cipher key.
  return DecryptInto(reinterpret_cast<const uint8_t*>(key), static_cast<int>(strlen(key)),
                     header->body.bytes, size, body->bytes, &body->length, sizeof body->bytes,
                     "vumo_rpcBody_v1_decrypt");
}

extern "C" bool vumo_rpcBody_v2_decrypt(const rpcv2Header* header, RpcBodyV2* body) {
  using vumo_rpc::Log;
  using vumo_rpc::Sink;
  if (header == nullptr) {
    Log(Sink::kDbg, "vumo_rpcBody_v2_decrypt rpc_header_v2 is invalid\n");
    return false;
  }
  if (body == nullptr) {
    Log(Sink::kDbg, "vumo_rpcBody_v2_decrypt decryptRpcBody is invalid\n");
    return false;
  }
  uint32_t size = header->body.size;
  if (header->encrypt_flag == 0) {
    memset(body, 0, sizeof *body);
    if (size > sizeof body->bytes) size = sizeof body->bytes;
    body->length = static_cast<int32_t>(size);
    memcpy(body->bytes, header->body.bytes, size);
    return true;
  }
  if (header->encrypt_flag != 1) {
    Log(Sink::kDbg, "vumo_rpcBody_v2_decrypt unknown encryptflag[%u]\n", header->encrypt_flag);
    return false;
  }
  memset(body, 0, sizeof *body);
  uint8_t key[VUMO_RPC_V2_KEY_SIZE];
  vumorpcv2_getkey(key, header->ver, header->cmd, header->seq);
  // This key is binary and can hold zero bytes, for instance in the upper bytes of a small ver, so
  // its full size is passed where v1 uses strlen.
  return DecryptInto(key, sizeof key, header->body.bytes, size, body->bytes, &body->length,
                     sizeof body->bytes, "vumo_rpcBody_v2_decrypt");
}

namespace vumo_rpc {

// Taking the array by reference lets the compiler check the buffer size, which the plain pointer
// of vumorpcv1_getkey cannot do.
bool V1KeyMaterial(const char* method, uint32_t trans_id, char (&key)[VUMO_RPC_V1_KEY_SIZE]) {
  return vumorpcv1_getkey(key, method, trans_id);
}

bool EncryptBody(const uint8_t* key_material, int key_len, uint8_t* body, int32_t* length,
                 int capacity, uint8_t* out, int out_cap, uint32_t* out_len) {
  if (*length < 0) return false;
  // A full block is added when the length is already a multiple of 16: 0 becomes 16, 20 becomes 32
  // and 32 becomes 48. Decryption therefore finds a padding byte at the end.
  int padded = (*length / 16 + 1) * 16;
  // Two buffers must hold the padded size: body, which is padded in place, and out, which receives
  // the ciphertext.
  if (padded > capacity || padded > out_cap) return false;
  // The context is created before the padding, so a failure here leaves the caller's body and
  // length unchanged.
  Cipher cipher(key_material, key_len);
  if (cipher.ctx == nullptr) return false;
  int len = *length;
  if (vumocrypt_pad(body, &len, 16) != 0) return false;
  *length = len;
  *out_len = static_cast<uint32_t>(vumocrypt_encrypt_blocks(body, out, len, 16, cipher.ctx));
  return true;
}

}  // namespace vumo_rpc
