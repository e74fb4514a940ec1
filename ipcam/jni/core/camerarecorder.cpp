#include "camerarecorder.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "cameradevicedefs.h"
#include "debugtrace.h"
#include "fileex.h"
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

}  // namespace

CameraRecorder::~CameraRecorder() {
  if (mRecorder != nullptr) {
    if (mRecorder->IsOpen()) mRecorder->Close();
    delete mRecorder;
  }
}

// ---------------------------------------------------------------- start and stop

int CameraRecorder::Start(const CStringEx& path, const tagSdpVideoInfo& video, const tagSdpAudioInfo& audio,
                          int width, int height) {
  CFileEx::CreateFolderForFile(path.c_str());
  if (mRecorder != nullptr && mRecorder->IsOpen()) {
    CDT_TRACE(3)("fail to StartRecord,current is recoding already");
    return -1;
  }
  if (mRecorder == nullptr) mRecorder = new (std::nothrow) MP4::CMP4Write();
  int r = mRecorder != nullptr ? mRecorder->Open(path.c_str(), MP4::CMP4Write::kOptionRepairable) : -1;
  const bool created = r == 0;
  if (r == 0) {
    r |=
        mRecorder->AddVideoTrack(static_cast<unsigned>(video.nPayloadType), width, height, video.szParamSets);
    if (audio.bValid != 0) r |= mRecorder->AddAudioTrack(audio.nPayloadType);
  }
  if (r != 0) {
    CDT_TRACE(3)("fail to recording %s,please make sure it is writable", path.c_str());
    // No recording runs without its start event: a file made for nothing goes.
    if (created) {
      mRecorder->Close();
      std::remove(path.c_str());
    }
    return r;
  }
  // Only a recording that starts takes the buffer: a refused start while one
  // runs must not write its frames a second time.
  mPreRecordFlushed = false;
  mRecordFilePath = path;
  mRecording = true;
  CStringEx text;
  text.Format(EVT_FMT_StartRecord, path.c_str(), 0);
  mHost.FireEvent(text);
  return r;
}

int CameraRecorder::Stop() {
  CStringEx text;
  text.Format(EVT_FMT_StopRecord, mRecordFilePath.c_str(), 0);
  mHost.FireEvent(text);
  mRecordParamsWritten = false;
  mRecordKeyFrameSeen = false;
  mRecordSetRun = 0;
  mRecording = false;
  mCollector.Push(&mRecorder);
  return 0;
}

void CameraRecorder::FinishOnDelete() {
  mRecording = false;
  mCollector.Stop();
  if (mRecorder != nullptr) {
    if (mRecorder->IsOpen()) mRecorder->Close();
    delete mRecorder;
    mRecorder = nullptr;
  }
  mPreRecordFrames.clear();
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

void CameraRecorder::FlushPreRecord(unsigned long codec, unsigned long timestamp) {
  mPreRecordFlushed = true;
  bool found = false;
  for (PreRecordFrame& frame : mPreRecordFrames) {
    if (!found && codec == VideoDecoder::kCodecH264 && IsRecordKeyFrame(codec, frame.data.get(), frame.len)) {
      found = true;
    } else if (!found && codec == VideoDecoder::kCodecH265) {
      found = true;
    }
    if (found) {
      mRecordKeyFrameSeen = true;
      if (codec == VideoDecoder::kCodecH264 && !mRecordParamsWritten && HaveParamSets()) {
        WriteRecordParamSets(frame.timestamp, frame.data.get(), frame.len);
      }
      WriteRecordVideo(frame.data.get(), frame.len, frame.timestamp);
    }
  }
  mPreRecordFrames.clear();
  if (!found && !mRecordParamsWritten && HaveParamSets()) WriteRecordParamSets(timestamp, nullptr, 0);
}

void CameraRecorder::OnVideoFrame(unsigned long codec, unsigned char* data, int len,
                                  unsigned long timestamp) {
  if (data == nullptr || len <= 0) return;
  while (mPreRecordMax > 0 && static_cast<int>(mPreRecordFrames.size()) >= mPreRecordMax) {
    mPreRecordFrames.pop_front();
  }
  if (mPreRecordMax > 0) {
    PreRecordFrame frame;
    frame.data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(len)]);
    if (frame.data != nullptr) {
      std::copy(data, data + len, frame.data.get());
      frame.len = len;
      frame.timestamp = timestamp;
      mPreRecordFrames.push_back(std::move(frame));
    }
  }
  if (!mRecording.load() || mRecorder == nullptr) return;
  if (!mPreRecordFlushed && !mPreRecordFrames.empty()) {
    FlushPreRecord(codec, timestamp);
    return;
  }
  if (!mRecordKeyFrameSeen && IsRecordKeyFrame(codec, data, len)) mRecordKeyFrameSeen = true;
  if (!mRecordKeyFrameSeen) return;
  if (codec == VideoDecoder::kCodecH264 && len > 4 && VideoDecoder::IsH264IFrame(data + 4) != 0 &&
      HaveParamSets()) {
    WriteRecordParamSets(timestamp, data, len);
  }
  WriteRecordVideo(data, len, timestamp);
}

void CameraRecorder::OnAudioFrame(unsigned char* data, int len, unsigned long timestamp) {
  if (!mRecording.load() || mRecorder == nullptr || data == nullptr || len <= 0) return;
  mRecorder->WriteFrame(0, data, len, static_cast<unsigned>(timestamp));
}
