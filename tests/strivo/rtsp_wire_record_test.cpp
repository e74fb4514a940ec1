// The bytes the RTSP client puts on the wire in whole sessions against the
// fake camera, compared with a recording (data/rtsp_wire_sessions.txt): a
// rework of the client must not change a byte a camera sees. The port the
// kernel picked and the Digest response computed over it are replaced by
// placeholders. VYR_WIRE_RECORD=<file> writes the recording instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cameradevicedefs.h"
#include "rtsp_socket_link.h"
#include "support/fake_camera.h"

namespace {

// Turns ":40123" into ":PORT" wherever it occurs, if 40123 is the port. The search resumes at the
// replaced spot, and since ":PORT" holds no digits it cannot match again, so the loop ends. Only a
// response of exactly 32 lowercase hex digits is masked; one in another form stays in the text and
// shows up as a difference.
std::string Normalise(std::string text, int port) {
  const std::string p = ":" + std::to_string(port);
  for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at)) text.replace(at, p.size(), ":PORT");
  return std::regex_replace(text, std::regex("response=\"[0-9a-f]{32}\""), "response=\"MD5\"");
}

// Lists all requests before all frames, so the order of a frame relative to the requests is not
// recorded. Payload bytes are printed as decimal numbers, 0xD5 as 213.
std::string Dump(const fakecam::FakeCamera& cam) {
  std::ostringstream out;
  for (const auto& r : cam.Requests()) out << ">>> request on connection " << r.connection << "\n" << r.raw() << "\n";
  for (const auto& f : cam.Frames()) {
    out << ">>> frame on channel " << f.channel << ", " << f.payload.size() << " bytes:";
    for (unsigned char c : f.payload) out << ' ' << static_cast<int>(c);
    out << "\n";
  }
  return Normalise(out.str(), cam.port());
}

// Runs one client call and lets the camera's answers come back.
void Step(RtspSocketLink& link, fakecam::FakeCamera& cam, const std::function<void()>& call) {
  // The count has to be taken before the call, because the link sends at once and the camera may
  // have noted the request by the time the call returns.
  const size_t before = cam.Requests().size();
  call();
  link.RunUntil([&] { return cam.Requests().size() > before; }, 1000);
  // The condition is never true, so this keeps feeding the handler until the time is up or the
  // connection ends. Without it, an answer could still be unread when the next step sends its
  // request.
  link.RunUntil([] { return false; }, 50);  // the answers, if any
}

std::string CommandCameraSession() {
  fakecam::FakeCamera cam;
  cam.SetOptionsHeader("DevCaps", "VideoColor,IRLed,LightMode,");
  cam.SetOptionsHeader("Board", "MIPS");
  cam.RequireDigest("admin", "pw-1", "IPCamera", "a1b2c3d4e5f60718");
  cam.SetParameterReply("startspeak", "cmd=startspeak\r\n");
  RtspSocketLink link(cam.port());
  if (!link.connected()) return "no connection";
  // Replaces the path "test" that the link's constructor has set.
  link.handler.SetStreamPath("media=0/channel=1&level=0");
  link.handler.SetLoginInUrl(true);  // as the maker's camera is connected
  link.handler.Play();
  link.handler.StartSession("admin", "pw-1");
  // A timeout is not reported here; the session goes on, and whatever is missing shows in the
  // comparison.
  link.RunUntil([&] { return link.handler.GetPlayState() == 2 && link.handler.IsAuthReady(); }, 5000);
  link.RunUntil([] { return false; }, 100);
  CRtspClientHandler& h = link.handler;
  // The order of these steps is part of the recording: adding, moving or dropping one changes the
  // dump and calls for a new recording.
  Step(link, cam, [&] { h.MovePtz("left"); });
  Step(link, cam, [&] { h.SendPtzCmd(3); });
  Step(link, cam, [&] { h.SetPtzSpeed(5); });
  Step(link, cam, [&] { h.SetIRLed(0, 1); });
  Step(link, cam, [&] { h.SetLightMode(2); });
  Step(link, cam, [&] { h.SetVideoMirror(1, 0); });
  Step(link, cam, [&] { h.SetVideoColor(10, 20, 30, 40); });
  Step(link, cam, [&] { h.SetBps("main"); });
  Step(link, cam, [&] { h.SendQxpCmd("osdcfg -act list"); });
  Step(link, cam, [&] { h.SendGetParameter("cmd=fps\r\n"); });
  Step(link, cam, [&] { h.SendSetParameter("cmd=fps\r\nfps=15\r\n"); });
  Step(link, cam, [&] { h.AddRtspAjax("/cgi-bin/get?name=x"); });
  Step(link, cam, [&] { h.SendKeepAlive(); });
  Step(link, cam, [&] { h.StartTalk(); });
  link.RunUntil([&] { return h.GetTalkStatus() == eTalkStatus_Talking; }, 3000);
  // Constant samples keep the recorded frame the same from run to run.
  std::string pcm(320, '\x11');
  h.SendTalkAudio(pcm.data(), static_cast<int>(pcm.size()));
  // Step waits for a new request, but audio arrives as a frame, so the frames are polled instead.
  link.RunUntil([&] { return !cam.Frames().empty(); }, 3000);
  Step(link, cam, [&] { h.StopTalk(); });
  Step(link, cam, [&] { h.Pause(); });
  Step(link, cam, [&] { h.Play(); });
  Step(link, cam, [&] { h.Teardown(); });
  return Dump(cam);
}

std::string BasicCameraSession() {
  fakecam::FakeCamera cam;
  // This list leaves out GET_PARAMETER, SET_PARAMETER and CMD, so the recording shows what the
  // client sends to a camera that does not offer them.
  cam.SetOptionsHeader("Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN");
  cam.SetOptionsHeader("Private", "");
  cam.RequireBasic("user", "pw-2");
  RtspSocketLink link(cam.port());
  if (!link.connected()) return "no connection";
  link.handler.Play();
  link.handler.StartSession("user", "pw-2");
  link.RunUntil([&] { return link.handler.GetPlayState() == 2; }, 5000);
  link.RunUntil([] { return false; }, 100);
  Step(link, cam, [&] { link.handler.SendKeepAlive(); });
  Step(link, cam, [&] { link.handler.Pause(); });
  Step(link, cam, [&] { link.handler.Teardown(); });
  return Dump(cam);
}

std::string WrongPasswordSession() {
  fakecam::FakeCamera cam;
  cam.RequireDigest("admin", "right", "IPCamera", "00112233445566778899aabbccddeeff");
  RtspSocketLink link(cam.port());
  if (!link.connected()) return "no connection";
  link.handler.Play();
  link.handler.StartSession("admin", "wrong");
  link.RunUntil([&] { return !link.errors.empty(); }, 5000);
  // Requests sent just after the error still reach the dump this way.
  link.RunUntil([] { return false; }, 100);
  return Dump(cam);
}

// Each session has its own camera and link, so it does not matter in which order the operands are
// evaluated. A failed connection ends up as text in the result and fails the comparison.
std::string AllSessions() {
  return "=== command camera, Digest\n" + CommandCameraSession() + "=== Basic camera without commands\n" +
         BasicCameraSession() + "=== wrong Digest password\n" + WrongPasswordSession();
}

TEST(RtspWireRecord, SessionsKeepTheirBytes) {
  const std::string now = AllSessions();
  if (const char* out = std::getenv("VYR_WIRE_RECORD")) {
    std::ofstream(out, std::ios::binary) << now;
    GTEST_SKIP() << "recorded to " << out;
  }
  const char* src = std::getenv("VYR_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  // Binary mode here and when recording keeps the CR LF line ends of the requests as they are.
  std::ifstream in(std::string(src) + "/tests/strivo/data/rtsp_wire_sessions.txt", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(now, recorded);
}

}  // namespace
