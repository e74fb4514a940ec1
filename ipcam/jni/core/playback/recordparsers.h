#pragma once
// Readers of what devices and the cloud answer to the record searches. Every
// reader takes untrusted text and stays within it.
#include <string>
#include <vector>

#include "cardrecords.h"

namespace playback {

// A card file name: [group '-'] HHMMSS [text] '-' seconds '.' extension.
// start must hold the date; its time is set from the name, and end is start
// plus the duration (carrying into the next day). False, and the name is to be
// skipped, when it does not fit: no extension, no dash after the first
// character, a time group of fewer than six digits, or a control character.
bool ParseCardFileName(const char* name, RecordTime& start, RecordTime& end);

// The name of channel `channel` in a cloud NVR's channel information text:
// the "DeviceName" value after "ChannelNumber":<channel> (not followed by a
// further digit). False and an empty name when absent.
bool ParseChannelDeviceName(const char* reply, int channel, std::string* name);

// A device-service reply {"code":200,"data":{"result":"..."}}: the result
// text, true when it holds "[Success]". Otherwise the result is empty and
// false is returned.
bool CheckServiceReply(const char* reply, std::string* result);

// The text between key and the next terminator after it; false when either
// is missing.
bool ExtractValue(const std::string& text, const char* key, const char* terminator, std::string* value);

// One file of a card list read through the cloud: its time of day and length.
struct CloudCardFile {
  int hour;
  int minute;
  int second;
  int duration;
};
// The files of a "resultlist=" value: names each ended by '#'; a name without
// its two dashes and dot, or with a short time group, is skipped.
std::vector<CloudCardFile> ParseCloudCardList(const std::string& list);

}  // namespace playback
