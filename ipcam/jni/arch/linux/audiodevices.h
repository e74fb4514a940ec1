#pragma once
// Enumerated sound devices of the audio classes.
#include <string>
#include <vector>

// One enumerated device: its description (at most 259 characters) and the
// name the driver opens it by (the stand-in for a device GUID; "" is the
// default device).
struct tagAudioDevGuid {
  char szDescription[260];
  std::string guid;
};

// Lists the playback (capture = false) or capture devices into list (emptied
// first). Descriptions are cut to 259 characters.
void EnumAudioDevices(bool capture, std::vector<tagAudioDevGuid>& list);

// The name of every listed device whose description equals description (the
// last match wins) goes to guid. True when one matched; guid stays otherwise.
bool MatchAudioDevice(const std::vector<tagAudioDevGuid>& list, const std::string& description,
                      std::string& guid);
