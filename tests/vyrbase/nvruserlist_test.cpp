// The NVR's user list: the rights of the named user, entries cut off or
// beyond the count ignored, names compared exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NvrUserList.h"

namespace {

std::string Entry(const std::string& name, int32_t rights) {
  std::string e(112, '\0');
  memcpy(&e[0], name.data(), name.size());
  memcpy(&e[104], &rights, 4);
  return e;
}

std::string List(uint32_t count, const std::string& entries) {
  std::string out(4, '\0');
  memcpy(&out[0], &count, 4);
  return out + entries;
}

bool Find(const std::string& list, const std::string& user, int32_t* rights) {
  return vyrbase::FindNvrUserRights(reinterpret_cast<const uint8_t*>(list.data()), list.size(), user, rights);
}

TEST(NvrUserList, RightsOfTheNamedUser) {
  int32_t rights = -1;
  const std::string list = List(2, Entry("guest", 0) + Entry("admin", 12));
  EXPECT_TRUE(Find(list, "admin", &rights));
  EXPECT_EQ(rights, 12);
  rights = -1;
  EXPECT_FALSE(Find(list, "Admin", &rights)) << "names compare exactly";
  EXPECT_FALSE(Find(list, "adm", &rights));
  EXPECT_EQ(rights, -1);
}

TEST(NvrUserList, OnlyWholeEntriesWithinTheCount) {
  int32_t rights = -1;
  EXPECT_FALSE(Find(List(1, Entry("guest", 0) + Entry("admin", 12)), "admin", &rights)) << "beyond the count";
  EXPECT_FALSE(Find(List(2, Entry("guest", 0) + Entry("admin", 12).substr(0, 108)), "admin", &rights))
      << "cut off inside the reply";
  EXPECT_FALSE(Find(List(1000000, Entry("guest", 0)), "admin", &rights));
  EXPECT_FALSE(Find(std::string("\x01\x00", 2), "admin", &rights));
  EXPECT_FALSE(vyrbase::FindNvrUserRights(nullptr, 10, "admin", &rights));
  // A name that fills its whole field (no terminator before the rights).
  const std::string longName(104, 'a');
  EXPECT_TRUE(Find(List(1, Entry(longName, 4)), longName, &rights));
  EXPECT_EQ(rights, 4);
}

}  // namespace
