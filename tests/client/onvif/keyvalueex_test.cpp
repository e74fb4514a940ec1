/*
 * Checks a bag that holds strings, integers and floats under string keys, with the three kinds
 * kept apart. The first test stores one key as all three kinds and reads them back beside defaults
 * that a missing key would return. The second hands one bag's content to another, then shows that
 * both can be filled again.
 */
#include <gtest/gtest.h>

#include "KeyValueEx.h"

namespace {

TEST(KeyValueEx, EachKindHasItsOwnKeysAndDefaults) {
  KeyValueEx bag;
  EXPECT_TRUE(bag.Empty());
  EXPECT_EQ(bag.GetString("Zoom", "none"), "none");
  EXPECT_EQ(bag.GetInt("Zoom", -7), -7);
  EXPECT_EQ(bag.GetFloat("Zoom", 1.5f), 1.5f);

  bag.SetInt("Zoom", 5);
  EXPECT_EQ(bag.GetInt("Zoom", 0), 5);
  EXPECT_EQ(bag.GetString("Zoom", "none"), "none");
  EXPECT_EQ(bag.GetFloat("Zoom", 1.5f), 1.5f);
  EXPECT_EQ(bag.GetInt("zoom", -1), -1);  // keys are case-sensitive

  bag.SetString("Zoom", "in");
  bag.SetFloat("Zoom", 0.25f);
  bag.SetString("Zoom", "out");  // replaces
  EXPECT_EQ(bag.GetString("Zoom", ""), "out");
  EXPECT_EQ(bag.GetInt("Zoom", 0), 5);
  EXPECT_EQ(bag.GetFloat("Zoom", 0.0f), 0.25f);
}

TEST(KeyValueEx, ClearAndTakeLeaveAnEmptyBagThatWorksAgain) {
  KeyValueEx bag;
  bag.SetString("user", "admin");
  bag.SetInt("Year", 2026);
  bag.SetFloat("x", -0.5f);

  KeyValueEx taken;
  // Gives the target content of its own, so the later lookup of this key tells replacing from
  // merging.
  taken.SetString("old", "dropped");
  taken.TakeFrom(bag);
  EXPECT_TRUE(bag.Empty());
  EXPECT_EQ(bag.GetString("user", "-"), "-");
  EXPECT_EQ(taken.GetString("user", ""), "admin");
  EXPECT_EQ(taken.GetInt("Year", 0), 2026);
  EXPECT_EQ(taken.GetFloat("x", 0.0f), -0.5f);
  EXPECT_EQ(taken.GetString("old", "-"), "-");

  taken.Clear();
  EXPECT_TRUE(taken.Empty());
  EXPECT_EQ(taken.GetInt("Year", 1), 1);
  taken.SetInt("Year", 2027);
  EXPECT_EQ(taken.GetInt("Year", 1), 2027);
  bag.SetString("user", "again");
  EXPECT_EQ(bag.GetString("user", ""), "again");
}

}  // namespace
