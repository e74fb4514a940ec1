// The RTSP client's traces: they reach the viewer, and the password (in the
// request URL, the Digest input and the streams set up with it) never does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "preview.h"
#include "support/fake_rtsp.h"
#include "support/trace_receiver.h"

using namespace kxnet;

namespace {

constexpr char kCanary[] = "Canary#pw-7731";

TEST(RtspTrace, TracesWithoutThePassword) {
  TraceReceiver viewer;
  ASSERT_TRUE(viewer.listening());
  FakeRtsp peer;
  peer.SetHandler([](const FakeRtsp::Request& r) {
    if (r.text.find("Authorization") == std::string::npos) {
      return FakeRtsp::Reply(r.cseq, "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n", "",
                             "401 Unauthorized");
    }
    // A second refusal: the Digest DESCRIBE fails and its reply is traced.
    return FakeRtsp::Reply(r.cseq, "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n2\"\r\n", "", "401 Unauthorized");
  });
  CPreview s;
  s.SetAuthMode(2);
  s.SetRealm("cam");
  RTSP_CONNECT_INFO info;
  memset(&info, 0, sizeof info);
  info.port = peer.port();
  snprintf(info.path, sizeof info.path, "live");
  snprintf(info.address, sizeof info.address, "127.0.0.1");
  snprintf(info.userName, sizeof info.userName, "admin");
  snprintf(info.password, sizeof info.password, "%s", kCanary);
  ASSERT_EQ(s.Connect(&info), 0);
  EXPECT_EQ(s.OpenStream("live"), -12);  // a second 401 fails, after 5 s
  std::string digest = viewer.WaitForLine("Authorization:", 2000);
  EXPECT_NE(digest.find("DESCRIBE rtsp://127.0.0.1:"), std::string::npos) << digest;
  EXPECT_NE(viewer.WaitForLine("HandleDescribeReply : Content", 2000), "");
  EXPECT_NE(viewer.WaitForLine("emRTPRunStateWait=8 7", 2000), "");
  // The overflow of the accumulation buffer is named in its own words.
  std::string start("$\0\xff\xffxx", 6);  // a packet still coming
  std::string big(CRTSPProtocol::kAccumSize, 'x');
  CPreview t;
  t._ThreadRTSP(start.data(), static_cast<int>(start.size()));
  t._ThreadRTSP(big.data(), static_cast<int>(big.size()));
  EXPECT_TRUE(t.Resyncing());
  std::string line = viewer.WaitForLine("接收RTSP数据缓冲溢出URL ", 2000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 256);
  for (const std::string& l : viewer.Lines()) EXPECT_EQ(l.find(kCanary), std::string::npos) << l;
}

}  // namespace
