// The camera device's stream state alone: play wishes, the stream URL, and
// the gates a picture passes before it reaches the decoder.
#include "camerastreamsession.h"

#include <gtest/gtest.h>

#include <vector>

#include "videodecoder.h"

namespace {

using Gate = CameraStreamSession::Gate;
using Step = CameraStreamSession::FailureStep;
using Decoded = CameraLiveVideo::Decoded;

// Each array is a four-byte start code followed by an H.264 NAL header whose low five bits give
// the type: 0x65 & 0x1f = 5 is an IDR slice, 0x41 gives 1, an ordinary slice, and 0x67 gives 7, an
// SPS. The bytes after the header only make the frame long enough to be examined.
const std::vector<unsigned char> kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0};
const std::vector<unsigned char> kP = {0, 0, 0, 1, 0x41, 0x9a, 0x80, 0};
const std::vector<unsigned char> kSps = {0, 0, 0, 1, 0x67, 0x42, 0x80, 0};

Gate Pass(CameraStreamSession& s, const std::vector<unsigned char>& f,
          unsigned long codec = VideoDecoder::kCodecH264) {
  return s.PassPicture(f.data(), static_cast<int>(f.size()), codec);
}

TEST(CameraStreamSession, PicturesWaitForTheFirstKeyPictureAgainAfterEachRestart) {
  CameraStreamSession s;
  EXPECT_EQ(Pass(s, kP), Gate::kDrop);
  EXPECT_EQ(Pass(s, {0, 0, 0, 1}), Gate::kDrop);  // too short to hold a slice
  // kFirstKey is reported once per wait; the second IDR below is an ordinary kPass.
  EXPECT_EQ(Pass(s, kIdr), Gate::kFirstKey);
  EXPECT_EQ(Pass(s, kP), Gate::kPass);
  EXPECT_EQ(Pass(s, kIdr), Gate::kPass);
  // A fresh connection and a play after a pause both wait again.
  s.OnSessionStart();
  EXPECT_EQ(Pass(s, kP), Gate::kDrop);
  EXPECT_EQ(Pass(s, kIdr), Gate::kFirstKey);
  // The gate is open here because of the IDR just passed, so the drop two lines down proves that
  // the successful StartPlaying closed it again.
  EXPECT_TRUE(s.StartPlaying());
  EXPECT_FALSE(s.StartPlaying());  // already playing: nothing restarts
  EXPECT_EQ(Pass(s, kP), Gate::kDrop);
  // Codecs without key-picture framing pass from the first picture.
  CameraStreamSession other;
  // Three bytes are fewer than the four dropped above, so the length check belongs to H.264
  // framing; the answer is kPass, not kFirstKey.
  EXPECT_EQ(Pass(other, {0xff, 0xd8, 0xff}, 26), Gate::kPass);
}

TEST(CameraStreamSession, BehindTheStreamSkipsToTheNextKeyPictureUnlessTurnedOff) {
  CameraStreamSession s;
  // Opens the gate first. Otherwise the later drop of kP could come from the wait for the first
  // key picture instead of from skipping.
  ASSERT_EQ(Pass(s, kIdr), Gate::kFirstKey);
  uint64_t now = 100000;
  bool started = false;
  // The exact delay is left open: up to 100 late passes, 100 clock units apart, may be needed
  // before one returns true.
  for (int i = 0; i < 100 && !started; ++i, now += 100) started = s.OnReadPass(true, now);
  ASSERT_TRUE(started);
  EXPECT_TRUE(s.skipToKeyPicture);
  EXPECT_EQ(Pass(s, kP), Gate::kDrop);
  // The key picture that ends a skip is kPass, since skipping does not restart the wait for a
  // first key.
  EXPECT_EQ(Pass(s, kIdr), Gate::kPass);
  EXPECT_EQ(Pass(s, kP), Gate::kPass);

  CameraStreamSession keepAll;
  keepAll.skipWhenBehind = false;
  // Runs as many late passes as the first session was allowed, and none may start a skip.
  for (int i = 0; i < 100; ++i, now += 100) EXPECT_FALSE(keepAll.OnReadPass(true, now));
  EXPECT_FALSE(keepAll.skipToKeyPicture);
}

TEST(CameraStreamSession, FailuresReconnectOnceThenReportOnceUntilAPictureComes) {
  CameraStreamSession s;
  auto fail = [&](int n) {
    for (int i = 0; i < n; ++i) s.OnDecoded(Decoded::kFailed);
  };
  fail(CameraStreamSession::kMaxDecodeFailures);
  // The limit must be exceeded, not reached, and this check leaves the count alone, so a single
  // further failure tips it over.
  EXPECT_EQ(s.CheckDecodeFailures(), Step::kNone);  // at the bound: kept
  fail(1);
  EXPECT_EQ(s.CheckDecodeFailures(), Step::kReconnect);
  // Reconnecting clears the count, so the next step needs a full run of kMaxDecodeFailures + 1
  // again.
  EXPECT_EQ(s.decodeFailCount, 0);
  fail(CameraStreamSession::kMaxDecodeFailures + 1);
  EXPECT_EQ(s.CheckDecodeFailures(), Step::kReportUndecodable);
  fail(CameraStreamSession::kMaxDecodeFailures + 1);
  EXPECT_EQ(s.CheckDecodeFailures(), Step::kNone);
  // A picture mends it: the next run of failures reconnects again.
  s.OnDecoded(Decoded::kPicture);
  fail(CameraStreamSession::kMaxDecodeFailures + 1);
  EXPECT_EQ(s.CheckDecodeFailures(), Step::kReconnect);
  // Nothing decoded (no picture yet) neither counts nor mends.
  s.OnDecoded(Decoded::kNothing);
  EXPECT_EQ(s.decodeFailCount, 0);
}

TEST(CameraStreamSession, ParameterSetsGoInFrontOfTheFirstIdrOnlyWhenTheStreamSendsNone) {
  struct Case {
    const char* name;
    std::vector<std::vector<unsigned char>> frames;
    unsigned long codec;
    // inject[i] is the expected answer for frames[i], so both lists must have the same length.
    std::vector<bool> inject;
  };
  // In the first row the answers are false, true, false: the sets go before the first IDR only. In
  // the second, an SPS already seen suppresses them for the IDR that follows.
  const Case cases[] = {
      {"IDR first, then again", {kP, kIdr, kIdr}, VideoDecoder::kCodecH264, {false, true, false}},
      {"stream sends its SPS", {kSps, kIdr}, VideoDecoder::kCodecH264, {false, false}},
      {"not H.264", {kIdr}, VideoDecoder::kCodecH265, {false}},
      {"too short", {{0, 0, 0, 1, 0x65}}, VideoDecoder::kCodecH264, {false}},
  };
  for (const Case& c : cases) {
    // A fresh session per row, because what earlier frames showed is remembered.
    CameraStreamSession s;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(s.NeedsParamSets(c.codec, c.frames[i].data(), static_cast<int>(c.frames[i].size())), c.inject[i])
          << c.name << ", frame " << i;
    }
  }
}

TEST(CameraStreamSession, ParameterSetTextNeedsBothSets) {
  std::vector<unsigned char> sps, pps;
  // The text is two base64 fields split by a comma: "Z0I=" decodes to 67 42 and "aM4=" to 68 ce.
  ASSERT_TRUE(CameraStreamSession::ParseParamSets("Z0I=,aM4=", &sps, &pps));
  ASSERT_GE(sps.size(), 2u);
  ASSERT_GE(pps.size(), 2u);
  EXPECT_EQ(sps[0], 0x67);
  EXPECT_EQ(sps[1], 0x42);
  EXPECT_EQ(pps[0], 0x68);
  EXPECT_EQ(pps[1], 0xce);
  // Refused in turn: no comma, an empty second field, and no text at all.
  EXPECT_FALSE(CameraStreamSession::ParseParamSets("Z0I=", &sps, &pps));
  EXPECT_FALSE(CameraStreamSession::ParseParamSets("Z0I=,", &sps, &pps));
  EXPECT_FALSE(CameraStreamSession::ParseParamSets("", &sps, &pps));
}

TEST(CameraStreamSession, PlayWishesUrlAndPlaybackStreams) {
  CameraStreamSession s;
  EXPECT_TRUE(s.SwitchStatus(streamStatus_Playing));
  EXPECT_FALSE(s.SwitchStatus(streamStatus_Playing));  // no second event
  EXPECT_TRUE(s.SwitchStatus(streamStatus_Paused));
  EXPECT_EQ(s.status.load(), streamStatus_Paused);
  // Paused reads as paused also before the camera's own login is confirmed.
  const struct {
    CameraDeviceStatus device;
    CameraStreamStatus told;
    bool paused;
  } devices[] = {{deviceStatus_Connected, streamStatus_Paused, true},
                 {deviceStatus_ChannelConnected, streamStatus_Unknown, true},
                 {deviceStatus_Connecting, streamStatus_Unknown, false},
                 {deviceStatus_Disconnected, streamStatus_Unknown, false}};
  // The session stays paused throughout; StatusFor passes that on only for deviceStatus_Connected,
  // while IsPaused also accepts deviceStatus_ChannelConnected.
  for (const auto& d : devices) {
    EXPECT_EQ(s.StatusFor(d.device), d.told) << d.device;
    EXPECT_EQ(s.IsPaused(d.device), d.paused) << d.device;
  }
  // The result follows playWanted, which a new session has unset.
  EXPECT_FALSE(s.OnConnected());
  s.playWanted = true;
  EXPECT_TRUE(s.OnConnected());
  s.videoSize = CSize(640, 480);
  s.Stop();
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.videoSize.cx, 0);
  EXPECT_EQ(s.videoSize.cy, 0);

  const struct {
    const char* url;
    bool playback;
  } urls[] = {{"media=2/channel=1", true},
              {"media=0/channel=1&level=0", false},
              {"channel=1&media=2", false},
              {"", false}};
  // One session takes all the URLs, so the second row also shows playback being switched off
  // again. The third shows that media=2 later in the text does not count.
  for (const auto& u : urls) {
    s.SetUrl(u.url);
    EXPECT_EQ(s.Url(), CStringEx(u.url));
    EXPECT_EQ(s.IsNvrPlayback(), u.playback) << u.url;
  }
}

}  // namespace
