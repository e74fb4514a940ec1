#pragma once
// What the command exports are made of: their specs, body builders, and the
// field tables that copy reply values into caller records and list entries.
#include <cJSON.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "cmsresult.h"
#include "commandsequence.h"
#include "listblock.h"
#include "requestbody.h"

namespace vumocms {

// A user-API command (user header, /apiv3/user) and a V5 one (terminal
// header on the given family).
CommandSpec UserApi(const char* exportName, const char* cmd, int requestId, size_t capacity = kDefaultReplyCapacity);
CommandSpec V5Api(const char* exportName, const char* cmd, int requestId, PathFamily family,
                  size_t capacity = kDefaultReplyCapacity);
CommandSpec WithPage(CommandSpec spec, int page, int pageSize);

// n × unit bytes for a reply capacity or a block sized by a caller's count;
// 0 (refused before sending) for n <= 0; at most kMaxReplyCapacity.
inline constexpr size_t kMaxReplyCapacity = 16u << 20;
size_t ScaledCapacity(long long n, size_t unit);

// "body" as an object filled by `members`.
BodyBuilder ObjectBody(std::function<bool(cJSON* body)> members);
// "body" holding only "device_ids" (the texts up to `count` or the first null).
BodyBuilder DeviceIdsBody(const char* const* ids, long long count);

// How a reply value lands in a record field.
// kIntAsDouble / kIntAsFloat: the integer value of a number into a double or
// float field; kPrinted: the value as the request printer prints it.
enum class Copy { kBounded, kUnbounded, kInt, kDouble, kBool, kIntOr1, kIntAsDouble, kIntAsFloat, kPrinted };
struct Field {
  const char* key;
  size_t offset;
  size_t width;
  Copy copy;
};
#define VUMO_FIELD(Record, member, copy) \
  ::vumocms::Field { #member, offsetof(Record, member), sizeof(Record::member), ::vumocms::Copy::copy }

// A bounded copy whose bound is smaller than the field.
#define VUMO_FIELD_N(Record, member, copy, width) \
  ::vumocms::Field { #member, offsetof(Record, member), width, ::vumocms::Copy::copy }

// Copies the listed fields of `element` (an object) into `record`; missing
// keys and wrong types leave their fields alone (kIntOr1 sets 1 first).
void FillFields(const cJSON* element, void* record, std::span<const Field> fields);

// A list command's walk over the reply's "body" array.
struct ListFill {
  size_t blockSize;      // bytes the command's block has
  size_t entrySize;      // entries start behind the 8-byte header
  std::span<const Field> fields;
  const char* stopWithout = nullptr;  // an element without this key ends the walk
  const char* stopWithout2 = nullptr;  // ... nor without this one
  bool totalFromReply = false;        // total = the reply's "count", else = count
  bool limitByTotal = false;          // only elements below the reply's "count" are taken
  long long limit = LLONG_MAX;        // at most this many (page_size)
};
// Allocates the block (sized down to what the reply can fill), walks and
// fills it, and hands it over through *out. 0, or -1 when memory runs out.
int FillList(const cJSON* reply, const ListFill& spec, void** out);

// A command whose reply fills nothing.
int NoOutput(const CommandSpec& spec, const BodyBuilder& body);

// A command that fills one record from the first element of "body"; not sent
// without a record.
int RecordCommand(const CommandSpec& spec, const BodyBuilder& body, void* record,
                  std::span<const Field> fields);

// Fills a list block from the reply and hands it over through *list.
template <class List>
int TakeList(const cJSON* reply, const ListFill& fill, List** list) {
  void* block = nullptr;
  const int r = FillList(reply, fill, &block);
  if (r == 0) *list = static_cast<List*>(block);
  return r;
}

// A command that fills a list; not sent without a list, a reply capacity or
// a block with room past its header.
template <class List>
int ListCommand(const CommandSpec& spec, const BodyBuilder& body, List** list, const ListFill& fill) {
  if (list == nullptr || spec.replyCapacity == 0 || fill.blockSize <= sizeof(ListHeader)) return kNotSent;
  return RunCommand(spec, body, [&](const cJSON* reply) { return TakeList(reply, fill, list); });
}

// Reads a caller record's text field up to its NUL or its end.
const char* FieldText(const char* field, size_t width, char* scratch);

}  // namespace vumocms
