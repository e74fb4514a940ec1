#pragma once
// CameraRecorder: a camera device's recording of its live stream, apart from
// the device. Every video frame goes into a pre-record buffer of the newest
// frames; a recording starts with a flush of that buffer from its oldest key
// frame, then writes every frame as it comes. Finished writers go to the
// collector thread, which writes their index.
//
// Threads: the device thread, but for IsRecording (any thread) and
// FinishOnDelete (the deleting thread, once the device thread is gone).
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "mp4collector.h"
#include "mp4write.h"
#include "sdphelper.h"
#include "stringex.h"

class CameraRecorder {
 public:
  static constexpr int kPreRecordFrames = 30;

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
  // x height, and fires the start event; the next frame flushes the buffer.
  // Nonzero (no event, no file left) when a recording runs or the file fails;
  // a path that holds another recording fails and that recording stays.
  int Start(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio, int width,
            int height);
  // Fires the stop event and hands the writer to the collector.
  int Stop();
  // Deleting thread, with the device thread gone: every writer is finished,
  // the queued ones first, so that no file is left without its index.
  void FinishOnDelete();
  bool IsRecording() const { return mRecording.load(); }
  // The file of the current or last recording ("" before the first).
  CStringEx Path() const { return mRecordFilePath; }

  // Every video frame of the stream, recording or not.
  void OnVideoFrame(unsigned long codec, unsigned char* data, int len, unsigned long timestamp);
  void OnAudioFrame(unsigned char* data, int len, unsigned long timestamp);

  // A frame a recording may start at: an H.264 key frame in the sense of
  // IsH264IFrame, access-unit delimiters excepted.
  static bool IsRecordKeyFrame(unsigned long codec, const unsigned char* data, int len);

 private:
  struct PreRecordFrame {
    std::unique_ptr<unsigned char[]> data;  // the frame as received
    int len = 0;
    unsigned long timestamp = 0;
  };
  void FlushPreRecord(unsigned long codec, unsigned long timestamp);
  void WriteRecordVideo(const unsigned char* data, int len, unsigned long timestamp);
  void WriteRecordParamSets(unsigned long timestamp, const unsigned char* next, int nextLen);
  bool HaveParamSets() { return !mHost.Sps().empty() && !mHost.Pps().empty(); }

  Host& mHost;
  MP4Collector& mCollector;
  // Writer of the current recording; handed to mCollector at the stop.
  MP4::CMP4Write* mRecorder = nullptr;
  CStringEx mRecordFilePath;
  int mPreRecordMax = kPreRecordFrames;
  std::deque<PreRecordFrame> mPreRecordFrames;
  bool mPreRecordFlushed = false;
  bool mRecordParamsWritten = false;
  bool mRecordKeyFrameSeen = false;
  // 1: the last unit written was the SPS; 2: the last two were SPS and PPS.
  int mRecordSetRun = 0;
  std::atomic<bool> mRecording{false};
};
