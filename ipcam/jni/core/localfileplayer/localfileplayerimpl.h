#pragma once
// LocalFilePlayerImpl: the platform-free local file player. It owns one worker
// thread (BaseThread): every operation that changes playback travels there as
// a message and runs as its _Impl twin while the caller waits; timer 100 reads
// the file every 10 ms (3 to 10 ms above speed 1) and paces video and audio
// against a play clock driven by the samples' time stamps. The decoder, the
// renderer and the audio renderer come from the platform binding's hooks.
// A seek shows the picture at the target (decoded from the key frame before
// it, on the timer, a slice per firing, without pacing) and then plays on
// from there, holds it until EndSeek, or stays paused.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "StrivoExport.h"
#include "accessunit.h"
#include "audiorender.h"
#include "basethread.h"
#include "geometry.h"
#include "iaudiodecoder.h"
#include "iaudioout.h"
#include "videodecoder.h"
#include "videorenderbase.h"
#include "linebuffer.h"
#include "localfileplayer.h"
#include "mp4read.h"
#include "objectbase.h"
#include "objectmessagedata.h"


// Message ids of the player thread.
enum eLocalFilePlayerMsg : unsigned {
  kPlayerMsgOpen = 1024,
  kPlayerMsgPlay = 1025,
  kPlayerMsgPause = 1026,
  kPlayerMsgSetVideoWindow = 1027,
  kPlayerMsgSnap = 1028,
  kPlayerMsgSetCB = 1029,
  kPlayerMsgSeek = 1030,
  kPlayerMsgEndSeek = 1031,
  kPlayerMsgRedrawVideo = 1032,
  kPlayerMsgSetSpeed = 1033,
};

class ObjectMessageData_Open : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  CStringEx path;
  int64_t beginTime = 0;
  int result = -1;
};

// Play carries Play_Impl's result back: -1 while no file is open.
class ObjectMessageData_Play : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  int result = -1;
};

class ObjectMessageData_EndSeek : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
};

class ObjectMessageData_SetLocalFilePlayerCB : public ObjectMessageData {
 public:
  using ObjectMessageData::ObjectMessageData;
  LocalFilePlayerCB* cb = nullptr;
};

// The media clock: milliseconds of file time, running at `rate` from
// `startTick` on; startTick 0 means the clock stands at baseMs.
struct PlayClock {
  std::atomic<double> rate{1.0};  // read by hosts (GetSpeed)
  uint64_t baseMs = 0;
  uint64_t startTick = 0;
  bool firstFrameShown = false;

  bool Running() const { return startTick != 0; }
  uint64_t Now() const;
  void Hold();
  // Runs from the given media time (ms) from now on.
  void Start(uint64_t mediaMs);
  void Reset();
};

class STRIVO_API LocalFilePlayerImpl : public LocalFilePlayer, public BaseThread, public CObjBase {
 public:
  enum : unsigned { kTimerPlay = 100 };
  static constexpr int kPlayPeriodMs = 10;
  static constexpr unsigned kAudioBufferBytes = 4096;
  static constexpr unsigned kVideoBufferBytes = 0x80000;

  LocalFilePlayerImpl();
  ~LocalFilePlayerImpl() override;

  // ---- LocalFilePlayer
  int RedrawVideo() override;
  int Open(CStringEx path, int reserved, int64_t beginTime) override;
  int Close() override;
  int SetUserData(int value) override;
  int GetUserData() override;
  int64_t GetBeginTime() override;
  int SetVideoWindow(long window) override;
  int Play() override;
  int Pause() override;
  int GetPlayStatus() override;
  void EnablePlayAudio() override;
  void DisablePlayAudio() override;
  bool IsMute() override { return false; }
  int Snap(CStringEx path) override;
  bool IsSnaping() override { return false; }
  int Seek(double seconds, bool resume) override;
  int EndSeek() override;
  int SetLocalFilePlayerCB(LocalFilePlayerCB* cb) override;
  LocalFilePlayerCB* GetLocalFilePlayerCB() override;
  CStringEx GetVodProgressInfo() override;
  int SetSpeed(double speed) override;
  double GetSpeed() override;

 protected:
  // ---- the player thread's operations
  virtual int Open_Impl(CStringEx path, int64_t beginTime);
  virtual int Play_Impl();
  virtual int Pause_Impl();
  virtual int SetVideoWindow_Impl(long window);
  virtual int Snap_Impl(CStringEx path);
  virtual int SetLocalFilePlayerCB_Impl(LocalFilePlayerCB* cb);
  virtual int Seek_Impl(double seconds, bool resume);
  virtual int EndSeek_Impl();
  virtual int RedrawVideo_Impl();
  virtual int SetSpeed_Impl(double speed);
  virtual void FireEvent(CStringEx text);
  // Hooks of the platform binding; without one the player decodes and plays
  // nothing.
  virtual VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size);
  virtual CVideoRenderBase* CreateVideoRender(CSize size);
  virtual CAudioRender* CreateAudioRender();
  virtual int DecodeRender(unsigned char* data, int length, unsigned long codec, long width, long height);

  int InitInstance() override;
  int OnTimer(unsigned int id) override;
  void OnMessage(Message* msg) override;
  void OnObjectMessage(Message* msg) override;

  void OnPlayTimer();
  // Reads the next video sample and decodes it (only key frames when told);
  // paced: the next read waits for its duration. True at the end.
  bool FeedVideo(bool keyFramesOnly, double rate, bool paced);
  void DecodeVideoFrame(unsigned char* data, int length);
  // The decoder and renderer of the current file and window; false while
  // either is missing.
  bool PrepareVideoOutput();
  // Makes the renderer anew when the picture's size differs from it; false
  // without a renderer.
  bool FitRenderer(const tagVideoDecodeOutputInfo& picture);
  void DrawPicture(tagVideoDecodeOutputInfo* picture);
  // The picture of a seek: starts decoding from the key frame
  // the reader stands on, runs one slice of that decoding per timer firing
  // and ends by drawing the target's picture (or, at the end of the file,
  // the last one decoded).
  void BeginStill(uint64_t target);
  void StillStep();
  void OnStillPicture(tagVideoDecodeOutputInfo* picture);
  void EndStill();
  void OnPlayDone();
  void SetPlayStatus(int status);
  void DestroyDecoders();
  void DestroyRenderers();

  // Reads the next sample of a track into its buffer (or, for a sample larger
  // than the buffer, into mLargeSample). Returns the reader's result; *data
  // points at the sample.
  int ReadSample(bool video, unsigned char** data, int* length, int* duration);
  // Older recordings store each unit of a picture as a sample of its own
  // (newer ones a whole picture): the samples that continue the picture of
  // the one just read are read and joined to it in mPicture; *data and
  // *length then describe the picture, *duration grows by the joined
  // samples' durations.
  void JoinPictureSamples(unsigned long codec, unsigned char** data, int* length, int* duration);
  // The sample just read in byte-stream form: its NAL unit lengths become
  // start codes (in place for 4-byte lengths, as our recordings have them;
  // otherwise into mConverted).
  void ToStartCodes(unsigned char** data, int* length);
  // The picture of the sample just read (and the ones joined to it), in
  // byte-stream form, with the parameter sets of the file's sample entry in
  // front of a key picture that brings none of its own.
  void PreparePicture(unsigned char** data, int* length, int* duration);
  // Track time (the video track's units) in milliseconds, in 90 kHz units,
  // and seconds in track time.
  uint64_t TrackMs(uint64_t t) const { return t * 1000 / mTimeScale; }
  // Wide: a file of other recorders may pass 2^32 units (13.25 h at 90 kHz).
  uint64_t To90k(uint64_t t) const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * 90000 / mTimeScale);
  }
  uint64_t SecondsToTrack(double seconds) const {
    const double t = seconds * mTimeScale;
    return !(t > 0) ? 0 : t >= 9.2e18 ? UINT64_MAX / 2 : static_cast<uint64_t>(t);
  }
  // Pictures stored out of presentation order: how many pictures the decoder
  // gives out, from the key frame the reader stands on, up to the one whose
  // time span holds `target` (at least 1).
  int PicturesUpTo(uint64_t target) const;
  // A file whose pictures do not decode ends with an event that says so.
  void CountUndecodedUnit(bool pictureOut);
  unsigned long VideoCodec() const {
    return mVideoInfo.nCodec == 2 ? VideoDecoder::kCodecH264 : VideoDecoder::kCodecH265;
  }
  void PlayAudioSample(const unsigned char* data, int length);
  // Sound other than G.711: decoded (AAC, AMR) or, when it cannot be,
  // silent.
  void PlaySoundSample(int codec, const unsigned char* data, int length);
  void MakeAudioRender();
  // The output for PCM of that format, made anew when it was opened for
  // another (mAudioLock held); null when none can be made.
  IAudioOut* AudioOutFor(int channels, int sampleRate);
  void ReleaseAudioOut();
  // The caller's send; disposes the payload after a successful one.
  template <class T>
  int SendAndDispose(unsigned id, T* data);

  std::atomic<bool> mThreadStarted{false};     // host threads
  std::atomic<bool> mWindowPending{false};
  std::atomic<long> mPendingWindow{0};
  bool mPlaying = false;                       // player thread
  VideoDecoderPtr mVideoDecoder;  // player thread (and Close)
  VideoRenderPtr mVideoRender;
  int mFrameCounter = 0;
  AudioRenderPtr mAudioRender;
  std::unique_ptr<IG711AudioCodec> mAudioDecoder;
  std::unique_ptr<ISoundDecoder> mSoundDecoder;  // player thread
  bool mSoundUnplayable = false;                 // player thread: no decoder for the file's sound
  std::vector<unsigned char> mSoundPcm;          // player thread
  std::unique_ptr<IAudioOut> mAudioOut;          // under mAudioLock
  int mAudioOutChannels = 0;                     // under mAudioLock: mAudioOut's format
  int mAudioOutRate = 0;
  std::unique_ptr<unsigned char[]> mPcmBuffer;   // under mAudioLock
  int mPcmBufferSize = 2048;
  std::atomic<uint64_t> mNextAudioTick{0};  // 64-bit ticks: no wrap to handle
  std::atomic<uint64_t> mNextVideoTick{0};
  std::atomic<bool> mAudioOff{false};
  MP4::CMP4Read mReader;
  MP4::tagMP4VideoInfo mVideoInfo{};
  MP4::tagMP4AudioInfo mAudioInfo{};
  CLineBuffer mAudioBuffer;
  CLineBuffer mVideoBuffer;
  std::vector<unsigned char> mLargeSample;  // a sample larger than its buffer
  std::vector<unsigned char> mConverted;    // player thread: a sample with other than 4-byte lengths
  std::vector<unsigned char> mWithSets;     // player thread: a key picture behind the stored sets
  uint32_t mTimeScale = 90000;              // player thread: the video track's ticks a second
  uint32_t mAudioTimeScale = 8000;
  // Player thread: pictures out of the decoder since Open, and units fed
  // since the first key unit while none came out.
  bool mAnyPicture = false;
  bool mKeyFed = false;
  int mUnitsWithoutPicture = 0;
  // Player thread: a seek in a file with pictures out of order counts the
  // decoder's pictures from the key frame up to mSeekPictures (0: the seek
  // draws from the first picture whose decode reaches the target).
  int mSeekPictures = 0;
  int mSeekOut = 0;
  AccessUnit mPicture;                      // player thread: the samples of one picture
  std::atomic<LocalFilePlayerCB*> mCallback{nullptr};
  std::atomic<uint64_t> mTotalDuration{0};  // 90 kHz units
  std::atomic<uint64_t> mCurrentTime{0};
  uint64_t mSeekTarget = 0;
  bool mHoldAfterSeek = false;
  // Player thread: a seek while paused waits for its picture. The decoder
  // starts empty at the key frame, so that its n-th picture out is the n-th
  // fed in (frame threads hold pictures back): the target's is the
  // mStillNeeded-th (0 until the target was fed).
  bool mShowStill = false;
  uint64_t mStillTime = 0;
  int mStillFed = 0;
  int mStillOut = 0;
  int mStillNeeded = 0;
  bool mPlayDone = false;
  CStringEx mFilePath;
  std::atomic<int> mUserData{0};
  std::atomic<int64_t> mBeginTime{0};
  std::atomic<int> mPlayStatus{0};
  PlayClock mClock;
  std::mutex mAudioLock;  // the audio output: player thread and DisablePlayAudio
};
