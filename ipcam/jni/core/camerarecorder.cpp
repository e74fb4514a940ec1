#include "camerarecorder.h"

#include <algorithm>
#include <cinttypes>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <utility>

#include "cameradevicedefs.h"
#include "debugtrace.h"
#include "accessunit.h"
#include "base64ex.h"
#include "fileex.h"
#include "rtsptool.h"
#include "platform/clock.h"
#include "videodecoder.h"

namespace {

constexpr int kH264NalIdrSlice = 5;
constexpr int kH264NalDelimiter = 9;

// Length of the start code at data (3 or 4 bytes), 0 when there is none.
int StartCodeAt(const unsigned char* data, int len) {
  if (len >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  if (len >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  return 0;
}

// Calls fn(unit, unitLen, headerOffset) for each start-code unit of data
// (start code included); data without a leading start code is one unit.
template <class Fn>
void ForEachUnit(const unsigned char* data, int len, Fn fn) {
  int sc = StartCodeAt(data, len);
  if (sc == 0) {
    if (len > 0) fn(data, len, 0);
    return;
  }
  int start = 0;
  int header = sc;
  for (int i = sc; i + 3 <= len; ++i) {
    if (data[i] != 0 || data[i + 1] != 0) continue;
    int next = StartCodeAt(data + i, len - i);
    if (next == 0) continue;
    fn(data + start, i - start, header - start);
    start = i;
    header = i + next;
    i += next - 1;
  }
  fn(data + start, len - start, header - start);
}

// Trailing zero bytes do not count: the description's sets come out of the
// Base64 decoder with the zeros its fill characters stand for.
bool SameUnit(const unsigned char* nal, int len, const std::vector<unsigned char>& set) {
  size_t setLen = set.size();
  while (setLen > 0 && set[setLen - 1] == 0) --setLen;
  while (len > 0 && nal[len - 1] == 0) --len;
  return setLen > 0 && static_cast<size_t>(len) == setLen &&
         std::equal(set.begin(), set.begin() + setLen, nal);
}

// A start refused for its folder or disk (not for what its own name holds):
// the next name fails the same way until the cause goes.
bool IsFolderFault(int error) {
  switch (error) {
    case EACCES: case EPERM: case EROFS: case ENOSPC: case EDQUOT: case EIO: case ENOENT: case ENOTDIR:
      return true;
    default:
      return false;
  }
}

constexpr int kH264NalSps = 7;
constexpr int kH264NalPps = 8;
constexpr int kH265NalVps = 32;
constexpr int kH265NalSps = 33;
constexpr int kH265NalPps = 34;

int NalType(unsigned long codec, const unsigned char* nal) {
  return codec == VideoDecoder::kCodecH265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
}

bool IsSliceType(unsigned long codec, int type) {
  return codec == VideoDecoder::kCodecH265 ? type < 32 : type >= 1 && type <= 5;
}

// Whether a description's text holds every set the codec needs: "sps,pps",
// or "vps,sps,pps;HEVC".
bool SetsTextComplete(unsigned long codec, const char* text) {
  std::string sets = text;
  const size_t hevc = sets.find(";HEVC");
  if ((codec == VideoDecoder::kCodecH265) != (hevc != std::string::npos)) return false;
  if (hevc != std::string::npos) sets.resize(hevc);
  size_t items = 0;
  for (size_t at = 0;; at = sets.find(',', at) + 1) {
    if (at >= sets.size() || sets[at] == ',') return false;  // an empty set
    ++items;
    if (sets.find(',', at) == std::string::npos) break;
  }
  return items >= (codec == VideoDecoder::kCodecH265 ? 3u : 2u);
}

std::string Base64Of(const std::vector<unsigned char>& bytes) {
  char* text = CBase64::base64Encode(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  std::string out = text != nullptr ? text : "";
  delete[] text;
  return out;
}

}  // namespace

CameraRecorder::~CameraRecorder() {
  for (MP4::CMP4Write* writer : {mRecorder, mNext}) {
    if (writer == nullptr) continue;
    if (writer->IsOpen()) writer->Close();
    delete writer;
  }
}

void CameraRecorder::AnchorWallClock() {
  mWallAnchorMs = platform::WallClockMs();
  mMonoAnchorMs = platform::NowMs();
}

int64_t CameraRecorder::WallMsOf(uint64_t arrivalMs) const {
  return mWallAnchorMs + (static_cast<int64_t>(arrivalMs) - static_cast<int64_t>(mMonoAnchorMs));
}

int64_t CameraRecorder::StartPictureWallMs() {
  AnchorWallClock();
  for (size_t i = mPreRecord.size(); i-- > 0;) {
    if (mPreRecord[i].key) return WallMsOf(mPreRecord[i].arrivalMs);
  }
  return mWallAnchorMs;
}

CStringEx CameraRecorder::PictureTimesText() const {
  CStringEx text;
  if (mFirstPictureWallMs != 0) {
    text.Format("firstPictureMs=%" PRId64 "\r\nlastPictureMs=%" PRId64 "\r\n", mFirstPictureWallMs,
                mLastPictureWallMs);
  }
  return text;
}

// ---------------------------------------------------------------- start and stop

// The errno of a file that could not be written goes with the event, so the
// operator can be told why recording stopped.
void CameraRecorder::FireStartEvent(const CStringEx& path, int error, int writeError) {
  CStringEx text;
  text.Format(EVT_FMT_StartRecord, path.c_str(), error);
  if (error == 0) text += PictureTimesText();
  if (writeError != 0) text.AppendFormat("writeError=%d\r\n", writeError);
  mHost.FireEvent(text);
}

int CameraRecorder::Refuse(const CStringEx& path, int writeError) {
  FireStartEvent(path, kRecordFailed, writeError);
  return kRecordFailed;
}

void CameraRecorder::ResetRecordState() {
  mTracksPending = false;
  mSetsWaitTraced = false;
  mRecordParamsWritten = false;
  mRecordKeyFrameSeen = false;
  mRecordSetRun = 0;
  mWrittenSeq = 0;
  mWrittenArrivalMs = 0;
  mAudioArrivalMs = 0;
  mFirstPictureWallMs = 0;
  mLastPictureWallMs = 0;
}

MP4::CMP4Write* CameraRecorder::OpenWriter(const CStringEx& path, const tagSdpVideoInfo& video,
                                           const tagSdpAudioInfo& audio, int width, int height, int* openError) {
  CFileEx::CreateFolderForFile(path.c_str());
  auto* writer = new (std::nothrow) MP4::CMP4Write();
  int r = writer != nullptr ? writer->Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) : -1;
  if (r != 0 && openError != nullptr) *openError = writer != nullptr ? errno : ENOMEM;
  const bool created = r == 0;
  if (r == 0) {
    if (width <= 0 || height <= 0) {
      width = 320;  // the description's stand-in
      height = 240;
    }
    r |= writer->AddVideoTrack(static_cast<unsigned>(video.nPayloadType), width, height, video.szParamSets);
    if (audio.bValid != 0) r |= writer->AddAudioTrack(audio.nPayloadType);
  }
  if (r == 0) return writer;
  CDT_TRACE(3)("fail to recording %s,please make sure it is writable", path.c_str());
  // No recording runs without its start event: a file made for nothing goes.
  if (created) writer->Discard();
  delete writer;
  return nullptr;
}

int CameraRecorder::Start(const CStringEx& requested, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio,
                          int width, int height, const RecordNamer& namer) {
  // Named after the picture the file begins with, by the wall clock now.
  CStringEx path = requested;
  if (namer) path = namer(StartPictureWallMs()).c_str();
  if (mRecorder != nullptr && mRecorder->IsOpen()) {
    CDT_TRACE(3)("fail to StartRecord,current is recoding already");
    return Refuse(path);
  }
  const unsigned long codec = RecordCodec(video);
  if (codec == 0) {
    CDT_TRACE(3)("fail to StartRecord,video [%s] of payload type %d is not recorded: H.264 and H.265 only",
                 video.szCodec, video.nPayloadType);
    return Refuse(path);
  }
  // A folder that cannot be made is the fault, whatever the open says then.
  const int folderError = CFileEx::CreateFolderForFile(path.c_str()) != 0 ? 0 : (errno == EEXIST ? ENOTDIR : errno);
  if (mRecorder == nullptr) mRecorder = new (std::nothrow) MP4::CMP4Write();
  int r = mRecorder != nullptr ? mRecorder->Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) : -1;
  const int openError = r != 0 && mRecorder != nullptr ? errno : 0;
  const bool created = r == 0;
  const bool pending = !SetsTextComplete(codec, video.szParamSets);
  if (r == 0 && !pending) {
    if (width <= 0 || height <= 0) {
      width = 320;  // the description's stand-in
      height = 240;
    }
    r |=
        mRecorder->AddVideoTrack(static_cast<unsigned>(video.nPayloadType), width, height, video.szParamSets);
    if (audio.bValid != 0) r |= mRecorder->AddAudioTrack(audio.nPayloadType);
  }
  if (r != 0) {
    CDT_TRACE(3)("fail to recording %s,please make sure it is writable", path.c_str());
    // No recording runs without its start event: a file made for nothing goes.
    if (created) mRecorder->Discard();
    return Refuse(path, folderError != 0 ? folderError : IsFolderFault(openError) ? openError : 0);
  }
  // Only a recording that starts takes the buffer: a refused start while one
  // runs must not write its frames a second time.
  mPreRecordFlushed = false;
  ResetRecordState();
  if (pending) {
    CDT_TRACE(5)("no parameter sets in the description: the recording takes the stream's");
    mTracksPending = true;
    mPendingPayload = static_cast<unsigned>(video.nPayloadType);
    mPendingWidth = width;
    mPendingHeight = height;
    mPendingAudio = audio.bValid != 0 ? audio.nPayloadType : -1;
  }
  mStartSeq = mNextSeq;
  // The namer read the wall clock: its name and the picture times agree.
  if (!namer) AnchorWallClock();
  // The flush begins at the newest key picture begun before the start.
  for (size_t i = mPreRecord.size(); i-- > 0;) {
    if (mPreRecord[i].key) {
      mFirstPictureWallMs = mLastPictureWallMs = WallMsOf(mPreRecord[i].arrivalMs);
      break;
    }
  }
  mRecordFilePath = path;
  mNameCheckMs = platform::NowMs();
  mRecording = true;
  // The buffered pictures go into the file before the start is told: the
  // row that follows the event finds them there (all but the newest, which
  // is still being gathered).
  if (!mTracksPending && FirstRecordedPicture(codec) < mPreRecord.size()) FlushPreRecord(codec, 0);
  FireStartEvent(path, 0, 0);
  return 0;
}

int CameraRecorder::Switch(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio,
                           int width, int height, const RecordNamer& namer) {
  // A description without the sets leaves the tracks to the stream's first
  // key picture, which the running file takes: such a stream switches with
  // a stop and a start.
  const unsigned long codec = RecordCodec(video);
  if (!mRecording.load() || mNext != nullptr || mNamedSwitch || mRecorder == nullptr || !mRecorder->HasVideo() ||
      codec == 0 || !SetsTextComplete(codec, video.szParamSets)) {
    if (mRecording.load()) Stop();
    return Start(path, video, audio, width, height, namer);
  }
  if (namer) {
    // Its name is its first picture's time, known only when that comes.
    mNamedSwitch = true;
    mNextNamer = namer;
    mNextVideo = video;
    mNextAudio = audio;
    mNextWidth = width;
    mNextHeight = height;
    mNextPath = path;
    mSwitchSeq = mCurrent.seq;
    return 0;
  }
  mNext = OpenWriter(path, video, audio, width, height);
  if (mNext == nullptr) {
    Stop();
    return Refuse(path);
  }
  mNextPath = path;
  mSwitchSeq = mCurrent.seq;
  // Its picture times come with the events once it took over.
  CStringEx text;
  text.Format(EVT_FMT_StartRecord, path.c_str(), 0);
  mHost.FireEvent(text);
  return 0;
}

int CameraRecorder::Stop() { return StopWith(0); }

int CameraRecorder::StopWith(int writeError) {
  FinishRunning(writeError);
  DropNext();
  return 0;
}

void CameraRecorder::FinishRunning(int writeError) {
  int error = 0;
  const bool open = mRecording.load() && mRecorder != nullptr && mRecorder->IsOpen();
  // A file whose start was not told yet: told now when it holds a picture
  // (Close writes the one being gathered), else it goes untold.
  if (mStartUntold && open && mRecorder->HasVideo() && writeError != ENOENT) TellStart();
  mStartUntold = false;
  if (open && (!mRecorder->HasVideo() || writeError == ENOENT)) {
    // Not a recording anyone could play, or one whose file is gone: nothing
    // is left to list.
    CDT_TRACE(3)("recording got no picture or lost its file, removed:%s", mRecordFilePath.c_str());
    mRecorder->Discard();
    error = kRecordFailed;
  }
  CStringEx text;
  text.Format(EVT_FMT_StopRecord, mRecordFilePath.c_str(), error);
  if (writeError != 0) text.AppendFormat("writeError=%d\r\n", writeError);
  if (error == 0) text += PictureTimesText();
  mHost.FireEvent(text);
  ResetRecordState();
  mRecording = false;
  mCollector.Push(&mRecorder);
}

void CameraRecorder::DropNext() {
  if (mNamedSwitch) {
    // Nothing was made or named for it yet.
    mNamedSwitch = false;
    mNextNamer = nullptr;
  }
  if (mNext == nullptr) return;
  CDT_TRACE(3)("recording got no picture, removed:%s", mNextPath.c_str());
  mNext->Discard();
  delete mNext;
  mNext = nullptr;
  CStringEx text;
  text.Format(EVT_FMT_StopRecord, mNextPath.c_str(), kRecordFailed);
  mHost.FireEvent(text);
}

void CameraRecorder::FinishOnDelete() {
  // The host hears of the end as from a stop: the file's row follows it.
  if (mRecording.load()) FinishRunning(0);
  DropNext();
  // The queued writers first, then this one.
  mCollector.Stop();
  if (mRecorder != nullptr) {
    if (mRecorder->IsOpen()) mRecorder->Close();
    delete mRecorder;
    mRecorder = nullptr;
  }
  mRecording = false;
  mPreRecord.clear();
  mPreRecordSound.clear();
  mPreRecordBytes = 0;
}

bool CameraRecorder::SwitchDue(unsigned long codec) const {
  if ((mNext == nullptr && !mNamedSwitch) || mCurrent.seq <= mSwitchSeq) return false;
  // A new session, or a stream that names no key pictures, goes on at once;
  // one that sends none for long enough goes on at its next one.
  if (mCurrent.key || mCurrent.newSession) return true;
  if (codec != VideoDecoder::kCodecH264 && codec != VideoDecoder::kCodecH265) return true;
  return mCurrent.seq - mSwitchSeq > static_cast<uint64_t>(kPreRecordMaxPictures);
}

void CameraRecorder::TakeNamedNext(unsigned long codec) {
  RecordNamer namer = std::move(mNextNamer);
  mNextNamer = nullptr;
  mNamedSwitch = false;
  FinishRunning(0);
  // The new file's times by the wall clock as it reads now (it may have
  // been set since the recording began).
  AnchorWallClock();
  const int64_t firstMs = WallMsOf(mCurrent.arrivalMs);
  const CStringEx path = namer(firstMs).c_str();
  int error = 0;
  mNext = path.IsEmpty() ? nullptr : OpenWriter(path, mNextVideo, mNextAudio, mNextWidth, mNextHeight, &error);
  if (mNext == nullptr) {
    Refuse(path.IsEmpty() ? mNextPath : path, IsFolderFault(error) ? error : 0);
    return;
  }
  mNextPath = path;
  TakeNext(codec);
  mFirstPictureWallMs = mLastPictureWallMs = firstMs;
  mStartUntold = true;
}

void CameraRecorder::TellStart() {
  if (!mStartUntold) return;
  mStartUntold = false;
  FireStartEvent(mRecordFilePath, 0, 0);
}

void CameraRecorder::TakeNext(unsigned long codec) {
  if (mRecording.load()) FinishRunning(0);
  mNameCheckMs = platform::NowMs();
  mRecorder = mNext;
  mNext = nullptr;
  mRecordFilePath = mNextPath;
  mRecording = true;
  // The stream goes on from this picture: the buffer's older pictures are
  // the last file's.
  mPreRecordFlushed = true;
  mPreRecordSound.clear();
  // An H.265 stream goes on at once: the writer waits for a random-access
  // picture (as after a flush without a key picture).
  mRecordKeyFrameSeen = mCurrent.key || codec == VideoDecoder::kCodecH265;
}

// ---------------------------------------------------------------- frames

bool CameraRecorder::IsRecordKeyFrame(unsigned long codec, const unsigned char* data, int len) {
  if (codec != VideoDecoder::kCodecH264 || data == nullptr) return false;
  // An access-unit delimiter precedes predicted pictures as well: it is no
  // place to start a recording. Nor is a key picture's later slice (its first
  // macroblock is not 0, the slice header's first bit clear): the pre-record
  // buffer can begin inside a picture, and its first slices are gone.
  bool key = false;
  ForEachUnit(data, len, [&](const unsigned char* unit, int unitLen, int header) {
    if (key || header >= unitLen) return;
    unsigned char* nal = const_cast<unsigned char*>(unit + header);
    const int type = nal[0] & 0x1F;
    if (type == kH264NalDelimiter || VideoDecoder::IsH264IFrame(nal) == 0) return;
    if (type == kH264NalIdrSlice && (unitLen - header < 2 || (nal[1] & 0x80) == 0)) return;
    key = true;
  });
  return key;
}

unsigned long CameraRecorder::RecordCodec(const tagSdpVideoInfo& video) {
  if (video.nKind == 2) return VideoDecoder::kCodecH264;
  if (video.nKind == 3) return VideoDecoder::kCodecH265;
  const bool named = video.szCodec[0] != '\0';
  if (video.nKind == 0 && !named && (video.nPayloadType == 96 || video.nPayloadType == 99)) {
    return VideoDecoder::kCodecH264;
  }
  return 0;
}

bool CameraRecorder::ParamSets::Complete(unsigned long codec) const {
  return !sps.empty() && !pps.empty() && (codec != VideoDecoder::kCodecH265 || !vps.empty());
}

void CameraRecorder::TakeParamSets(unsigned long codec, const unsigned char* data, int len, ParamSets* sets) {
  ForEachUnit(data, len, [&](const unsigned char* unit, int unitLen, int header) {
    const unsigned char* nal = unit + header;
    int n = unitLen - header;
    while (n > 0 && nal[n - 1] == 0) --n;  // the next start code's zeros
    if (n <= 0) return;
    const int type = NalType(codec, nal);
    std::vector<unsigned char>* set = nullptr;
    if (codec == VideoDecoder::kCodecH265) {
      set = type == kH265NalVps ? &sets->vps : type == kH265NalSps ? &sets->sps : type == kH265NalPps ? &sets->pps
                                                                                                      : nullptr;
    } else {
      set = type == kH264NalSps ? &sets->sps : type == kH264NalPps ? &sets->pps : nullptr;
    }
    if (set != nullptr && set->empty()) set->assign(nal, nal + n);
  });
}

size_t CameraRecorder::FirstRecordedPicture(unsigned long codec) const {
  // The newest key picture begun before the start; else the first after it.
  // An H.265 stream without one starts with the oldest picture: the writer
  // waits for a random-access picture.
  size_t first = mPreRecord.size();
  for (size_t i = mPreRecord.size(); i-- > 0;) {
    if (mPreRecord[i].key && mPreRecord[i].seq < mStartSeq) {
      first = i;
      break;
    }
  }
  for (size_t i = 0; first == mPreRecord.size() && i < mPreRecord.size(); ++i) {
    if (mPreRecord[i].key) first = i;
  }
  if (first == mPreRecord.size() && codec == VideoDecoder::kCodecH265 && !mPreRecord.empty()) first = 0;
  return first;
}

bool CameraRecorder::AddPendingTracks(unsigned long codec) {
  // The sets of the picture the recording starts at, else the newest seen.
  ParamSets sets;
  for (size_t i = FirstRecordedPicture(codec); i < mPreRecord.size() && !sets.Complete(codec); ++i) {
    for (const Frame& frame : mPreRecord[i].frames) TakeParamSets(codec, frame.data.get(), frame.len, &sets);
  }
  for (auto [set, seen] : {std::pair{&sets.vps, &mStreamSets.vps}, std::pair{&sets.sps, &mStreamSets.sps},
                           std::pair{&sets.pps, &mStreamSets.pps}}) {
    if (set->empty()) *set = *seen;
  }
  if (!sets.Complete(codec)) {
    if (!mSetsWaitTraced) CDT_TRACE(5)("the recording waits for the stream's parameter sets");
    mSetsWaitTraced = true;
    return false;
  }
  std::string text = Base64Of(sets.sps) + "," + Base64Of(sets.pps);
  if (codec == VideoDecoder::kCodecH265) text = Base64Of(sets.vps) + "," + text + ";HEVC";
  int width = mPendingWidth;
  int height = mPendingHeight;
  if (width <= 0 || height <= 0) {
    std::vector<unsigned char> sps = {0, 0, 0, 1};
    sps.insert(sps.end(), sets.sps.begin(), sets.sps.end());
    const int n = static_cast<int>(sps.size());
    const bool parsed = codec == VideoDecoder::kCodecH265 ? CRtspTool::ParseH265SpsSize(sps.data(), n, width, height)
                                                          : CRtspTool::ParseH264SpsSize(sps.data(), n, width, height);
    if (!parsed || width <= 0 || height <= 0) {
      width = 320;
      height = 240;
    }
  }
  mTracksPending = false;
  CDT_TRACE(5)("the recording takes the stream's parameter sets [%s] %dx%d", text.c_str(), width, height);
  int r = mRecorder->AddVideoTrack(mPendingPayload, width, height, text.c_str());
  if (mPendingAudio >= 0) r |= mRecorder->AddAudioTrack(mPendingAudio);
  if (r != 0) CDT_TRACE(3)("fail to add the recording's tracks:%s", mRecordFilePath.c_str());
  return true;
}

void CameraRecorder::WriteRecordVideo(const unsigned char* data, int len, unsigned long timestamp) {
  // The writer takes one NAL unit per call.
  ForEachUnit(data, len, [&](const unsigned char* unit, int unitLen, int header) {
    mRecorder->WriteFrame(1, const_cast<unsigned char*>(unit), unitLen, static_cast<unsigned>(timestamp));
    const unsigned char* nal = unit + header;
    const int nalLen = unitLen - header;
    if (SameUnit(nal, nalLen, mHost.Sps())) {
      mRecordSetRun = 1;
    } else if (mRecordSetRun == 1 && SameUnit(nal, nalLen, mHost.Pps())) {
      mRecordSetRun = 2;
    } else {
      mRecordSetRun = 0;
    }
  });
}

// The description's sets, unless they were just written or the frame that
// follows carries them itself: the same sets twice in a row help no reader.
void CameraRecorder::WriteRecordParamSets(unsigned long timestamp, const unsigned char* next, int nextLen) {
  mRecordParamsWritten = true;
  if (mRecordSetRun == 2) return;
  if (next != nullptr) {
    int sc = StartCodeAt(next, nextLen);
    if (SameUnit(next + sc, nextLen - sc, mHost.Sps())) return;
  }
  // The writer only reads the units.
  for (const std::vector<unsigned char>* set : {&mHost.Sps(), &mHost.Pps()}) {
    mRecorder->WriteFrame(1, const_cast<unsigned char*>(set->data()), static_cast<int>(set->size()),
                          static_cast<unsigned>(timestamp));
  }
  mRecordSetRun = 2;
}

void CameraRecorder::NotePicture(const Picture& picture) {
  if (picture.seq != mWrittenSeq) {
    // The session's RTP clock has nothing to do with the one before: the
    // picture comes where the time between the two pictures' arrival puts it.
    // So does a picture after a long stall within the session: the stamps
    // may have run on with the camera's clock or not at all.
    const uint64_t gap = picture.arrivalMs > mWrittenArrivalMs ? picture.arrivalMs - mWrittenArrivalMs : 1;
    if (mWrittenArrivalMs != 0 && (picture.newSession || gap >= kLongGapMs)) {
      mRecorder->NewTimeBase(1, static_cast<uint32_t>(std::min<uint64_t>(gap, UINT32_MAX)));
    }
    mWrittenSeq = picture.seq;
    mWrittenArrivalMs = picture.arrivalMs;
    mLastPictureWallMs = WallMsOf(picture.arrivalMs);
    if (mFirstPictureWallMs == 0) mFirstPictureWallMs = mLastPictureWallMs;
  }
}

void CameraRecorder::FlushPreRecord(unsigned long codec, unsigned long timestamp) {
  mPreRecordFlushed = true;
  const size_t first = FirstRecordedPicture(codec);
  const bool found = first < mPreRecord.size();
  for (size_t i = first; i < mPreRecord.size(); ++i) {
    const Picture& picture = mPreRecord[i];
    for (const Frame& frame : picture.frames) {
      mRecordKeyFrameSeen = true;
      NotePicture(picture);
      if (codec == VideoDecoder::kCodecH264 && !mRecordParamsWritten && HaveParamSets()) {
        WriteRecordParamSets(frame.timestamp, frame.data.get(), frame.len);
      }
      WriteRecordVideo(frame.data.get(), frame.len, frame.timestamp);
    }
  }
  // The sound from the first picture written on; without one, none (the
  // writer takes sound only after a picture).
  for (const Sound& sound : mPreRecordSound) {
    if (found && sound.arrivalMs >= mPreRecord[first].arrivalMs) {
      WriteSound(sound.data.data(), static_cast<int>(sound.data.size()), sound.timestamp, sound.arrivalMs,
                 sound.newSession);
    }
  }
  mPreRecordSound.clear();
  mPreRecord.clear();
  mPreRecordBytes = 0;
  mNewestKeySeq = 0;
  mNewestKeyWallMs = 0;
  if (!found && !mRecordParamsWritten && HaveParamSets()) WriteRecordParamSets(timestamp, nullptr, 0);
}

void CameraRecorder::OnSessionStart() {
  mSessionStarts = true;
  mAudioSessionStarts = true;
}

bool CameraRecorder::BufferFrame(unsigned long codec, const unsigned char* data, int len,
                                 unsigned long timestamp) {
  const bool units = codec == VideoDecoder::kCodecH264 || codec == VideoDecoder::kCodecH265;
  const int c = static_cast<int>(codec);
  // A picture ends where a unit opens the next one or the time moves on.
  const bool opens = mCurrent.seq == 0 || mSessionStarts || !units ||
                     AccessUnit::StartsPicture(c, data, len, mCurrentHasSlice) ||
                     (mCurrentHasSlice && timestamp != mCurrentStamp);
  if (opens) {
    mCurrent.seq = mNextSeq++;
    mCurrent.arrivalMs = platform::NowMs();
    mCurrent.key = false;
    mCurrent.newSession = mSessionStarts;
    mSessionStarts = false;
    mCurrentHasSlice = false;
  }
  if (units && !mCurrentHasSlice && AccessUnit::HasSlice(c, data, len)) {
    mCurrentHasSlice = true;
    mCurrentStamp = timestamp;
  }
  const bool key = codec == VideoDecoder::kCodecH265 ? AccessUnit::HasKeyFrame(c, data, len)
                                                     : IsRecordKeyFrame(codec, data, len);
  if (key) mCurrent.key = true;
  if (mPreRecord.empty() || mPreRecord.back().seq != mCurrent.seq) {
    Picture picture;
    picture.seq = mCurrent.seq;
    picture.arrivalMs = mCurrent.arrivalMs;
    picture.newSession = mCurrent.newSession;
    mPreRecord.push_back(std::move(picture));
  }
  Picture& picture = mPreRecord.back();
  Frame frame;
  frame.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(len)]);
  if (frame.data == nullptr) return false;
  std::copy(data, data + len, frame.data.get());
  frame.len = len;
  frame.timestamp = timestamp;
  picture.frames.push_back(std::move(frame));
  mPreRecordBytes += len;
  if (key) {
    picture.key = true;
    if (mNewestKeySeq != picture.seq) {
      mNewestKeyWallMs = platform::WallClockMs() - static_cast<int64_t>(platform::NowMs() - picture.arrivalMs);
    }
    mNewestKeySeq = picture.seq;
  }
  return true;
}

void CameraRecorder::TrimPreRecord() {
  // A start about to take the buffer keeps all of it; one still waiting for
  // the stream's parameter sets trims it as if there were no start.
  if (mRecording.load() && !mPreRecordFlushed && !mTracksPending) return;
  while (!mPreRecord.empty()) {
    const Picture& oldest = mPreRecord.front();
    const size_t count = mPreRecord.size();
    const bool over = count > static_cast<size_t>(kPreRecordMaxPictures) || mPreRecordBytes > kPreRecordMaxBytes;
    // Beyond the newest pictures, only what lies before the newest key
    // picture goes: a start must find the key picture before it.
    const bool spare = count > static_cast<size_t>(kPreRecordFrames) &&
                       (mNewestKeySeq == 0 || mNewestKeySeq > oldest.seq);
    if (!over && !spare) break;
    // Never the picture frames are still going into.
    if (count == 1) break;
    for (const Frame& f : oldest.frames) mPreRecordBytes -= f.len;
    if (oldest.seq == mNewestKeySeq) {
      mNewestKeySeq = 0;
      mNewestKeyWallMs = 0;
    }
    mPreRecord.pop_front();
  }
}

bool CameraRecorder::StopOnFileFault() {
  if (!mRecording.load() || mRecorder == nullptr || !mRecorder->IsOpen()) return false;
  int fault = mRecorder->WriteError();
  // A deleted file (its folder removed, say) takes what goes into it along:
  // looked at once a second, a new file starts at once.
  const uint64_t now = platform::NowMs();
  if (fault == 0 && now - mNameCheckMs >= kNameCheckMs) {
    mNameCheckMs = now;
    if (mRecorder->IsFileGone()) fault = ENOENT;
  }
  if (fault == 0) return false;
  CDT_TRACE(3)("recording stopped, the file cannot be written (errno %d):%s", fault, mRecordFilePath.c_str());
  StopWith(fault);
  return true;
}

void CameraRecorder::OnVideoFrame(unsigned long codec, unsigned char* data, int len,
                                  unsigned long timestamp) {
  if (data == nullptr || len <= 0) return;
  BufferFrame(codec, data, len, timestamp);
  // Parameter sets precede the slices of a frame.
  const int sc = StartCodeAt(data, len);
  if ((codec == VideoDecoder::kCodecH264 || codec == VideoDecoder::kCodecH265) && len > sc &&
      !IsSliceType(codec, NalType(codec, data + sc))) {
    ParamSets seen;
    TakeParamSets(codec, data, len, &seen);
    for (auto [set, kept] : {std::pair{&seen.vps, &mStreamSets.vps}, std::pair{&seen.sps, &mStreamSets.sps},
                             std::pair{&seen.pps, &mStreamSets.pps}}) {
      if (!set->empty()) *kept = std::move(*set);
    }
  }
  TrimPreRecord();
  if (!mRecording.load() || mRecorder == nullptr) return;
  if (StopOnFileFault()) return;
  if (SwitchDue(codec)) {
    if (mNamedSwitch) {
      TakeNamedNext(codec);
      if (!mRecording.load()) return;
    } else {
      // The new file's times by the wall clock as it reads now.
      AnchorWallClock();
      TakeNext(codec);
    }
  }
  if (!mPreRecordFlushed && !mPreRecord.empty()) {
    if (mTracksPending && !AddPendingTracks(codec)) return;
    FlushPreRecord(codec, timestamp);
    return;
  }
  if (!mRecordKeyFrameSeen && IsRecordKeyFrame(codec, data, len)) mRecordKeyFrameSeen = true;
  if (!mRecordKeyFrameSeen) return;
  NotePicture(mCurrent);
  // Not before a key picture's later slice: the sets would open a picture
  // of their own, and the slice with them.
  if (codec == VideoDecoder::kCodecH264 && len > 4 && VideoDecoder::IsH264IFrame(data + 4) != 0 &&
      !((data[4] & 0x1F) == kH264NalIdrSlice && (len < 6 || (data[5] & 0x80) == 0)) && HaveParamSets()) {
    WriteRecordParamSets(timestamp, data, len);
  }
  WriteRecordVideo(data, len, timestamp);
  if (mStartUntold && mRecorder->VideoTrack() != nullptr && mRecorder->VideoTrack()->SampleCount() > 0) TellStart();
}

void CameraRecorder::WriteSound(const unsigned char* data, int len, unsigned long timestamp, uint64_t arrivalMs,
                                bool newSession) {
  // As for video: the new session's sound comes where its arrival puts it.
  const uint64_t gap = arrivalMs > mAudioArrivalMs ? arrivalMs - mAudioArrivalMs : 1;
  if (mAudioArrivalMs != 0 && (newSession || gap >= kLongGapMs)) {
    mRecorder->NewTimeBase(0, static_cast<uint32_t>(std::min<uint64_t>(gap, UINT32_MAX)));
  }
  mAudioArrivalMs = arrivalMs;
  mRecorder->WriteFrame(0, const_cast<unsigned char*>(data), len, static_cast<unsigned>(timestamp));
}

void CameraRecorder::OnAudioFrame(unsigned char* data, int len, unsigned long timestamp) {
  if (data == nullptr || len <= 0) return;
  const bool newSession = mAudioSessionStarts;
  mAudioSessionStarts = false;
  const uint64_t now = platform::NowMs();
  if (mRecording.load() && mRecorder != nullptr && mPreRecordFlushed) {
    WriteSound(data, len, timestamp, now, newSession);
    return;
  }
  // Kept as long as the pictures it came with.
  while (!mPreRecordSound.empty() &&
         (mPreRecord.empty() || mPreRecordSound.front().arrivalMs < mPreRecord.front().arrivalMs)) {
    mPreRecordSound.pop_front();
  }
  Sound sound;
  sound.data.assign(data, data + len);
  sound.timestamp = timestamp;
  sound.arrivalMs = now;
  sound.newSession = newSession;
  mPreRecordSound.push_back(std::move(sound));
}
