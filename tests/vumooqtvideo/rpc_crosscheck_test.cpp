// Every generated message against Python's protobuf compiled from the same
// .proto: its samples decode here to the same fields, and our encoding of
// what we decoded is byte for byte Python's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
  return s;
}

std::vector<uint8_t> FromHex(const std::string& h) {
  std::vector<uint8_t> out;
  if (h == "-") return out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Dump(int id, const uint8_t* rec);

std::string Scalar(const vumo_field_desc& f, const uint8_t* p) {
  switch (f.kind) {
    case VUMO_F_UINT32: return std::to_string(*reinterpret_cast<const uint32_t*>(p));
    case VUMO_F_INT32: return std::to_string(*reinterpret_cast<const int32_t*>(p));
    case VUMO_F_INT64: return std::to_string(*reinterpret_cast<const int64_t*>(p));
    case VUMO_F_UINT64: return std::to_string(*reinterpret_cast<const uint64_t*>(p));
    case VUMO_F_BOOL: return *reinterpret_cast<const bool*>(p) ? "1" : "0";
    case VUMO_F_STRING: {
      const char* s = reinterpret_cast<const char*>(p);
      return Hex(p, strnlen(s, f.elem_size));
    }
    case VUMO_F_BYTES: {
      uint32_t size = *reinterpret_cast<const uint32_t*>(p);
      return Hex(p + 4, size);
    }
    case VUMO_F_DOUBLE: return Hex(p, 8);  // bit for bit, little-endian as on the wire
    case VUMO_F_FLOAT: return Hex(p, 4);
    case VUMO_F_MESSAGE: return Dump(f.sub, p);
  }
  return "?";
}

// The canonical dump the Python side writes (see rpc_crosscheck.py).
std::string Dump(int id, const uint8_t* rec) {
  const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
  std::string out = "{";
  bool first = true;
  for (uint32_t i = 0; i < d->field_count; ++i) {
    const vumo_field_desc& f = d->fields[i];
    std::string part;
    if (f.label == VUMO_L_REPEATED) {
      uint32_t count = *reinterpret_cast<const uint32_t*>(rec + f.count_offset);
      part = std::string(f.name) + "=[";
      for (uint32_t k = 0; k < count; ++k) part += (k ? "," : "") + Scalar(f, rec + f.offset + k * f.elem_size);
      part += "]";
    } else {
      if (f.label == VUMO_L_OPTIONAL && !*reinterpret_cast<const bool*>(rec + f.has_offset)) continue;
      part = std::string(f.name) + "=" + Scalar(f, rec + f.offset);
    }
    out += (first ? "" : ",") + part;
    first = false;
  }
  return out + "}";
}

TEST(RpcCrossCheck, EveryMessageMatchesPythonProtobuf) {
  const char* bin = getenv("VYR_BINARY_DIR");
  const char* src = getenv("VYR_SOURCE_DIR");
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(src, nullptr);
  // A folder of its own: another run of this test may write its samples now.
  vyrtest::TempDir dir("vyr-rpc-crosscheck");
  std::string out = dir.Path("samples.txt");
  std::string cmd = std::string("/usr/bin/python3 ") + src +
                    "/tests/vumooqtvideo/support/rpc_crosscheck.py " + bin +
                    "/libvumo_net/rpcgen/private " + out;
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

  std::map<std::string, int> ids;
  for (int id = 0; id < VUMO_MSG_COUNT; ++id) ids[vumo_msg_describe(static_cast<vumo_msg_id>(id))->name] = id;

  std::ifstream in(out);
  std::string line;
  std::map<std::string, int> seen;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, hex, dump;
    fields >> name >> hex >> dump;
    ASSERT_TRUE(ids.count(name)) << name;
    int id = ids[name];
    ++seen[name];
    const vumo_msg_desc* d = vumo_msg_describe(static_cast<vumo_msg_id>(id));
    std::vector<uint8_t> wire = FromHex(hex);
    std::vector<uint8_t> rec(d->record_size, 0xCD);
    const char* err = nullptr;
    ASSERT_TRUE(vumo_msg_decode(static_cast<vumo_msg_id>(id), rec.data(), wire.data(), wire.size(), &err))
        << name << ": " << (err ? err : "(none)");
    EXPECT_EQ(Dump(id, rec.data()), dump) << name;
    std::vector<uint8_t> again(4096);
    size_t written = 0;
    ASSERT_TRUE(vumo_msg_encode(static_cast<vumo_msg_id>(id), rec.data(), again.data(), again.size(), &written, &err))
        << name << ": " << (err ? err : "(none)");
    EXPECT_EQ(Hex(again.data(), written), hex == "-" ? "" : hex) << name;
    // nanopb's own bound never exceeds the capacity the encoders use, but for
    // the bc lists: the protocol's 304 (GetBc answer) and 310 (SetBc) hold
    // four entries with the largest bc_param and 66 data bytes, not 68 (a
    // fuller one is refused as "stream full").
    EXPECT_LE(written, d->pb_max_size) << name;
    if (name != "GetBc_RpcResponse" && name != "SetBc_RpcRequest") {
      EXPECT_LE(d->pb_max_size, d->max_encoded_size) << name;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(VUMO_MSG_COUNT));
}

}  // namespace
