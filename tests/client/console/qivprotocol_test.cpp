/*
 * Checks two parsers of semicolon-separated key=value text and the code page helpers beside them.
 * QivProtocol takes a command with its reply, keeps keys and values untrimmed and adds to its
 * pairs at each parse. QivTextProtocol takes text alone, trims it and starts afresh each time.
 * Lookups in both ignore the key's case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QivTextProtocol.h"

namespace {

struct ReplyCase {
  const char* command;
  const char* reply;
  const char* name;
  // Independent flags: a command that carries both actions sets list and set together.
  bool success, list, set;
  std::vector<std::pair<std::string, std::string>> pairs;
};

TEST(QivProtocol, RepliesGiveNameFlagsAndPairs) {
  // A piece without '=' gives no pair, and the first '=' splits: "x;a==b;;" leaves only a with the
  // value "=b".
  const std::vector<ReplyCase> cases = {
      {"osdcfg -act list", "[Success]name=Gate;nameen=1", "osdcfg", true, true, false, {{"name", "Gate"}, {"nameen", "1"}}},
      {"osdcfg -act set -name x", "[Failure]a=1", "osdcfg", false, false, true, {{"a", "1"}}},
      {"ptz", "[Success]x;a==b;;", "ptz", true, false, false, {{"a", "=b"}}},
      {"cmd -act list -act set", "[Success]", "cmd", true, true, true, {}},
      {"cmd -ACT LIST", "[Success", "cmd", false, false, false, {}},  // nine characters or fewer
      {"cmd", "", "cmd", false, false, false, {}},
      {"a b", "[success]k=v", "a", false, false, false, {{"k", "v"}}},  // the mark is case-sensitive
      {"c", "[Success] k = v ;\r\nn=1", "c", true, false, false, {{" k ", " v "}, {"\r\nn", "1"}}},  // untrimmed
      {"c", "[Success]u=\xe4\xb8\xad;bad=\xff", "c", true, false, false, {{"u", "\xe4\xb8\xad"}, {"bad", "\xff"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " / " + c.reply);
    QivProtocol p;
    // Parse returns 0 for failed and empty replies too, so only mSuccess tells the outcome.
    EXPECT_EQ(p.Parse(c.command, c.reply), 0);
    EXPECT_EQ(p.mCommandName, c.name);
    EXPECT_EQ(p.mCommand, c.command);
    EXPECT_EQ(p.mSuccess, c.success);
    EXPECT_EQ(p.mIsList, c.list);
    EXPECT_EQ(p.mIsSet, c.set);
    EXPECT_EQ(p.mPairs, c.pairs);
  }
}

// The default stands in for a missing key only: "x" reads as 0 rather than -1, "12ab" as 12, and
// "2" is false although the default is true.
TEST(QivProtocol, LookupsIgnoreCaseAndReadIntegersAndBools) {
  QivProtocol p;
  p.Parse("osdcfg -act list", "[Success]name=Gate;nameen=1;two=2;lead=12ab;none=x");
  EXPECT_EQ(p.GetInt("NAMEEN", -5), 1);
  EXPECT_STREQ(p.GetString("NAME", "d").c_str(), "Gate");
  EXPECT_STREQ(p.GetString("missing", "d").c_str(), "d");
  EXPECT_EQ(p.GetInt("lead", -1), 12);
  EXPECT_EQ(p.GetInt("none", -1), 0);
  EXPECT_EQ(p.GetInt("missing", -1), -1);
  EXPECT_TRUE(p.GetBool("nameen", false));
  EXPECT_FALSE(p.GetBool("two", true));
  EXPECT_TRUE(p.GetBool("missing", true));
  EXPECT_FALSE(p.GetBool("missing", false));
}

// Name and flags follow the latest command while old pairs stay in front, so k remains 1 after k=2
// arrives.
TEST(QivProtocol, ASecondParseAppendsAndTheFirstValueWins) {
  QivProtocol p;
  p.Parse("a", "[Success]k=1");
  p.Parse("b -act set", "[Success]k=2;m=3");
  EXPECT_EQ(p.GetInt("k", 0), 1);
  EXPECT_EQ(p.GetInt("m", 0), 3);
  EXPECT_EQ(p.mCommandName, "b");
  EXPECT_TRUE(p.mIsSet);
}

// The second parse drops DATE, so its lookup falls back to "none".
TEST(QivTextProtocol, TrimsAndReplaces) {
  QivTextProtocol t;
  t.Parse("TYPE = MOTIONDETECT ;DATE=D;junk");
  EXPECT_STREQ(t.GetString("type", "").c_str(), "MOTIONDETECT");
  EXPECT_STREQ(t.GetString("DATE", "").c_str(), "D");
  EXPECT_EQ(t.mPairs.size(), 2u);
  t.Parse("TYPE=ALARMIN1");
  EXPECT_STREQ(t.GetString("TYPE", "").c_str(), "ALARMIN1");
  EXPECT_STREQ(t.GetString("DATE", "none").c_str(), "none");
}

// A null pointer gives an empty string, and multi-byte text passes through byte for byte.
TEST(QivTextProtocol, CodePageConversionsAreTheIdentity) {
  EXPECT_STREQ(Utf8ToAnsi("").c_str(), "");
  EXPECT_STREQ(Utf8ToAnsi(nullptr).c_str(), "");
  EXPECT_STREQ(Utf8ToAnsi("\xe4\xb8\xad").c_str(), "\xe4\xb8\xad");
  EXPECT_STREQ(AnsiToUtf8("abc").c_str(), "abc");
}

}  // namespace
