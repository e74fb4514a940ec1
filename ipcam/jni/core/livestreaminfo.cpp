/*
 * Keeps the stream device entries parsed from a live-stream text in one list, read by index, and
 * leaves the parsing and releasing to CBoard.
 */
#include "livestreaminfo.h"

#include "debugtrace.h"
#include "platform/secrets.h"

LiveStreamInfo::LiveStreamInfo() = default;

LiveStreamInfo::~LiveStreamInfo() { ReleaseStreamDevInfo(m_devs); }

int LiveStreamInfo::Parse(CStringEx text) {
  // A second text replaces the first list.
  ReleaseStreamDevInfo(m_devs);
  return ParseStreamDevInfo(text, m_devs);
}

int LiveStreamInfo::GetStreamDevCount() const { return m_devs.GetCount(); }

tagStreamDev* LiveStreamInfo::GetStreamDev(int index) {
  // With three entries, 0 to 2 are valid; -1 and 3 give null.
  if (index < 0 || index >= m_devs.GetCount()) return nullptr;
  return static_cast<tagStreamDev*>(m_devs.GetAt(index));
}

int LiveStreamInfo::ParseStreamDevInfo(CStringEx text, CArrayEx& devs) {
  // Only the trace gets the masked text; the parser below reads the original.
  CDT_TRACE(5)("live streamInfo=[%s]", platform::MaskSecrets(text.c_str()).c_str());
  CDT_ASSERT(devs.GetCount() == 0);
  // Releases leftover entries if execution continues past a failed assertion.
  ReleaseStreamDevInfo(devs);
  return CBoard::ParseStreamDevInfo(text, devs);
}

void LiveStreamInfo::ReleaseStreamDevInfo(CArrayEx& devs) { CBoard::ReleaseStreamDevInfo(devs); }
