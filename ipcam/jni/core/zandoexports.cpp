#include "zandoexports.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base64ex.h"
#include "debugtrace.h"
#include "fileex.h"
#include "mp4write.h"
#include "videodecoder.h"
#include "videorenderbase.h"

namespace {

constexpr int kSnapQuality = 50;
constexpr int kMinEncodeBuffer = 100;

struct Recording {
  MP4::CMP4Write writer;
  // Whether this handle's audio track was asked for (ZANDO_WriteDownLoadFrame).
  bool audioAdded = false;  // guarded by Registry::lock
};

// Handles are ids, never addresses: a stale or unknown id finds nothing. A
// writer in use stays alive through its shared pointer while it is closed.
struct Registry {
  std::mutex lock;
  std::map<unsigned, std::shared_ptr<Recording>> open;  // guarded by lock
  unsigned next = 1;                                    // guarded by lock

  unsigned Add(std::shared_ptr<Recording> rec) {
    std::lock_guard<std::mutex> guard(lock);
    while (next == 0 || open.count(next) != 0) ++next;
    unsigned id = next++;
    open.emplace(id, std::move(rec));
    return id;
  }
  std::shared_ptr<Recording> Find(unsigned id) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = open.find(id);
    return it == open.end() ? nullptr : it->second;
  }
  std::shared_ptr<Recording> Remove(unsigned id) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = open.find(id);
    if (it == open.end()) return nullptr;
    std::shared_ptr<Recording> rec = std::move(it->second);
    open.erase(it);
    return rec;
  }
  // True the first time it is asked for this recording.
  bool TakeAudioAdd(Recording& rec) {
    std::lock_guard<std::mutex> guard(lock);
    if (rec.audioAdded) return false;
    rec.audioAdded = true;
    return true;
  }
};

Registry& Recordings() {
  static Registry registry;
  return registry;
}

// Base64 of one parameter set as the encoder writes it, without the line
// breaks it puts after every 76 characters: the writer's decoder would read
// them as data.
std::string EncodeParamSet(const char* data, unsigned length) {
  if (length > static_cast<unsigned>(INT_MAX / 3)) return std::string();
  int size = std::max(static_cast<int>(length) * 3, kMinEncodeBuffer);
  std::vector<char> buffer(static_cast<size_t>(size), '\0');
  CBase64::Base64Encode(data, static_cast<int>(length), buffer.data(), size - 1);
  std::string text(buffer.data());
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
             text.end());
  return text;
}

}  // namespace

extern "C" {

unsigned ZANDO_OpenMp4File(const char* path, unsigned videoCodec, unsigned audioCodec, unsigned width,
                           unsigned height, const char* sps, unsigned spsLength, const char* pps,
                           unsigned ppsLength, const char* vps, unsigned vpsLength) {
  if (path == nullptr || sps == nullptr || pps == nullptr || vps == nullptr) return 0;
  auto rec = std::make_shared<Recording>();
  if (rec->writer.Open(path, MP4::CMP4Write::kOptionRepairable) != 0) return 0;
  const bool hevc = vpsLength > 0;
  std::string text;
  if (hevc) text = EncodeParamSet(vps, vpsLength) + ",";
  text += EncodeParamSet(sps, spsLength);
  text += "," + EncodeParamSet(pps, ppsLength);
  if (hevc) text += ";HEVC";
  int r =
      rec->writer.AddVideoTrack(videoCodec, static_cast<int>(width), static_cast<int>(height), text.c_str());
  if (r == 0 && audioCodec != 0) r = rec->writer.AddAudioTrack(static_cast<int>(audioCodec));
  if (r != 0) {
    // No handle: the file goes unfinished rather than left open.
    rec->writer.Close();
    return 0;
  }
  return Recordings().Add(std::move(rec));
}

int ZANDO_WriteFrame(unsigned handle, bool isVideo, unsigned char* data, int length, unsigned timestamp) {
  if (handle == 0) return -1;
  std::shared_ptr<Recording> rec = Recordings().Find(handle);
  if (rec == nullptr) return -1;
  return rec->writer.WriteFrame(isVideo ? 1 : 0, data, length, timestamp);
}

int ZANDO_WriteDownLoadFrame(unsigned handle, bool isVideo, unsigned char* data, int length,
                             unsigned timestamp, int audioCodec) {
  if (handle == 0) return -1;
  std::shared_ptr<Recording> rec = Recordings().Find(handle);
  if (rec == nullptr) return -1;
  if (!isVideo && Recordings().TakeAudioAdd(*rec)) {
    rec->writer.AddAudioTrack(audioCodec);
    CDT_TRACE(5)("ZANDO_WriteDownLoadFrame InitAudio");
  }
  return rec->writer.WriteFrame(isVideo ? 1 : 0, data, length, timestamp);
}

void ZANDO_CloseMp4File(unsigned handle) {
  if (handle == 0) return;
  std::shared_ptr<Recording> rec = Recordings().Remove(handle);
  if (rec != nullptr) rec->writer.Close();
}

int ZANDO_SnapPicture(const char* path, unsigned width, unsigned height, unsigned char* y, unsigned yStride,
                      unsigned char* u, unsigned char* v, unsigned uvStride) {
  if (path == nullptr || y == nullptr || u == nullptr || v == nullptr) return 0;
  // Larger values would turn negative as the record's ints.
  const unsigned maxSide = CVideoRenderBase::kMaxSnapshotSide;
  if (width > maxSide || height > maxSide || yStride > INT_MAX || uvStride > INT_MAX) return 0;
  tagVideoDecodeOutputInfo picture;
  picture.pData = y;
  picture.nDataSize = width * height * 3 / 2;
  picture.nWidth = static_cast<int>(width);
  picture.nHeight = static_cast<int>(height);
  picture.pY = y;
  picture.pU = u;
  picture.pV = v;
  picture.nYStride = static_cast<int>(yStride);
  picture.nUStride = static_cast<int>(uvStride);
  picture.nVStride = static_cast<int>(uvStride);
  return CVideoRenderBase::Snapshot(&picture, path, kSnapQuality) == 0 ? 1 : 0;
}

int ZANDO_CreateFolderForFile(const char* path) {
  if (path == nullptr) return 0;
  return CFileEx::CreateFolderForFile(path);
}

}  // extern "C"
