#pragma once
// Records of the memory-card search exchanged with the camera library's
// configuration reads (ids 0x20000015 and 0x4001000). Little-endian, 32-bit
// integers; the layout is the library's.
#include <cstddef>
#include <cstdint>

namespace playback {

inline constexpr int kRecordConfigId = 0x20000015;
inline constexpr int kFileSearchConfigId = 0x4001000;

// Record configuration reply: disk entries of 40 bytes from byte 740, each
// opening with the disk's name.
inline constexpr size_t kRecordConfigSize = 1060;
inline constexpr size_t kDiskEntryOffset = 740;
inline constexpr size_t kDiskEntrySize = 40;

struct RecordTime {
  int32_t year;
  int32_t month;      // 1-12
  int32_t day;        // 1-31
  int32_t dayOfWeek;  // 1 Sunday to 7 Saturday
  int32_t hour;
  int32_t minute;
  int32_t second;
};

inline constexpr int kCardNamesPerReply = 100;
inline constexpr int kCardNameSize = 256;
inline constexpr int kCardSearchNew = 1;
inline constexpr int kCardSearchNext = 2;

struct CardFileSearchRecord {
  int32_t size;  // sizeof the record
  int32_t type;  // record type, 0
  RecordTime start;
  RecordTime end;
  int32_t kind;      // kCardSearchNew or kCardSearchNext
  int32_t count;     // filled by the library
  char names[kCardNamesPerReply][kCardNameSize];
  int32_t complete;  // not 0: more names follow
};

static_assert(sizeof(RecordTime) == 28, "RecordTime is 28 bytes");
static_assert(sizeof(CardFileSearchRecord) == 25676, "the file search record is 25676 bytes");
static_assert(offsetof(CardFileSearchRecord, start) == 8 && offsetof(CardFileSearchRecord, end) == 36 &&
                  offsetof(CardFileSearchRecord, kind) == 64 && offsetof(CardFileSearchRecord, count) == 68 &&
                  offsetof(CardFileSearchRecord, names) == 72 &&
                  offsetof(CardFileSearchRecord, complete) == 25672,
              "file search record layout");

// NVR record list queries and their reply.
inline constexpr int kNvrQueryNew = 0x50000040;  // 24-byte body
inline constexpr int kNvrQueryOld = 0x50000017;  // 20-byte body
inline constexpr uint32_t kNvrMaskNew = 0x0E0F;
inline constexpr uint32_t kNvrMaskOld = 0x0F;
inline constexpr size_t kNvrReplySize = 6152;
inline constexpr int kNvrEntriesPerReply = 512;
inline constexpr size_t kNvrEntrySize = 12;
static_assert(8 + kNvrEntriesPerReply * kNvrEntrySize == kNvrReplySize, "NVR reply layout");

}  // namespace playback
