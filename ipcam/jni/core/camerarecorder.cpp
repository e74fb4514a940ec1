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
#include "base64ex.h"
#include "fileex.h"
#include "rtsptool.h"
#include "platform/clock.h"
#include "videodecoder.h"

namespace {

constexpr int kH264NalIdrSlice = 5;

// Length of the start code at data (3 or 4 bytes), 0 when there is none.
int StartCodeAt(const unsigned char* data, int len) {
  if (len >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) return 4;
  if (len >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) return 3;
  return 0;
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
  uint64_t arrivalMs = 0;
  return mPreRecord.NewestKeyArrival(&arrivalMs) ? WallMsOf(arrivalMs) : mWallAnchorMs;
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
  mStartSeq = mPreRecord.NextSeq();
  // The namer read the wall clock: its name and the picture times agree.
  if (!namer) AnchorWallClock();
  // The flush begins at the newest key picture begun before the start.
  uint64_t keyArrivalMs = 0;
  if (mPreRecord.NewestKeyArrival(&keyArrivalMs)) mFirstPictureWallMs = mLastPictureWallMs = WallMsOf(keyArrivalMs);
  mRecordFilePath = path;
  mNameCheckMs = platform::NowMs();
  mRecording = true;
  // The buffered pictures go into the file before the start is told: the
  // row that follows the event finds them there (all but the newest, which
  // is still being gathered).
  if (!mTracksPending && FirstRecordedPicture(codec) < mPreRecord.Pictures()) FlushPreRecord(codec, 0);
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
    mSwitchSeq = mPreRecord.CurrentPicture().seq;
    return 0;
  }
  mNext = OpenWriter(path, video, audio, width, height);
  if (mNext == nullptr) {
    Stop();
    return Refuse(path);
  }
  mNextPath = path;
  mSwitchSeq = mPreRecord.CurrentPicture().seq;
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
  mPreRecord.Clear();
}

bool CameraRecorder::SwitchDue(unsigned long codec) const {
  const PreRecordBuffer::Current& current = mPreRecord.CurrentPicture();
  if ((mNext == nullptr && !mNamedSwitch) || current.seq <= mSwitchSeq) return false;
  // A new session, or a stream that names no key pictures, goes on at once;
  // one that sends none for long enough goes on at its next one.
  if (current.key || current.newSession) return true;
  if (codec != VideoDecoder::kCodecH264 && codec != VideoDecoder::kCodecH265) return true;
  return current.seq - mSwitchSeq > static_cast<uint64_t>(kPreRecordMaxPictures);
}

void CameraRecorder::TakeNamedNext(unsigned long codec) {
  RecordNamer namer = std::move(mNextNamer);
  mNextNamer = nullptr;
  mNamedSwitch = false;
  FinishRunning(0);
  // The new file's times by the wall clock as it reads now (it may have
  // been set since the recording began).
  AnchorWallClock();
  const int64_t firstMs = WallMsOf(mPreRecord.CurrentPicture().arrivalMs);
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
  mPreRecord.ClearSound();
  // An H.265 stream goes on at once: the writer waits for a random-access
  // picture (as after a flush without a key picture).
  mRecordKeyFrameSeen = mPreRecord.CurrentPicture().key || codec == VideoDecoder::kCodecH265;
}

// ---------------------------------------------------------------- frames

bool CameraRecorder::IsRecordKeyFrame(unsigned long codec, const unsigned char* data, int len) {
  // An access-unit delimiter precedes predicted pictures as well: it is no
  // place to start a recording. Nor is a key picture's later slice (its first
  // macroblock is not 0, the slice header's first bit clear): the pre-record
  // buffer can begin inside a picture, and its first slices are gone.
  if (codec != VideoDecoder::kCodecH264 || data == nullptr) return false;
  NalUnits units;
  units.Scan(static_cast<int>(codec), data, len);
  return units.IsRecordKeyFrame(data);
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

bool CameraRecorder::AddPendingTracks(unsigned long codec) {
  // The sets of the picture the recording starts at, else the newest seen.
  const PreRecordBuffer::ParamSets sets = mPreRecord.SetsFrom(codec, FirstRecordedPicture(codec));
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

void CameraRecorder::WriteRecordVideo(const unsigned char* data, const std::vector<NalUnit>& units,
                                      unsigned long timestamp) {
  for (const NalUnit& u : units) {
    // The writer only reads the unit.
    mRecorder->WriteFrame(1, const_cast<unsigned char*>(data + u.start), u.end - u.start,
                          static_cast<unsigned>(timestamp));
    const unsigned char* nal = data + u.header;
    const int nalLen = u.end - u.header;
    if (SameUnit(nal, nalLen, mHost.Sps())) {
      mRecordSetRun = 1;
    } else if (mRecordSetRun == 1 && SameUnit(nal, nalLen, mHost.Pps())) {
      mRecordSetRun = 2;
    } else {
      mRecordSetRun = 0;
    }
  }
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

void CameraRecorder::NotePicture(uint64_t seq, uint64_t arrivalMs, bool newSession) {
  if (seq != mWrittenSeq) {
    // The session's RTP clock has nothing to do with the one before: the
    // picture comes where the time between the two pictures' arrival puts it.
    // So does a picture after a long stall within the session: the stamps
    // may have run on with the camera's clock or not at all.
    const uint64_t gap = arrivalMs > mWrittenArrivalMs ? arrivalMs - mWrittenArrivalMs : 1;
    if (mWrittenArrivalMs != 0 && (newSession || gap >= kLongGapMs)) {
      mRecorder->NewTimeBase(1, static_cast<uint32_t>(std::min<uint64_t>(gap, UINT32_MAX)));
    }
    mWrittenSeq = seq;
    mWrittenArrivalMs = arrivalMs;
    mLastPictureWallMs = WallMsOf(arrivalMs);
    if (mFirstPictureWallMs == 0) mFirstPictureWallMs = mLastPictureWallMs;
  }
}

void CameraRecorder::FlushPreRecord(unsigned long codec, unsigned long timestamp) {
  mPreRecordFlushed = true;
  const bool found = mPreRecord.Flush(
      codec, mStartSeq,
      [&](const PreRecordBuffer::Picture& picture, const PreRecordBuffer::Frame& frame) {
        mRecordKeyFrameSeen = true;
        NotePicture(picture.seq, picture.arrivalMs, picture.newSession);
        if (codec == VideoDecoder::kCodecH264 && !mRecordParamsWritten && HaveParamSets()) {
          WriteRecordParamSets(frame.timestamp, frame.data.data(), frame.Len());
        }
        WriteRecordVideo(frame.data.data(), frame.units, frame.timestamp);
        if (frame.ends) mRecorder->PictureComplete();
      },
      [&](const PreRecordBuffer::Sound& sound) {
        WriteSound(sound.data.data(), static_cast<int>(sound.data.size()), sound.timestamp, sound.arrivalMs,
                   sound.newSession);
      });
  if (!found && !mRecordParamsWritten && HaveParamSets()) WriteRecordParamSets(timestamp, nullptr, 0);
}

void CameraRecorder::OnSessionStart() {
  mPreRecord.OnSessionStart();
  mAudioSessionStarts = true;
}

bool CameraRecorder::TakeMarker(const unsigned char* data, unsigned long timestamp, bool marked) {
  const bool slice = mUnits.HasSlice(data);
  if (mLastFrameMarked && mMarkers != Markers::kUntrusted) {
    const bool opens = mUnits.StartsPicture(data, true);
    if (slice && !opens && timestamp == mLastFrameStamp) {
      CDT_TRACE(3)("the stream's marker bits do not end its pictures: each ends where the next begins");
      mMarkers = Markers::kUntrusted;
    } else if (opens || timestamp != mLastFrameStamp) {
      mMarkers = Markers::kTrusted;
    }
  }
  mLastFrameMarked = marked && slice;
  mLastFrameStamp = timestamp;
  return marked && mMarkers == Markers::kTrusted;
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

void CameraRecorder::OnVideoFrame(unsigned long codec, unsigned char* data, int len, unsigned long timestamp,
                                  bool endsPicture) {
  if (data == nullptr || len <= 0) return;
  mUnits.Scan(static_cast<int>(codec), data, len);
  endsPicture = TakeMarker(data, timestamp, endsPicture);
  mPreRecord.Add(codec, data, len, timestamp, mUnits, endsPicture);
  // A start about to take the buffer keeps all of it; one still waiting for
  // the stream's parameter sets trims it as if there were no start.
  if (!mRecording.load() || mPreRecordFlushed || mTracksPending) mPreRecord.Trim();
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
  if (!mPreRecordFlushed && mPreRecord.Pictures() > 0) {
    if (mTracksPending && !AddPendingTracks(codec)) return;
    FlushPreRecord(codec, timestamp);
    return;
  }
  if (!mRecordKeyFrameSeen && mUnits.IsRecordKeyFrame(data)) mRecordKeyFrameSeen = true;
  if (!mRecordKeyFrameSeen) return;
  const PreRecordBuffer::Current& current = mPreRecord.CurrentPicture();
  NotePicture(current.seq, current.arrivalMs, current.newSession);
  // Not before a key picture's later slice: the sets would open a picture
  // of their own, and the slice with them.
  if (codec == VideoDecoder::kCodecH264 && len > 4 && VideoDecoder::IsH264IFrame(data + 4) != 0 &&
      !((data[4] & 0x1F) == kH264NalIdrSlice && (len < 6 || (data[5] & 0x80) == 0)) && HaveParamSets()) {
    WriteRecordParamSets(timestamp, data, len);
  }
  WriteRecordVideo(data, mUnits.Units(), timestamp);
  // A picture is dated and kept at its last unit: a stall after it must not
  // hold it out of the file.
  if (endsPicture) mRecorder->PictureComplete();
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
  mPreRecord.AddSound(data, len, timestamp, now, newSession);
}
