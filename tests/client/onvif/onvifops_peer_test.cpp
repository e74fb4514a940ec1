// What each ONVIF operation sends and what comes back, against a loopback
// device that keeps the requests.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "COnvifXml.h"
#include "OnvifLoginRefused.h"
#include "OnvifMan.h"
#include "OnvifNotifications.h"
#include "OnvifProfiles.h"
#include "soapH.h"
#include "support/fake_trace_viewer.h"
#include "support/onvif_listener.h"
#include "support/soap_peer.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace {

// The password of the digest test. It is distinctive enough that finding it in a request body or a
// trace line means the password itself got there.
constexpr char kCanary[] = "canary-Pw-7Q";

// Decodes into a buffer as long as the input, which is enough because four characters give at most
// three bytes. Text that is not valid Base64 gives an empty string.
std::string Base64Decode(const std::string& in) {
  std::string out(in.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return "";
  size_t pad = 0;  // the decoder counts the padding as zero bytes
  for (auto it = in.rbegin(); it != in.rend() && *it == '='; ++it) ++pad;
  // Without this cut the nonce would keep zero bytes at its end and the recomputed digest would
  // differ. "YQ==" decodes to n = 3 with pad = 2, which leaves the single byte "a".
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string Base64Encode(const unsigned char* data, size_t n) {
  // The extra byte is for the terminating zero that EVP_EncodeBlock writes and does not count. A
  // 20-byte SHA-1 needs 4 * (22 / 3) + 1 = 29 bytes here and is cut to 28 characters below.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

// Each test gets its own manager. Peers and listeners are locals of the test body and are gone
// before TearDown closes the manager, so a test has to wait for its results before it returns.
class OnvifOpsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test submits to a manager that
  // failed to start.
  void SetUp() override { ASSERT_TRUE(man_.Create()); }
  void TearDown() override { man_.Preclose(); }

  // Runs one request to its result; the device's copy of the request.
  SoapRequest Run(const std::string& command, const std::function<void(KeyValueEx&)>& fill, SoapPeer& peer,
                  OnvifResult* result = nullptr) {
    // The listener lives only as long as this call, which is why the wait below comes before the
    // return.
    RecordingListener l;
    l.readResponse = read_;
    KeyValueEx bag;
    if (fill) fill(bag);
    // Tests send many requests to one peer, so the count taken before Submit tells a new request
    // from those of earlier rows.
    const size_t before = peer.Requests().size();
    EXPECT_EQ(man_.Submit(&l, peer.Url(), command, bag), 0);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(PumpUntil([&] { return l.results.size() == 1; })) << command;
    // When the wait ran out there is no result to copy, and the caller's object keeps its initial
    // values.
    if (result && !l.results.empty()) *result = l.results[0];
    const std::vector<SoapRequest> all = peer.Requests();
    // If nothing new arrived the caller gets an empty request. Returning the last one regardless
    // would let a row be checked against the request of the row before it.
    return all.size() > before ? all.back() : SoapRequest{};
  }

  OnvifMan man_;
  // Reads the typed response during the callback; the text it returns ends up in the result's
  // extra. Run copies it into its listener, so a test sets it before calling Run. It is empty by
  // default.
  std::function<std::string(const std::string&, void*)> read_;
};

// Looks up one value by its path below the envelope, without namespace prefixes; attributes are
// addressed like child elements, as in Position.Pos.x. A missing path gives a marker of its own,
// so a row can demand that something is absent and still tell that from an element that is present
// but empty.
std::string At(const SoapRequest& r, const char* path) {
  COnvifXml xml;
  if (!xml.Parse(r.body.c_str())) return "<unparsed>";
  const char* v = xml.GetValue(path);
  return v ? v : "<none>";
}

TEST_F(OnvifOpsTest, RequestsCarryTheBagsValues) {
  SoapPeer peer;
  using Fill = std::function<void(KeyValueEx&)>;
  const struct {
    // The manager's command name, which is not always the SOAP operation: SetOSDTime and
    // SetOSDName both send SetOSD, FocusMove sends Move and FocusStop sends Stop.
    const char* command;
    Fill fill;
    // Only the listed paths are compared, so anything else in the request goes unnoticed unless a
    // row names it.
    std::vector<std::pair<const char*, const char*>> expect;  // path in the request, value
  } cases[] = {
      {"GetCapabilities", nullptr, {{"Body.GetCapabilities.Category", "All"}}},
      {"GetServices", nullptr, {{"Body.GetServices.IncludeCapability", "false"}}},
      {"SetOSDTime",
       [](KeyValueEx& b) {
         b.SetString("VideoSourceToken", "vs0");
         b.SetString("timetoken", "osd-t");
         // Positions are given in pixels of a 1920 by 1080 picture and sent in a range from -1 to
         // 1 with y pointing up. Left 10 becomes 10 / 960 - 1 = -0.98958, and top 960 becomes 1 -
         // 960 / 540 = -0.77778. The longer digits expected below are those of a float.
         b.SetFloat("timeleft", 10);
         b.SetFloat("timetop", 960);
       },
       {{"Body.SetOSD.OSD.token", "osd-t"},
        {"Body.SetOSD.OSD.VideoSourceConfigurationToken", "vs0"},
        {"Body.SetOSD.OSD.Type", "Text"},
        {"Body.SetOSD.OSD.Position.Type", "Custom"},
        {"Body.SetOSD.OSD.Position.Pos.x", "-0.989583313"},
        {"Body.SetOSD.OSD.Position.Pos.y", "-0.777777791"},
        {"Body.SetOSD.OSD.TextString.Type", "DateAndTime"},
        {"Body.SetOSD.OSD.TextString.DateFormat", "yyyy-MM-dd"},
        {"Body.SetOSD.OSD.TextString.TimeFormat", "HH:mm:ss"},
        {"Body.SetOSD.OSD.TextString.FontSize", "32"},
        {"Body.SetOSD.OSD.TextString.PlainText", "<none>"}}},
      {"SetOSDName",
       [](KeyValueEx& b) {
         b.SetString("nametoken", "osd-n");
         // The escapes are one three-byte UTF-8 character, which has to reach the camera byte for
         // byte.
         b.SetString("name", "Gate \xE9\x97\xA8");
         // The far corner of the same mapping: left 1920 gives 1920 / 960 - 1 = 1, and top 0 gives
         // 1 - 0 = 1. A top of zero is a position like the others, not a missing value.
         b.SetFloat("nameleft", 1920);
         b.SetFloat("nametop", 0);
       },
       {{"Body.SetOSD.OSD.token", "osd-n"},
        {"Body.SetOSD.OSD.Position.Pos.x", "1"},
        {"Body.SetOSD.OSD.Position.Pos.y", "1"},
        {"Body.SetOSD.OSD.TextString.Type", "Plain"},
        {"Body.SetOSD.OSD.TextString.PlainText", "Gate \xE9\x97\xA8"},
        {"Body.SetOSD.OSD.TextString.DateFormat", "<none>"}}},
      // The values as given, and only those given: the camera keeps the rest.
      {"SetImagingSettings",
       [](KeyValueEx& b) {
         b.SetString("VideoSourceToken", "vs1");
         b.SetFloat("Brightness", -12.5f);
         // Nine significant digits are needed to carry a float through text unchanged, so a
         // shorter format would fail on this value.
         b.SetFloat("Contrast", 50.1960793f);
       },
       {{"Body.SetImagingSettings.VideoSourceToken", "vs1"},
        {"Body.SetImagingSettings.ImagingSettings.Brightness", "-12.5"},
        {"Body.SetImagingSettings.ImagingSettings.Contrast", "50.1960793"},
        {"Body.SetImagingSettings.ImagingSettings.ColorSaturation", "<none>"},
        {"Body.SetImagingSettings.ForcePersistence", "<none>"}}},
      {"SetImagingSettings", [](KeyValueEx& b) { b.SetFloat("ColorSaturation", 0); },
       {{"Body.SetImagingSettings.ImagingSettings.ColorSaturation", "0"},
        {"Body.SetImagingSettings.ImagingSettings.Brightness", "<none>"},
        {"Body.SetImagingSettings.ImagingSettings.Contrast", "<none>"}}},
      {"Stop",
       [](KeyValueEx& b) {
         b.SetString("ProfileToken", "main");
         // Both tokens are in the bag, and the request has to name the profile's.
         b.SetString("PTZConfigurationToken", "ptz0");
         // The integer turns into the schema's boolean. Zoom is not in the bag and is still sent,
         // as false.
         b.SetInt("PanTilt", 1);
       },
       {{"Body.Stop.ProfileToken", "main"}, {"Body.Stop.PanTilt", "true"}, {"Body.Stop.Zoom", "false"}}},
      {"ContinuousMove",
       [](KeyValueEx& b) {
         b.SetString("ProfileToken", "sub");
         b.SetString("PTZConfigurationToken", "ptz0");
         // Halves and quarters are exact in binary, so their text is short and can be compared as
         // a string. The zoom speed is not set and goes out as 0.
         b.SetFloat("x", -0.5f);
         b.SetFloat("y", 0.25f);
       },
       {{"Body.ContinuousMove.ProfileToken", "sub"},
        {"Body.ContinuousMove.Velocity.PanTilt.x", "-0.5"},
        {"Body.ContinuousMove.Velocity.PanTilt.y", "0.25"},
        {"Body.ContinuousMove.Velocity.Zoom.x", "0"},
        // A move the camera ends by itself when no Stop comes.
        {"Body.ContinuousMove.Timeout", "PT10S"}}},
      {"ContinuousMove", [](KeyValueEx& b) { b.SetInt("Timeout", 3); }, {{"Body.ContinuousMove.Timeout", "PT3S"}}},
      {"GetPresets", [](KeyValueEx& b) { b.SetString("ProfileToken", "main"); },
       {{"Body.GetPresets.ProfileToken", "main"}}},
      {"GotoPreset",
       [](KeyValueEx& b) {
         b.SetString("ProfileToken", "main");
         b.SetString("PresetToken", "p7");
       },
       {{"Body.GotoPreset.ProfileToken", "main"}, {"Body.GotoPreset.PresetToken", "p7"},
        {"Body.GotoPreset.Speed", "<none>"}}},
      // Without a token a new preset; without a name the camera's.
      {"SetPreset",
       [](KeyValueEx& b) {
         b.SetString("ProfileToken", "main");
         b.SetString("PresetName", "Gate \xE9\x97\xA8");
       },
       {{"Body.SetPreset.PresetName", "Gate \xE9\x97\xA8"}, {"Body.SetPreset.PresetToken", "<none>"}}},
      {"SetPreset", [](KeyValueEx& b) { b.SetString("PresetToken", "p2"); },
       {{"Body.SetPreset.PresetToken", "p2"}, {"Body.SetPreset.PresetName", "<none>"}}},
      {"RemovePreset", [](KeyValueEx& b) { b.SetString("PresetToken", "p2"); },
       {{"Body.RemovePreset.PresetToken", "p2"}}},
      {"GetMoveOptions", [](KeyValueEx& b) { b.SetString("VideoSourceToken", "vs1"); },
       {{"Body.GetMoveOptions.VideoSourceToken", "vs1"}}},
      {"FocusMove",
       [](KeyValueEx& b) {
         b.SetString("VideoSourceToken", "vs1");
         // The sign is the direction of the focus and has to survive. The speed selects a
         // continuous move, so no absolute position may be sent next to it.
         b.SetFloat("FocusSpeed", -0.5f);
       },
       {{"Body.Move.VideoSourceToken", "vs1"}, {"Body.Move.Focus.Continuous.Speed", "-0.5"},
        {"Body.Move.Focus.Absolute", "<none>"}}},
      {"FocusStop", [](KeyValueEx& b) { b.SetString("VideoSourceToken", "vs1"); },
       {{"Body.Stop.VideoSourceToken", "vs1"}}},
      // An iris is a manual exposure's; nothing else of the exposure goes.
      {"SetImagingSettings", [](KeyValueEx& b) { b.SetFloat("Iris", -8.5f); },
       {{"Body.SetImagingSettings.ImagingSettings.Exposure.Mode", "MANUAL"},
        {"Body.SetImagingSettings.ImagingSettings.Exposure.Iris", "-8.5"},
        {"Body.SetImagingSettings.ImagingSettings.Exposure.Gain", "<none>"},
        {"Body.SetImagingSettings.ImagingSettings.Brightness", "<none>"}}},
      {"SetSystemDateAndTime",
       [](KeyValueEx& b) {
         // This zone has no daylight name, so DaylightSavings is false. The rows below show the
         // other two cases: a zone with a rule, and no zone at all.
         b.SetString("TimeZone", "CST-8");
         b.SetInt("Year", 2026);
         b.SetInt("Month", 12);
         b.SetInt("Day", 17);
         b.SetInt("Hour", 14);
         b.SetInt("Minute", 5);
         // No user was put in this bag, yet the security header goes out with an empty Username.
         // The row therefore expects an empty string and not the marker for a missing element.
         b.SetInt("Second", 9);
       },
       {{"Body.SetSystemDateAndTime.DateTimeType", "Manual"},
        {"Body.SetSystemDateAndTime.DaylightSavings", "false"},
        {"Body.SetSystemDateAndTime.TimeZone.TZ", "CST-8"},
        {"Body.SetSystemDateAndTime.UTCDateTime.Date.Year", "2026"},
        {"Body.SetSystemDateAndTime.UTCDateTime.Time.Second", "9"},
        {"Header.Security.UsernameToken.Username", ""}}},
      // A zone with a daylight-saving rule is followed; none keeps the camera's.
      {"SetSystemDateAndTime", [](KeyValueEx& b) { b.SetString("TimeZone", "CET-1CEST,M3.5.0,M10.5.0/3"); },
       {{"Body.SetSystemDateAndTime.DaylightSavings", "true"},
        {"Body.SetSystemDateAndTime.TimeZone.TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}}},
      {"SetSystemDateAndTime", [](KeyValueEx& b) { b.SetInt("Year", 2026); },
       {{"Body.SetSystemDateAndTime.DaylightSavings", "false"}, {"Body.SetSystemDateAndTime.TimeZone", "<none>"}}},
      {"GetStreamUri", [](KeyValueEx& b) { b.SetString("ProfileToken", "main"); },
       {{"Body.GetStreamUri.ProfileToken", "main"},
        {"Body.GetStreamUri.StreamSetup.Stream", "RTP-Unicast"},
        {"Body.GetStreamUri.StreamSetup.Transport.Protocol", "RTSP"},
        {"Body.GetStreamUri.StreamSetup.Transport.Tunnel", "<none>"}}},
      {"ModifyRules",
       [](KeyValueEx& b) {
         // The bag's key and the request's element have different names here: this value is sent
         // as ConfigurationToken. The rule's name and type come from the manager, not from the
         // bag.
         b.SetString("VideoAnalyticsConfiguration", "va0");
         // Sent as it stands in the ActiveCells item, without being decoded or encoded again.
         b.SetString("Value", "zwA=");
       },
       {{"Body.ModifyRules.ConfigurationToken", "va0"},
        {"Body.ModifyRules.Rule.Name", "MyMotionDetectorRule"},
        {"Body.ModifyRules.Rule.Type", "tt:CellMotionDetector"},
        {"Body.ModifyRules.Rule.Parameters.SimpleItem.Name", "ActiveCells"},
        {"Body.ModifyRules.Rule.Parameters.SimpleItem.Value", "zwA="}}},
      {"ModifyAnalyticsModules",
       [](KeyValueEx& b) { b.SetString("Value", "60"); },
       {{"Body.ModifyAnalyticsModules.AnalyticsModule.Name", "MyCellMotionModule"},
        {"Body.ModifyAnalyticsModules.AnalyticsModule.Type", "tt:CellMotionEngine"},
        {"Body.ModifyAnalyticsModules.AnalyticsModule.Parameters.SimpleItem.Name", "Sensitivity"},
        {"Body.ModifyAnalyticsModules.AnalyticsModule.Parameters.SimpleItem.Value", "60"}}},
      {"CreatePullPointSubscription", nullptr,
       {{"Body.CreatePullPointSubscription.InitialTerminationTime", "PT59S"},
        {"Body.CreatePullPointSubscription.Filter", "<none>"}}},
      {"PullMessages", nullptr,
       {{"Body.PullMessages.Timeout", "PT10S"},
        {"Body.PullMessages.MessageLimit", "1"},
        {"Header.Action", "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest"},
        {"Header.To", "<url>"}}},
      {"Renew", nullptr,
       {{"Body.Renew.TerminationTime", "PT60S"},
        {"Header.Action", "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest"},
        {"Header.To", "<url>"}}},
      {"Unsubscribe", nullptr,
       {{"Header.Action", "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest"},
        {"Header.To", "<url>"}}},
      {"GetOSDs", [](KeyValueEx& b) { b.SetString("VideoSourceToken", "vs2"); },
       {{"Body.GetOSDs.ConfigurationToken", "vs2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const SoapRequest r = Run(c.command, c.fill, peer);
    // An empty request from Run stops the test here, before the path checks can report a long list
    // of missing values.
    ASSERT_EQ(r.path, "/onvif/device_service");
    // The peer's address is known only at run time, so the table holds a marker for it. Those rows
    // require the To header to repeat the address the request was submitted to.
    for (const auto& [path, value] : c.expect)
      EXPECT_EQ(At(r, path), value == std::string("<url>") ? peer.Url() : value) << path << "\n" << r.body;
  }
}

// Every request but the pre-authentication ones carries the login, created
// at the camera's time.
TEST_F(OnvifOpsTest, RequestsOutsidePreAuthenticationSendADigestAtTheCamerasTime) {
  ScopedRuntimeDir dir;
  // Collects trace lines while the requests run; they are searched for the password at the end.
  FakeTraceViewer viewer;
  SoapPeer peer;
  // That is -14820 seconds, or 4 hours and 7 minutes. A request stamped with this machine's own
  // time would miss the five-second tolerance below by far.
  constexpr int kOffset = -4 * 3600 - 420;  // the camera's clock is that far behind
  // The pre-authentication commands get the same login, so a missing security header there is the
  // manager's decision and not the result of an empty bag.
  const auto credentials = [](KeyValueEx& b) {
    b.SetString("user", "admin");
    b.SetString("password", kCanary);
    b.SetInt("__OnvifClockOffset", kOffset);
  };
  const struct {
    const char* command;
    bool auth;
  } cases[] = {
      {"GetCapabilities", false},     {"GetServices", false},          {"GetSystemDateAndTime", false},
      {"GetDeviceInformation", true}, {"SetSystemDateAndTime", true},  {"GetStreamUri", true},
      {"GetProfiles", true},          {"GetEventProperties", true},    {"CreatePullPointSubscription", true},
      {"GetNetworkInterfaces", true}, {"GetOSDs", true},               {"SetOSDName", true},
      {"GetImagingSettings", true},   {"SetImagingSettings", true},    {"GetOptions", true},
      {"GetConfiguration", true},     {"ContinuousMove", true},        {"Stop", true},
      {"GetRules", true},             {"ModifyRules", true},           {"GetAnalyticsModules", true},
      {"ModifyAnalyticsModules", true}, {"PullMessages", true},        {"Renew", true},
      {"Unsubscribe", true},          {"GetPresets", true},            {"GotoPreset", true},
      {"SetPreset", true},            {"RemovePreset", true},          {"GetMoveOptions", true},
      {"FocusMove", true},            {"FocusStop", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const SoapRequest r = Run(c.command, credentials, peer);
    // Stands before the branch on purpose: the plain password is forbidden in both kinds of
    // request.
    EXPECT_EQ(r.body.find(kCanary), std::string::npos);
    if (!c.auth) {
      // A plain text search, so a security header under whatever prefix would be found.
      EXPECT_EQ(r.body.find("Security"), std::string::npos);
      continue;
    }
    EXPECT_EQ(At(r, "Header.Security.UsernameToken.Username"), "admin");
    EXPECT_EQ(At(r, "Header.Security.UsernameToken.Id"), "user");
    const std::string type = At(r, "Header.Security.UsernameToken.Password.Type");
    EXPECT_NE(type.find("#PasswordDigest"), std::string::npos) << type;
    // Base64(SHA-1(nonce + created + password)).
    const std::string nonce = Base64Decode(At(r, "Header.Security.UsernameToken.Nonce"));
    // The digest covers these exact characters, so the text is used as received and parsed only
    // afterwards for the time check.
    const std::string created = At(r, "Header.Security.UsernameToken.Created");
    // The nonce goes in as its decoded bytes, and the order of the three parts matters. Hashing
    // its Base64 text instead would give another digest.
    const std::string material = nonce + created + kCanary;
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(material.data()), material.size(), sha);
    // The expected digest is built from the request's own nonce and time, so the check holds
    // whatever nonce the manager picks.
    EXPECT_EQ(At(r, "Header.Security.UsernameToken.Password"), Base64Encode(sha, sizeof sha));
    // strptime fills in only the fields its format names, so the others have to start at zero.
    struct tm tm {};
    ASSERT_TRUE(strptime(created.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) << created;
    // timegm reads the fields as UTC, so the time zone of the test machine plays no part. At
    // 12:00:00 UTC the camera's time is 07:53:00, and the five seconds cover the time the request
    // takes.
    EXPECT_LE(std::abs(static_cast<long>(timegm(&tm) - (std::time(nullptr) + kOffset))), 5L) << created;
  }
  for (const std::string& line : viewer.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
}

// A camera that answers GetDeviceInformation only.
std::string DeviceInformation(const SoapRequest& r) {
  if (r.operation != "GetDeviceInformation") return "";
  return "<tds:GetDeviceInformationResponse><tds:Manufacturer>Maker</tds:Manufacturer>"
         "<tds:Model>M-1</tds:Model><tds:FirmwareVersion>2.0</tds:FirmwareVersion>"
         "<tds:SerialNumber>S9</tds:SerialNumber><tds:HardwareId>H1</tds:HardwareId>"
         "</tds:GetDeviceInformationResponse>";
}

TEST_F(OnvifOpsTest, TheResponseReachesTheListenerWhileItIsCalled) {
  SoapPeer peer(DeviceInformation);
  // Set before Run, which hands it to its listener. The response comes as an untyped pointer whose
  // type follows from the command, so both are checked before the cast. The fields are joined into
  // a string of its own, which can be compared after the callback has returned.
  read_ = [](const std::string& command, void* response) -> std::string {
    if (command != "GetDeviceInformation" || !response) return "";
    auto* info = static_cast<_tds__GetDeviceInformationResponse*>(response);
    return info->Manufacturer + "/" + info->Model + "/" + info->FirmwareVersion + "/" + info->SerialNumber;
  };
  OnvifResult result;
  Run("GetDeviceInformation", nullptr, peer, &result);
  EXPECT_EQ(result.result, 0);
  EXPECT_EQ(result.ret, 0);
  EXPECT_EQ(result.extra, "Maker/M-1/2.0/S9");
}

// Keeps what a result says of its failure.
struct FaultListener : OnvifListener {
  // Reads everything it needs from the bag during the call and keeps copies, so the test does not
  // touch the bag afterwards.
  void OnOnvifResult(std::string, KeyValueEx* bag, int r, void*) override {
    ++calls;
    result = r;
    refused = IsOnvifLoginRefused(r, bag);
    // The default makes a success leave an empty code, which the rows that succeed compare
    // against.
    faultCode = bag->GetString("__OnvifFaultCode", "");
  }
  int calls = 0, result = 0;
  bool refused = false;
  std::string faultCode;
};

TEST_F(OnvifOpsTest, ARefusedLoginIsToldFromOtherFailures) {
  // The whole table runs once for each way of behaving, with a camera of its own each time.
  for (const OnvifPeerMode& mode : {OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()}) {
    SCOPED_TRACE(mode.name);
    OnvifCamera cam(mode);
    // The login at the camera's time, and a PTZ request's token with it.
    const auto login = [&mode](const char* password, const char* token = nullptr) {
      // The mode is captured by reference and outlives the table, which is built and used inside
      // the same round of the loop. The password and token are pointers to string literals.
      return [&mode, password, token](KeyValueEx& b) {
        b.SetString("user", "admin");
        b.SetString("password", password);
        b.SetInt("__OnvifClockOffset", mode.clockOffsetSec);
        // Without a token the bag has no ProfileToken at all, rather than an empty one.
        if (token) b.SetString("ProfileToken", token);
      };
    };
    const struct {
      const char* what;
      bool http401;
      const char* service;
      const char* command;
      std::function<void(KeyValueEx&)> fill;
      // Two separate answers: a wrong PTZ token fails without being a refused login, so neither
      // can be derived from the other.
      bool ok, refused;
      const char* faultCode;  // its local name; null: not looked at
    } cases[] = {
        {"right password", false, "media", "GetProfiles", login("pw"), true, false, ""},
        {"wrong password, fault", false, "media", "GetProfiles", login("wrong"), false, true, "NotAuthorized"},
        {"wrong password, HTTP 401", true, "media", "GetStreamUri", login("wrong"), false, true, nullptr},
        {"no login", false, "device", "GetDeviceInformation", nullptr, false, true, "NotAuthorized"},
        // A PTZ request names a profile; the configuration's token is none.
        {"profile token", false, "ptz", "ContinuousMove", login("pw", "main"), true, false, ""},
        {"configuration token", false, "ptz", "ContinuousMove", login("pw", "ptz_main"), false, false,
         "InvalidArgVal"},
        {"configuration token, Stop", false, "ptz", "Stop", login("pw", "ptz_main"), false, false, "InvalidArgVal"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // The camera is kept for all rows, so its script is set before each request, also to switch
      // the HTTP 401 off again.
      cam.Edit([&](OnvifCameraScript& s) { s.http401 = c.http401; });
      FaultListener l;
      KeyValueEx bag;
      if (c.fill) c.fill(bag);
      ASSERT_EQ(man_.Submit(&l, cam.ServiceUrl(c.service), c.command, bag), 0);
      // Waits on the number of calls, since the result starts at 0 and could not tell a success
      // from an answer still to come.
      ASSERT_TRUE(PumpUntil([&] { return l.calls == 1; }));
      EXPECT_EQ(l.result == 0, c.ok) << l.result;
      EXPECT_EQ(l.refused, c.refused) << l.result;
      // The subcode, its namespace however the SOAP layer writes it.
      if (c.faultCode) {
        // "ter:NotAuthorized" has its colon at 3, so the text from 4 on is compared. Without a
        // colon rfind gives npos, adding 1 wraps to 0, and the whole text is kept.
        EXPECT_EQ(l.faultCode.substr(l.faultCode.rfind(':') + 1), c.faultCode) << l.faultCode;
      }
    }
    EXPECT_EQ(cam.Misaddressed(), 0);
  }
  // A failure with nothing in the bag about its cause is not a refused login. With result 0 a null
  // bag is accepted.
  KeyValueEx unreachable;
  EXPECT_FALSE(IsOnvifLoginRefused(0, nullptr));
  EXPECT_FALSE(IsOnvifLoginRefused(-1, &unreachable));
}

TEST_F(OnvifOpsTest, FailuresComeBackAsNonZeroResults) {
  SoapPeer faulting([](const SoapRequest&) -> std::string { return SoapPeer::kFault; });
  OnvifResult result;
  Run("GetProfiles", nullptr, faulting, &result);
  EXPECT_NE(result.result, 0);
  // Both fields have to carry the same error, so a caller may look at either.
  EXPECT_EQ(result.ret, result.result);

  // Nobody listens on the port any more.
  int closedPort;
  {
    // The peer exists only to obtain a port number; leaving the scope closes it, so the connection
    // below finds no listener.
    SoapPeer gone;
    closedPort = gone.port();
  }
  RecordingListener l;
  KeyValueEx bag;
  // Submitted by hand, because Run needs a living peer to ask for its requests.
  ASSERT_EQ(man_.Submit(&l, "http://127.0.0.1:" + std::to_string(closedPort) + "/onvif/device_service", "Stop", bag),
            0);
  ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }));
  EXPECT_NE(l.results[0].result, 0);

  // A device that takes the request and never answers: the receive time-out.
  SoapPeer silent;
  silent.Hold();
  // Stays in force for later requests of this manager. It comes last in the test, so the cases
  // above run with the default.
  man_.SetTimeoutSec(1);
  const auto start = std::chrono::steady_clock::now();
  RecordingListener s;
  ASSERT_EQ(man_.Submit(&s, silent.Url(), "GetOptions", bag), 0);
  ASSERT_TRUE(PumpUntil([&] { return s.results.size() == 1; }));
  EXPECT_NE(s.results[0].result, 0);
  // The lower bound shows that the request waited for the device instead of failing at once. It is
  // 100 ms below the one-second time-out to leave room for inexact timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // Released only after the result is in, so an answer from the device cannot be what ended the
  // wait.
  silent.Release();
}

// A pull's answer, in one piece or in chunks: each notification message in
// it comes to the requester once.
TEST_F(OnvifOpsTest, EachNotificationOfAPullArrivesOnce) {
  const std::string notification =
      "<wsnt:NotificationMessage><wsnt:Topic>tns1:VideoSource/MotionAlarm</wsnt:Topic><wsnt:Message>"
      "<tt:Message UtcTime=\"2026-12-17T04:00:00Z\"><tt:Data><tt:SimpleItem Name=\"IsMotion\" Value=\"true\"/>"
      "</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
  // The handler refers to the notification text, which is declared first and therefore outlives
  // the peer.
  SoapPeer peer([&](const SoapRequest& r) -> std::string {
    if (r.operation != "PullMessages") return "";
    return "<tev:PullMessagesResponse><tev:CurrentTime>2026-12-17T04:00:00Z</tev:CurrentTime>"
           "<tev:TerminationTime>2026-12-17T04:01:00Z</tev:TerminationTime>" +
           notification + "</tev:PullMessagesResponse>";
  });
  class Pulls : public OnvifListener {
   public:
    // Adds to both lists on each call, so the same index belongs to one result. A message
    // delivered by a second callback would show up as a second entry.
    void OnOnvifResult(std::string, KeyValueEx* bag, int result, void*) override {
      results.push_back(result);
      messages.push_back(GetNotificationMessages(*bag));
    }
    std::vector<int> results;
    std::vector<std::vector<std::string>> messages;
  };
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "one piece");
    // Chunked transfer puts size lines between the pieces of the body. The messages have to be
    // searched for in the joined body, or such a line could end up inside one.
    peer.SetChunked(chunked);
    Pulls l;
    KeyValueEx bag;
    ASSERT_EQ(man_.Submit(&l, peer.Url("/onvif/Subscription?Idx=1"), "PullMessages", bag), 0);
    // Waiting for the workers to finish as well gives a second delivery time to appear; with two
    // results the condition fails.
    ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1 && man_.WorkerCount() == 0; }));
    EXPECT_EQ(l.results[0], 0);
    // Fatal, since the next line reads the first message.
    ASSERT_EQ(l.messages[0].size(), 1u);
    EXPECT_TRUE(IsMotionMessage(l.messages[0][0])) << l.messages[0][0];
  }
}

}  // namespace

namespace {

// Encodings a camera names beyond the schema's lists keep every profile,
// each encoding as sent, and the profiles classify by their known encodings.
TEST_F(OnvifOpsTest, ProfilesKeepEncodingsTheSchemaDoesNotList) {
  const struct {
    const char* main;
    const char* sub;
    // Empty when the profiles have no audio encoder; otherwise both profiles have this one.
    const char* audio;
  } cases[] = {
      {"H264", "H264", ""},
      {"H265", "H264", ""},
      {"H265", "JPEG", "G711"},
      {"SMART-H265", "H265", "AMR"},
  };
  for (const OnvifPeerMode& mode : {OnvifPeerMode::Forgiving(), OnvifPeerMode::Strict()}) {
    OnvifCamera cam(mode);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.main + "/" + c.sub + "/" + c.audio);
      cam.Edit([&](OnvifCameraScript& s) {
        s.mainEncoding = c.main;
        s.subEncoding = c.sub;
        s.audioEncoding = c.audio;
      });
      // Writes each profile as its class, a colon, the video encoding, a plus sign with the audio
      // encoding if there is one, and a semicolon. A null response gives an empty string, which
      // fails the comparison below instead of crashing.
      read_ = [](const std::string&, void* response) -> std::string {
        auto* r = static_cast<_trt__GetProfilesResponse*>(response);
        std::string out;
        for (size_t i = 0; r && i < r->Profiles.size(); ++i) {
          const tt__Profile* p = r->Profiles[i];
          // The classifier gets the whole response and an index, not just the one profile.
          out += std::to_string(ClassifyOnvifProfile(r, static_cast<int>(i))) + ":";
          out += p->VideoEncoderConfiguration ? p->VideoEncoderConfiguration->Encoding : "-";
          if (p->AudioEncoderConfiguration) out += "+" + p->AudioEncoderConfiguration->Encoding;
          out += ";";
        }
        return out;
      };
      RecordingListener l;
      l.readResponse = read_;
      KeyValueEx bag;
      bag.SetString("user", "admin");
      bag.SetString("password", "pw");
      bag.SetInt("__OnvifClockOffset", mode.clockOffsetSec);
      ASSERT_EQ(man_.Submit(&l, cam.ServiceUrl("media"), "GetProfiles", bag), 0);
      ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1; }));
      const OnvifResult& result = l.results[0];
      EXPECT_EQ(result.result, 0);
      const std::string audio = *c.audio ? std::string("+") + c.audio : "";
      // The main profile has to be class 1 and the sub profile class 2. The third row gives
      // "1:H265+G711;2:JPEG+G711;", so a dropped profile or a changed encoding name shows in the
      // text.
      EXPECT_EQ(result.extra, std::string("1:") + c.main + audio + ";2:" + c.sub + audio + ";");
    }
    EXPECT_EQ(cam.Refused(), 0);
    EXPECT_EQ(cam.Misaddressed(), 0);
  }
}

}  // namespace

namespace {

// An https service address goes over TLS, the camera's certificate and host
// name checked against the CA setting; a certificate the camera signed
// itself only when the setting takes it. A refused certificate sends nothing
// to the camera, and plain HTTP never reaches a TLS port's service.
TEST_F(OnvifOpsTest, HttpsAddressesGoOverTlsWithTheCertificateChecked) {
  // Declared before the CA, which keeps its files in this directory, so the directory is removed
  // last.
  vyrtest::TempDir dir("onvif-tls");
  TestCa ca(dir.path());
  ASSERT_TRUE(ca.ok());
  // The second argument is the host the certificate is made out to and the third makes it
  // self-signed. The two "other" certificates name a host that the peer's address does not have.
  ASSERT_TRUE(ca.Issue("camera", "127.0.0.1"));
  ASSERT_TRUE(ca.Issue("other", "10.1.2.3"));
  ASSERT_TRUE(ca.Issue("own", "127.0.0.1", true));
  ASSERT_TRUE(ca.Issue("own-other", "10.1.2.3", true));
  const struct {
    const char* what;
    const char* cert;
    // Without the CA setting only the system's roots count, and those do not know the test CA.
    // Accepting the camera's own certificate waives the signer and not the host name, which is why
    // "own-other" still fails.
    bool caSetting, acceptOwn, https, ok;
  } cases[] = {
      {"signed by the CA", "camera", true, false, true, true},
      {"the system's roots only", "camera", false, false, true, false},
      {"another host's certificate", "other", true, false, true, false},
      {"the camera's own, not taken", "own", true, false, true, false},
      {"the camera's own, taken", "own", true, true, true, true},
      {"another host's own, taken", "own-other", true, true, true, false},
      {"plain HTTP to the TLS port", "camera", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new peer for each row, so the request count starts at zero.
    SoapPeer peer(DeviceInformation);
    // Has to come before Url(), whose scheme depends on it.
    ASSERT_TRUE(peer.UseTls(ca.CertFile(c.cert), ca.KeyFile(c.cert)));
    man_.SetTls({c.caSetting ? ca.CaFile() : "", c.acceptOwn});
    std::string url = peer.Url();
    // Replaces the five letters of "https" and keeps host and port, so plain HTTP goes to the TLS
    // port.
    if (!c.https) url.replace(0, 5, "http");
    // Searching backwards from position 0 can only match at the start, so this checks the scheme
    // before the row relies on it.
    ASSERT_EQ(url.rfind(c.https ? "https://" : "http://", 0), 0u) << url;
    RecordingListener l;
    KeyValueEx bag;
    ASSERT_EQ(man_.Submit(&l, url, "GetDeviceInformation", bag), 0);
    // The workers have to be done too, so that the request count below is final.
    ASSERT_TRUE(PumpUntil([&] { return l.results.size() == 1 && man_.WorkerCount() == 0; }));
    EXPECT_EQ(l.results[0].result == 0, c.ok) << l.results[0].result;
    // The certificate is judged during the handshake, before the request is written, so a refusal
    // leaves the peer with none. Checking only the result would miss a request, and any login in
    // it, that had already been sent.
    EXPECT_EQ(peer.Requests().size(), c.ok ? 1u : 0u);
  }
}

}  // namespace
