#pragma once
// The world of the playback UI tests: private folders with the English pack,
// a Qt application, the host's alerts and message boxes recorded (message
// boxes answer as scripted).
#include <string>
#include <vector>

#include "LangMan.h"
#include "client/support/client_env.h"

class PlaybackEnv : public ClientEnv {
 public:
  PlaybackEnv();
  ~PlaybackEnv();

  std::vector<std::string> alerts;
  std::vector<std::string> boxes;
  bool boxAnswer = false;

 private:
  CLangMan lang_;
};
