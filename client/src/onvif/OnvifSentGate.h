#pragma once
// Tells another job that a job's request has reached the camera: opened once
// its whole request is written (it starts reading the answer) or once the
// job ends. A Stop waits on the gate of the move it stops, so that it never
// reaches the camera first over its own connection.
class OnvifSentGate {
 public:
  OnvifSentGate();
  ~OnvifSentGate();
  OnvifSentGate(const OnvifSentGate&) = delete;
  OnvifSentGate& operator=(const OnvifSentGate&) = delete;
  // Any thread; more than once is harmless.
  void Open();
  // Blocks until the gate is open (true), wakeFd becomes readable or
  // timeoutMs passes (false). A gate that could not be made counts as open.
  bool Wait(int wakeFd, int timeoutMs) const;

 private:
  const int mFd;  // an eventfd, readable once open
};
