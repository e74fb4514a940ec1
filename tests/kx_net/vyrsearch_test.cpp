// The search answer parsers: key lines to records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vyrsearch.h"

using kxnet::ParseCameraAnswer;
using kxnet::ParseNvrAnswer;

// Covers the whole record in one answer. The key written Device-ID shows that keys match in any
// case. Values are stored in upper case, except for the modes, which are stored in lower case.
TEST(CameraAnswer, FieldsUpperCasedAndModesLowerCased) {
  const char* text =
      "SEARCH * HDS/1.0 200 OK\r\nDevice-ID:cam-01\r\nDEVICE-DEVTYPE:ipc\r\nDEVICE-VERKERNEL:k1\r\n"
      "DEVICE-VERSERVER:server-version\r\nDEVICE-IP:192.168.1.64\r\nDEVICE-SUBMASK:255.255.255.0\r\n"
      "DEVICE-GATEWAY:192.168.1.1\r\nDEVICE-MAC:aa:bb:cc:dd:ee:ff\r\nDEVICE-WIFI-IP:10.0.0.5\r\n"
      "DEVICE-WIFI-SUBMASK:255.0.0.0\r\nDEVICE-WIFI-GATEWAY:10.0.0.1\r\nDEVICE-WIFI-MAC:11:22:33:44:55:66\r\n"
      "DEVICE-NETTYPE:2\r\nDEVICE-RTSPPORT:554\r\nDEVICE-WEBPORT:80\r\nDEVICE-MODE:H264,h265,mjpeg\r\n";
  // The test sets nothing in r beforehand, so the empty third mode checked below has to come from
  // the parser or the type itself.
  KX_SEARCH_RESULT r;
  ASSERT_TRUE(ParseCameraAnswer(text, &r));
  EXPECT_STREQ(r.deviceId, "CAM-01");
  EXPECT_STREQ(r.devType, "IPC");
  EXPECT_STREQ(r.verKernel, "K1");
  EXPECT_STREQ(r.verServer, "SERVER-VERSION");
  EXPECT_STREQ(r.ip, "192.168.1.64");
  EXPECT_STREQ(r.subMask, "255.255.255.0");
  EXPECT_STREQ(r.gateway, "192.168.1.1");
  EXPECT_STREQ(r.mac, "AA:BB:CC:DD:EE:FF");
  EXPECT_STREQ(r.wifiIp, "10.0.0.5");
  EXPECT_STREQ(r.wifiSubMask, "255.0.0.0");
  EXPECT_STREQ(r.wifiGateway, "10.0.0.1");
  EXPECT_STREQ(r.wifiMac, "11:22:33:44:55:66");
  EXPECT_EQ(r.netType, 2);
  EXPECT_EQ(r.rtspPort, 554);
  EXPECT_EQ(r.webPort, 80);
  // Text after the last comma is no item.
  EXPECT_EQ(r.modeCount, 2);
  EXPECT_STREQ(r.modes[0], "h264");
  EXPECT_STREQ(r.modes[1], "h265");
  EXPECT_STREQ(r.modes[2], "");
}

// Covers values that are too long, empty or unfinished. The answer is still accepted in these
// cases; only the field concerned is cut or left empty or zero. The 40-digit id, for example,
// keeps its first 31 characters.
TEST(CameraAnswer, CutsEmptiesAndMissingLineEnds) {
  struct Case {
    const char* text;
    const char* id;
    const char* ip;
    int webPort;
  } cases[] = {
      {"SEARCH\r\nDEVICE-ID:0123456789012345678901234567890123456789\r\n", "0123456789012345678901234567890", "", 0},
      // An empty value stays empty instead of taking the next line.
      {"SEARCH\r\nDEVICE-ID:\r\nDEVICE-IP:\r\nDEVICE-WEBPORT:81\r\n", "", "", 81},
      // The last line without its line end leaves its field zero.
      {"SEARCH\r\nDEVICE-ID:x\r\nDEVICE-IP:1.2.3.4", "X", "", 0},
      {"SEARCH\r\nDEVICE-WEBPORT:8080", "", "", 0},
  };
  for (const Case& c : cases) {
    KX_SEARCH_RESULT r;
    ASSERT_TRUE(ParseCameraAnswer(c.text, &r)) << c.text;
    EXPECT_STREQ(r.deviceId, c.id) << c.text;
    EXPECT_STREQ(r.ip, c.ip) << c.text;
    EXPECT_EQ(r.webPort, c.webPort) << c.text;
  }
  // The limit depends on the field: the server version keeps 63 characters where the id keeps 31.
  std::string server = "SEARCH\r\nDEVICE-VERSERVER:" + std::string(80, 'v') + "\r\n";
  KX_SEARCH_RESULT r;
  ASSERT_TRUE(ParseCameraAnswer(server.c_str(), &r));
  EXPECT_EQ(std::string(r.verServer), std::string(63, 'V'));
}

// The list holds six items that end in a comma: a, the 40 x's, b, c, d and e. All six are counted.
// The long one is not stored and takes no slot, so b lands in modes[1], and e finds the four slots
// taken. modeCount can therefore exceed the number of stored modes and must not be used alone as a
// bound when reading them.
TEST(CameraAnswer, ModesCountEveryItemAndStoreTheFirstFourShortOnes) {
  std::string text = "SEARCH\r\nDEVICE-MODE:a," + std::string(40, 'x') + ",b,c,d,e,\r\n";
  KX_SEARCH_RESULT r;
  ASSERT_TRUE(ParseCameraAnswer(text.c_str(), &r));
  EXPECT_EQ(r.modeCount, 6);
  EXPECT_STREQ(r.modes[0], "a");
  EXPECT_STREQ(r.modes[1], "b");
  EXPECT_STREQ(r.modes[2], "c");
  EXPECT_STREQ(r.modes[3], "d");
}

// A camera answer needs SEARCH: a correct key line without it is refused, as are empty and null
// texts.
TEST(CameraAnswer, RejectsNonAnswersAndTakesMaximumSize) {
  KX_SEARCH_RESULT r;
  EXPECT_FALSE(ParseCameraAnswer("", &r));
  EXPECT_FALSE(ParseCameraAnswer(nullptr, &r));
  EXPECT_FALSE(ParseCameraAnswer("DEVICE-ID:x\r\n", &r));
  NVR_SEARCH_RESULT n;
  // The NVR parser goes by other marks: SEARCH together with an NVR-IP0 line does not make an NVR
  // answer when there is no NVR-ID.
  EXPECT_FALSE(ParseNvrAnswer("SEARCH\r\nNVR-IP0:1,\r\n", &n));
  // 5,119 bytes with no line end at all.
  std::string big = "search device-id:" + std::string(5119 - 17, 'q');
  ASSERT_TRUE(ParseCameraAnswer(big.c_str(), &r));
  EXPECT_STREQ(r.deviceId, "");
}

TEST(NvrAnswer, FieldsItemsAndIp1UpToComma) {
  // NVR-IP0 lists five addresses, and the fourth must be in ip0Items[3]. NVR-IP1 holds an address
  // and a mask, of which ip1 keeps only the part before the comma.
  const char* text =
      "NVR-ID:nvr-7\r\nNVR-HARDWAREVERSION:hw2\r\nNVR-SOFTVERSION:sw3\r\n"
      "NVR-IP0:192.168.0.10,192.168.0.11,10.0.0.1,10.0.0.2,10.0.0.3,\r\nNVR-CPU:arm\r\nNVR-MEM:512\r\n"
      "NVR-WIFI:1\r\nNVR-CMDPORT:8000\r\nNVR-RTSPPORT:554\r\nNVR-WEBPORT:80\r\nNVR-CHANNELS:16\r\n"
      "NVR-IP1:172.16.0.9,255.255.0.0\r\nNVR-SYSTEMTIME:1700000000\r\n";
  NVR_SEARCH_RESULT r;
  ASSERT_TRUE(ParseNvrAnswer(text, &r));
  EXPECT_STREQ(r.nvrId, "NVR-7");
  EXPECT_STREQ(r.hardwareVersion, "HW2");
  EXPECT_STREQ(r.softVersion, "SW3");
  EXPECT_STREQ(r.ip0Items[0], "192.168.0.10");
  EXPECT_STREQ(r.ip0Items[3], "10.0.0.2");
  EXPECT_STREQ(r.cpu, "ARM");
  EXPECT_STREQ(r.mem, "512");
  EXPECT_STREQ(r.wifi, "1");
  EXPECT_EQ(r.cmdPort, 8000);
  EXPECT_EQ(r.rtspPort, 554);
  EXPECT_EQ(r.webPort, 80);
  EXPECT_EQ(r.channels, 16);
  EXPECT_STREQ(r.ip1, "172.16.0.9");
  // The reserved bytes have to come back as zeros over their full length, so the comparison covers
  // the whole field and not just its start.
  char zero[sizeof r.reserved] = {};
  EXPECT_EQ(memcmp(r.reserved, zero, sizeof zero), 0);
}

// A long NVR item is cut, here from 50 characters to 31, where a long camera mode is left out. The
// x has no comma after it, so it is no item and the second slot stays empty.
TEST(NvrAnswer, LongItemsAreCutAndEmptyValuesStayEmpty) {
  std::string text = "NVR-ID:\r\nNVR-IP0:" + std::string(50, '9') + ",x\r\nNVR-CPU:\r\n";
  NVR_SEARCH_RESULT r;
  ASSERT_TRUE(ParseNvrAnswer(text.c_str(), &r));
  EXPECT_STREQ(r.nvrId, "");
  EXPECT_EQ(std::string(r.ip0Items[0]), std::string(31, '9'));
  EXPECT_STREQ(r.ip0Items[1], "");
  EXPECT_STREQ(r.cpu, "");
}

// A key counts only where a name starts: a longer name that ends in it, or a
// key line shifted into another line's value, is not it.
TEST(SearchAnswers, KeysInsideOtherKeysAreNotRead) {
  // SUBDEVICE-ID: contains DEVICE-ID: from its fourth character on. A plain text search would stop
  // there and give SUB in the first case instead of CAM. The cases put the longer name before and
  // after the real key, and once leave the real key out, which must give 0.
  struct Case {
    const char* text;
    const char* id;
    const char* ip;
    int rtspPort;
  } cameras[] = {
      {"SEARCH\r\nSUBDEVICE-ID:sub\r\nDEVICE-ID:cam\r\n", "CAM", "", 0},
      {"SEARCH\r\nX-DEVICE-IP:9.9.9.9\r\nDEVICE-IP:1.2.3.4\r\n", "", "1.2.3.4", 0},
      {"SEARCH\r\nOLDDEVICE-RTSPPORT:1\r\nDEVICE-RTSPPORT:554\r\n", "", "", 554},
      {"SEARCH\r\nOLDDEVICE-RTSPPORT:1\r\n", "", "", 0},
      // An empty value is read from the key itself, not from a longer name.
      {"SEARCH\r\nDEVICE-ID:cam\r\nSUBDEVICE-ID:\r\n", "CAM", "", 0},
      {"SEARCH\r\nSUBDEVICE-ID:\r\nDEVICE-ID:cam\r\n", "CAM", "", 0},
  };
  for (const Case& c : cameras) {
    KX_SEARCH_RESULT r;
    ASSERT_TRUE(ParseCameraAnswer(c.text, &r)) << c.text;
    EXPECT_STREQ(r.deviceId, c.id) << c.text;
    EXPECT_STREQ(r.ip, c.ip) << c.text;
    EXPECT_EQ(r.rtspPort, c.rtspPort) << c.text;
  }
  // The same rule for the NVR keys. In the last case the longer name comes first in the text, so
  // both accepting the answer and reading its id depend on finding the real NVR-ID on the second
  // line.
  struct NvrCase {
    const char* text;
    const char* nvrId;
    int cmdPort;
    int channels;
  } nvrs[] = {
      {"NVR-ID:n1\r\nSUBNVR-CMDPORT:1\r\nNVR-CMDPORT:6000\r\n", "N1", 6000, 0},
      {"NVR-ID:n1\r\nMAXNVR-CHANNELS:64\r\nNVR-CHANNELS:16\r\n", "N1", 0, 16},
      {"OLDNVR-ID:x\r\nNVR-ID:n2\r\n", "N2", 0, 0},
  };
  for (const NvrCase& c : nvrs) {
    NVR_SEARCH_RESULT r;
    ASSERT_TRUE(ParseNvrAnswer(c.text, &r)) << c.text;
    EXPECT_STREQ(r.nvrId, c.nvrId) << c.text;
    EXPECT_EQ(r.cmdPort, c.cmdPort) << c.text;
    EXPECT_EQ(r.channels, c.channels) << c.text;
  }
}
