// Cloud snapshots: one file decoded (and decrypted with the reader key) in
// one call, every stated length checked against the bytes present first.
#include <string.h>

#include <cstddef>
#include <string>

#include "platform/profile.h"
#include "vumo_cloudreader.h"
#include "vumo_digest.h"
#include "vumo_os.h"
#include "vumooqtvideo.h"

// Turns the bytes of one snapshot file into a vumocloud_snap and releases it again.
// vumoclouddecodesnap reads the sizes from both ends of the file, then copies out the trailer
// fields, the URL and the data; encrypted data is opened with the key that vumocloud_make_key
// derives from vumocloud_key_material. The caller holds the record's two buffers until
// vumocloudfreesnap. The assertion pins the field offsets, so a changed record stops the build.
static_assert(offsetof(vumocloud_snap, snap_data) == 8 && offsetof(vumocloud_snap, snap_extra) == 20 &&
                  offsetof(vumocloud_snap, record_url) == 24 && offsetof(vumocloud_snap, snap_value64) == 48 &&
                  offsetof(vumocloud_snap, record_url_len) == 60,
              "snapshot record");

namespace {

constexpr uint32_t kTrailer = 39;  // header 10 + extra 4 + trailer fields 25

// Each byte is widened before its shift, since a byte of 128 or more shifted by 24 does not fit a
// plain int. Reading by bytes also needs no alignment, which offsets such as in + 6 do not
// promise.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

void vumocloud_key_material(uint8_t out[VUMO_CLOUD_KEY_MATERIAL]) {
  static const char kBuiltin[] = "vumooqtvideo.cloud.reader.material.";
  // Filled before the setting is looked at, so that the early returns below leave a complete
  // block. The text repeats without its terminating zero.
  for (int i = 0; i < VUMO_CLOUD_KEY_MATERIAL; ++i) out[i] = uint8_t(kBuiltin[i % (sizeof kBuiltin - 1)] ^ i);
  std::string hex;
  if (!platform::AppProfile().GetString("vumooqtvideo", "CloudReaderKeyMaterial", &hex) ||
      hex.size() != 2 * VUMO_CLOUD_KEY_MATERIAL)
    return;
  uint8_t parsed[VUMO_CLOUD_KEY_MATERIAL];
  for (int i = 0; i < VUMO_CLOUD_KEY_MATERIAL; ++i) {
    int hi = Nibble(hex[2 * i]), lo = Nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return;  // a malformed setting keeps the built-in block
    parsed[i] = uint8_t(hi << 4 | lo);
  }
  memcpy(out, parsed, sizeof parsed);
  explicit_bzero(parsed, sizeof parsed);
}

twofish_ctx* vumocloud_make_key(void) {
  uint8_t material[VUMO_CLOUD_KEY_MATERIAL];
  vumocloud_key_material(material);
  char hex[33] = {0};
  vumo_md5_hex(material, VUMO_CLOUD_KEY_MATERIAL, hex);
  explicit_bzero(material, sizeof material);
  // The key is the 32 hex characters themselves, not the 16 bytes they spell, which makes it a
  // 256-bit key.
  twofish_ctx* ctx = twofish_ctx_create(reinterpret_cast<const uint8_t*>(hex), 32);
  explicit_bzero(hex, sizeof hex);
  return ctx;
}

// A file is a 10-byte header, the data, 4 extra bytes, the URL and a 25-byte trailer ending in the
// URL length. With total 100 and url_len 20, the data takes 41 bytes from offset 10, the extra
// bytes start at 51, the URL at 55 and the trailer at 75. A call that returns -1 hands over no
// buffer.
int vumoclouddecodesnap(const uint8_t* in, int32_t size, vumocloud_snap* out) {
  if (in == nullptr) {
    dbg("vumoclouddecodesnap in_snap invalid\n");
    return -1;
  }
  if (size < 0) {
    dbg("vumoclouddecodesnap in_snap_size invalid\n");
    return -1;
  }
  if (out == nullptr) {
    dbg("vumoclouddecodesnap out_snap invalid\n");
    return -1;
  }
  memset(out, 0, sizeof *out);
  // Every length the file states must fit the bytes given.
  if (uint32_t(size) < kTrailer) {
    dbg("snap_file_reader snapshot too short: %d\n", size);
    return -1;
  }
  uint32_t total = Le32(in);
  dbg("snap_file_reader file_header: %d\n", int(total));
  if (total < kTrailer || total > uint32_t(size)) {
    dbg("snap_file_reader file_header does not fit: %u vs %d\n", total, size);
    return -1;
  }
  uint32_t url_len = Le32(in + total - 4);
  // Subtracting cannot wrap, because total is at least 39 here; url_len + kTrailer could wrap for
  // a huge url_len.
  if (url_len > total - kTrailer) {
    dbg("snap_file_reader record url length does not fit: %u\n", url_len);
    return -1;
  }
  uint32_t data_len = total - url_len - kTrailer;
  uint8_t flag = in[5];
  uint32_t e = Le32(in + 6);
  if (e > data_len || (flag != 0 && (e == 0 || e % 16 != 0))) {
    dbg("snap_file_reader encrypted length does not fit: %u\n", e);
    return -1;
  }
  out->file_header = total;
  out->snap_kind = in[4];
  const uint8_t* tail = in + total - url_len - 29;
  memcpy(out->snap_extra, tail, 4);
  char* url = static_cast<char*>(vumocalloc(1, size_t(url_len) + 1));
  if (url == nullptr) {
    dbg("snap_file_reader calloc record_url failed\n");
    return -1;
  }
  memcpy(url, tail + 4, url_len);
  const uint8_t* t = in + total - 25;
  out->snap_flag = t[0];
  out->snap_value1 = Le32(t + 1);
  out->snap_value2 = Le32(t + 5);
  out->snap_value64 = uint64_t(Le32(t + 9)) | uint64_t(Le32(t + 13)) << 32;
  out->snap_value3 = Le32(t + 17);
  out->record_url_len = url_len;
  // An empty data part still gets one byte, so a null result can only mean a failed allocation.
  uint8_t* data = static_cast<uint8_t*>(vumocalloc(1, data_len > 0 ? data_len : 1));
  if (data == nullptr) {
    dbg("snap_file_reader calloc snap_data failed\n");
    vumofree(url);
    memset(out, 0, sizeof *out);
    return -1;
  }
  uint32_t length;
  if (flag != 0) {
    twofish_ctx* key = vumocloud_make_key();
    int plain = int(e);
    bool ok = key != nullptr && vumocrypt_decrypt_blocks(in + 10, data, int(e), 16, key) == int(e) &&
              vumocrypt_unpad_checked(data, &plain) == 0;
    if (key != nullptr) twofish_ctx_free(key);
    if (!ok) {
      dbg("snap_file_reader key is not matched\n");
      vumofree(data);
      vumofree(url);
      memset(out, 0, sizeof *out);
      return -1;
    }
    // Only the first e bytes are encrypted; the rest follows the unpadded text directly. With
    // data_len 100, e 32 and 27 bytes left after unpadding, 68 bytes are appended and the length
    // is 95.
    memcpy(data + plain, in + 10 + e, data_len - e);
    length = uint32_t(plain) + data_len - e;
  } else {
    length = data_len - e;
    memcpy(data, in + 10, length);
  }
  out->snap_data = data;
  out->snap_data_len = length;
  out->record_url = url;
  return 0;
}

int vumocloudfreesnap(vumocloud_snap* snap) {
  if (snap == nullptr) return 0;
  vumofree(snap->record_url);
  vumofree(snap->snap_data);
  // Cleared so that a second call does not free the same buffers again. The lengths and other
  // fields keep their old values.
  snap->record_url = nullptr;
  snap->snap_data = nullptr;
  return 0;
}

}  // extern "C"
