// Reading a camera's preset-list reply into numbered, named entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PresetList.h"

namespace {

// Numbers 1 to 209 are kept: the row with 0, 209, 210 and 5 leaves 209 and 5, in reply order
// rather than sorted. The num value is only an upper limit, so num=2000000000 with one entry must
// still end at the text's end.
TEST(PresetList, RepliesGiveTheirEntriesInTheCamerasOrder) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<PresetEntry> entries;
  } cases[] = {
      {"two named", "[Success]num=2;1:door;7:gate;", {{1, "door"}, {7, "gate"}}},
      {"an empty name", "[Success]num=3;1:door;2:;3:gate;", {{1, "door"}, {2, ""}, {3, "gate"}}},
      {"numbers out of range dropped", "[Success]num=4;0:zero;209:last;210:over;5:five;",
       {{209, "last"}, {5, "five"}}},
      {"the count limits the entries", "[Success]num=1;1:door;7:gate;", {{1, "door"}}},
      {"a count past the entries", "[Success]num=9;4:hall;", {{4, "hall"}}},
      {"a huge count ends with the text", "[Success]num=2000000000;4:hall;", {{4, "hall"}}},
      {"an entry without a colon is skipped", "[Success]num=2;nothing;8:roof;", {{8, "roof"}}},
      {"the last entry needs its semicolon", "[Success]num=2;1:door;7:gate", {{1, "door"}}},
      {"no count", "[Success]1:door;", {}},
      {"a count without its semicolon", "[Success]num=2", {}},
      {"count zero", "[Success]num=0;1:door;", {}},
      {"a name with blanks", "[Success]num=1;12:back door;", {{12, "back door"}}},
  };
  for (const Case& c : cases) {
    PresetList list;
    // Parse must replace what the list held: the three rows that expect no entries would fail here
    // if it returned early without clearing.
    list.push_back({99, "stale"});
    list.Parse(c.reply);
    // Vector equality checks order as well as content, and a mismatch doesn't stop the remaining
    // rows.
    EXPECT_EQ(std::vector<PresetEntry>(list.begin(), list.end()), c.entries) << c.name;
  }
}

}  // namespace
