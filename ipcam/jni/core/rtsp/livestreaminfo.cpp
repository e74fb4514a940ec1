/*
 * Turns the camera's key=value list text into an array of heap-allocated sources, each holding its
 * streams. ParseLiveStreamList loads the pairs into a KeyTable, then builds each key from its
 * indexes and looks it up. LiveStreamInfo owns one such array and releases it before a new parse
 * and on destruction.
 */
#include "livestreaminfo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "debugtrace.h"
#include "platform/secrets.h"
#include "textprotocol.h"

namespace {

// The text's key=value pairs by lower-case name, the first of a name winning
// (the case-insensitive first-match rule of CTextProtocol).
class KeyTable {
 public:
  explicit KeyTable(const CStringEx& text) {
    CTextProtocol tp(text, '=');
    tagNameValue pair;
    for (int i = 0; i < tp.GetCount(); ++i) {
      if (tp.GetNameValue(i, pair) != 0) continue;
      // emplace leaves an existing key alone, which is what makes the first of two equal names
      // win.
      m_values.emplace(Lower(pair.strName.c_str()), pair.strValue);
    }
  }
  CStringEx GetString(const char* name) const {
    auto it = m_values.find(Lower(name));
    return it != m_values.end() ? it->second : CStringEx();
  }
  // A missing key and text that does not start with a number both give 0, so a list without a
  // count comes out empty.
  int GetInt(const char* name) const {
    auto it = m_values.find(Lower(name));
    return it != m_values.end() ? atoi(it->second.c_str()) : 0;
  }

 private:
  static std::string Lower(const char* s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::unordered_map<std::string, CStringEx> m_values;
};

// Bounds a count taken from the text, since it drives allocations: below 0 becomes 0, above max
// becomes max.
int CapCount(const char* key, int count, int max) {
  if (count < 0) return 0;
  if (count > max) {
    CDT_TRACE(3)("%s=%d clipped to %d", key, count, max);
    return max;
  }
  return count;
}

}  // namespace

int ParseLiveStreamList(const CStringEx& text, CArrayEx& devs) {
  KeyTable keys(text);
  const int devCount = CapCount("devcount", keys.GetInt("devcount"), CBoard::kMaxTextCount);
  // Shared by the sources in order: with a maximum of 10, two sources asking for 6 and 7 streams
  // get 6 and 4.
  int streamBudget = CBoard::kMaxTextCount;  // over the whole list
  // Room for the longest key, dev%d_stream%d_encoder: with two ten-digit indexes it is 38
  // characters and the NUL.
  char key[64];
  for (int i = 0; i < devCount; ++i) {
    auto* dev = new tagStreamDev;
    devs.Add(dev);
    snprintf(key, sizeof key, "dev%d_name", i);
    dev->name = keys.GetString(key);
    snprintf(key, sizeof key, "dev%d_streamcount", i);
    int streams = CapCount(key, keys.GetInt(key), CBoard::kMaxTextCount);
    if (streams > streamBudget) {
      CDT_TRACE(3)("live stream list: %s=%d clipped to %d (%d streams in all)", key, streams, streamBudget,
                   CBoard::kMaxTextCount);
      streams = streamBudget;
    }
    streamBudget -= streams;
    for (int j = 0; j < streams; ++j) {
      auto* s = new tagStreamInfo;
      snprintf(key, sizeof key, "dev%d_stream%d_name", i, j);
      s->name = keys.GetString(key);
      snprintf(key, sizeof key, "dev%d_stream%d_encoder", i, j);
      s->encoder = keys.GetString(key);
      snprintf(key, sizeof key, "dev%d_stream%d_url", i, j);
      s->url = keys.GetString(key);
      dev->streams.AddTail(s);
    }
  }
  return 0;
}

LiveStreamInfo::LiveStreamInfo() = default;

LiveStreamInfo::~LiveStreamInfo() { ReleaseStreamDevInfo(m_devs); }

int LiveStreamInfo::Parse(CStringEx text) {
  // A second text replaces the first list.
  ReleaseStreamDevInfo(m_devs);
  return ParseStreamDevInfo(text, m_devs);
}

int LiveStreamInfo::GetStreamDevCount() const { return m_devs.GetCount(); }

tagStreamDev* LiveStreamInfo::GetStreamDev(int index) {
  if (index < 0 || index >= m_devs.GetCount()) return nullptr;
  return static_cast<tagStreamDev*>(m_devs.GetAt(index));
}

int LiveStreamInfo::ParseStreamDevInfo(CStringEx text, CArrayEx& devs) {
  CDT_TRACE(5)("live streamInfo=[%s]", platform::MaskSecrets(text.c_str()).c_str());
  CDT_ASSERT(devs.GetCount() == 0);
  // Parsing appends, so whatever devs still holds must go first or the two lists would mix.
  ReleaseStreamDevInfo(devs);
  return ParseLiveStreamList(text, devs);
}

void LiveStreamInfo::ReleaseStreamDevInfo(CArrayEx& devs) { CBoard::ReleaseStreamDevInfo(devs); }
