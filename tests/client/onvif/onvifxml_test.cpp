/*
 * Checks how COnvifXml turns reply text into values that dotted paths can reach, and what it
 * answers when the text is broken. Each test parses a literal text, then asks GetValue and
 * FindElement by path. The failure test also runs a fake trace viewer, because the reason for a
 * failed parse is read from the trace line and not from the parser.
 */
#include <gtest/gtest.h>

#include <string>

#include "COnvifXml.h"
#include "support/fake_trace_viewer.h"

namespace {

// The two matches differ on purpose: the second carries Types both as an attribute and as a child,
// an escaped ampersand and an element with no content.
constexpr char kTwoMatches[] =
    "<?xml version=\"1.0\"?><!-- reply --><s:Envelope xmlns:s=\"s\" xmlns:d=\"d\" xmlns:wsdd=\"w\">"
    "<s:Header><wsdd:RelatesTo>uuid:1</wsdd:RelatesTo></s:Header>"
    "<s:Body><d:ProbeMatches>"
    "<d:ProbeMatch><wsdd:Types>dn:NetworkVideoTransmitter</wsdd:Types>"
    "<d:XAddrs>http://10.0.0.1/onvif/device_service</d:XAddrs></d:ProbeMatch>"
    "<d:ProbeMatch Types=\"attr\"><d:Types>child</d:Types><d:XAddrs>http://10.0.0.2:81/x &amp; y</d:XAddrs>"
    "<d:Empty/></d:ProbeMatch>"
    "</d:ProbeMatches></s:Body></s:Envelope>";

std::string Value(const COnvifXml& xml, const char* path) {
  // A path that leads nowhere gives null and an element without content gives an empty text; the
  // marker keeps the two apart in the comparisons.
  const char* v = xml.GetValue(path);
  return v ? v : "<none>";
}

TEST(COnvifXml, PathsIgnorePrefixesAndCountIndexedSiblings) {
  COnvifXml xml;
  ASSERT_TRUE(xml.Parse(kTwoMatches));
  const struct {
    const char* path;
    const char* value;
  } cases[] = {
      {"Body.ProbeMatches.ProbeMatch.Types", "dn:NetworkVideoTransmitter"},
      {"Body.ProbeMatches.ProbeMatch[0].XAddrs", "http://10.0.0.1/onvif/device_service"},
      {"Body.ProbeMatches.ProbeMatch[1].XAddrs", "http://10.0.0.2:81/x & y"},
      {"Body.ProbeMatches.ProbeMatch[1].Types", "attr"},  // the attribute before the child
      {"Body.ProbeMatches.ProbeMatch[1].Empty", ""},
      {"Body.ProbeMatches.ProbeMatch[2].XAddrs", "<none>"},
      {"Body.ProbeMatches.ProbeMatch.types", "<none>"},  // case-sensitive
      {"Header.RelatesTo", "uuid:1"},
      {"Types", "<none>"},  // no parent part
      {"Envelope.Body.ProbeMatches", "<none>"},  // the root is not written
      {"", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Value(xml, c.path), c.value) << c.path;
  EXPECT_NE(xml.FindElement("Body.ProbeMatches.ProbeMatch[1]"), nullptr);
  EXPECT_EQ(xml.FindElement(""), nullptr);
}

TEST(COnvifXml, ByteOrderMarkIsSkipped) {
  COnvifXml xml;
  ASSERT_TRUE(xml.Parse(std::string("\xEF\xBB\xBF").append(kTwoMatches).c_str()));
  EXPECT_EQ(Value(xml, "Body.ProbeMatches.ProbeMatch.Types"), "dn:NetworkVideoTransmitter");
}

TEST(COnvifXml, BrokenTextTracesOnceAndAnswersNothing) {
  ScopedRuntimeDir dir;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  const std::string good = "<s:Envelope><s:Body><a>1</a></s:Body></s:Envelope>";
  // The closing Envelope tag is 13 characters long. Cutting 13 leaves the root unclosed, while
  // cutting 12 leaves a lone < with no name after it.
  const struct {
    std::string text;
    const char* what;
  } cases[] = {
      {good + "tail", "expected <"},
      {good.substr(0, good.size() - 13), "unexpected end of data"},
      {good.substr(0, good.size() - 12), "expected element name"},
      {"<s:Envelope><s:Body a=1/></s:Envelope>", "expected ' or \""},
      {"<s:Envelope>&#x110000;</s:Envelope>", "invalid numeric character entity"},
      {"<s:Envelope>&#xZZ;</s:Envelope>", "expected ;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this, the wait below could be met by the line of the case before.
    viewer.Clear();
    COnvifXml xml;
    EXPECT_FALSE(xml.Parse(c.text.c_str()));
    // In the first case Body.a was complete before the stray tail, yet a failed parse must leave
    // none of it to be found.
    EXPECT_EQ(xml.GetValue("Body.a"), nullptr);
    EXPECT_EQ(xml.FindElement("Body"), nullptr);
    const std::string line = viewer.WaitForLine("parse_error_handler(what=[", 5000);
    EXPECT_NE(line.find(std::string("what=[") + c.what + "]"), std::string::npos) << line;
  }
  COnvifXml never;
  EXPECT_EQ(never.GetValue("Body.a"), nullptr);
}

}  // namespace
