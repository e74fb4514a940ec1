#pragma once
// Writer of this system's MP4 recordings: live video frames and audio packets
// with RTP time stamps in, one file out, written in one pass (media first, the
// movie box at Close). In repairable mode (options 1) a marker box and a small
// header before every sample let a cut-off file be rebuilt.
#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StrivoExport.h"
#include "autolock.h"
#include "mp4base.h"
#include "mp4trak.h"

namespace MP4 {

// Leaves bytes a vector grows by uninitialised: the gathered samples are
// copied over them at once.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class STRIVO_API CMP4Write : public CMP4Base {
 public:
  enum : uint32_t { kOptionRepairable = 1, kOptionFlushEveryFrame = 2 };
  enum : uint32_t { kModeQuickTime = 1, kModeAttached = 2 };

  CMP4Write();
  // A file still open is closed without finishing it (an unfinished file that
  // ends with its last sample).
  ~CMP4Write() override;

  // Creates the file, or takes over an empty one, and holds an exclusive
  // flock on it for as long as it is held. Never truncates: -1 with errno
  // EEXIST when the file holds anything (a finished or cut-off recording),
  // EBUSY when another writer holds it, EINVAL at once when the path names
  // something other than a regular file (a FIFO, a device); -1 too when a
  // file is already held, the path is empty or the file cannot be created
  // (errno of open).
  int Open(const char* path, int options);
  // Codec: RTP payload type (above 96 -> 96; 26 Motion JPEG). Both sizes 0 ->
  // 720x576. text: Base64 parameter sets joined by "," (H.265: VPS,SPS,PPS
  // followed by ";HEVC"); null or empty for MPEG-4 / Motion JPEG. -1 when a
  // video track exists. Call before the first frame.
  int AddVideoTrack(unsigned codec, int width, int height, const char* text);
  // 0 mu-law, 8 A-law, anything else AMR-NB. -1 when an audio track exists.
  int AddAudioTrack(int codec);
  // One video frame (one NAL unit for H.264/H.265, 3- or 4-byte start code
  // optional) or one audio RTP payload. H.264/H.265 units are gathered into
  // one sample per picture (every unit behind its 4-byte length; parameter
  // sets, SEI and delimiters with the picture that follows them; a sync
  // sample when it holds an IDR or IRAP picture). A picture's units are
  // gathered in memory; the picture goes into the file, with its sample
  // header, once PictureComplete says so (the stream's marker), or the next
  // picture's first unit or a new time stamp shows it complete, or at
  // Close. Sound that comes meanwhile is held and follows
  // the picture. A killed writer loses the picture it was gathering and the
  // sound held behind it. 0 when taken or dropped; -1 on failure (a unit
  // that does not fit drops its picture). Locked; may overlap Close from
  // another thread.
  int WriteFrame(int isVideo, void* data, int length, unsigned timestamp);
  // The video picture being gathered has its last unit (the RTP marker
  // bit): it goes into the file now, with the sound held behind it, rather
  // than when the next picture comes (which may be a stall later).
  // Parameter sets waiting for a picture wait on. 0, also when nothing is
  // gathered; -1 when the picture could not be written. Locked.
  int PictureComplete();
  // The stream's time stamps of that kind start afresh (the camera's new
  // session, whose RTP clock has a base of its own): its next frame comes
  // elapsedMs after the one before (a picture: after the nearest whole
  // number of pictures), and the stamps after it count from there. A video
  // picture still being gathered is complete now. Locked.
  int NewTimeBase(int isVideo, uint32_t elapsedMs);
  // True when the video track holds more than 4 samples (pictures).
  bool HasEnoughVideo() const;
  // Whether a picture is in the file or being gathered for it.
  bool HasVideo() const;
  // Closes the file without finishing it, for a recording that got no
  // picture: removes it when this writer created it and the path still
  // names it, a regular file; an empty file taken over is made empty again.
  // Locked; always 0.
  int Discard();
  bool IsOpen() const { return m_pFile != nullptr; }
  // The errno of the first write into the file that failed since Open
  // (ENOSPC, EDQUOT, EIO, EFBIG ...; its samples are not in the file), 0
  // while every write went in. Locked.
  int WriteError() const;
  // The file held has no name left (deleted while written): what goes into
  // it is lost. Locked.
  bool IsFileGone() const;
  // Writes the last picture, finishes the file (moov, marker "QIVK") and
  // closes it; the index reaches the disk before the marker says finished.
  // Always 0.
  int Close();

  // The file's bytes reach the disk off the writer's thread: a pool thread
  // syncs it through a descriptor of its own (fdatasync; a file the writer made
  // has its folder synced too, once) after the first picture, then after a
  // key picture once kSyncKeyMs passed since the last sync was asked, and
  // after any picture once kSyncMaxMs passed. One sync at a time a file;
  // what one covers is whole samples behind the header, which the repair
  // rebuilds. A failed sync counts as a write error (WriteError).
  static constexpr uint64_t kSyncKeyMs = 2000;
  static constexpr uint64_t kSyncMaxMs = 5000;
  // Where the media ended when the newest finished sync was asked: on the
  // disk up to there (0: no sync yet). Any thread.
  int64_t SyncedEnd() const;
  // Whether a sync of the file is under way. Any thread.
  bool SyncPending() const;

  // For the tracks.
  bool IsRepairable() const { return (m_nOptions & kOptionRepairable) != 0; }
  CMP4Trak* LastTrack() const { return m_pLastTrack; }
  void SetLastTrack(CMP4Trak* t) { m_pLastTrack = t; }
  // Appends one sample's pieces (at most 4) at the end of the media past
  // stdio, so an accepted sample is in the file even when the process dies
  // next. Zeros may follow the samples until Close (not on tmpfs); where
  // they lie under a repairable sample, its header goes in after its bytes,
  // so a write cut short by a kill leaves none announcing zeros. -1 when the
  // sample could not be put (it is not in the file). Only once the header is
  // written, and not while a sample is gathered ahead. While a picture ends
  // (the sound held behind it) the sample joins the picture's write.
  int AppendSample(const iovec* parts, int count);
  // Gathers bytes of a sample not yet complete for pos, past the media's end
  // (in memory: the whole sample goes into the file with CommitSample). pos
  // may leave room for the sample's header; it never goes back. -1 when
  // they could not be taken.
  int PutAhead(int64_t pos, const iovec* parts, int count);
  // Ends the media behind the sample gathered ahead: length bytes behind the
  // 8-byte header when one is given (repairable mode). It goes into the file
  // with the sound held behind it, in one write (the header in a second one
  // where zeros lie under it), at PictureEnded, which
  // takes every sample of that write back out of the tables when the write
  // fails. -1 when what was gathered is not that sample.
  int CommitSample(const uint8_t* header, int64_t length);
  // Forgets what was gathered ahead of the media's end.
  void DropAhead();
  // Back to no file: the state a closed or discarded file leaves (lock held).
  void ForgetFile();
  // The video track finished a picture: the sound held meanwhile follows
  // it, and both go into the file. -1 when the write failed (neither is in
  // the file nor in the tables).
  int PictureEnded();
  // Where the next sample goes.
  int64_t MediaEnd() const { return m_nMediaEnd; }
  // -1 (traced) when need more bytes would take the file, with its movie box,
  // past what 32-bit offsets can address.
  int CheckRoom(int64_t need) const;
  // Whether a file whose media ends at end, with the movie box of that many
  // samples behind it, stays within what 32-bit offsets can address.
  static bool FitsWithMoov(int64_t end, int64_t samples);
  // Null when the writer has no such track.
  CMP4Trak* VideoTrack() const;
  CMP4Trak* AudioTrack() const;

  // ---- rebuilding a cut-off file (used by the repair) ----
  // Works on a file the caller opened and keeps owning; tracks added
  // afterwards share it. -1 when a file is held or file is null. Close is
  // not used on an attached writer.
  int Attach(FILE* file);
  // The writer and its tracks forget the file, so neither Close nor the
  // destructor closes it; clears the mode bits.
  void Detach();
  void SetMarkerPos(int64_t pos) { m_nMarkerPos = pos; }
  void SetMdatPos(int64_t pos) { m_nMdatPos = pos; }
  // Where the file is cut before the new movie box; 0: at the current position.
  void SetTruncatePos(int64_t pos) { m_nTruncatePos = pos; }
  // At the end of the media: writes the "mdat" size, cuts the file (at the
  // truncation position when set), gives each track its closing duration,
  // writes "moov" and marks the file "QIVR". -1 without an attached file, or
  // when the movie box could not be written: it is cut off again and the
  // marker keeps "QIVX". 0 without doing anything when no mdat position is set.
  int FinishRepairedFile();

 private:
  int WriteHeader();
  int WriteFtyp();
  int WriteMarker();
  int WriteMoov();
  int WriteMvhd();
  int WriteVideo(const uint8_t* data, int length, uint32_t timestamp);
  int WriteAudio(const uint8_t* data, int length, uint32_t timestamp);
  void DeleteTracks();
  void WriteHeldAudio();
  static void NewAudioBase(CMP4Trak* audio, int64_t elapsedMs);
  // ms in the track's time scale, at most 2^31 - 1.
  static uint32_t TrackUnits(const CMP4Trak* track, int64_t ms);
  // Samples entered from here on go into one write (see Flush).
  void BeginBatch();
  // Writes the batch; when that fails, the tables forget its samples.
  int Flush();
  // Makes sure blocks are allocated up to end (not past the file-size limit).
  bool Reserve(int64_t end);
  // Puts samples (at most 4 pieces) at pos, zeros behind them; in a
  // repairable file the first one's header last. On failure none of them is
  // in the file.
  int WriteSamples(int64_t pos, const iovec* parts, int count);
  // Frees the blocks allocated beyond the media's end.
  void Trim();
  // Asks for a sync when a picture (or, without video, a sound sample) went
  // in and one is due (see kSyncKeyMs).
  void MaybeSync();

  // What a file's syncs share with the pool threads that run them.
  struct SyncState;
  std::shared_ptr<SyncState> m_sync;  // of the file held; null: none
  int m_nSyncSamples = 0;             // samples in the file when the last sync was asked
  uint64_t m_nSyncAskedMs = 0;

  int m_bHeaderWritten = 0;
  int64_t m_nMdatPos = 0;
  int64_t m_nMarkerPos = 0;
  int64_t m_nTruncatePos = 0;       // repair only
  int64_t m_nMediaEnd = 0;          // end of the samples; stdio's position is stale meanwhile
  // The sample being gathered, from the media's end on (header room first):
  // written whole, so a picture costs the same system calls whatever its
  // units.
  std::vector<uint8_t, UninitAllocator<uint8_t>> m_ahead;
  // A picture and the sound behind it, entered in the tables, going into
  // the file together from m_nBatchPos on (m_ahead holds them).
  int64_t m_nReserved = 0;    // blocks allocated up to here
  int64_t m_nPadded = 0;      // zeros written behind the samples up to here
  bool m_bPad = true;         // zeros are padded behind the samples
  bool m_bNoReserve = false;  // the file system cannot allocate ahead
  bool m_bBatch = false;
  int64_t m_nBatchPos = 0;
  CMP4Trak* m_pBatchLastTrack = nullptr;
  std::vector<std::pair<CMP4Trak*, CMP4Trak::Mark>> m_batchMarks;
  std::vector<CMP4Trak*> m_tracks;  // owned, in the order added
  CMP4Trak* m_pLastTrack = nullptr;
  uint32_t m_dwFirstFrameTick = 0;
  uint32_t m_nMode = 0;
  uint32_t m_nOptions = 0;
  // Sound that came while a picture was being gathered behind the media's
  // end: it follows that picture. Packets back to back, with their lengths
  // and stamps.
  std::vector<uint8_t> m_heldAudio;
  struct HeldAudio {
    int length;
    uint32_t timestamp;
    int64_t newBaseMs;  // -1, or the packet starts a new time base
  };
  std::vector<HeldAudio> m_heldAudioPackets;
  // The next audio packet starts a new time base that far behind (-1: no).
  int64_t m_nAudioNewBaseMs = -1;
  std::string m_path;  // of the file held
  bool m_bCreated = false;            // Open made the file (it was not there)
  int m_nWriteError = 0;              // see WriteError
  mutable CCriticalSectionEx m_lock;  // guards WriteFrame and Close
};

}  // namespace MP4
