/*
 * Checks the parser that turns protocol text into an ordered list of name and value pairs, and the
 * key and value list with its change counter. Tables feed text to Parse or ParseSingleLine, and
 * PairsOf reads the result back by index, so content, order and duplicates are compared together.
 * Other tests cover lookup by name, the failure paths, which must leave known states behind, and
 * the trace lines that Dump writes. The trace tests create their capture before dumping, since
 * they read the lines from it afterwards.
 */
#include "textprotocol.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base_trace_capture.h"
#include "debugtrace.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads the pairs through the public index access, so each table row also checks that every index
// below GetCount() is accepted.
Pairs PairsOf(CTextProtocol& p) {
  Pairs out;
  for (int i = 0; i < p.GetCount(); i++) {
    tagNameValue nv;
    EXPECT_EQ(p.GetNameValue(i, nv), 0);
    out.emplace_back(nv.strName.c_str(), nv.strValue.c_str());
  }
  return out;
}

TEST(CTextProtocol, ParseTable) {
  struct Case {
    const char* text;
    char sep;
    Pairs pairs;
  };
  const Case cases[] = {
      {"cmd=ok\r\nerror=0\r\n", '=', {{"cmd", "ok"}, {"error", "0"}}},
      {"a=1\r\nb=2", '=', {{"a", "1"}}},                       // last line lacks CR LF
      {"a=1\nb=2\r\n", '=', {{"a", "1\nb=2"}}},                // a lone LF is no line end
      {"a=1\rb=2\r\n", '=', {{"a", "1\rb=2"}}},                // nor a lone CR
      {"path=/x?a=b\r\n", '=', {{"path", "/x?a=b"}}},          // the first separator splits
      {"a = 1\r\n", '=', {{"a ", " 1"}}},                      // nothing is trimmed
      {"=x\r\n", '=', {{"", "x"}}},
      {"x\r\n", '=', {}},
      {"\r\n\r\nk=v\r\n\r\n", '=', {{"k", "v"}}},              // empty lines add nothing
      {"k=\r\n", '=', {{"k", ""}}},
      {"a=1\r\nA=2\r\na=3\r\n", '=', {{"a", "1"}, {"A", "2"}, {"a", "3"}}},  // duplicates kept
      {"CSeq: 2\r\nContent-Length: 0\r\n\r\n", ':', {{"CSeq", " 2"}, {"Content-Length", " 0"}}},
      {"a=1", '=', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTextProtocol p;
    // Parse returns 0 for non-empty text even when no pair comes out of it, as for "x\r\n" or the
    // unterminated "a=1".
    EXPECT_EQ(p.Parse(c.text, c.sep), 0);
    EXPECT_EQ(PairsOf(p), c.pairs);
  }
}

TEST(CTextProtocol, LookupsIgnoreCaseAndFirstMatchWins) {
  CTextProtocol p("cmd=ok\r\nerror=0\r\nERROR=5\r\nn=12ab\r\nt=x\r\na = 1\r\n");
  // "error" stands before "ERROR" in the text and both match the name, so the result is 0 and not
  // 5.
  EXPECT_EQ(p.GetInt("ERROR", -1), 0);
  EXPECT_EQ(p.GetString("Cmd", ""), "ok");
  EXPECT_EQ(p.GetInt("n", -1), 12);     // atoi reads the leading digits
  EXPECT_EQ(p.GetInt("t", -1), 0);      // not numeric
  EXPECT_EQ(p.GetInt("missing", -7), -7);
  EXPECT_EQ(p.GetString("a", "none"), "none");  // the name is "a "
  EXPECT_EQ(p.GetString("a ", "none"), " 1");
  EXPECT_EQ(p.GetString("missing", nullptr), "");
  EXPECT_EQ(p.GetString(nullptr, "d"), "d");
  EXPECT_EQ(p.GetInt(nullptr, 3), 3);
}

TEST(CTextProtocol, BadTextLeavesTheObjectEmpty) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    // The object starts with one pair, so the count of 0 after the failed Parse shows that the old
    // pairs were dropped, not that there were none.
    CTextProtocol p("a=1\r\n");
    ASSERT_EQ(p.GetCount(), 1);
    EXPECT_EQ(p.Parse(text, '='), -1);
    EXPECT_EQ(p.GetCount(), 0);
  }
  // A second Parse replaces the pairs.
  CTextProtocol p("a=1\r\nb=2\r\n");
  EXPECT_EQ(p.Parse("c=3\r\n", '='), 0);
  EXPECT_EQ(PairsOf(p), (Pairs{{"c", "3"}}));
}

TEST(CTextProtocol, GetNameValueOutOfRange) {
  CTextProtocol p("a=1\r\n");
  for (int index : {-1, 1, 100}) {
    tagNameValue nv;
    // A marker in the output record shows that a refused index leaves the caller's name untouched.
    nv.strName = "keep";
    long before = CdtAssertCount();
    EXPECT_EQ(p.GetNameValue(index, nv), -1);
    // A bad index is reported twice over: by the return value and by at least one counted
    // assertion.
    EXPECT_GT(CdtAssertCount(), before);
    EXPECT_EQ(nv.strName, "keep");
    EXPECT_TRUE(nv.strValue.IsEmpty());
  }
}

TEST(CTextProtocol, ParseSingleLineTable) {
  struct Case {
    const char* text;
    Pairs pairs;
  };
  const Case cases[] = {
      {"Digest realm=\"cam\", nonce=\"4f\"", {{"Digest realm", "cam"}, {"nonce", "4f"}}},
      {"a=\"", {{"a", "\""}}},                 // one quote stays
      {"a=\"\"", {{"a", ""}}},                 // two quotes go
      {"a=\"\"x\"\"", {{"a", "\"x\""}}},       // only one pair of quotes goes
      {"a=\"x", {{"a", "\"x"}}},
      {" \t k \t = \t v w \t ", {{"k", "v w"}}},
      {",,a=1,,novalue,b==2,", {{"a", "1"}, {"b", "=2"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CTextProtocol p;
    // Empty text is a success with no pairs here, whereas Parse answers -1 to it. Blanks and tabs
    // around names and values are trimmed here, which Parse does not do either.
    EXPECT_EQ(p.ParseSingleLine(c.text, '=', ','), 0);
    EXPECT_EQ(PairsOf(p), c.pairs);
  }
  // Pairs accumulate on top of parsed ones.
  CTextProtocol p("x=1\r\n");
  p.ParseSingleLine("y=2", '=', ',');
  EXPECT_EQ(PairsOf(p), (Pairs{{"x", "1"}, {"y", "2"}}));
}

TEST(CTextProtocol, DumpTracesEveryPair) {
  BaseTraceCapture capture;
  CTextProtocol p("a=1\r\nb=x y\r\n");
  p.Dump();
  EXPECT_EQ(capture.Take(), (std::vector<std::string>{"5|CTextProtocol::Dump()#begin", "5|[a]=[1]", "5|[b]=[x y]",
                                                      "5|CTextProtocol::Dump()#end"}));
}

TEST(CTextProtocol, DumpMasksSecrets) {
  BaseTraceCapture capture;
  CTextProtocol p("user=admin\r\nPassword=Canary-9x\r\n");
  p.Dump();
  CTextProtocol h("Authorization: Basic Q2FuYXJ5LTl4\r\n", ':');
  h.Dump();
  std::vector<std::string> lines = capture.Take();
  // The first Dump gives four lines (begin, two pairs, end) and the second gives three, so the
  // header's pair is at index 5.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "5|[user]=[admin]");
  EXPECT_EQ(lines[2], "5|[Password]=[***]");
  // The whole value is replaced, including the scheme word and the blank that Parse keeps after
  // the colon.
  EXPECT_EQ(lines[5], "5|[Authorization]=[***]");
}

// Opens the inherited change counter to the test, which has no other access to it.
struct ProbeKeyValue : CKeyValue {
  int Changes() const { return m_nChangeCount; }
};

TEST(CKeyValue, ChangeCounter) {
  ProbeKeyValue kv;
  EXPECT_EQ(kv.SetString("a", "1"), 0);
  // The counter moves by one for the entry and by one for its value, so a first SetString adds 2.
  // Repeating the same value adds nothing, and a new value under "A" adds 1 because it finds the
  // entry "a".
  EXPECT_EQ(kv.Changes(), 2);  // new entry, new value
  EXPECT_EQ(kv.SetString("a", "1"), 0);
  EXPECT_EQ(kv.Changes(), 2);
  EXPECT_EQ(kv.SetString("A", "2"), 0);
  EXPECT_EQ(kv.Changes(), 3);
  EXPECT_EQ(kv.GetString("a", "d"), "2");
  EXPECT_EQ(kv.SetInt(CStringEx("n"), 42), 0);
  EXPECT_EQ(kv.GetInt("N", 0), 42);
  EXPECT_EQ(kv.GetInt("missing", 9), 9);
  EXPECT_EQ(kv.FindItem("missing", 0), nullptr);
  EXPECT_EQ(kv.SetString(nullptr, "x"), -1);
  // Clearing counts as a single change however many entries go; the list holds two at this point.
  int before = kv.Changes();
  kv.Clear();
  EXPECT_EQ(kv.Changes(), before + 1);
  EXPECT_EQ(kv.GetString("a", "gone"), "gone");
  kv.Clear();  // an empty list changes nothing
  EXPECT_EQ(kv.Changes(), before + 1);
}

}  // namespace
