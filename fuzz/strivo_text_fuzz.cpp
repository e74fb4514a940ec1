// Camera and file texts read by the camera core's own parsers: key=value
// answers, Digest challenges, live stream lists, talk acknowledgements, stream
// source lists and settings files. The first byte picks the parser, so each
// one gets the whole corpus's variety without a target of its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arrayex.h"
#include "board.h"
#include "inifile.h"
#include "linebuffer.h"
#include "livestreaminfo.h"
#include "rtspauth.h"
#include "textprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 6;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (pick) {
    case 0: {
      CTextProtocol lines(text.c_str(), '=');
      (void)lines.GetString("cmd", nullptr);
      (void)lines.GetInt("error", -1);
      tagNameValue item;
      for (int i = 0; i < lines.GetCount(); ++i) (void)lines.GetNameValue(i, item);
      CTextProtocol header;
      (void)header.Parse(text.c_str(), ':');
      CTextProtocol list;
      (void)list.ParseSingleLine(text.c_str(), '=', ',');
      break;
    }
    case 1: {
      CStringEx realm, nonce;
      (void)CRtspAuth::ParseChallenge(text.c_str(), realm, nonce);
      break;
    }
    case 2: {
      LiveStreamInfo info;
      (void)info.Parse(CStringEx(text.c_str()));
      break;
    }
    case 3: {
      CBoard board;
      (void)board.ParseTalkAck(text.c_str());
      break;
    }
    case 4: {
      CArrayEx devs;
      (void)CBoard::ParseStreamDevInfo(CStringEx(text.c_str()), devs);
      CBoard::ReleaseStreamDevInfo(devs);
      break;
    }
    default: {
      CLineBuffer in;
      if (in.Write(text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size())) break;
      CIniFile ini;
      if (ini.LoadBuffer(&in) != 0) break;
      (void)ini.GetString("Setting", "disk", "");
      (void)ini.GetInt("a", "b", 0);
      CLineBuffer out;
      (void)ini.SaveBuffer(&out);
      break;
    }
  }
  return 0;
}
