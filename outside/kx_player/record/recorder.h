#pragma once
// One recording: the stream's packets into a repairable MP4 file through the
// camera core's writer. The file's tracks are added at the first video key
// frame, when the parameter sets are known; packets before it are skipped.
#include <cstdint>
#include <mutex>
#include <string>

#include "kx_player.h"
#include "mp4write.h"

namespace kxplayer {

class Recorder {
 public:
  Recorder() = default;
  ~Recorder() { Close(); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Creates the file (and holds its lock). KX_PLAYER_OK or an error code;
  // KX_PLAYER_ERR_WRITE for a path that holds a recording.
  int Open(const char* path, const KX_STREAM_INFO& info);
  // KX_PLAYER_OK (written or skipped) or an error code; ERR_WRITE when the
  // file refused the data.
  int Write(int kind, const uint8_t* data, int len, int64_t timestamp);
  // Finishes the file.
  void Close();

 private:
  int WriteLocked(int kind, const uint8_t* data, int len, int64_t timestamp);
  int WriteVideo(const uint8_t* data, int len, uint32_t ts);
  // Adds the tracks once the parameter sets for the text are known; false
  // while they are still missing.
  bool AddTracks();

  std::mutex mu_;  // guards everything below
  MP4::CMP4Write writer_;
  KX_STREAM_INFO info_{};
  bool tracks_ = false;
  bool audio_ = false;
  std::string vps_, sps_, pps_;  // NAL units without start codes, from the stream
  std::string path_;
  bool writeFailed_ = false;
};

// Rebuilds a cut-off recording in place; see KX_MP4_Repair.
int RepairRecording(const char* path);

}  // namespace kxplayer
