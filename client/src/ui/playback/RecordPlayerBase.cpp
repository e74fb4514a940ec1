/*
 * Converts playback speeds to device levels, and builds or reads the "key=value" texts that the
 * record players exchange with their pane and their device. The functions keep no state between
 * calls.
 */
#include "RecordPlayerBase.h"

#include <cmath>
#include <string>

#include "textprotocol.h"

int RecordSpeedLevel(double speed, bool backward) {
  // Levels 1 to 5 double the speed, -1 to -5 halve it.
  for (int level = 0; level <= 5; ++level) {
    // Level 3 is speed 8: 3 forward, 13 backward. Speed 0.125 gives -3 or -13.
    if (std::fabs(speed - std::ldexp(1.0, level)) < 0.000001) return backward ? 10 + level : level;
    if (level > 0 && std::fabs(speed - std::ldexp(1.0, -level)) < 0.000001) return backward ? -10 - level : -level;
  }
  return 0;
}

CStringEx RecordProgressText(int totalSeconds, int position) {
  CStringEx text;
  // Widened before multiplying: a 32-bit int would overflow from position 23861 on.
  text.Format("totalSecond=%d\r\ncurSecond=%d\r\ncurDuration=%lu\r\n", totalSeconds, position,
              static_cast<unsigned long>(static_cast<int64_t>(position) * 90000));
  return text;
}

CStringEx RecordPlayDoneText(const CStringEx& path) {
  CStringEx text;
  text.Format("event=EVT_PlayDone\r\nerror=%d\r\nfilePath=%s\r\n", 0, path.c_str());
  return text;
}

int RecordReplyValue(CStringEx text, const char* key, int def) {
  std::string s = text.c_str();
  // The camera core hands the reply on as "ack=<key>:<value>": the value's
  // line must start with the key.
  for (size_t at = s.find("ack="); at != std::string::npos; at = s.find("ack=", at)) s.erase(at, 4);
  const std::string from = std::string(key) + ":";
  const std::string to = std::string(key) + "=";
  // "ack=frametime:12" has become "frametime:12" by now and turns into "frametime=12", which
  // parses to 12.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  CTextProtocol msg(s.c_str(), '=');
  return msg.GetInt(key, def);
}
