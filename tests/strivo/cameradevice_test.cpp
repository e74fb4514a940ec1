// The camera device contract: the state texts, the event catalogue and the
// order of the virtual operations, which the host's own cloud camera shares.
#include "cameradevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base_trace_capture.h"
#include "support/wait.h"

namespace {

// Pins down values that code outside the library can depend on, by comparing them with literal
// copies kept here. The first test runs numbers through the lookup functions and then reads back
// the trace lines they caused. The second formats the event templates with sample arguments and
// checks them against the catalogue. The last one turns member pointers into vtable positions and
// compares these with the expected sequence. A deliberate change to a text, a template or the
// interface therefore has to be made in these tables too.
TEST(CameraDeviceTexts, EveryValueAndTheUnknownOnes) {
  BaseTraceCapture traces;
  struct Case {
    const char* (*lookup)(int);
    int value;
    const char* text;
  };
  // Each lookup takes its own enum type, so these wrappers cast from int to give them one
  // signature. They capture nothing, which lets them convert to the plain function pointer in
  // Case.
  auto dev = [](int v) { return CameraDevice::GetDeviceStatusDesc(static_cast<CameraDeviceStatus>(v)); };
  auto stream = [](int v) { return CameraDevice::GetStreamStatusDesc(static_cast<CameraStreamStatus>(v)); };
  auto reason = [](int v) {
    return CameraDevice::GetDisconnectReasonDesc(static_cast<CameraDeviceDisconnectReason>(v));
  };
  auto talk = [](int v) { return GetTalkStatusText(static_cast<eSpeakStatus>(v)); };
  const Case cases[] = {
      {dev, 0, "deviceStatus_Unknown"},
      {dev, 1, "deviceStatus_Connecting"},
      {dev, 2, "deviceStatus_ChannelConnected"},
      {dev, 3, "deviceStatus_Connected"},
      {dev, 4, "deviceStatus_Disconnected"},
      {dev, 5, "deviceStatus_Max"},
      {dev, 6, "Unknown value"},
      {stream, 0, "streamStatus_Unknown"},
      {stream, 1, "streamStatus_Playing"},
      {stream, 2, "streamStatus_Paused"},
      {stream, 3, "streamStatus_Closed"},
      {stream, -1, "Unknown value"},
      {reason, 0, "disconnectReason_None"},
      {reason, 1, "disconnectReason_ConnectFail"},
      {reason, 2, "disconnectReason_ConnectTimeout"},
      {reason, 3, "disconnectReason_AuthFail"},
      {reason, 4, "disconnectReason_DeviceUnsupported"},
      {reason, 5, "disconnectReason_UserDisconnect"},
      {reason, 6, "disconnectReason_NotFound"},
      {reason, 7, "Unknown value"},
      {talk, 0, "eTalkStatus_None"},
      {talk, 1, "eTalkStatus_Requesting"},
      {talk, 2, "eTalkStatus_Talking"},
      {talk, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(c.lookup(c.value), c.text);
  }
  // Only the three status lookups log their unknown values, at level 3.
  std::vector<std::string> lines;
  // Trace lines may arrive late and in several batches, so each poll appends what it took until
  // three are there. The wait ends without failing by itself; the comparison below decides.
  vyrtest::WaitUntil([&] {
    for (auto& l : traces.Take()) lines.push_back(l);
    return lines.size() >= 3;
  });
  // The order follows the table: 6 from the device lookup, -1 from the stream lookup, 7 from the
  // reason lookup. The talk lookup with 3 returns an empty text and adds no line.
  EXPECT_EQ(lines, (std::vector<std::string>{"3|unknown value(6)", "3|unknown value(-1)", "3|unknown value(7)"}));
}

TEST(CameraDeviceEvents, CatalogueFormatsExactly) {
  struct Case {
    std::string formatted;
    const char* expected;
  };
  // Formats through CStringEx, the string class the library uses, and copies the result into a
  // std::string so that the table owns its text. The arguments pass through unchanged, so their
  // types must fit the placeholders, as with 4096ul for the file length.
  auto fmt = [](const char* f, auto... args) {
    CStringEx s;
    s.Format(f, args...);
    return std::string(s.c_str());
  };
  // Rows stand in catalogue order, because the loop below labels row i with the name of catalogue
  // entry i. Templates without placeholders are used as they are.
  const Case cases[] = {
      {fmt(EVT_FMT_DeviceStatusChanged, CameraDevice::GetDeviceStatusDesc(deviceStatus_Connected)),
       "event=EVT_DeviceStatusChanged\r\nstatus=deviceStatus_Connected\r\n"},
      {fmt(EVT_FMT_StreamStatusChanged, "streamStatus_Playing"),
       "event=EVT_StreamStatusChanged\r\nstatus=streamStatus_Playing\r\n"},
      {fmt(EVT_FMT_StreamUrlChanged, "/live/ch1"), "event=EVT_StreamUrlChanged\r\nCurrentStreamUrl=/live/ch1\r\n"},
      {fmt(EVT_FMT_FpsChanged, 15), "event=EVT_FpsChanged\r\nfps=15\r\n"},
      {EVT_FMT_MotionDetect, "event=EVT_MotionDetect\r\n"},
      {EVT_FMT_LightModeChanged, "event=EVT_LightModeChanged\r\n"},
      {EVT_FMT_IRLedChanged, "event=EVT_IRLedChanged\r\n"},
      {EVT_FMT_VideoMirrorChanged, "event=EVT_VideoMirrorChanged\r\n"},
      {EVT_FMT_PtzChanged, "event=EVT_PtzChanged\r\n"},
      {fmt(EVT_FMT_TalkStatusChanged, GetTalkStatusText(eTalkStatus_Talking)),
       "event=EVT_TalkStatusChanged\r\nstatus=eTalkStatus_Talking\r\n"},
      {EVT_FMT_VodEndOfFile, "event=EVT_VodEndOfFile\r\n"},
      {fmt(EVT_FMT_IoAlarmStatusChanged, 1), "event=EVT_IoAlarmStatusChanged\r\nalarming=1\r\n"},
      {fmt(EVT_FMT_StartDownloadFile, "/sd/a.mp4", 4096ul),
       "event=EVT_StartDownloadFile\r\nsrcFilePath=/sd/a.mp4\r\nsrcFileLength=4096\r\n"},
      {EVT_FMT_StartDownloadFileRefused, "event=EVT_StartDownloadFile\r\nerror=-1\r\n"},
      {EVT_FMT_CancelDownloadFile, "event=EVT_CancelDownloadFile\r\n"},
      {fmt(EVT_FMT_StopDownloadFile, -1), "event=EVT_StopDownloadFile\r\nerror=-1\r\n"},
      {fmt(EVT_FMT_RefreshRecordTime, "/r/1.mp4", 0), "event=EVT_RefreshRecordTime\r\nfilePath=/r/1.mp4\r\nerror=0\r\n"},
      {fmt(EVT_FMT_StartRecord, "/r/1.mp4", 0), "event=EVT_StartRecord\r\nfilePath=/r/1.mp4\r\nerror=0\r\n"},
      {fmt(EVT_FMT_StopRecord, "/r/1.mp4", -1), "event=EVT_StopRecord\r\nfilePath=/r/1.mp4\r\nerror=-1\r\n"},
      {fmt(EVT_FMT_SnapAck, 0, "/s/1.jpg"), "event=EVT_SnapAck\r\nerror=0\r\nfilePath=/s/1.jpg\r\n"},
      {fmt(EVT_FMT_QivCmd, "cmd=a", "ok"), "event=EVT_QivCmd\r\nrequest=cmd=a\r\nack=ok\r\n\r\n"},
      {fmt(EVT_FMT_Ajax, "\r\n"), "event=EVT_Ajax\r\n\r\n\r\n"},  // no pairs on either side
      {fmt(EVT_FMT_QivAlarm, "io=1"), "event=EVT_QivAlarm\r\nmsg=io=1\r\n"},
      {fmt(EVT_FMT_LiveStreamInfoReady, "count=2\r\n"), "event=EVT_LiveStreamInfoReady\r\ncount=2\r\n"},
      {fmt(EVT_FMT_PlayDone, "/p/1.mp4"), "event=EVT_PlayDone\r\nfilePath=/p/1.mp4\r\n"},
  };
  int count = 0;
  const tagCameraEventFormat* catalogue = GetCameraEventCatalogue(&count);
  // Has to stop the test on a mismatch: the loop runs to count and would read past the end of
  // cases if the catalogue were longer.
  ASSERT_EQ(count, static_cast<int>(std::size(cases)));
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(catalogue[i].name);
    // The prefix check after this uses rfind with position 0, which can match only at the very
    // start. The line end after the name makes it a whole-name match, so EVT_StartRecord would not
    // pass for a longer name beginning the same way.
    EXPECT_EQ(cases[i].formatted, cases[i].expected);
    // Each catalogue entry starts with its own name.
    EXPECT_EQ(std::string(catalogue[i].format).rfind(std::string("event=") + catalogue[i].name + "\r\n", 0), 0u);
  }
}

// The slot of a virtual operation: with the Itanium C++ ABI a pointer to a
// virtual member holds 1 + its byte offset in the vtable. The two destructor
// entries take slots 0 and 1, so slot k is the k-th operation of the list
// that starts with the destructor.
template <typename F>
long Slot(F member) {
  // Mirrors the two words of a member pointer. Only ptr is used here; adj is the adjustment of the
  // object pointer and says nothing about the slot.
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  // Stops the build where member pointers have another size, since the copy below would then read
  // the wrong bytes.
  static_assert(sizeof(F) == sizeof(Raw));
  // Copies the bytes because the language has no cast from a member pointer to an integer.
  memcpy(&raw, &member, sizeof raw);
  // With 8-byte pointers, a ptr of 17 gives (17 - 1) / 8 = 2, the first slot after the two
  // destructor entries.
  return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

TEST(CameraDeviceInterface, OperationsKeepTheirSlots) {
  using C = CameraDevice;
  // Listed in the expected vtable order, so the index in this array plus 2 is the slot. An
  // operation inserted in the middle of the class moves every later one and fails from that row
  // on; callers built against the old layout would then reach the wrong function. SetParam is
  // overloaded, so the casts choose which of its two versions is meant.
  const long slots[] = {
      Slot(&C::RedrawVideo),
      Slot(&C::StartConnect),
      Slot(&C::StopConnect),
      Slot(&C::SetVideoWindow),
      Slot(&C::SetStreamUrl),
      Slot(&C::GetCurStreamUrl),
      Slot(&C::Play),
      Slot(&C::Pause),
      Slot(&C::Teardown),
      Slot(&C::StartRecord),
      Slot(&C::StopRecord),
      Slot(&C::IsRecording),
      Slot(&C::EnablePlayAudio),
      Slot(&C::DisablePlayAudio),
      Slot(&C::IsMute),
      Slot(&C::UseCloudRecords),
      Slot(&C::IsDecodeRenderEnabled),
      Slot(&C::EnableDecodeRender),
      Slot(&C::DisableDecodeRender),
      Slot(&C::StartTalk),
      Slot(&C::StopTalk),
      Slot(&C::IsStartTalk),
      Slot(&C::GetTalkStatus),
      Slot(&C::SendTalkAudio),
      Slot(&C::SetCameraDeviceCB),
      Slot(&C::GetCameraDeviceCB),
      Slot(&C::SetCameraDeviceAudioCB),
      Slot(&C::SetCameraDeviceVideoCB),
      Slot(&C::SetCameraDeviceFileCB),
      Slot(&C::GetDeviceStatus),
      Slot(&C::GetStreamStatus),
      Slot(&C::GetDisconnectReason),
      Slot(&C::SubmitAjax),
      Slot(&C::SubmitQivCmd),
      Slot(&C::SubmitVumoCmdAsync),
      Slot(&C::HasFeature),
      Slot(&C::HasAuth),
      Slot(&C::Test),
      Slot(&C::Snap),
      Slot(&C::IsSnaping),
      Slot(static_cast<int (C::*)(CStringEx, int)>(&C::SetParam)),
      Slot(static_cast<int (C::*)(CStringEx, CStringEx)>(&C::SetParam)),
      Slot(&C::GetVodProgressInfo),
      Slot(&C::Seek),
      Slot(&C::SeekNvr),
      Slot(&C::RequestDownloadFile),
      Slot(&C::GetDownloadFileInfo),
      Slot(&C::CancelDownloadFile),
      Slot(&C::IsPause),
      Slot(&C::GetPlayPos),
      Slot(&C::VodDownload),
      Slot(&C::SetImageBufferCount),
      Slot(&C::CloseVideo),
      Slot(&C::GetVumoVideoHandle),
  };
  // 54 operations after the destructor: 55 in all.
  ASSERT_EQ(std::size(slots), 54u);
  // Index 0, RedrawVideo, must be in slot 2, and index 53, GetVumoVideoHandle, in slot 55. The
  // number in the message counts the destructor as operation 1, so it equals the expected slot.
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], static_cast<long>(i) + 2) << "operation " << i + 2;
  EXPECT_TRUE(std::is_abstract_v<CameraDevice>);
  // The single pointer is the one to the vtable. A field added to the base would shift the members
  // of classes derived from it.
  EXPECT_EQ(sizeof(CameraDevice), sizeof(void*));  // no data members
}

}  // namespace
