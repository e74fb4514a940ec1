// Push and notice messages: capacities, limits with their exact lines, the
// attachment and recording rules, and the decoders' required fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/dbg_capture.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"

namespace {

std::string S(size_t n, char c = 'a') { return std::string(n, c); }

// Looks the descriptor up by name over all message ids. An unknown name gives null, so callers
// assert before they read it.
const vumo_msg_desc* Desc(const char* name) {
  for (int id = 0; id < VUMO_MSG_COUNT; ++id) {
    const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
    if (strcmp(d->name, name) == 0) return d;
  }
  return nullptr;
}

// Top-level and nested (field 5) tags of an encoded request.
struct Wire {
  std::vector<uint32_t> top;
  std::vector<uint32_t> info;
};

// Reads a base-128 number, lowest seven bits first, and moves *i past it. The bytes E2 01 give
// 0x62 + (1 << 7) = 226, the key of field 28 with wire type 2. The result is false when the input
// ends early or ten bytes pass without a last one.
bool Varint(const uint8_t* b, size_t n, size_t* i, uint64_t* v) {
  *v = 0;
  for (int shift = 0; *i < n && shift < 64; shift += 7) {
    uint8_t c = b[(*i)++];
    *v |= uint64_t(c & 0x7F) << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// Walks protobuf fields and lists their numbers in wire order, a repeated field once per
// occurrence. The low three bits of a key tell how to skip the value: a varint, 8 bytes, 4 bytes,
// or a length and that many bytes. Any other wire type ends the walk. The tags of nested_tag's
// content go to *nested, one level deep.
std::vector<uint32_t> Tags(const uint8_t* b, size_t n, uint32_t nested_tag, std::vector<uint32_t>* nested) {
  std::vector<uint32_t> tags;
  size_t i = 0;
  while (i < n) {
    uint64_t key, v;
    if (!Varint(b, n, &i, &key)) break;
    uint32_t tag = static_cast<uint32_t>(key >> 3);
    tags.push_back(tag);
    switch (key & 7) {
      case 0: Varint(b, n, &i, &v); break;
      case 1: i += 8; break;
      case 5: i += 4; break;
      case 2:
        Varint(b, n, &i, &v);
        if (nested != nullptr && tag == nested_tag) *nested = Tags(b + i, v, 0, nullptr);
        i += v;
        break;
      default: return tags;
    }
  }
  return tags;
}

Wire WireOf(const RpcBody& b) {
  Wire w;
  w.top = Tags(b.bytes, static_cast<size_t>(b.length), 5, &w.info);
  return w;
}

using U = std::vector<uint32_t>;

// The defaults describe a push without attachment or recording. The char pointers are not owned,
// so the strings behind them must live until the encode call returns.
struct PushArgs {
  std::string title = "title", body = "body";
  uint32_t att_flag = 0;
  const char* att_path = nullptr;
  const char* att_type = nullptr;
  uint32_t record_flag = 0;
  const char* save_path = nullptr;
  std::string device_id = "dev";
};

bool EncodePushMsg(RpcBody* b, const PushArgs& a) {
  return PushMsg_RpcRequest_encode(b, a.device_id.c_str(), "hid", 1, 0, a.title.c_str(), a.body.c_str(), 7,
                                   a.att_flag, a.att_path, a.att_type, a.record_flag, 13, 14, 15, a.save_path);
}

// The same arguments as EncodePushMsg plus one more number after the hid, 4 here. A null raw
// leaves field 17 out.
bool EncodeSendMsgAdv(RpcBody* b, const PushArgs& a, const char* raw = nullptr) {
  return SendMsgAdv_RpcRequest_encode(b, a.device_id.c_str(), "hid", 4, 1, 0, a.title.c_str(), a.body.c_str(), 7,
                                      a.att_flag, a.att_path, a.att_type, a.record_flag, 13, 14, 15, a.save_path,
                                      raw);
}

TEST(PushMsgs, CapacitiesAreTheProtocolFigures) {
  // The two answers built from a single string keep three bytes above its limit: 48 + 3 = 51 for
  // PushMsgAdv and 59 + 3 = 62 for MsgqdPush.
  const std::pair<const char*, uint32_t> sizes[] = {{"PushMsg_RpcRequest", 830},
                                                    {"SendMsgAdv_RpcRequest", 888},
                                                    {"PushMsgAdv_RpcResponse", 51},
                                                    {"MsgqdPush_RpcResponse", 62},
                                                    {"PushStatus_RpcRequest", 323}};
  for (const auto& [name, size] : sizes) {
    const vumo_msg_desc* d = Desc(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(d->max_encoded_size, size) << name;
  }
  // Every field at its limit still fits the capacity.
  RpcBody b{};
  PushArgs a;
  a.title = S(29);
  a.body = S(99);
  a.device_id = S(48);
  // Named variables, because PushArgs keeps only the pointers from c_str().
  std::string path = S(256), type = S(9);
  a.att_flag = 1;
  a.att_path = path.c_str();
  a.att_type = type.c_str();
  a.record_flag = 1;
  a.save_path = path.c_str();
  EXPECT_TRUE(EncodePushMsg(&b, a));
  std::string raw = S(48);
  EXPECT_TRUE(EncodeSendMsgAdv(&b, a, raw.c_str()));
}

// Each limit at its value succeeds; one past it fails with exactly its line
// and leaves the body's length alone.
TEST(PushMsgs, LimitsAtAndPastTheirValue) {
  // The size_t passed to call is the excess over the limit: 0 builds a value exactly at the limit,
  // 1 a value one character too long. For a title that means 29 and then 30 characters.
  struct Case {
    const char* what;
    std::function<bool(RpcBody*, size_t)> call;
    const char* line;
  };
  const Case cases[] = {
      {"PushMsg device", [](RpcBody* b, size_t x) { PushArgs a; a.device_id = S(48 + x); return EncodePushMsg(b, a); }, "device_id_size overflow!\n"},
      {"PushMsg hid", [](RpcBody* b, size_t x) { return PushMsg_RpcRequest_encode(b, "d", S(48 + x).c_str(), 1, 0, "t", "b", 0, 0, 0, 0, 0, 0, 0, 0, 0); }, "device_hid_size overflow!\n"},
      {"PushMsg title", [](RpcBody* b, size_t x) { PushArgs a; a.title = S(29 + x); return EncodePushMsg(b, a); }, "msg_title_size overflow!\n"},
      {"PushMsg body", [](RpcBody* b, size_t x) { PushArgs a; a.body = S(99 + x); return EncodePushMsg(b, a); }, "msg_body_size overflow!\n"},
      {"PushMsg att path", [](RpcBody* b, size_t x) { PushArgs a; std::string p = S(256 + x); a.att_flag = 1; a.att_path = p.c_str(); a.att_type = "jpg"; return EncodePushMsg(b, a); }, "att_path_size overflow!\n"},
      {"PushMsg att type", [](RpcBody* b, size_t x) { PushArgs a; std::string t = S(9 + x); a.att_flag = 1; a.att_path = "/a"; a.att_type = t.c_str(); return EncodePushMsg(b, a); }, "att_type_size overflow!\n"},
      {"PushMsg save path", [](RpcBody* b, size_t x) { PushArgs a; std::string p = S(256 + x); a.record_flag = 1; a.save_path = p.c_str(); return EncodePushMsg(b, a); }, "save_path_size overflow!\n"},
      {"SendMsgAdv title", [](RpcBody* b, size_t x) { PushArgs a; a.title = S(29 + x); return EncodeSendMsgAdv(b, a); }, "msg_title_size overflow!\n"},
      {"SendMsgAdv raw device", [](RpcBody* b, size_t x) { PushArgs a; return EncodeSendMsgAdv(b, a, S(48 + x).c_str()); }, "alarm_rawdevice overflow!\n"},
      {"PushMsgAdv answer", [](RpcBody* b, size_t x) { return PushMsgAdv_RpcResponse_encode_v2(b, S(48 + x).c_str()); }, "push_id_size overflow!\n"},
      {"MsgqdPush answer", [](RpcBody* b, size_t x) { return MsgqdPush_RpcResponse_encode_v2(b, S(59 + x).c_str()); }, "msg_id overflow!\n"},
      {"PushStatus device", [](RpcBody* b, size_t x) { return PushStatus_RpcRequest_encode(b, S(48 + x).c_str(), 1, 2, ""); }, "device_id_size overflow!\n"},
      {"PushStatus error", [](RpcBody* b, size_t x) { return PushStatus_RpcRequest_encode(b, "d", 1, 2, S(256 + x).c_str()); }, "error_msg_size overflow!\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that no line from the case before is counted.
    DbgCapture log;
    RpcBody b{};
    EXPECT_TRUE(c.call(&b, 0)) << c.what;
    // A marker the encoder would overwrite if it set the length before checking its limits. The
    // log is cleared next so that only the failing call's output is judged.
    b.length = 123;
    log.Clear();
    EXPECT_FALSE(c.call(&b, 1)) << c.what;
    EXPECT_EQ(b.length, 123) << c.what;
    // An ASSERT, since the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(log.Lines().size(), 1u) << c.what << log.Dump();
    EXPECT_EQ(log.Lines()[0], c.line) << c.what;
  }
}

TEST(PushMsgs, AttachmentAndRecordingFlags) {
  // A row uses either line or info: line when the encode is refused, info when it succeeds.
  struct Case {
    const char* what;
    bool send_msg_adv;
    PushArgs args;
    bool ok;
    const char* line;  // the refusal
    U info;            // the nested record's tags when encoded
  };
  const std::string path256 = S(256);
  // Builds a changed copy of the defaults inside a table row. The pointers it sets stay valid
  // because they lead to literals or to path256, which is declared before the table.
  auto with = [](auto f) {
    PushArgs a;
    f(a);
    return a;
  };
  // The plain push has tags 1, 2, 3, 5, 7, 8 and 12. Attachment flag 1 adds 9 and 11, and record
  // flag 1 adds 13 to 16. Attachment flag 2 and record flag 3 are accepted but add nothing.
  const Case cases[] = {
      {"no attachment", false, PushArgs{}, true, nullptr, U{1, 2, 3, 5, 7, 8, 12}},
      {"flag 1 without type", false, with([](PushArgs& a) { a.att_flag = 1; a.att_path = "/p"; }), false,
       "PushMsg_RpcRequest_encode failed, you specfiy att_flag, but attPath or attType is invalid\n", U{}},
      {"flag 1 without type (SendMsgAdv)", true, with([](PushArgs& a) { a.att_flag = 1; a.att_path = "/p"; }), false,
       "SendMsgAdv_RpcRequest_encode failed, you specfiy att_flag, but att_path or att_type is invalid\n", U{}},
      {"flag 1", false, with([](PushArgs& a) { a.att_flag = 1; a.att_path = "/p"; a.att_type = "jpg"; }), true, nullptr,
       U{1, 2, 3, 5, 7, 8, 9, 11, 12}},
      {"flag 2 copies, sends nothing", false, with([](PushArgs& a) { a.att_flag = 2; a.att_path = "/p"; a.att_type = "jpg"; }),
       true, nullptr, U{1, 2, 3, 5, 7, 8, 12}},
      {"record without path", false, with([](PushArgs& a) { a.record_flag = 1; }), false,
       "PushMsg_RpcRequest_encode failed, you specfiy record_flag, but savePath is invalid\n", U{}},
      {"record without path (SendMsgAdv)", true, with([](PushArgs& a) { a.record_flag = 1; }), false,
       "SendMsgAdv_RpcRequest_encode failed, you specfiy record_flag, but save_path is invalid\n", U{}},
      {"record 256", false, with([&path256](PushArgs& a) { a.record_flag = 1; a.save_path = path256.c_str(); }), true,
       nullptr, U{1, 2, 3, 5, 7, 8, 12, 13, 14, 15, 16}},
      {"record 3 sends nothing", false, with([](PushArgs& a) { a.record_flag = 3; a.save_path = "/s"; }), true, nullptr,
       U{1, 2, 3, 5, 7, 8, 12}},
      {"SendMsgAdv plain", true, PushArgs{}, true, nullptr, U{1, 2, 3, 4, 5, 7, 8, 12}},
  };
  for (const Case& c : cases) {
    DbgCapture log;
    RpcBody b{};
    bool ok = c.send_msg_adv ? EncodeSendMsgAdv(&b, c.args) : EncodePushMsg(&b, c.args);
    ASSERT_EQ(ok, c.ok) << c.what << log.Dump();
    // A refusal must log its one line and no other; there is no body to inspect, so the loop goes
    // on to the next row.
    if (!ok) {
      ASSERT_EQ(log.Lines().size(), 1u) << c.what;
      EXPECT_EQ(log.Lines()[0], c.line) << c.what;
      continue;
    }
    Wire w = WireOf(b);
    // Both messages have the same three top-level fields, with the push record nested in field 5.
    // The inner parentheses keep the commas of the list from being read as macro arguments.
    EXPECT_EQ(w.top, (U{2, 3, 5})) << c.what;
    EXPECT_EQ(w.info, c.info) << c.what;
  }
  // att_flag 2 is kept as 2; field 17 only when given.
  RpcBody b{};
  // Path and type are left null here: only flag 1 demands them, so flag 2 still encodes.
  ASSERT_TRUE(EncodePushMsg(&b, with([](PushArgs& a) { a.att_flag = 2; })));
  PushMsg_RpcRequest back{};
  ASSERT_TRUE(PushMsg_RpcRequest_decode(&back, &b));
  EXPECT_EQ(back.msg_info.att_flag, 2u);
  EXPECT_TRUE(back.msg_info.has_push_value2);
  ASSERT_TRUE(EncodeSendMsgAdv(&b, PushArgs{}, "raw"));
  EXPECT_EQ(WireOf(b).info, (U{1, 2, 3, 4, 5, 7, 8, 12, 17}));
}

TEST(PushMsgs, PushStatusSendsTheErrorOnlyWhenGiven) {
  RpcBody b{};
  ASSERT_TRUE(PushStatus_RpcRequest_encode(&b, "dev", 1, 2, ""));
  // An empty error text counts as not given and leaves out field 5, so the receiver can tell it
  // from a real error.
  EXPECT_EQ(WireOf(b).top, (U{1, 2, 3}));
  ASSERT_TRUE(PushStatus_RpcRequest_encode(&b, "dev", 1, 2, "bad"));
  EXPECT_EQ(WireOf(b).top, (U{1, 2, 3, 5}));
  PushStatus_RpcRequest back{};
  ASSERT_TRUE(PushStatus_RpcRequest_decode(&back, &b));
  EXPECT_STREQ(back.error_msg, "bad");
}

// Bodies built with the generic codec: what the push service would send.
RpcBody BodyOf(vumo_msg_id id, const void* rec) {
  RpcBody b{};
  size_t n = 0;
  const char* err = nullptr;
  EXPECT_TRUE(vumo_msg_encode(id, rec, b.bytes, sizeof b.bytes, &n, &err)) << (err ? err : "");
  b.length = static_cast<int32_t>(n);
  return b;
}

TEST(PushMsgs, DecodersNeedTheRequiredFieldsAndReadDefaults) {
  PushMsgAdv_RpcRequest adv{};
  strcpy(adv.device_id, "dev");
  strcpy(adv.msg_info.msg_title, "t");
  strcpy(adv.msg_info.push_id, "P1");
  RpcBody b = BodyOf(VUMO_MSG_PushMsgAdv_RpcRequest, &adv);
  PushMsgAdv_RpcRequest back{};
  EXPECT_TRUE(PushMsgAdv_RpcRequest_decode_v2(&back, &b));
  EXPECT_STREQ(back.msg_info.push_id, "P1");
  // The same record without field 28: the encoded bytes lose its last field.
  Wire w = WireOf(b);
  // Field 28 must be the last one in the nested record for the byte surgery below to match it.
  ASSERT_EQ(w.info.back(), 28u);
  // Drop field 28 ("P1": tag 0xE2 0x01, length 2, 2 bytes) and fix the length prefix of field 5.
  std::string bytes(reinterpret_cast<char*>(b.bytes), b.length);
  // Key E2 01, length 2 and the two characters make five bytes, the same five that are erased and
  // then taken off the length prefix.
  size_t at = bytes.find(std::string("\xE2\x01\x02P1", 5));
  ASSERT_NE(at, std::string::npos);
  bytes.erase(at, 5);
  // The key of field 5 is 5 * 8 + 2 = 42, or 0x2A, and the byte after it is the length.
  size_t len_at = bytes.find('\x2A') + 1;  // field 5, wire type 2
  // Below 0x80 the length is a single byte, so subtracting 5 from it is enough; a longer varint
  // would need its carry handled.
  ASSERT_LT(static_cast<unsigned char>(bytes[len_at]), 0x80u);
  bytes[len_at] = static_cast<char>(bytes[len_at] - 5);
  RpcBody cut{};
  cut.length = static_cast<int32_t>(bytes.size());
  memcpy(cut.bytes, bytes.data(), bytes.size());
  DbgCapture log;
  // Cleared so that the failing decode does not start from the values of the successful one.
  back = {};
  EXPECT_FALSE(PushMsgAdv_RpcRequest_decode_v2(&back, &cut));
  EXPECT_TRUE(log.Has("Decode PushMsgAdv RpcRequest failed: ")) << log.Dump();

  // MsgqdPush without field 21 reads 0 there.
  MsgqdPush_RpcRequest q{};
  q.qd_msg.msg_type = 2;
  strcpy(q.qd_msg.msg_id, "M1");
  // The message body is counted bytes and not a C string, so its size is set by hand and no
  // terminator is copied.
  q.qd_msg.msg_body.size = 3;
  memcpy(q.qd_msg.msg_body.bytes, "{ }", 3);
  b = BodyOf(VUMO_MSG_MsgqdPush_RpcRequest, &q);
  MsgqdPush_RpcRequest qb{};
  // A stale value set on purpose: the decoder has to write the default 0 over it, not just leave
  // the field alone.
  qb.qd_msg.qd_value21 = 99;
  ASSERT_TRUE(MsgqdPush_RpcRequest_decode_v2(&qb, &b));
  EXPECT_FALSE(qb.qd_msg.has_qd_value21);
  EXPECT_EQ(qb.qd_msg.qd_value21, 0);
  EXPECT_EQ(qb.qd_msg.msg_type, 2);
  EXPECT_EQ(qb.qd_msg.msg_body.size, 3u);

  NoticeMsg_RpcRequest n{};
  // A repeated field is encoded up to its count, so the count has to be set along with the
  // entries.
  n.notice_texts_count = 2;
  strcpy(n.notice_texts[0], "a");
  strcpy(n.notice_texts[1], "b");
  b = BodyOf(VUMO_MSG_NoticeMsg_RpcRequest, &n);
  NoticeMsg_RpcRequest nb{};
  ASSERT_TRUE(NoticeMsg_RpcRequest_decode(&nb, &b));
  EXPECT_EQ(nb.notice_texts_count, 2u);
  EXPECT_STREQ(nb.notice_texts[1], "b");
}

}  // namespace
