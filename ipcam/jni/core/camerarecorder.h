#pragma once
// CameraRecorder: a camera device's recording of its live stream, apart from
// the device. Every video frame goes into a pre-record buffer of the newest
// pictures, which reaches back to the newest key picture; a recording starts
// with a flush of that buffer from the key picture at or before the start,
// then writes every frame as it comes. A new session of the camera (its RTP
// clock starts from a base of its own) goes on in the same file where the
// wall-clock gap puts it. Finished writers go to the collector thread, which
// writes their index. A file switch hands the stream from one file to the
// next at the first key picture after it: no picture twice, none missing.
// Every start, refresh and stop event names the wall-clock times of the
// file's first and last picture (firstPictureMs, lastPictureMs) once known.
//
// Threads: the device thread, but for IsRecording (any thread) and
// FinishOnDelete (the deleting thread, once the device thread is gone).
// Arrival times are platform::NowMs.
#include <atomic>
#include <cstdint>
#include <vector>

#include "mp4collector.h"
#include "mp4write.h"
#include "nalunits.h"
#include "prerecordbuffer.h"
#include "recordnamer.h"
#include "sdphelper.h"
#include "stringex.h"

class CameraRecorder {
 public:
  // Pictures kept before a start, at least; more while the newest key
  // picture lies further back.
  static constexpr int kPreRecordFrames = PreRecordBuffer::kMinPictures;
  // What the buffer may hold in any case: a stream without key pictures
  // then starts at its next one.
  static constexpr int kPreRecordMaxPictures = PreRecordBuffer::kMaxPictures;
  static constexpr int64_t kPreRecordMaxBytes = PreRecordBuffer::kMaxBytes;
  // The error of a refused start and of a stop that leaves no recording.
  static constexpr int kRecordFailed = -1;

  class Host {
   public:
    virtual ~Host() = default;
    // The stream's parameter sets from its description (empty when unknown).
    virtual const std::vector<unsigned char>& Sps() = 0;
    virtual const std::vector<unsigned char>& Pps() = 0;
    // The start and stop events.
    virtual void FireEvent(CStringEx text) = 0;
  };

  // Finished writers go to collector, which must outlive the recorder.
  CameraRecorder(Host& host, MP4Collector& collector) : mHost(host), mCollector(collector) {}
  CameraRecorder(const CameraRecorder&) = delete;
  CameraRecorder& operator=(const CameraRecorder&) = delete;
  ~CameraRecorder();

  // Opens path (its folder made) with the stream's tracks, the picture width
  // x height (0: take it from the stream's SPS), writes the buffer from its
  // key picture on (without one, the next frame flushes it) and fires the
  // start event. A description without the parameter
  // sets leaves the tracks to the first key picture whose sets the stream
  // brought: the writer's sample description needs them. When a recording
  // runs, the codec cannot be recorded or the file fails: kRecordFailed, the
  // start event with that error, no file made or changed; a path that holds
  // another recording (or is no regular file) fails and what is there stays.
  // With a namer the file is named after its first picture (the buffered
  // key picture the flush begins with; now when there is none) and path
  // only names a refusal that comes before.
  int Start(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio, int width,
            int height, const RecordNamer& namer = {});
  // A start refused before it reached the recorder: the start event with
  // kRecordFailed (and "writeError=" the errno when the file could not be
  // made); returns kRecordFailed.
  int Refuse(const CStringEx& path, int writeError = 0);
  // Ends the running file and goes on in path: the running file takes the
  // pictures up to the next key picture, which opens path (its start event
  // now, the running file's stop event then). Without a running recording
  // (or one that got no picture yet) a stop and a start. kRecordFailed when
  // path cannot be opened: the running file then stops at once.
  // With a namer the next file is made only at that key picture, named
  // after it, and its start event comes once that picture is in the file,
  // with its picture times (a row never names a file without one); a
  // file that cannot be made then ends the recording (the running file is
  // finished, the refused start event follows).
  int Switch(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio, int width,
             int height, const RecordNamer& namer = {});
  // Fires the stop event and hands the writer to the collector. A recording
  // that got no picture leaves no file: its stop event carries
  // kRecordFailed. A recording whose file fails a write (ENOSPC, EIO ...)
  // or loses its name stops by itself at its next frame, the same way, its
  // stop event with "writeError=" that errno (ENOENT: the file was deleted,
  // kRecordFailed, nothing left). A switch under way ends with it.
  int Stop();
  // Deleting thread, with the device thread gone: every writer is finished,
  // the queued ones first, so that no file is left without its index; the
  // running recording's stop event fires as for Stop.
  void FinishOnDelete();
  // The event lines of the running file's first and last picture times ("" before
  // its first picture); device thread.
  CStringEx PictureTimesText() const;
  // Wall-clock milliseconds of the picture a start now would begin with: the
  // newest buffered key picture; 0 when none. Any thread.
  int64_t PreRecordStartMs() const { return mPreRecord.NewestKeyWallMs(); }
  bool IsRecording() const { return mRecording.load(); }
  // The file of the current or last recording ("" before the first).
  CStringEx Path() const { return mRecordFilePath; }

  // A new session of the camera begins: its stamps start from a new base.
  void OnSessionStart();
  // Every video frame of the stream, recording or not. endsPicture: the
  // frame is its picture's last (the RTP marker bit): the picture goes into
  // the file now, not when the next one comes. false where that is not known.
  void OnVideoFrame(unsigned long codec, unsigned char* data, int len, unsigned long timestamp,
                    bool endsPicture = false);
  void OnAudioFrame(unsigned char* data, int len, unsigned long timestamp);

  // A frame a recording may start at: an H.264 key frame in the sense of
  // IsH264IFrame, access-unit delimiters excepted.
  static bool IsRecordKeyFrame(unsigned long codec, const unsigned char* data, int len);
  // The codec a description's video is recorded as: VideoDecoder's H.264 or
  // H.265 value, or 0 when it cannot be (Motion JPEG, MPEG-4 ...). Payload
  // types 96 and 99 without a codec name are H.264, as the stream reader
  // takes them.
  static unsigned long RecordCodec(const tagSdpVideoInfo& video);

  // How many pictures the buffer holds (tests).
  size_t PreRecordPictures() const { return mPreRecord.Pictures(); }

 private:
  // Writes a sound packet; one that opens a new session first tells the
  // writer how far behind the last one it came.
  void WriteSound(const unsigned char* data, int len, unsigned long timestamp, uint64_t arrivalMs,
                  bool newSession);
  void FlushPreRecord(unsigned long codec, unsigned long timestamp);
  // Before a frame of a picture is written: a picture that opens a new
  // session tells the writer how far behind the last one it came.
  void NotePicture(uint64_t seq, uint64_t arrivalMs, bool newSession);
  // The writer takes one unit (start code included) per call.
  void WriteRecordVideo(const unsigned char* data, const std::vector<NalUnit>& units, unsigned long timestamp);
  void WriteRecordParamSets(unsigned long timestamp, const unsigned char* next, int nextLen);
  bool HaveParamSets() { return !mHost.Sps().empty() && !mHost.Pps().empty(); }
  void FireStartEvent(const CStringEx& path, int error, int writeError);
  int StopWith(int writeError);
  // Stops a recording whose file failed a write or lost its name: true.
  bool StopOnFileFault();
  // Whether the frame just scanned (mUnits) ends its picture: its marker,
  // once the stream has shown that its markers end pictures. Some cameras
  // mark every packet: a slice of the same picture after a marked one shows
  // it, and from then on pictures end where the next one begins.
  bool TakeMarker(const unsigned char* data, unsigned long timestamp, bool marked);
  enum class Markers { kUnknown, kTrusted, kUntrusted };
  Markers mMarkers = Markers::kUnknown;
  bool mLastFrameMarked = false;  // the frame before held a slice and the marker
  unsigned long mLastFrameStamp = 0;
  static constexpr uint64_t kNameCheckMs = 1000;
  // Pictures (or sound) that come this long after the last ones, in the same
  // session, are placed by their arrival: stamps that jump further are no
  // time the writer keeps (it takes such a jump for one picture).
  static constexpr uint64_t kLongGapMs = 10000;
  // The wall-clock time of the picture a start now begins with (the newest
  // buffered key picture; now when none), on a freshly read wall clock.
  int64_t StartPictureWallMs();
  // A pending switch whose file is made at its key picture (with a namer).
  void TakeNamedNext(unsigned long codec);
  // The start event of a file taken over by a named switch, once its first
  // picture is in the file (or at its end, when it got one).
  void TellStart();
  bool mStartUntold = false;
  // The buffered picture a recording starts at (mPreRecord.Pictures(): none).
  size_t FirstRecordedPicture(unsigned long codec) const { return mPreRecord.FirstRecordedPicture(codec, mStartSeq); }
  // Adds the tracks a start left to the stream's sets; false while the sets
  // are not all known.
  bool AddPendingTracks(unsigned long codec);
  void ResetRecordState();
  // Opens a writer for path with the tracks; null when it fails (nothing
  // left on disk).
  // openError: the errno of an open that failed.
  MP4::CMP4Write* OpenWriter(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio,
                             int width, int height, int* openError = nullptr);
  // Fires the running file's stop event and hands its writer to the
  // collector (discarded when it got no picture).
  void FinishRunning(int writeError);
  // A pending switch's file, before any picture: it goes, with its stop event.
  void DropNext();
  // The switch takes place before the current frame is written.
  bool SwitchDue(unsigned long codec) const;
  void TakeNext(unsigned long codec);
  // A recording's picture times: the wall clock read once at its start,
  // moved on by the arrival clock, so that its pictures keep their spacing.
  void AnchorWallClock();
  int64_t WallMsOf(uint64_t arrivalMs) const;

  Host& mHost;
  MP4Collector& mCollector;
  // Writer of the current recording; handed to mCollector at the stop.
  MP4::CMP4Write* mRecorder = nullptr;
  CStringEx mRecordFilePath;
  // The newest pictures with their sound and the stream's sets: a
  // recording that starts with them starts its sound with them too.
  PreRecordBuffer mPreRecord;
  // The units of the frame being handled: one scan serves the buffer, the
  // key test and the writer.
  NalUnits mUnits;
  // The first picture begun after the start.
  uint64_t mStartSeq = 0;
  bool mPreRecordFlushed = false;
  bool mRecordParamsWritten = false;
  bool mRecordKeyFrameSeen = false;
  // 1: the last unit written was the SPS; 2: the last two were SPS and PPS.
  int mRecordSetRun = 0;
  // The last picture and sound packet written, when they arrived.
  uint64_t mWrittenSeq = 0;
  uint64_t mWrittenArrivalMs = 0;
  uint64_t mAudioArrivalMs = 0;
  bool mAudioSessionStarts = false;
  std::atomic<bool> mRecording{false};
  // The running file's first and last picture, wall-clock ms (0: none yet).
  int64_t mFirstPictureWallMs = 0;
  int64_t mLastPictureWallMs = 0;
  int64_t mWallAnchorMs = 0;
  uint64_t mMonoAnchorMs = 0;
  // A switch under way: the next file, open, waiting for its key picture
  // begun after mSwitchSeq.
  MP4::CMP4Write* mNext = nullptr;
  CStringEx mNextPath;
  uint64_t mSwitchSeq = 0;
  // A switch whose file is named and made at its key picture.
  bool mNamedSwitch = false;
  RecordNamer mNextNamer;
  tagSdpVideoInfo mNextVideo{};
  tagSdpAudioInfo mNextAudio{};
  int mNextWidth = 0;
  int mNextHeight = 0;
  uint64_t mNameCheckMs = 0;  // when the file's name was last looked at
  // Tracks of a start whose description had no sets, added at the flush.
  bool mTracksPending = false;
  unsigned mPendingPayload = 0;
  int mPendingWidth = 0;
  int mPendingHeight = 0;
  int mPendingAudio = -1;  // the audio track's codec; -1: none
  bool mSetsWaitTraced = false;
};
