// Library state and its utilities: text copies, settings, terminal facts,
// the daily log and the utility exports.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "cmssettings.h"
#include "cmsstate.h"
#include "errorlog.h"
#include "platform/netif.h"
#include "platform/profile.h"
#include "support/cms_fixture.h"
#include "terminal.h"
#include "textcopy.h"
#include "vumocms/vumocms.h"
#include "support/temp_dir.h"

namespace {

using namespace vumocms;

TEST(TextCopy, BoundedLeavesTheFieldEmptyWhenTheTextDoesNotFit) {
  // Room for seven characters and the terminator. A text of eight is not cut short: the field is
  // emptied and the call returns false.
  char field[8];
  EXPECT_TRUE(CopyBounded(field, sizeof field, "1234567"));
  EXPECT_STREQ(field, "1234567");
  EXPECT_FALSE(CopyBounded(field, sizeof field, "12345678"));  // one too long
  EXPECT_STREQ(field, "");
  // Puts text back in the field, so the empty result below must come from the null call and not
  // from the one before.
  std::strcpy(field, "x");
  EXPECT_FALSE(CopyBounded(field, sizeof field, static_cast<const char*>(nullptr)));
  EXPECT_STREQ(field, "");
}

TEST(TextCopy, TruncatedStopsAtTheFieldAndRemoveCharStripsEvery) {
  char field[5];
  // Unlike the bounded copy, this one keeps what fits: four characters and the terminator.
  CopyTruncated(field, sizeof field, "abcdefgh");
  EXPECT_STREQ(field, "abcd");
  char text[] = "\"1.2.3.4\"\"";
  // Works in place and removes every match, including the two adjacent quotes at the end.
  RemoveChar(text, '"');
  EXPECT_STREQ(text, "1.2.3.4");
}

TEST(Settings, PortListsKeepValidPortsInOrderElseTheDefault) {
  // Blanks around a number are ignored. "x" is not a number, and 0 and 70000 lie outside the port
  // range, so three ports remain. The default list is used only when no entry is valid.
  EXPECT_EQ(ParsePortList("443, 80 ,x,0,70000,8080", kDefaultUserApiPorts), (std::vector<int>{443, 80, 8080}));
  EXPECT_EQ(ParsePortList("", kDefaultUserApiPorts), (std::vector<int>{8080, 80, 53, 110, 25, 8090, 443}));
  EXPECT_EQ(ParsePortList("junk", kDefaultCloudServicePorts),
            (std::vector<int>{8081, 8080, 80, 53, 110, 25, 8090, 443}));
}

TEST(Settings, DefaultsWithAnEmptyProfile) {
  const std::string path = std::filesystem::temp_directory_path() / "vyr-cms-empty-profile.ini";
  // A file left by an earlier run would supply values, so it is removed and the profile path then
  // points at nothing.
  std::filesystem::remove(path);
  platform::SetAppProfilePath(path);
  const CmsSettings s = LoadSettings();
  // There is no fixture here to restore the path. It can be reset before the checks because the
  // settings were returned as a separate object.
  platform::SetAppProfilePath("");
  EXPECT_TRUE(s.dnsEndpoints.empty());
  for (const std::string& h : s.serviceHosts) EXPECT_EQ(h, "");
  EXPECT_EQ(s.userApiPorts.size(), 7u);
  EXPECT_EQ(s.cloudServicePorts.front(), 8081);
  EXPECT_EQ(s.requestTimeoutMs, 5000);
  EXPECT_EQ(s.queryTimeoutMs, 10000);
  EXPECT_EQ(s.caFile, "");
}

TEST(Terminal, IdIsTheFirstNonLoopbackAdapterAddress) {
  // The loopback adapter is skipped by type, and tun0 is given no hardware address, so the third
  // entry supplies the id.
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    platform::Adapter lo;
    lo.name = "lo";
    lo.type = platform::kIfTypeLoopback;
    platform::Adapter tun;
    tun.name = "tun0";
    platform::Adapter eth;
    eth.name = "eth0";
    eth.type = platform::kIfTypeEthernet;
    const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xef};
    std::memcpy(eth.mac, mac, 6);
    eth.macLength = 6;
    *out = {lo, tun, eth};
    return 0;
  });
  // Six bytes need 17 characters, two digits each and five dashes, plus the terminator.
  char id[18] = "x";
  EXPECT_EQ(CVumoGetTerminalDeviceId(id), 0);
  EXPECT_STREQ(id, "00-1A-2B-C3-D4-EF");

  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    out->clear();
    return 0;
  });
  // No adapter is not an error: the call returns 0 and clears the id left by the call above.
  EXPECT_EQ(CVumoGetTerminalDeviceId(id), 0);
  EXPECT_STREQ(id, "");
  platform::SetAdapterSource(nullptr);
}

TEST(Terminal, WindowsNamesByVersion) {
  struct Case {
    WindowsVersion v;
    const char* name;
  };
  // Builds a version from its numbers and leaves the other fields at their defaults; the variants
  // below change only the flags that matter to them.
  auto V = [](unsigned major, unsigned minor) {
    WindowsVersion v;
    v.major = major;
    v.minor = minor;
    return v;
  };
  WindowsVersion nt9x = V(4, 0);
  nt9x.platformNt = false;
  WindowsVersion xp64 = V(5, 2);
  xp64.amd64 = true;
  WindowsVersion r2 = V(5, 2);
  r2.workstation = false;
  r2.serverR2 = true;
  WindowsVersion s2003 = V(5, 2);
  s2003.workstation = false;
  WindowsVersion s2008r2 = V(6, 1);
  s2008r2.workstation = false;
  WindowsVersion noEx = V(6, 1);
  noEx.haveVersionEx = false;
  WindowsVersion ten = V(10, 0);
  ten.haveVersionEx = false;  // read before the extended record
  // The numbers alone do not always decide. 5.2 is XP x64 for an amd64 workstation but Server 2003
  // otherwise, with serverR2 choosing the R2 name. 6.1 without the extended record stays unknown,
  // while 10.0 is named without it.
  const Case cases[] = {
      {V(4, 0), "Microsoft Windows NT 4.0"},
      {nt9x, "Microsoft Windows 95"},
      {V(4, 10), "Microsoft Windows 98"},
      {V(4, 90), "Microsoft Windows Me"},
      {V(5, 0), "Microsoft Windows 2000"},
      {V(5, 1), "Microsoft Windows XP"},
      {xp64, "Microsoft Windows XP Professional x64 Edition"},
      {r2, "Microsoft Windows Server 2003 R2"},
      {s2003, "Microsoft Windows Server 2003"},
      {V(6, 0), "Microsoft Windows Vista"},
      {V(6, 1), "Microsoft Windows 7"},
      {s2008r2, "Microsoft Windows Server 2008 R2"},
      {V(6, 2), "Microsoft Windows 8"},
      {V(6, 3), "Microsoft Windows 8.1"},
      {ten, "Microsoft Windows 10"},
      {noEx, "Unknow Windows System"},
      {V(11, 0), "Unknow Windows System"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetOsName(c.v), c.name) << c.v.major << "." << c.v.minor;
}

TEST(Terminal, TypeFromOsReleaseCutAt45) {
  // PRETTY_NAME wins even though NAME comes first in the text; NAME is the fallback. Single and
  // double quotes are both stripped, and other keys are ignored.
  EXPECT_EQ(OsReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(OsReleaseName("NAME=Fedora\n"), "Fedora");
  EXPECT_EQ(OsReleaseName("PRETTY_NAME='" + std::string(60, 'x') + "'"), std::string(45, 'x'));
  EXPECT_EQ(OsReleaseName("ID=x\n"), "");
  // This reads the real machine, so only the limits can be checked: not empty, and at most 45
  // characters plus the terminator.
  char type[46];
  EXPECT_EQ(CVumoGetTerminalDeviceType(type), 0);
  EXPECT_GT(std::strlen(type), 0u);
  EXPECT_LE(std::strlen(type), 45u);
}

TEST(ErrorLog, FileNameAndLineFormats) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 119 and 3 mean April 2019. Numbers are written
  // without leading zeros, hence 9:5:7.
  t.tm_year = 119;
  t.tm_mon = 3;
  t.tm_mday = 3;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  EXPECT_EQ(FormatLogFileName(t), "2019-4-3_Log.txt");
  EXPECT_EQ(FormatLogLine(t, "CVumoInitCMS", "Platform data request failed"),
            "2019-4-3 9:5:7__CVumoInitCMS__Platform data request failed\n");
  const std::string longLine = FormatLogLine(t, "CVumoLogIn", std::string(400, 'z').c_str());
  // The line is capped at 255 characters with its newline kept. The prefix takes 28, which leaves
  // room for 226 of the 400 letters.
  EXPECT_EQ(longLine.size(), 255u);
  EXPECT_EQ(longLine.back(), '\n');
  // The value after password= is masked up to the next space; the rest of the message survives.
  EXPECT_EQ(FormatLogLine(t, "F", "password=hunter2 rest"), "2019-4-3 9:5:7__F__password=*** rest\n");
}

// A settings profile and a fresh library state of its own; no peer.
class StateExports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("vyr-cmsstate");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    platform::SetAppProfilePath(dir_ + "/profile.ini");
    ResetStateForTest();
  }
  void TearDown() override {
    ResetStateForTest();
    platform::SetAppProfilePath("");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(StateExports, VersionUnknownErrorAndUnresolvedAddresses) {
  char text[256];
  CVumoCMS_VersionStr(text);
  EXPECT_STREQ(text, "1.0.1.190225");
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Unknow error");
  EXPECT_EQ(CVumoSessionState(), 0);
  ServiceAddressInfo info;
  // Filled with junk so that the result cannot depend on a struct that happened to be zeroed.
  std::memset(&info, 'q', sizeof info);
  EXPECT_EQ(CVumoGetIpAddrInfo(&info), 100);
  CVumoGetErrorMsg(text);
  EXPECT_STREQ(text, "Domain name resolution failed");
}

TEST_F(StateExports, DailyLogOpensInItsFolderAndRefusesWhatItCannotOpen) {
  setenv("TZ", "UTC", 1);
  tzset();
  // A folder that does not exist is not created: the call returns 201 and collection stays off.
  EXPECT_EQ(CVumoLogCollectOn((dir_ + "/missing").c_str()), 201);
  EXPECT_FALSE(State().logCollectionOn);
  EXPECT_EQ(CVumoLogCollectOn(("/" + std::string(130, 'd')).c_str()), 201);  // path longer than 127

  ASSERT_EQ(CVumoLogCollectOn(dir_.c_str()), 0);
  ServiceAddressInfo info;
  // This call and the one after CVumoLogCollectOff fail alike, but only this one happens while
  // collection is on, so the file must hold a single line.
  EXPECT_EQ(CVumoGetIpAddrInfo(&info), 100);  // logged under CVumoInitCMS
  EXPECT_EQ(CVumoLogCollectOff(), 0);
  EXPECT_EQ(CVumoGetIpAddrInfo(&info), 100);  // collection off: not logged

  std::time_t now = std::time(nullptr);
  std::tm today{};
  gmtime_r(&now, &today);
  const std::string text = cmstest::ReadFile(dir_ + "/" + FormatLogFileName(today));
  EXPECT_NE(text.find("__CVumoInitCMS__Domain name resolution failed\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("__CVumoInitCMS__"), text.rfind("__CVumoInitCMS__"));  // exactly one line
  EXPECT_EQ(CVumoUnInitCMS(), 0);
}

TEST_F(StateExports, LastErrorIsCappedAt255Characters) {
  SetLastError(std::string(600, 'e').c_str());
  char text[256];
  // No zero byte is left in the buffer, so the terminator strlen finds must come from the call:
  // 255 of the 600 characters, then the end mark in the last place.
  std::memset(text, 'x', sizeof text);
  CVumoGetErrorMsg(text);
  EXPECT_EQ(std::strlen(text), 255u);
}

}  // namespace
