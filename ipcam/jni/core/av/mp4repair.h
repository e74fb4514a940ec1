#pragma once
// Rebuilds a recording cut off while it was written (marker "QIVX", "mdat"
// size 0, no "moov") in place, from its marker box and the header in front
// of every sample: the "mdat" size and a new "moov" are written through a
// CMP4Write attached to the same file, and the marker becomes "QIVR". Only
// the "mdat" size field, the marker type and what follows the media change;
// sample bytes are never touched. The media ends at the first all-zero sample
// header (a killed writer's reserved space): the file is cut there. One
// thread uses a repair at a time.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "StrivoExport.h"

namespace MP4 {

class CMP4Write;

class STRIVO_API CMP4Repair {
 public:
  enum State { kClosed = -1, kNotRepairable = 0, kFinished = 1, kUnfinished = 2, kRepaired = 3 };

  CMP4Repair() = default;
  virtual ~CMP4Repair();
  CMP4Repair(const CMP4Repair&) = delete;
  CMP4Repair& operator=(const CMP4Repair&) = delete;

  // Opens the file "r+b", takes an exclusive flock on it for as long as it is
  // open and scans its top-level boxes; 0 after a scan (GetState tells the
  // outcome). -1 when already open, when the file cannot be opened (traced
  // "fail to open mp4 file:[%s]") or when a writer still holds it.
  int Open(const char* path);
  int GetState() const { return m_nState; }
  // Rebuilds a scanned unfinished file (state 2). 0 when rebuilt; -1 when no
  // file is open, the state is not 2, no mdat is known, no complete sample
  // was found (the file stays untouched), the file was already rebuilt by
  // this object, or the movie box could not be written (the marker stays
  // "QIVX", so the file can be repaired again). The state is not updated.
  int Repair();
  // After a Repair that returned -1: the file holds no sample at all behind
  // its header (what a kill right after the start leaves: no picture, or
  // only one cut short, and perhaps reserved zeros), so there is nothing to
  // rebuild. False for a file whose walk stopped at bytes it could not take.
  bool HoldsNoSample() const { return m_bNoSample; }
  // Releases the file and its lock; state -1.
  int Close();

 private:
  struct TrackRecord {
    uint32_t id = 0;
    bool video = false;
    bool h265 = false;
    int width = 0;
    int height = 0;
    std::string text;
  };
  // Walk state of the sample headers inside "mdat".
  struct Walk;

  void Scan();
  // Reads and checks the marker box's track records; false when it is not
  // one the writer makes (too many records, a record or text past the box).
  bool ReadMarker();
  // n bytes at pos through a small read window; false on a short read.
  bool ReadAt(int64_t pos, void* out, size_t n);
  // Takes up one sample; false ends the walk.
  bool TakeSample(CMP4Write& writer, Walk& walk);
  bool TakeAudio(CMP4Write& writer, Walk& walk);
  // Whether the units of a length-prefixed sample at data fill its length
  // exactly, none empty: where a power cut kept a sample's header but not
  // its bytes, zeros stand in them, and they are no picture.
  bool UnitsFill(int64_t data, uint32_t length);

  FILE* m_pFile = nullptr;  // owned; holds the flock while open
  std::string m_strPath;
  int m_nState = kClosed;
  int64_t m_nMarkerPos = 0;
  int64_t m_nMdatPos = 0;
  int64_t m_nMoovPos = 0;
  int64_t m_nFileLength = 0;
  int64_t m_nMarkerSize = 0;
  uint32_t m_nMarkerVersion = 0;  // 2: sample headers with the exact-gap mark and 31-bit durations

  bool m_bQuickTimeFtyp = false;  // "ftyp" major brand "mp42": a mu-law track at the first frame
  bool m_bRepaired = false;
  bool m_bNoSample = false;  // see HoldsNoSample
  std::vector<TrackRecord> m_records;  // of the marker box
  std::vector<uint8_t> m_window;       // ReadAt's cache of file bytes
  int64_t m_nWindowPos = 0;
};

}  // namespace MP4
