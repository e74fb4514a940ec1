#include "mp4write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <cstring>

#include "debugtrace.h"
#include "mp4trak.h"
#include "platform/clock.h"
#include "platform/workitem.h"
#include "shelltool.h"

namespace MP4 {

namespace {

// Offsets in the file are signed 32-bit: the whole file, movie box included,
// must stay below 2^31 bytes.
constexpr int64_t kMaxFileSize = 0x7FFFFFFF;
// Room kept for the movie box: fixed boxes plus the table entries of a sample
// (size, chunk offset, chunk record, sync and time entries).
constexpr int64_t kMoovFixedReserve = 64 * 1024;
constexpr int64_t kMoovBytesPerSample = 40;
// The movie box's fixed boxes as the disk must hold them behind the samples.
constexpr int64_t kIndexRoomFixed = 8 * 1024;
// Sound held behind a picture being gathered: 2 s of G.711.
constexpr size_t kMaxHeldAudioBytes = 16000;
constexpr size_t kMaxHeldAudioPackets = 100;
// Blocks are allocated ahead of the samples in steps (beyond the file's end,
// which is at most a padding step past the samples), so a full disk or a
// file-size limit refuses a picture's first unit that does not fit, not a
// later call.
constexpr int64_t kReserveStep = 8 << 20;
// What the gathering buffer keeps between pictures; a larger one (a rare
// huge picture) is given back.
constexpr size_t kAheadKeep = 4 << 20;

// Zeros written behind a sample up to the next boundary of this step: the
// page cache then holds the media in large folios that the next samples
// overwrite, where a write that ends just past the last one would start a
// small one each time (ext4 spends more on those than on the copying).
constexpr int64_t kPadStep = 64 << 10;
constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;
// A write within one page is never cut short by a kill; a longer one may
// stop at a page boundary.
constexpr int64_t kPage = 4096;
// Never written: its pages stay the one shared zero page, always in cache.
alignas(4096) uint8_t gZeros[kPadStep];

// Writes the pieces (at most 5) at pos, resuming after short writes until
// the first need bytes are out: the rest are zeros that may stay out (a
// retry past a file-size limit would raise SIGXFSZ). Returns the bytes
// written.
size_t PutAt(int fd, int64_t pos, const iovec* parts, int count, size_t need) {
  iovec v[5];
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    v[i] = parts[i];
    total += parts[i].iov_len;
  }
  size_t done = 0;
  int first = 0;
  while (done < total) {
    const off_t at = static_cast<off_t>(pos + static_cast<int64_t>(done));
    // One piece (most writes) needs no vector for the kernel to take in.
    ssize_t n = count - first == 1 ? pwrite(fd, v[first].iov_base, v[first].iov_len, at)
                                   : pwritev(fd, v + first, count - first, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    if (done >= need) break;
    // Step past what went out; a short write resumes inside a piece.
    while (first < count && static_cast<size_t>(n) >= v[first].iov_len) n -= static_cast<ssize_t>(v[first++].iov_len);
    if (first < count) {
      v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + n;
      v[first].iov_len -= static_cast<size_t>(n);
    }
  }
  return done;
}

// fdatasync of fd, resumed when a signal cuts it short; 0, or the errno.
int DataSync(int fd) {
  int r;
  do {
    r = fdatasync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : errno;
}

}  // namespace

struct CMP4Write::SyncState {
  SyncState() = default;
  SyncState(const SyncState&) = delete;
  SyncState& operator=(const SyncState&) = delete;
  ~SyncState() {
    if (folder >= 0) close(folder);
  }
  std::atomic<bool> busy{false};
  std::atomic<int64_t> synced{0};
  std::atomic<int> error{0};
  // The folder of a file the writer made, until a sync made its name last
  // (-1: none); only the sync under way touches it.
  int folder = -1;
};

CMP4Write::CMP4Write() = default;

CMP4Write::~CMP4Write() {
  // Left unfinished on purpose: "QIVX", mdat size 0, no moov (repairable);
  // the picture being gathered is lost, as in a crash.
  if (m_pFile != nullptr && (m_nMode & kModeAttached) == 0) {
    Trim();
    fclose(m_pFile);
  }
  m_pFile = nullptr;
  DeleteTracks();
}

int CMP4Write::Open(const char* path, int options) {
  if (m_pFile != nullptr || path == nullptr || path[0] == '\0') return -1;
  // Never O_TRUNC: what a file holds is a recording that must stay. Not
  // blocking: a FIFO at the path must not hold the caller until a reader
  // comes.
  // Whether this writer made the file decides what Discard may do with it.
  bool created = true;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (fd < 0) {
    const int error = errno == ENXIO ? EINVAL : errno;  // ENXIO: a FIFO nobody reads
    CDT_TRACE(3)("recording file cannot be opened:[%s],errno=%d", path, error);
    errno = error;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CDT_TRACE(3)("recording path is not a regular file:[%s]", path);
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      fstat(fd, &st) != 0) {
    CDT_TRACE(3)("recording file is in use:[%s]", path);
    close(fd);
    errno = EBUSY;
    return -1;
  }
  // Only an empty file (one closed before its first frame) is taken over.
  if (st.st_size != 0) {
    CDT_TRACE(3)("recording file already holds a recording:[%s]", path);
    close(fd);
    errno = EEXIST;
    return -1;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    return -1;
  }
  m_pFile = file;
  m_path = path;
  m_bCreated = created;
  m_nWriteError = 0;
  m_sync = std::make_shared<SyncState>();
  // A file taken over was made by someone else: its name is theirs to sync.
  if (created) {
    const size_t slash = m_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_path.substr(0, slash);
    m_sync->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  m_nSyncSamples = 0;
  m_nSyncAskedMs = 0;
  m_nAudioNewBaseMs = -1;
  // tmpfs keeps small pages whatever the writes: zeros padded there would
  // only be copied.
  struct statfs fs {};
  m_bPad = fstatfs(fd, &fs) != 0 || fs.f_type != kTmpfsMagic;
  uint32_t opts = static_cast<uint32_t>(options);
  if (opts & kOptionFlushEveryFrame) opts |= kOptionRepairable;
  m_nOptions = opts;
  return 0;
}

CMP4Trak* CMP4Write::VideoTrack() const {
  for (CMP4Trak* t : m_tracks) {
    if (t->IsVideo()) return t;
  }
  return nullptr;
}

CMP4Trak* CMP4Write::AudioTrack() const {
  for (CMP4Trak* t : m_tracks) {
    if (!t->IsVideo()) return t;
  }
  return nullptr;
}

int CMP4Write::AddVideoTrack(unsigned codec, int width, int height, const char* text) {
  if (VideoTrack() != nullptr) return -1;
  CMP4Trak* track = new CMP4Trak(this, m_pFile);
  track->SetupVideo(codec, width, height, text);
  m_tracks.push_back(track);
  return 0;
}

int CMP4Write::AddAudioTrack(int codec) {
  if (AudioTrack() != nullptr) return -1;
  CMP4Trak* track = new CMP4Trak(this, m_pFile);
  track->SetupAudio(codec);
  m_tracks.push_back(track);
  if (codec == 0) m_nMode |= kModeQuickTime;
  return 0;
}

bool CMP4Write::HasEnoughVideo() const {
  CMP4Trak* video = VideoTrack();
  return video != nullptr && video->SampleCount() > 4;
}

bool CMP4Write::HasVideo() const {
  CMP4Trak* video = VideoTrack();
  return video != nullptr && (video->SampleCount() > 0 || video->IsGathering());
}

int CMP4Write::NewTimeBase(int isVideo, uint32_t elapsedMs) {
  CAutoLock lock(&m_lock);
  if (m_pFile == nullptr || !m_bHeaderWritten) return 0;
  if (!isVideo) {
    // Applied where the next packet reaches the track: it may be held.
    m_nAudioNewBaseMs = elapsedMs;
    return 0;
  }
  CMP4Trak* video = VideoTrack();
  if (video == nullptr) return 0;
  // The old session's last picture gets no more units.
  int r = video->EndPicture();
  video->NewTimeBase(TrackUnits(video, elapsedMs));
  return r;
}

int CMP4Write::PictureComplete() {
  CAutoLock lock(&m_lock);
  if (m_pFile == nullptr || !m_bHeaderWritten) return 0;
  CMP4Trak* video = VideoTrack();
  if (video == nullptr) return 0;
  // Also a picture skipped or dropped: its end is known, the next unit opens
  // the next one.
  const int r = video->EndPicture();
  if (r == 0) MaybeSync();
  return r;
}

uint32_t CMP4Write::TrackUnits(const CMP4Trak* track, int64_t ms) {
  // A gap past what a 32-bit duration holds unambiguously is kept at that.
  const int64_t units = ms * static_cast<int64_t>(track->Timescale()) / 1000;
  return static_cast<uint32_t>(std::min<int64_t>(units, 0x7FFFFFFF));
}

int CMP4Write::WriteError() const {
  CAutoLock lock(&m_lock);
  if (m_nWriteError == 0 && m_sync != nullptr) return m_sync->error.load();
  return m_nWriteError;
}

int64_t CMP4Write::SyncedEnd() const {
  CAutoLock lock(&m_lock);
  return m_sync != nullptr ? m_sync->synced.load() : 0;
}

bool CMP4Write::SyncPending() const {
  CAutoLock lock(&m_lock);
  return m_sync != nullptr && m_sync->busy.load();
}

void CMP4Write::MaybeSync() {
  if (m_sync == nullptr || (m_nMode & kModeAttached) != 0 || !m_bHeaderWritten) return;
  CMP4Trak* track = VideoTrack();
  if (track == nullptr) track = AudioTrack();
  if (track == nullptr) return;
  const int samples = track->SampleCount();
  if (samples == m_nSyncSamples) return;
  const uint64_t now = platform::NowMs();
  const uint64_t since = now - m_nSyncAskedMs;
  const bool key = track->IsVideo() && track->LastSampleIsKey();
  if (m_nSyncSamples != 0 && since < kSyncMaxMs && !(key && since >= kSyncKeyMs)) return;
  // The sync before is still running (a slow or failing disk): not a second one.
  if (m_sync->busy.exchange(true)) return;
  // A descriptor of its own, on a description of its own: the writer may
  // close the file meanwhile, and a duplicate would keep its flock after the
  // close (a repair would take the finished file for one being written).
  const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat mine {}, named {};
  if (fd < 0 || fstat(fd, &named) != 0 || fstat(fileno(m_pFile), &mine) != 0 || mine.st_dev != named.st_dev ||
      mine.st_ino != named.st_ino) {
    if (fd >= 0) close(fd);  // renamed or replaced meanwhile: not this file
    m_sync->busy = false;
    return;
  }
  m_nSyncSamples = samples;
  m_nSyncAskedMs = now;
  const int64_t end = m_nMediaEnd;
  std::shared_ptr<SyncState> state = m_sync;
  auto sync = [fd, end, state] {
    const int error = DataSync(fd);
    close(fd);
    // The new file's name must survive a power cut with its bytes.
    if (error == 0 && state->folder >= 0 && DataSync(state->folder) == 0) {
      close(state->folder);
      state->folder = -1;
    }
    if (error == 0) {
      state->synced = std::max(state->synced.load(), end);
    } else if (state->error.load() == 0) {
      CDT_TRACE(3)("recording file cannot be synced,errno=%d", error);
      state->error = error;
    }
    state->busy = false;
  };
  if (!platform::QueueWorkItem(std::move(sync), false)) {
    close(fd);
    m_sync->busy = false;
  }
}

bool CMP4Write::IsFileGone() const {
  CAutoLock lock(&m_lock);
  struct stat st {};
  return m_pFile != nullptr && fstat(fileno(m_pFile), &st) == 0 && st.st_nlink == 0;
}

int CMP4Write::Discard() {
  CAutoLock lock(&m_lock);
  if (m_pFile == nullptr || (m_nMode & kModeAttached) != 0) return 0;
  // Only a regular file, and only while the path still names the very file
  // held: never a node or another file put there meanwhile.
  const int fd = fileno(m_pFile);
  struct stat mine {}, named {};
  const bool regular = fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode);
  if (regular && m_bCreated) {
    if (lstat(m_path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      unlink(m_path.c_str());
    }
  } else if (regular) {
    // An empty file that was there before goes back to empty.
    if (ftruncate(fd, 0) != 0) CDT_TRACE(3)("truncate failed,errno=%d", errno);
  }
  fclose(m_pFile);
  ForgetFile();
  return 0;
}

void CMP4Write::ForgetFile() {
  m_pFile = nullptr;
  m_sync.reset();  // a sync under way keeps its own descriptor and state
  m_nSyncSamples = 0;
  m_nSyncAskedMs = 0;
  m_bCreated = false;
  m_bHeaderWritten = 0;
  m_nMdatPos = m_nMarkerPos = m_nTruncatePos = m_nMediaEnd = 0;
  DropAhead();
  m_pLastTrack = nullptr;
  m_dwFirstFrameTick = 0;
  m_nMode = 0;
  m_heldAudio.clear();
  m_heldAudioPackets.clear();
  m_nAudioNewBaseMs = -1;
  DeleteTracks();
}

bool CMP4Write::FitsWithMoov(int64_t end, int64_t samples) {
  return end + kMoovFixedReserve + kMoovBytesPerSample * samples <= kMaxFileSize;
}

int CMP4Write::CheckRoom(int64_t need) const {
  int samples = 0;
  for (CMP4Trak* t : m_tracks) samples += t->SampleCount();
  const int64_t end = m_bHeaderWritten ? m_nMediaEnd : tell();
  if (FitsWithMoov(end + need, samples + 1)) return 0;
  CDT_TRACE(3)("recording would pass 2GB,frame refused,len=%d", static_cast<int>(need));
  return -1;
}

int CMP4Write::WriteFrame(int isVideo, void* data, int length, unsigned timestamp) {
  // The unit's first bytes decide where it goes: loading them overlaps the lock.
  if (data != nullptr) __builtin_prefetch(data);
  CAutoLock lock(&m_lock);
  if (m_pFile == nullptr) return -1;
  int r = -1;
  if (data == nullptr || length <= 0) {
    CDT_TRACE(3)("invalid frame,len=%d", length);
  } else {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    r = isVideo ? WriteVideo(bytes, length, timestamp) : WriteAudio(bytes, length, timestamp);
  }
  if (m_nOptions & kOptionFlushEveryFrame) fflush(m_pFile);
  if (r == 0) MaybeSync();
  return r;
}

int CMP4Write::WriteVideo(const uint8_t* data, int length, uint32_t timestamp) {
  if (!m_bHeaderWritten) WriteHeader();
  CMP4Trak* video = VideoTrack();
  if (video == nullptr) return 0;
  if (m_dwFirstFrameTick == 0) {
    if (video->IsMpeg4() && !video->IsKeyFrame(data, length)) return 0;
    uint32_t tick = CShellTool::GetTickCount();
    m_dwFirstFrameTick = tick != 0 ? tick : 1;
  }
  return video->WriteVideoFrame(data, length, timestamp);
}

int CMP4Write::WriteAudio(const uint8_t* data, int length, uint32_t timestamp) {
  if (!m_bHeaderWritten) WriteHeader();
  CMP4Trak* video = VideoTrack();
  if (m_dwFirstFrameTick == 0) {
    if (video != nullptr) return 0;
    uint32_t tick = CShellTool::GetTickCount();
    m_dwFirstFrameTick = tick != 0 ? tick : 1;
  }
  CMP4Trak* audio = AudioTrack();
  if (audio == nullptr) return 0;
  const int64_t newBase = m_nAudioNewBaseMs;
  m_nAudioNewBaseMs = -1;
  if (video != nullptr && video->IsGathering()) {
    // The picture's units lie where this sample would go. A video stream
    // that stalls inside a picture must not hold the sound for long: past
    // the limit, the picture is taken as complete.
    if (m_heldAudio.size() + static_cast<size_t>(length) <= kMaxHeldAudioBytes &&
        m_heldAudioPackets.size() < kMaxHeldAudioPackets) {
      m_heldAudio.insert(m_heldAudio.end(), data, data + length);
      m_heldAudioPackets.push_back({length, timestamp, newBase});
      return 0;
    }
    video->EndPicture();
  }
  if (newBase >= 0) NewAudioBase(audio, newBase);
  return audio->WriteAudioPacket(data, length, timestamp);
}

int CMP4Write::PictureEnded() {
  // The picture and its sound go in together: the system calls are per
  // picture, not per sample.
  if (!m_heldAudioPackets.empty()) BeginBatch();
  WriteHeldAudio();
  return Flush();
}

void CMP4Write::NewAudioBase(CMP4Trak* audio, int64_t elapsedMs) {
  audio->NewTimeBase(TrackUnits(audio, elapsedMs));
}

void CMP4Write::WriteHeldAudio() {
  CMP4Trak* audio = AudioTrack();
  size_t at = 0;
  for (const HeldAudio& p : m_heldAudioPackets) {
    if (audio != nullptr && p.newBaseMs >= 0) NewAudioBase(audio, p.newBaseMs);
    // A packet refused here was accepted before; the track traced why.
    if (audio != nullptr) audio->WriteAudioPacket(m_heldAudio.data() + at, p.length, p.timestamp);
    at += static_cast<size_t>(p.length);
  }
  m_heldAudio.clear();
  m_heldAudioPackets.clear();
}

int CMP4Write::WriteHeader() {
  for (CMP4Trak* t : m_tracks) t->SetFile(m_pFile);
  m_ahead.clear();
  m_nReserved = 0;
  m_nPadded = 0;
  m_bNoReserve = false;
  WriteFtyp();
  if (IsRepairable()) {
    m_nMarkerPos = tell();
    WriteMarker();
  }
  m_nMdatPos = tell();
  putBoxHeader("mdat");
  m_bHeaderWritten = 1;
  fflush(m_pFile);
  m_nMediaEnd = tell();
  return 0;
}

int CMP4Write::PutAhead(int64_t pos, const iovec* parts, int count) {
  if (m_pFile == nullptr || !m_bHeaderWritten || m_bBatch || count <= 0 || count > 4) return -1;
  const int64_t at = pos - m_nMediaEnd;
  if (at < static_cast<int64_t>(m_ahead.size())) return -1;
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += parts[i].iov_len;
  if (m_ahead.empty()) m_ahead.reserve(64 << 10);
  const size_t start = static_cast<size_t>(at);
  if (!Reserve(pos + static_cast<int64_t>(bytes))) return -1;
  const size_t gap = start - m_ahead.size();
  m_ahead.resize(start + bytes);
  if (gap > 0) memset(m_ahead.data() + start - gap, 0, gap);  // room for the header
  uint8_t* dst = m_ahead.data() + start;
  for (int i = 0; i < count; ++i) {
    if (parts[i].iov_len > 0) memcpy(dst, parts[i].iov_base, parts[i].iov_len);
    dst += parts[i].iov_len;
  }
  return 0;
}

int CMP4Write::CommitSample(const uint8_t* header, int64_t length) {
  if (m_pFile == nullptr || !m_bHeaderWritten || m_bBatch || length <= 0) return -1;
  const size_t room = header != nullptr ? 8 : 0;
  if (m_ahead.size() != room + static_cast<size_t>(length)) return -1;
  if (header != nullptr) memcpy(m_ahead.data(), header, 8);
  BeginBatch();
  m_nMediaEnd += static_cast<int64_t>(m_ahead.size());
  return 0;
}

void CMP4Write::DropAhead() {
  if (m_bBatch) return;  // the batch's samples are in the tables: Flush decides
  m_ahead.clear();
  if (m_ahead.capacity() > kAheadKeep) m_ahead.shrink_to_fit();
}

bool CMP4Write::Reserve(int64_t end) {
  // The movie box of the samples so far (and this one) is kept allocated
  // behind them: a disk that fills up refuses the sample, never the index
  // that makes the file playable (Close gives the blocks back to it).
  int64_t samples = 1;
  for (CMP4Trak* t : m_tracks) samples += t->SampleCount();
  const int64_t index = kIndexRoomFixed + kMoovBytesPerSample * samples;
  if (end + index <= m_nReserved || m_bNoReserve) return true;
  // Writes past the file-size limit would fail with EFBIG.
  int64_t limit = kMaxFileSize;
  struct rlimit lim {};
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    limit = std::min(limit, static_cast<int64_t>(lim.rlim_cur));
  if (end > limit) {
    if (m_nWriteError == 0) m_nWriteError = EFBIG;
    CDT_TRACE(3)("failed to write mp4. file too large?");
    return false;
  }
  const int fd = fileno(m_pFile);
  // A step, or when that does not fit (file system nearly full), just this.
  for (int64_t want : {std::min(end + kReserveStep, limit), std::min(end + index, limit)}) {
    // A file-size limit leaves no room to keep: the repair finds the samples.
    if (want <= m_nReserved) return true;
    int r;
    do {
      r = fallocate(fd, FALLOC_FL_KEEP_SIZE, m_nReserved, want - m_nReserved);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
      m_nReserved = want;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      m_bNoReserve = true;  // the writes tell
      return true;
    }
  }
  if (m_nWriteError == 0) m_nWriteError = errno != 0 ? errno : ENOSPC;
  CDT_TRACE(3)("failed to write mp4. disk full?");
  return false;
}

void CMP4Write::Trim() {
  // Gives back the blocks allocated beyond the samples.
  if (m_pFile == nullptr || !m_bHeaderWritten || m_nReserved <= m_nMediaEnd) return;
  if (ftruncate(fileno(m_pFile), static_cast<off_t>(m_nMediaEnd)) != 0) CDT_TRACE(3)("truncate failed,errno=%d", errno);
  m_nReserved = m_nPadded = m_nMediaEnd;
}

int CMP4Write::WriteSamples(int64_t pos, const iovec* parts, int count) {
  // Where zeros padded before lie under these bytes, the first sample's
  // header (a repairable file starts every sample with one) goes in last, in
  // a write of its own: a write cut short by a kill must leave no header
  // announcing zeros. Elsewhere such a write leaves the file shorter than
  // the header announces, and the repair drops that sample.
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += parts[i].iov_len;
  uint8_t header[8];
  const size_t skip = IsRepairable() && bytes >= sizeof header && m_nPadded > pos + 8 ? sizeof header : 0;
  iovec v[5] = {};
  int n = 0;
  for (int i = 0, taken = 0; i < count; ++i) {
    const uint8_t* p = static_cast<const uint8_t*>(parts[i].iov_base);
    size_t len = parts[i].iov_len;
    const size_t h = std::min(len, skip - static_cast<size_t>(taken));
    if (h > 0) memcpy(header + taken, p, h);
    taken += static_cast<int>(h);
    if (len > h) v[n++] = {const_cast<uint8_t*>(p + h), len - h};
  }
  // Zeros only where blocks are allocated already: they can never be what
  // fills the disk.
  const int64_t end = pos + static_cast<int64_t>(bytes);
  int64_t padEnd = end;
  if (m_bPad && end > m_nPadded) {
    padEnd = std::max(end, std::min((end / kPadStep + 1) * kPadStep, m_nReserved));
    if (padEnd > end) v[n++] = {gZeros, static_cast<size_t>(padEnd - end)};
  }
  const int fd = fileno(m_pFile);
  // A header across a page boundary goes in from its end: a kill between
  // the two writes leaves its first bytes zero, and the repair ends there.
  const int64_t over = (pos + 8) % kPage;
  const size_t split = skip > 0 && over < 8 ? static_cast<size_t>(over) : 0;
  const size_t lead = skip - split;
  const iovec tail = {header + lead, split}, head = {header, lead};
  errno = 0;
  const size_t done = PutAt(fd, pos + static_cast<int64_t>(skip), v, n, bytes - skip);
  if (done < bytes - skip ||
      (split > 0 && PutAt(fd, pos + static_cast<int64_t>(lead), &tail, 1, split) < split) ||
      (skip > 0 && PutAt(fd, pos, &head, 1, lead) < lead)) {
    if (m_nWriteError == 0) m_nWriteError = errno != 0 ? errno : EIO;
    // No part of the samples may stay; the cut gives back the blocks past it.
    CDT_TRACE(3)("failed to write mp4. disk full?");
    if (ftruncate(fd, static_cast<off_t>(pos)) != 0) CDT_TRACE(3)("truncate failed,errno=%d", errno);
    m_nReserved = m_nPadded = pos;
    return -1;
  }
  m_nPadded = std::max(m_nPadded, std::min(padEnd, pos + static_cast<int64_t>(skip + done)));
  return 0;
}

void CMP4Write::BeginBatch() {
  if (m_bBatch) return;
  m_bBatch = true;
  m_nBatchPos = m_nMediaEnd;
  m_pBatchLastTrack = m_pLastTrack;
  m_batchMarks.clear();
  for (CMP4Trak* t : m_tracks) m_batchMarks.emplace_back(t, t->GetMark());
}

int CMP4Write::Flush() {
  if (!m_bBatch) return 0;
  m_bBatch = false;
  int r = 0;
  if (!m_ahead.empty()) {
    const iovec part = {m_ahead.data(), m_ahead.size()};
    r = WriteSamples(m_nBatchPos, &part, 1);
  }
  if (r != 0) {
    // Nothing of the batch is in the file: neither may it be in the tables.
    for (auto& [track, mark] : m_batchMarks) track->Rollback(mark);
    m_pLastTrack = m_pBatchLastTrack;
    m_nMediaEnd = m_nBatchPos;
  }
  m_batchMarks.clear();
  DropAhead();
  return r;
}

int CMP4Write::AppendSample(const iovec* parts, int count) {
  if (m_pFile == nullptr || !m_bHeaderWritten || count <= 0 || count > 4) return -1;
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += parts[i].iov_len;
  if (m_bBatch) {
    const size_t at = m_ahead.size();
    m_ahead.resize(at + bytes);
    uint8_t* dst = m_ahead.data() + at;
    for (int i = 0; i < count; ++i) {
      if (parts[i].iov_len > 0) memcpy(dst, parts[i].iov_base, parts[i].iov_len);
      dst += parts[i].iov_len;
    }
  } else {
    // The gathered sample's bytes go where this one would.
    if (!m_ahead.empty()) return -1;
    if (!Reserve(m_nMediaEnd + static_cast<int64_t>(bytes))) return -1;
    if (WriteSamples(m_nMediaEnd, parts, count) != 0) return -1;
  }
  m_nMediaEnd += static_cast<int64_t>(bytes);
  return 0;
}

int CMP4Write::WriteFtyp() {
  int64_t pos = tell();
  int size = putBoxHeader("ftyp");
  if (m_nMode & kModeQuickTime) {
    size += put4cc("mp42");
    size += put32(0);
    size += put4cc("mp42");
    size += put4cc("isom");
    size += put4cc("qt  ");
  } else {
    size += put4cc("3gp5");
    size += put32(0);
    size += put4cc("3gp5");
    size += put4cc("isom");
  }
  return endBox(pos, size);
}

int CMP4Write::WriteMarker() {
  int64_t pos = tell();
  int size = putBoxHeader("QIVX");
  size += put32(kMarkerVersion);
  size += put32(static_cast<uint32_t>(m_tracks.size()));
  for (CMP4Trak* t : m_tracks) size += t->WriteMarkerRecord();
  return endBox(pos, size);
}

int CMP4Write::WriteMvhd() {
  CMP4Trak* chosen = VideoTrack();
  if (chosen == nullptr || chosen->SampleCount() == 0) chosen = AudioTrack();
  uint64_t duration = 600;
  if (chosen != nullptr && chosen->SampleCount() > 0) {
    duration = static_cast<uint64_t>(static_cast<double>(chosen->Duration()) * 600.0 / chosen->Timescale());
  }
  // Version 1 (64-bit times and duration) only where 32 bits do not hold it.
  const bool wide = duration > UINT32_MAX;
  int64_t pos = tell();
  int size = putBoxHeader("mvhd");
  size += put32(wide ? 0x01000000u : 0);
  size += PutTimes(wide);
  size += put32(600);
  size += PutDuration(duration, wide);
  size += put32(0x00010000);
  size += put32(0x01000000);
  size += putZeroWords(2);
  size += put32(0x00010000);
  size += putZeroWords(3);
  size += put32(0x00010000);
  size += putZeroWords(3);
  size += put32(0x40000000);
  size += putZeroWords(6);
  size += put32(2009);
  return endBox(pos, size);
}

int CMP4Write::WriteMoov() {
  int64_t pos = tell();
  int size = putBoxHeader("moov");
  size += WriteMvhd();
  bool quickTime = (m_nMode & kModeQuickTime) != 0;
  for (CMP4Trak* t : m_tracks) {
    if (t->SampleCount() > 0) size += t->WriteTrak(quickTime);
  }
  return endBox(pos, size);
}

int CMP4Write::Close() {
  CAutoLock lock(&m_lock);
  if (m_pFile != nullptr) {
    fflush(m_pFile);
    if (m_bHeaderWritten) {
      // The last picture is complete now; the sound held behind it follows.
      if (CMP4Trak* video = VideoTrack()) video->EndPicture();
      WriteHeldAudio();
      // Samples went past stdio: put stdio's position at their end.
      Trim();
      fseeko(m_pFile, m_nMediaEnd, SEEK_SET);
      setWord(m_nMdatPos, static_cast<uint32_t>(tell() - m_nMdatPos));
      for (CMP4Trak* t : m_tracks) t->Finish();
      int64_t moovPos = tell();
      WriteMoov();
      bool finished = fflush(m_pFile) == 0 && !ferror(m_pFile);
      // The index on the disk before the marker says the file is finished:
      // a power cut in between leaves a file the repair takes ("QIVX").
      const int syncError = finished ? DataSync(fileno(m_pFile)) : 0;
      if (syncError != 0) {
        CDT_TRACE(3)("recording file cannot be synced,errno=%d", syncError);
        if (m_nWriteError == 0) m_nWriteError = syncError;
        finished = false;
      }
      if (!finished) {
        // A partial movie box would make the file unreadable and unrepairable:
        // cut it off and leave the marker at "QIVX" for the repair.
        if (m_nWriteError == 0) m_nWriteError = errno != 0 ? errno : EIO;
        CDT_TRACE(3)("failed to write mp4. disk full?");
        clearerr(m_pFile);
        if (ftruncate(fileno(m_pFile), moovPos) != 0) clearerr(m_pFile);
      }
      if (finished && IsRepairable() && m_nMarkerPos != 0) {
        int64_t here = tell();
        fseeko(m_pFile, m_nMarkerPos + 4, SEEK_SET);
        put4cc("QIVK");
        fseeko(m_pFile, here, SEEK_SET);
        fflush(m_pFile);
      }
    }
    if ((m_nMode & kModeAttached) == 0) fclose(m_pFile);
  }
  ForgetFile();
  return 0;
}

int CMP4Write::Attach(FILE* file) {
  if (m_pFile != nullptr || file == nullptr) return -1;
  m_pFile = file;
  m_nMode |= kModeAttached;
  return 0;
}

void CMP4Write::Detach() {
  m_pFile = nullptr;
  for (CMP4Trak* t : m_tracks) t->SetFile(nullptr);
  m_nMode = 0;
}

int CMP4Write::FinishRepairedFile() {
  CAutoLock lock(&m_lock);
  if (m_pFile == nullptr || (m_nMode & kModeAttached) == 0) return -1;
  if (m_nMdatPos == 0) return 0;
  int64_t end = tell();
  if (end < m_nMdatPos + 8 || setWord(m_nMdatPos, static_cast<uint32_t>(end - m_nMdatPos)) != 0) return -1;
  if (m_nTruncatePos != 0 && fseeko(m_pFile, m_nTruncatePos, SEEK_SET) != 0) return -1;
  int64_t moovPos = tell();
  if (fflush(m_pFile) != 0 || ftruncate(fileno(m_pFile), moovPos) != 0) {
    clearerr(m_pFile);
    return -1;
  }
  for (CMP4Trak* t : m_tracks) t->Finish();
  WriteMoov();
  if (fflush(m_pFile) != 0 || ferror(m_pFile)) {
    // Half a movie box would hide the media from the next repair: cut it off.
    CDT_TRACE(3)("failed to write mp4. disk full?");
    clearerr(m_pFile);
    if (ftruncate(fileno(m_pFile), moovPos) != 0) clearerr(m_pFile);
    return -1;
  }
  if (m_nMarkerPos != 0) {
    int64_t here = tell();
    if (fseeko(m_pFile, m_nMarkerPos + 4, SEEK_SET) != 0) return -1;
    put4cc("QIVR");
    fseeko(m_pFile, here, SEEK_SET);
    if (fflush(m_pFile) != 0) {
      clearerr(m_pFile);
      return -1;
    }
  }
  return 0;
}

void CMP4Write::DeleteTracks() {
  for (CMP4Trak* t : m_tracks) delete t;
  m_tracks.clear();
}

}  // namespace MP4
