// Arbitrary reply texts through every reader of the web-API client: the
// result checks, the service look-up and the shared record and list readers.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cmsstate.h"
#include "commandkit.h"
#include "listblock.h"
#include "replyfields.h"
#include "resultcheck.h"
#include "servicedomains.h"

namespace {

// Passes the whole input, with no selector byte, through the reply readers in one run under the
// API lock. The result checks and the service look-up take the raw text; everything else needs the
// tree that cJSON makes of it. That tree fills Entry records in three ways: a hand-written array
// walk, the table-driven list filler and the single-record filler. The shared state is reset at
// the end.
struct Entry {
  char id[16];
  char text[8];
  int32_t number;
  double value;
  uint8_t flag;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vumocms;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ApiLock lock(ApiMutex());
  CheckResultCode("CVumoFuzz", text.c_str());
  CheckBodyRetCode("CVumoFuzz", text.c_str());
  const std::string hosts[kServiceCount] = {"a", "b", "cms", ""};
  ApplyQueryReply(hosts, text.c_str());

  // Null when the text is not JSON, and then only the readers above have run.
  cJSON* reply = cJSON_Parse(text.c_str());
  if (reply != nullptr) {
    // Room for the header and exactly three entries, so that longer arrays meet the limit.
    constexpr size_t kBlock = sizeof(ListHeader) + 3 * sizeof(Entry);
    auto* block = static_cast<ListHeader*>(AllocListBlock(kBlock));
    auto* entries = reinterpret_cast<Entry*>(block + 1);
    block->total = ClampCount(cJSON_GetObjectItem(reply, "count"), ArraySize(BodyArray(reply)));
    block->count = WalkArray(BodyArray(reply), ListRoom(kBlock, sizeof(ListHeader), sizeof(Entry)),
                             [&](const cJSON* e, int i) {
                               Entry& out = entries[i];
                               // The id is read first, so an element without a usable one is
                               // skipped before its other fields are read.
                               if (!ReadTextBounded(e, "id", out.id, sizeof out.id)) return WalkStep::kSkip;
                               ReadTextUnbounded(e, "text", out.text, sizeof out.text);
                               ReadInt(e, "number", &out.number);
                               ReadDouble(e, "value", &out.value);
                               ReadBool(e, "flag", &out.flag);
                               return WalkStep::kStore;
                             });
    PrintedValue(FirstBodyElement(reply), "weekday");
    // The command exports' list walker with every kind of copy.
    static constexpr Field kFields[] = {VUMO_FIELD(Entry, id, kBounded), VUMO_FIELD(Entry, text, kUnbounded),
                                        VUMO_FIELD(Entry, number, kIntOr1), VUMO_FIELD(Entry, value, kDouble),
                                        VUMO_FIELD(Entry, flag, kBool)};
    // Both total switches are off in the first pass and on in the second.
    for (bool byTotal : {false, true}) {
      void* list = nullptr;
      if (FillList(reply,
                   ListFill{.blockSize = 4096, .entrySize = sizeof(Entry), .fields = kFields, .stopWithout = "id",
                            .totalFromReply = byTotal, .limitByTotal = byTotal, .limit = 50},
                   &list) == 0)
        ReleaseListBlock(&list);
    }
    Entry record{};
    // Without a "body" member cJSON returns null, so the filler meets that case too.
    FillFields(cJSON_GetObjectItem(reply, "body"), &record, kFields);
    ReleaseListBlock(reinterpret_cast<void**>(&block));
    cJSON_Delete(reply);
  }
  ResetStateForTest();
  return 0;
}
