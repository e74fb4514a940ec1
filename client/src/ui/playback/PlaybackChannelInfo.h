#pragma once
// One live pane's camera as a playback page searches its recordings: filled
// by the console page, read by the playback page.
#include <cstdint>
#include <string>

struct PlaybackChannelInfo {
  std::string address;   // or the cloud device id
  std::string user;      // or the cloud session code
  std::string password;
  int cloud = 0;         // 1 for cloud records
  int port = 0;          // the camera item's port
  int nvrPort = 0;       // the NVR's port, or the cloud video handle
  int nvrChannel = 0;
  int paneIndex = 0;     // the live pane it came from
  int64_t begin = 0;     // the searched day, seconds since 1970 (0: not set)
  int64_t end = 0;
};
