// Data-channel units: building, encrypting and decrypting.
#include "vumo_avunit.h"

#include <inttypes.h>

#include <mutex>
#include <stdio.h>
#include <string.h>

#include "vumo_digest.h"
#include "vumo_os.h"
#include "vumo_pool.h"
#include "vumo_settings.h"

namespace {

// The low 29 bits of a unit's first word are its length; the type sits in the 3 bits above.
constexpr uint32_t kLengthMask = 0x1FFFFFFFu;
constexpr int kBlock = 16;

// Used for the first word of a unit, which is big-endian; the multi-byte header fields after it
// are little-endian.
void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void put_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int query(vumo_unit_keys* keys, vumo_oqtconn_pub_t* rec) {
  // Zeroing first keeps the record readable after a failed query: decrypt_unit copies key_period
  // out before it looks at the result.
  memset(rec, 0, sizeof *rec);
  vumo_unit_query_fn fn = keys->query != nullptr ? keys->query : vumo_unit_pool_query;
  return fn(keys->device_record, rec);
}

// Twofish keyed with the 32 hex characters of MD5(text).
twofish_ctx* key_from_text(const char* text) {
  char hex[33] = {0};
  vumo_md5_hex(text, int(strlen(text)), hex);
  return twofish_ctx_create(reinterpret_cast<const uint8_t*>(hex), 32);
}

// Without per-frame keys this hands out the shared connection key, possibly null. With them it
// builds a new context from MD5(security key + key id), so sender and receiver reach the same key
// from the id carried in the unit. Release the result through free_frame_key, which can tell the
// two cases apart.
twofish_ctx* frame_key(vumo_unit_keys* keys, const char* key_id, const char* fail_line) {
  if (!keys->perframe) return keys->conn_key;
  vumo_oqtconn_pub_t rec;
  if (query(keys, &rec) != 0) {
    dbg("%s", fail_line);
    return nullptr;
  }
  char text[128];
  // Both precisions bound the read, since security_key may fill its field without a terminator.
  snprintf(text, sizeof text, "%.*s%.32s", int(sizeof rec.security_key), rec.security_key, key_id);
  twofish_ctx* ctx = key_from_text(text);
  // explicit_bzero is used because a plain memset just before the return may be optimised away,
  // leaving key text on the stack.
  explicit_bzero(text, sizeof text);
  explicit_bzero(&rec, sizeof rec);
  return ctx;
}

// The connection key is shared by later units and belongs to vumovideo_releasekey, so it is left
// alone here.
void free_frame_key(vumo_unit_keys* keys, twofish_ctx* ctx) {
  if (ctx != nullptr && ctx != keys->conn_key) twofish_ctx_free(ctx);
}

// The key id of a flag-100 unit; draws the next sequence value.
bool make_key_id(vumo_unit_keys* keys, const char* middle, const char* who, char key_id[33]) {
  vumovideo_userinfo user = vumo_lib_userinfo();
  char text[128];
  uint64_t next = 0;
  bool drawn;
  {
    // Senders of one channel run side by side; the sequence is shared.
    static std::mutex seq_lock;
    std::lock_guard<std::mutex> g(seq_lock);
    // The id text is the user id, middle and the current sequence value as a signed 32-bit number:
    // user ab, middle 37 and value 5 give ab375. Reading the value and drawing its successor
    // happen under one lock, otherwise two senders could build the same id. The longest text, 59 +
    // 23 + 11 characters, fits the buffer.
    snprintf(text, sizeof text, "%.59s%s%d", user.user_id, middle, int32_t(uint32_t(keys->seq_value)));
    drawn = vumo_seq_creater_getseq(keys->seq, &next);
    if (drawn) keys->seq_value = next;
  }
  if (!drawn) dbg("%s vumo_seq_creater_getlocalseq failed[should never]\n", who);
  memset(key_id, 0, 33);
  vumo_md5_hex(text, int(strlen(text)), key_id);
  // key_id was zeroed, so a digest that was not written shows up as a length other than 32.
  if (strlen(key_id) != 32) {
    dbg("%s can not make seq[should never]\n", who);
    return false;
  }
  return true;
}

// In per-frame mode the flag is the key_period of the connection record. write_body then accepts
// VUMO_ENCRYPT_NONE or VUMO_ENCRYPT_FRAME and refuses anything else.
uint32_t outgoing_flag(const vumo_unit_keys* keys) {
  return keys->perframe ? keys->perframe_flag : uint32_t(VUMO_ENCRYPT_CONN);
}

// Log texts of the calling builder, so that the shared code below reports under that builder's
// name.
struct Names {
  const char* who;
  const char* key_failed;
  const char* unsupported;
};

// Encrypts the first p bytes of data (padded) into out with ctx: the
// encrypted length, or 0.
int encrypt_head(const uint8_t* data, int p, uint8_t* out, const twofish_ctx* ctx, const char* who) {
  // Padding writes behind the data, so it works on a copy with one spare block and the caller's
  // buffer stays unchanged.
  uint8_t* work = static_cast<uint8_t*>(vumocalloc(1, size_t(p) + kBlock));
  if (work == nullptr) {
    dbg("%s calloc dataforencrypt failed mem size:%ld\n", who, long(p) + kBlock);
    return 0;
  }
  if (p > 0) memcpy(work, data, size_t(p));
  int padded = p;
  int n = 0;
  if (vumocrypt_pad(work, &padded, kBlock) == 0) n = vumocrypt_encrypt_blocks(work, out, padded, kBlock, ctx);
  // The copy holds plain text and is wiped before it goes back to the heap.
  explicit_bzero(work, size_t(p) + kBlock);
  vumofree(work);
  return n;
}

// The body of an encrypted unit at unit + header: key id (flag 100), the
// encrypted head of p bytes, the clear rest. The unit length, or 0.
uint32_t write_body(vumo_unit_keys* keys, uint32_t flag, uint8_t* unit, uint32_t header, const uint8_t* data,
                    uint32_t length, uint32_t p, const char* key_middle, const Names& n, uint32_t flag_at) {
  // Write position behind the header; a key id moves it on, and the encrypted head follows it.
  uint32_t at = header;
  twofish_ctx* ctx = nullptr;
  if (flag == VUMO_ENCRYPT_NONE) {
    put_le32(unit + flag_at, 0);
    put_le32(unit + flag_at + 4, 0);
    if (length > 0) memcpy(unit + header, data, length);
    // The header size is never zero, which leaves 0 free to mean failure to the callers.
    return header + length;
  }
  if (flag == VUMO_ENCRYPT_CONN) {
    // With the per-frame switch on there is no connection key.
    if (keys->perframe || keys->conn_key == nullptr) {
      dbg("%s", n.unsupported);
      return 0;
    }
    ctx = keys->conn_key;
  } else if (flag == VUMO_ENCRYPT_FRAME && keys->perframe) {
    char key_id[33];
    if (!make_key_id(keys, key_middle, n.who, key_id)) return 0;
    // A new context for this one unit; the receiver rebuilds it from the id copied in front of the
    // encrypted head.
    ctx = vumovideo_get_encrypt_oqtframe_key(keys, key_id);
    if (ctx == nullptr) {
      dbg("%s", n.key_failed);
      return 0;
    }
    memcpy(unit + header, key_id, VUMO_UNIT_KEY_ID);
    at += VUMO_UNIT_KEY_ID;
  } else {
    dbg("%s", n.unsupported);
    return 0;
  }
  int e = encrypt_head(data, int(p), unit + at, ctx, n.who);
  // Freed before the result is tested, so a failed encryption does not leak the per-frame context.
  free_frame_key(keys, ctx);
  if (e <= 0) return 0;
  // The flag and the encrypted length fill the last 8 header bytes: 16 to 23 of an AV unit, 5 to
  // 12 of a data unit.
  put_le32(unit + flag_at, flag);
  put_le32(unit + flag_at + 4, uint32_t(e));
  if (length > p) memcpy(unit + at + uint32_t(e), data + p, length - p);
  // For an AV unit of 1000 bytes with p = 127, the head pads to 128, so the total is 24 + 32 + 128
  // + 873 = 1057 with a key id and 1025 without.
  return at + uint32_t(e) + (length - p);
}

// Takes over unit: on failure it is freed here, so callers can return the result directly. On
// success the record owns it.
oqt_queue_data_t* finish(uint8_t* unit, uint32_t type, uint32_t length) {
  auto* q = static_cast<oqt_queue_data_t*>(vumocalloc(1, sizeof(oqt_queue_data_t)));
  if (q == nullptr) {
    vumofree(unit);
    return nullptr;
  }
  // Type 2 with a length of 100 gives 0x40000064, stored as the bytes 40 00 00 64.
  put_be32(unit, type << 29 | (length & kLengthMask));
  q->length = length;
  q->unit = unit;
  return q;
}

// An AV unit of type 1 or 2 with bytes 4-15 from hdr.
oqt_queue_data_t* av_create(vumo_unit_keys* keys, uint32_t type, const vumo_av_frame_rec& hdr, uint32_t flag,
                            uint32_t max_p, const uint8_t* data, uint32_t length, const char* key_middle,
                            const Names& n, const char* alloc_failed) {
  // The 72 spare bytes cover the worst case: 24 of header, 32 of key id and 16 of padding. Null
  // data with a non-zero length takes the same path as a failed allocation.
  uint8_t* unit = data == nullptr && length > 0 ? nullptr
                                                : static_cast<uint8_t*>(vumocalloc(1, size_t(length) + 72));
  if (unit == nullptr) {
    dbg("%s", alloc_failed);
    return nullptr;
  }
  unit[4] = hdr.kind;
  unit[5] = hdr.attr1;
  unit[6] = hdr.attr2;
  unit[7] = hdr.key_frame;
  put_le32(unit + 8, hdr.value32);
  put_le16(unit + 12, hdr.fragment_count);
  put_le16(unit + 14, hdr.fragment_index);
  // Just the first max_p bytes are encrypted. The limits 127 and 15 are one short of whole blocks,
  // so a full head pads to 128 or 16 bytes. An audio frame of 40 bytes becomes 16 encrypted and 25
  // clear ones.
  uint32_t p = length < max_p ? length : max_p;
  uint32_t total = write_body(keys, flag, unit, VUMO_UNIT_AV_HEADER, data, length, p, key_middle, n, 16);
  if (total == 0) {
    vumofree(unit);
    return nullptr;
  }
  return finish(unit, type, total);
}

// Decrypts e bytes at src into dst with ctx and unpads: the plain length,
// or -1 when the pad does not fit.
int decrypt_head(const uint8_t* src, uint8_t* dst, uint32_t e, const twofish_ctx* ctx) {
  if (vumocrypt_decrypt_blocks(src, dst, int(e), kBlock, ctx) != int(e)) return -1;
  int len = int(e);
  // The pad is the test of the key: decrypting with another key normally leaves bytes that do not
  // form a valid pad.
  if (vumocrypt_unpad_checked(dst, &len) != 0) return -1;
  return len;
}

struct DecryptNames {
  const char* who;
};

// Shared receive path for AV (header 24, flag at 16) and data units (13, 5).
bool decrypt_unit(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length, uint32_t header, uint32_t flag_at,
                  const char* who, uint8_t** out, uint32_t* out_len) {
  *out = nullptr;
  *out_len = 0;
  // Shorter than the header: nothing to read (the sizes below would go negative).
  if (unit == nullptr || length < header) return false;
  uint32_t body = length - header;
  // At least one byte is allocated, so an empty payload still yields a non-null buffer on success.
  // body bytes are enough, since removing key id and pad can only shorten the payload.
  uint8_t* buf = static_cast<uint8_t*>(vumocalloc(1, body > 0 ? body : 1));
  if (buf == nullptr) {
    dbg("%s calloc failed mem size:%ld\n", who, long(body));
    return false;
  }
  uint32_t flag = get_le32(unit + flag_at);
  uint32_t e = get_le32(unit + flag_at + 4);
  const uint8_t* at = unit + header;
  twofish_ctx* ctx = nullptr;
  if (flag == VUMO_ENCRYPT_NONE) {
    if (body > 0) memcpy(buf, at, body);
    *out = buf;
    *out_len = body;
    return true;
  }
  // Mirrors write_body: a unit under the connection key is refused while per-frame keys are in
  // use.
  if (flag == VUMO_ENCRYPT_CONN) {
    if (keys->perframe || keys->conn_key == nullptr) {
      dbg("%s unkown encryptflag:[%u]\n", who, flag);
      vumofree(buf);
      return false;
    }
    ctx = keys->conn_key;
  } else if (flag == VUMO_ENCRYPT_FRAME) {
    if (!keys->perframe) {
      dbg("%s encrypt_flag:[%u], but not enable onekey\n", who, flag);
      vumofree(buf);
      return false;
    }
    vumo_oqtconn_pub_t rec;
    int r = query(keys, &rec);
    // Copied out so that the record, which also holds the security key, can be wiped before the
    // branches below.
    uint32_t period = rec.key_period;
    explicit_bzero(&rec, sizeof rec);
    if (r != 0) {
      dbg("%s vumovideoconn_pool_query_conn failed\n", who);
      vumofree(buf);
      return false;
    }
    // A differing record setting is only logged; the flag in the unit itself decides how it is
    // decrypted.
    if (period != VUMO_ENCRYPT_FRAME) dbg("%s enable onekey, but not support encryptflag[%u]\n", who, period);
    // The key id has to be present in full before it is copied; afterwards at and body describe
    // what follows it.
    if (body < VUMO_UNIT_KEY_ID) {
      dbg("%s nomaldata_len :%d\n", who, int(body) - VUMO_UNIT_KEY_ID);
      vumofree(buf);
      return false;
    }
    char key_id[33] = {0};
    memcpy(key_id, at, VUMO_UNIT_KEY_ID);
    at += VUMO_UNIT_KEY_ID;
    body -= VUMO_UNIT_KEY_ID;
    ctx = vumovideo_get_decrypt_oqtframe_key(keys, key_id);
    if (ctx == nullptr) {
      vumofree(buf);
      return false;
    }
  } else {
    dbg("%s unkown encryptflag:[%u]\n", who, flag);
    vumofree(buf);
    return false;
  }
  bool ok = false;
  // The encrypted length comes from the received unit, so it is held against the bytes that remain
  // before any of them are decrypted.
  if (e > body) {
    dbg("%s nomaldata_len :%d\n", who, int(int64_t(body) - int64_t(e)));
  } else if (e == 0 || e % kBlock != 0) {
    // A zero or partial block cannot hold a pad.
    dbg("%s key isnot match\n", who);
  } else {
    int plain = decrypt_head(at, buf, e, ctx);
    if (plain < 0) {
      dbg("%s key isnot match\n", who);
    } else {
      // The clear rest moves up against the plain head, closing the gap left by the pad. With body
      // 1001, e 128 and plain 127, 873 bytes are copied and the result has 1000.
      memcpy(buf + plain, at + e, body - e);
      *out_len = uint32_t(plain) + (body - e);
      ok = true;
    }
  }
  // Reached by success and failure alike, so a per-frame context is released once in either case.
  free_frame_key(keys, ctx);
  if (!ok) {
    vumofree(buf);
    return false;
  }
  *out = buf;
  return true;
}

}  // namespace

extern "C" {

// Reads the first byte without a check; callers must know that the unit is long enough, as they
// must for the four bytes of vumo_unit_length.
uint32_t vumo_unit_type(const uint8_t* unit) { return uint32_t(unit[0]) >> 5; }

uint32_t vumo_unit_length(const uint8_t* unit) {
  return (uint32_t(unit[0]) << 24 | uint32_t(unit[1]) << 16 | uint32_t(unit[2]) << 8 | unit[3]) & kLengthMask;
}

// The default key source when keys->query is null. It copies the connection part out of the larger
// pool record and wipes the rest of that record from the stack.
int vumo_unit_pool_query(const void* device_record, vumo_oqtconn_pub_t* out) {
  vumo_pool_pubrec pub;
  if (vumovideoconn_pool_query_conn(device_record, &pub) != 0) return -1;
  memcpy(out, &pub.conn, sizeof *out);
  explicit_bzero(&pub, sizeof pub);
  return 0;
}

// Clearing the pointers makes a repeated call harmless. No sender or receiver may still be using
// the keys, as they are freed here.
void vumovideo_releasekey(vumo_unit_keys* keys) {
  if (keys->seq != nullptr) vumo_seq_creater_destory(keys->seq);
  if (keys->conn_key != nullptr) twofish_ctx_free(keys->conn_key);
  keys->seq = nullptr;
  keys->conn_key = nullptr;
  keys->seq_value = 0;
}

int vumovideomakekey(vumo_unit_keys* keys) {
  vumo_oqtconn_pub_t rec;
  // The query comes before the release, so when it fails the old keys stay in place.
  if (query(keys, &rec) != 0) {
    dbg("vumovideomakekey vumovideoconn_pool_query_conn failed\n");
    return -1;
  }
  vumovideo_releasekey(keys);
  keys->perframe = rec.frame_key_flag != 0;
  int r = 0;
  if (!keys->perframe) {
    dbg("vumovideomakekey not use perframe_onkey\n");
    // One byte more than the field, because security_key may use its full width and key_from_text
    // needs a terminator.
    char text[sizeof rec.security_key + 1] = {0};
    memcpy(text, rec.security_key, sizeof rec.security_key);
    keys->conn_key = key_from_text(text);
    explicit_bzero(text, sizeof text);
    if (keys->conn_key == nullptr) r = -1;
  } else {
    dbg("vumovideomakekey use perframe_onkey\n");
    // This value becomes the encryption flag of outgoing units through outgoing_flag.
    keys->perframe_flag = rec.key_period;
    // The record carries two seeds; the sequence starts from the first.
    keys->seq = vumo_seq_creater_create(uint64_t(rec.key_seed1));
    // The first value is drawn at once because make_key_id uses the stored value and only then
    // fetches the next.
    if (keys->seq == nullptr || !vumo_seq_creater_getseq(keys->seq, &keys->seq_value)) r = -1;
  }
  explicit_bzero(&rec, sizeof rec);
  return r;
}

// Differs from the decrypt variant only in its log line. The result may be the shared connection
// key, so it is not always the caller's to free.
twofish_ctx* vumovideo_get_encrypt_oqtframe_key(vumo_unit_keys* keys, const char* key_id) {
  return frame_key(keys, key_id, "vumovideo_get_encrypt_oqtframe_key vumovideoconn_pool_query_conn failed\n");
}

twofish_ctx* vumovideo_get_decrypt_oqtframe_key(vumo_unit_keys* keys, const char* key_id) {
  return frame_key(keys, key_id, "vumovideomakekey vumovideoconn_pool_query_conn failed\n");
}

oqt_queue_data_t* lib_vumovideo_packet_create(vumo_unit_keys* keys, uint32_t msg_type, uint8_t attr1,
                                              uint8_t attr2, uint8_t key_frame, uint32_t value32,
                                              uint16_t fragment_count, uint16_t fragment_index,
                                              const uint8_t* data, uint32_t length) {
  (void)msg_type;  // always a video unit
  if (data == nullptr) {
    dbg("vumovideodata_handlevideodata calloc msg data failed\n");
    return nullptr;
  }
  vumo_av_frame_rec hdr{2, attr1, attr2, key_frame, value32, fragment_count, fragment_index, length, nullptr};
  // In a fragmented key frame, fragments after the first travel clear even when the connection is
  // encrypted.
  uint32_t flag = outgoing_flag(keys);
  // Only a key frame's first (or only) unit is encrypted.
  if (key_frame == 0 || fragment_index > 1) flag = VUMO_ENCRYPT_NONE;
  static const Names n{"vumovideodata_handlevideodata",
                       "vumovideodata_handlevideodata vumovideo_get_encrypt_oqtframe_key failed\n",
                       "vumovideodata_handlevideodata encryptFlag now no support\n"};
  return av_create(keys, 2, hdr, flag, 127, data, length, "", n,
                   "vumovideodata_handlevideodata calloc msg data failed\n");
}

oqt_queue_data_t* vumo_unit_audio_create(vumo_unit_keys* keys, const vumo_av_frame_rec* frame) {
  if (frame == nullptr) return nullptr;
  char middle[24];
  // attr2 and value32 are written without a separator into the key id text: 3 and 250 give 3250.
  snprintf(middle, sizeof middle, "%u%u", unsigned(frame->attr2), unsigned(frame->value32));
  static const Names n{"vumovideodata_handleaudiodata",
                       "vumovideodata_handleaudiodata vumovideo_get_encrypt_oqtframe_key failed\n",
                       "vumovideodata_handleaudiodata encryptFlag now no support\n"};
  return av_create(keys, 1, *frame, outgoing_flag(keys), 15, frame->data, frame->length, middle, n,
                   "vumovideodata_handleaudiodata calloc failed mem\n");
}

oqt_queue_data_t* vumo_unit_data_create(vumo_unit_keys* keys, const vumo_data_block_rec* block) {
  if (block == nullptr || (block->data == nullptr && block->length > 0)) return nullptr;
  if (block->length > VUMO_UNIT_DATA_MAX) {
    dbg("vumovideodata_handlevumodata too big data\n");
    return nullptr;
  }
  // 61 spare bytes: 13 of header, 32 of key id and 16 of padding.
  uint8_t* unit = static_cast<uint8_t*>(vumocalloc(1, size_t(block->length) + 61));
  if (unit == nullptr) {
    dbg("vumovideodata_handlevumodata calloc failed mem: %lu\n", (unsigned long)block->length + 29);
    return nullptr;
  }
  unit[4] = 5;
  static const Names n{"vumovideodata_handlevumodata",
                       "vumovideodata_handlevumodata vumovideo_get_encrypt_oqtframe_key failed\n",
                       "vumovideodata_handlevumodata not support encryptflag\n"};
  // p equals the full length, so the whole block is encrypted and no clear rest follows. Ten bytes
  // pad to 16, giving a unit of 29 bytes, or 61 with a key id.
  uint32_t total = write_body(keys, outgoing_flag(keys), unit, VUMO_UNIT_DATA_HEADER, block->data, block->length,
                              block->length, "", n, 5);
  if (total == 0) {
    vumofree(unit);
    return nullptr;
  }
  return finish(unit, 5, total);
}

// Extend units are never encrypted. Bytes 8 to 19 stay zero from the allocation, which an AV
// reader takes as a single, unfragmented unit with encryption flag 0.
oqt_queue_data_t* vumo_unit_extend_create(uint8_t kind, const uint8_t* data, uint32_t length) {
  uint8_t* unit = data == nullptr && length > 0 ? nullptr
                                                : static_cast<uint8_t*>(vumocalloc(1, size_t(length) + 24));
  if (unit == nullptr) {
    dbg("vumovideo_data_extend vumocalloc msg failed\n");
    return nullptr;
  }
  unit[4] = 4;
  unit[5] = 4;
  unit[6] = kind;
  unit[7] = 4;
  put_le32(unit + 20, length);
  if (length > 0) memcpy(unit + 24, data, length);
  return finish(unit, 3, length + 24);
}

// Frees record and unit together. After the pool has accepted a unit, free the record alone.
void vumo_unit_free(oqt_queue_data_t* q) {
  if (q == nullptr) return;
  vumofree(q->unit);
  vumofree(q);
}

bool vumovideo_decrypt_av_data(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length,
                               vumo_av_frame_rec* out) {
  if (out == nullptr) return false;
  // Cleared first, so a failure leaves data null. The header fields, however, are already filled
  // when decryption itself fails. On success out->data is a new buffer that the caller releases
  // with vumofree.
  memset(out, 0, sizeof *out);
  if (unit == nullptr || length < VUMO_UNIT_AV_HEADER) return false;
  out->kind = unit[4];
  out->attr1 = unit[5];
  out->attr2 = unit[6];
  out->key_frame = unit[7];
  out->value32 = get_le32(unit + 8);
  out->fragment_count = get_le16(unit + 12);
  out->fragment_index = get_le16(unit + 14);
  return decrypt_unit(keys, unit, length, VUMO_UNIT_AV_HEADER, 16, "vumovideo_decrypt_av_data", &out->data,
                      &out->length);
}

// On success out->data is a new buffer for the caller to release with vumofree; on failure it is
// null.
bool vumovideo_decrypt_vumo_data(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length,
                                 vumo_data_block_rec* out) {
  if (out == nullptr) return false;
  memset(out, 0, sizeof *out);
  return decrypt_unit(keys, unit, length, VUMO_UNIT_DATA_HEADER, 5, "vumovideo_decrypt_vumo_data", &out->data,
                      &out->length);
}

}  // extern "C"
