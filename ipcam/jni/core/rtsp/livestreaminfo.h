#pragma once
// LiveStreamInfo: the live-stream list a camera reports with
// "event=EVT_LiveStreamInfoReady": its stream sources ("devcount",
// "dev%d_name") and each source's streams ("dev%d_stream%d_name",
// "_encoder", "_url"). The whole event text can be parsed: lines that are
// not keys of the list are ignored. Counts read from the text are capped:
// sources and streams per source at CBoard::kMaxTextCount each, and the
// streams of the whole list at the same figure.
#include "StrivoExport.h"
#include "arrayex.h"
#include "board.h"
#include "stringex.h"

// The list parser shared with ILiveStreamCfg::ParseInfo: appends the sources
// of text to devs (owned tagStreamDev*); 0. Each key is looked up once in a
// table built from the text, so a long text costs linear time.
STRIVO_API int ParseLiveStreamList(const CStringEx& text, CArrayEx& devs);

class STRIVO_API LiveStreamInfo {
 public:
  LiveStreamInfo();
  virtual ~LiveStreamInfo();
  LiveStreamInfo(const LiveStreamInfo&) = delete;
  LiveStreamInfo& operator=(const LiveStreamInfo&) = delete;

  // Replaces the list with the one in text; 0.
  int Parse(CStringEx text);
  int GetStreamDevCount() const;
  // The source at index (owned by this object), null outside 0..count-1.
  tagStreamDev* GetStreamDev(int index);

 protected:
  // Releases what devs holds, then fills it from text; 0.
  static int ParseStreamDevInfo(CStringEx text, CArrayEx& devs);
  // Deletes every source and empties devs.
  static void ReleaseStreamDevInfo(CArrayEx& devs);

 private:
  CArrayEx m_devs;  // owned tagStreamDev*
};
