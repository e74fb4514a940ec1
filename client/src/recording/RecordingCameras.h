#pragma once
// The cameras whose recordings the disk check starts, stops and watches, as
// their owner (the console's) lends them. UI thread unless said otherwise.
#include <string>
#include <vector>

class CameraRecording;

class RecordingCameras {
 public:
  virtual ~RecordingCameras() = default;
  // Each camera's recording, in the cameras' order (borrowed until the next
  // change of the cameras).
  virtual void Recordings(std::vector<CameraRecording*>& out) const = 0;
  // The paths of the recordings started and not yet stopped. Any thread.
  virtual std::vector<std::string> OpenRecordPaths() const = 0;
};
