/*
 * Builds the specs and request bodies that command exports hand to RunCommand, and copies reply
 * values into a caller's record or a newly allocated list block. A body builder is stored first
 * and called later, so the pointers and references it captures must stay valid until the command
 * ends. On the reply side, RecordCommand fills one record and FillList fills a run of entries;
 * both leave the copying to FillFields, which follows a Field table of keys, offsets, widths and
 * copy kinds.
 */
#include "commandkit.h"

#include <algorithm>
#include <cstring>

#include "cmsresult.h"
#include "replyfields.h"
#include "textcopy.h"

namespace vumocms {

CommandSpec UserApi(const char* exportName, const char* cmd, int requestId, size_t capacity) {
  CommandSpec s{exportName, cmd, requestId, HeaderKind::kUser};
  s.replyCapacity = capacity;
  return s;
}

CommandSpec V5Api(const char* exportName, const char* cmd, int requestId, PathFamily family, size_t capacity) {
  CommandSpec s{exportName, cmd, requestId, HeaderKind::kTerminal};
  s.family = family;
  s.replyCapacity = capacity;
  return s;
}

CommandSpec WithPage(CommandSpec spec, int page, int pageSize) {
  spec.page = page;
  spec.pageSize = pageSize;
  return spec;
}

// The count is capped before the multiplication, so the product cannot overflow. With unit 1024
// the cap is 16384: n = 3 gives 3072 and n = 20000 gives 16777216. The unit must not be zero.
size_t ScaledCapacity(long long n, size_t unit) {
  if (n <= 0) return 0;
  const unsigned long long max = kMaxReplyCapacity / unit;
  return static_cast<size_t>(std::min<unsigned long long>(static_cast<unsigned long long>(n), max)) * unit;
}

BodyBuilder ObjectBody(std::function<bool(cJSON* body)> members) {
  return [members = std::move(members)](cJSON* envelope) {
    cJSON* body = AddBodyObject(envelope);
    return body != nullptr && members(body);
  };
}

BodyBuilder DeviceIdsBody(const char* const* ids, long long count) {
  // Clamping comes before the narrowing to int, so a count of 3000000000 becomes 2147483647
  // instead of a negative number.
  const int n = static_cast<int>(std::clamp<long long>(count, 0, INT_MAX));
  return ObjectBody([ids, n](cJSON* body) { return AddTextArray(body, "device_ids", ids, n); });
}

void FillFields(const cJSON* element, void* record, std::span<const Field> fields) {
  if (!cJSON_IsObject(element)) return;
  auto* base = static_cast<char*>(record);
  for (const Field& f : fields) {
    char* field = base + f.offset;
    switch (f.copy) {
      case Copy::kBounded: ReadTextBounded(element, f.key, field, f.width); break;
      case Copy::kUnbounded: ReadTextUnbounded(element, f.key, field, f.width); break;
      case Copy::kInt: {
        int32_t v;
        // A failed read skips the copy and the field keeps its earlier value. memcpy is used
        // because the destination is only a char pointer into the record, with no type or
        // alignment to rely on.
        if (ReadInt(element, f.key, &v)) std::memcpy(field, &v, sizeof v);
        break;
      }
      case Copy::kIntOr1: {
        int32_t v = 1;
        ReadInt(element, f.key, &v);
        std::memcpy(field, &v, sizeof v);
        break;
      }
      case Copy::kDouble: {
        double v;
        if (ReadDouble(element, f.key, &v)) std::memcpy(field, &v, sizeof v);
        break;
      }
      case Copy::kIntAsDouble: {
        int32_t v;
        // A number that ReadInt does not accept is written as 0, while a missing key or a
        // non-number leaves the field alone.
        const double d = ReadInt(element, f.key, &v) ? v : 0;
        if (cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(element, f.key))) std::memcpy(field, &d, sizeof d);
        break;
      }
      case Copy::kIntAsFloat: {
        int32_t v;
        if (ReadInt(element, f.key, &v)) {
          const float x = static_cast<float>(v);
          std::memcpy(field, &x, sizeof x);
        }
        break;
      }
      case Copy::kPrinted: {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(element, f.key);
        // cJSON_Print keeps the quotes of a string, so the two-letter text ab arrives as four
        // characters.
        char* printed = item ? cJSON_Print(item) : nullptr;
        if (printed != nullptr) CopyTruncated(field, f.width, printed);
        cJSON_free(printed);
        break;
      }
      case Copy::kBool: {
        uint8_t v;
        if (ReadBool(element, f.key, &v)) std::memcpy(field, &v, sizeof v);
        break;
      }
    }
  }
}

int NoOutput(const CommandSpec& spec, const BodyBuilder& body) { return RunCommand(spec, body, nullptr); }

int RecordCommand(const CommandSpec& spec, const BodyBuilder& body, void* record,
                  std::span<const Field> fields) {
  if (record == nullptr) return kNotSent;
  return RunCommand(spec, body, [&](const cJSON* reply) {
    FillFields(FirstBodyElement(reply), record, fields);
    return 0;
  });
}

int FillList(const cJSON* reply, const ListFill& spec, void** out) {
  const cJSON* body = BodyArray(reply);
  const int elements = ArraySize(body);
  // The reply's "count" is reported as it is, but sizes and limits nothing
  // beyond the elements the reply really holds.
  int32_t replyCount = 0;
  ReadInt(reply, "count", &replyCount);
  const int total = ClampCount(cJSON_GetObjectItemCaseSensitive(reply, "count"), elements);
  long long room = ListRoom(spec.blockSize, sizeof(ListHeader), spec.entrySize);
  // The smallest bound wins: room for 15, no limit and 4 elements give 4 entries, and the block is
  // allocated for just those.
  room = std::min<long long>({room, spec.limit, elements});
  if (spec.limitByTotal) room = std::min<long long>(room, total);
  room = std::max<long long>(room, 0);
  auto* head = static_cast<ListHeader*>(AllocListBlock(sizeof(ListHeader) + static_cast<size_t>(room) * spec.entrySize));
  if (head == nullptr) return kNotSent;
  char* entries = reinterpret_cast<char*>(head + 1);
  head->count = WalkArray(body, static_cast<int>(room), [&](const cJSON* e, int i) {
    for (const char* key : {spec.stopWithout, spec.stopWithout2}) {
      // The test runs before anything is stored, so the entries have no gaps. Only the key's
      // presence counts; a value of the wrong type still takes an entry.
      if (key != nullptr && cJSON_GetObjectItemCaseSensitive(e, key) == nullptr) return WalkStep::kStop;
    }
    FillFields(e, entries + static_cast<size_t>(i) * spec.entrySize, spec.fields);
    return WalkStep::kStore;
  });
  // The two numbers may differ: a reply count of 120 with 10 stored elements gives total 120 and
  // count 10.
  head->total = spec.totalFromReply ? replyCount : head->count;
  *out = head;
  return 0;
}

// The scratch buffer needs width + 1 bytes, because a field without a NUL is copied whole and the
// terminator goes behind it.
const char* FieldText(const char* field, size_t width, char* scratch) {
  const size_t n = strnlen(field, width);
  std::memcpy(scratch, field, n);
  scratch[n] = '\0';
  return scratch;
}

}  // namespace vumocms
