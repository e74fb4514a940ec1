#pragma once
// The playback page as its panes see it: the speed chosen on the page. The
// page implements it and hands it to every playback pane. UI thread.
class VodConfigCB {
 public:
  virtual ~VodConfigCB() = default;
  // The forward speed to play at.
  virtual double GetPlaySpeed() { return 1.0; }
};
