#pragma once
// The wire protocol between the cloud streaming library and its endpoint.
//
// Transport: TLS (certificate and host name verified) over TCP. Every message
// is an 8-byte header, little-endian u32 type and u32 payload length (at most
// kMaxPayload), then the payload. One connection carries one exchange:
//
//   client -> Request  JSON object {"op": <op>, "session": <token>, ...}
//   server -> Reply    JSON object {"code": <int>, "message": <text>, ...}
//
// ops and their members (request -> reply, beyond code and message):
//   "session.oauth2"  appKey, appSecret, apiUrl, openId -> identity, refreshToken, session
//   "session.token"   appKey, appSecret, apiUrl, identity, refreshToken -> session
//   "devices"         -> devices: [{id, identity, name, altName, displayName,
//                        netType, category, online}]
//   "subdevices"      id -> devices as above
//   "thing.service"   id, service, params -> reply (text)
//   "thing.get"       id -> reply
//   "thing.set"       id, params -> reply
//   "records.cloud", "records.device"  id, begin, end, type, max
//                     -> records: [{descriptor (hex of 260 bytes), type, begin, end}]
//   "cloudvod"        id, descriptor, type, begin, end -> url
//   "play.live"       id
//   "play.local"      id, dayBegin, dayEnd, offset, type
//   "play.hls"        url, start (ms, -1 from the record's start)
//   "talk"            id
//   play.local and play.hls also take "seekMs": continue from that position
//   of the stream (the library reconnects this way to seek).
// Only the session ops go without "session". After a play reply with code 200
// the server sends Frame and Event messages and ends with End; a connection
// that closes without End was lost. After a talk reply with code 200 the
// client sends TalkFormat and TalkData messages until it closes.
//
//   Frame      u32 kind, format, key (0/1), time stamp ms, bits, rate, channels; data
//   Event      u32 type; text
//   TalkFormat u32 codec, bits, rate, channels
//   TalkData   u32 seconds; data
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::wire {

enum class MsgType : uint32_t {
  kRequest = 1,
  kReply = 2,
  kFrame = 3,
  kEvent = 4,
  kEnd = 5,
  kTalkFormat = 6,
  kTalkData = 7,
};

inline constexpr size_t kHeaderSize = 8;
inline constexpr uint32_t kMaxPayload = 4u << 20;
inline constexpr size_t kFrameHeaderSize = 28;
inline constexpr size_t kDescriptorSize = 260;

// Ops, named once.
inline constexpr char kOpOauth2[] = "session.oauth2";
inline constexpr char kOpToken[] = "session.token";
inline constexpr char kOpDevices[] = "devices";
inline constexpr char kOpSubDevices[] = "subdevices";
inline constexpr char kOpThingService[] = "thing.service";
inline constexpr char kOpThingGet[] = "thing.get";
inline constexpr char kOpThingSet[] = "thing.set";
inline constexpr char kOpCloudRecords[] = "records.cloud";
inline constexpr char kOpDeviceRecords[] = "records.device";
inline constexpr char kOpCloudVod[] = "cloudvod";
inline constexpr char kOpPlayLive[] = "play.live";
inline constexpr char kOpPlayLocal[] = "play.local";
inline constexpr char kOpPlayHls[] = "play.hls";
inline constexpr char kOpTalk[] = "talk";

struct Message {
  MsgType type = MsgType::kRequest;
  std::string payload;
};

std::string EncodeMessage(MsgType type, std::string_view payload);

// Collects bytes and cuts them into messages.
class MessageReader {
 public:
  enum class Result { kNeedMore, kMessage, kError };
  void Feed(const void* data, size_t size);
  // kMessage fills *out and consumes it; kError for an unknown type or a
  // payload over kMaxPayload (the stream cannot be resynchronised).
  Result Next(Message* out);
  size_t Buffered() const { return buf_.size() - pos_; }

 private:
  std::string buf_;
  size_t pos_ = 0;
};

struct FrameHeader {
  uint32_t kind = 0;
  uint32_t format = 0;
  uint32_t key = 0;
  uint32_t timeStamp = 0;
  uint32_t bits = 0;
  uint32_t rate = 0;
  uint32_t channels = 0;
};

std::string EncodeFrame(const FrameHeader& header, const void* data, size_t size);
// False when the payload is shorter than the header.
bool DecodeFrame(std::string_view payload, FrameHeader* header, std::string_view* data);

std::string EncodeEvent(uint32_t type, std::string_view text);
bool DecodeEvent(std::string_view payload, uint32_t* type, std::string* text);

std::string EncodeTalkFormat(uint32_t codec, uint32_t bits, uint32_t rate, uint32_t channels);
bool DecodeTalkFormat(std::string_view payload, uint32_t out[4]);
std::string EncodeTalkData(uint32_t seconds, const void* data, size_t size);
bool DecodeTalkData(std::string_view payload, uint32_t* seconds, std::string_view* data);

std::string HexEncode(const void* data, size_t size);
// False for an odd length or a non-hex digit.
bool HexDecode(std::string_view hex, std::string* out);

uint32_t GetU32(const char* p);
void PutU32(std::string* out, uint32_t v);

}  // namespace zelk::wire
