// The conversions between parameter records and the callers' layouts where a
// camera can say more than a layout holds: channel names, disks, offered PTZ
// protocols, long texts; and caller texts that fill their fields.
#include "configlayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kxnet;

TEST(ConfigLayouts, SixChannelsGiveFourLowerCasedNames) {
  QxpVersionRecord v;
  v.SetChannels(CKxString("Main,SUB,third,Fourth,fifth,sixth,"));
  KX_CHANNEL_LIST l;
  memset(&l, 0x55, sizeof l);
  ChannelListOut(v, l);
  EXPECT_EQ(l.reserved0, 0u);
  ASSERT_EQ(l.channelCount, 4u);
  EXPECT_STREQ(l.channels[0], "main");
  EXPECT_STREQ(l.channels[1], "sub");
  EXPECT_STREQ(l.channels[3], "fourth");
}

TEST(ConfigLayouts, ListsAndTextsAreCutToTheirLayouts) {
  QxpDevrecordcfgRecord rec;
  rec.disks.resize(10);
  snprintf(rec.disks[7].diskname, sizeof rec.disks[7].diskname, "last");
  const KX_CFG_DEV_RECORD d = ToLayout<KX_CFG_DEV_RECORD>(rec);
  EXPECT_EQ(d.diskCount, 8u);
  EXPECT_STREQ(d.disks[7].name, "last");

  QxpPtzcfgRecord ptz;
  ptz.protocol = CKxString(std::string(40, 'p'));
  for (int i = 0; i < 40; ++i) ptz.protocols.push_back(CKxString("P" + std::to_string(i)));
  const auto port = std::make_unique<KX_CFG_PTZ_PORT>(ToLayout<KX_CFG_PTZ_PORT>(ptz));
  EXPECT_EQ(port->protocolCount, 32u);
  EXPECT_STREQ(port->protocols[31], "P31");
  EXPECT_EQ(std::string(port->protocol), std::string(31, 'p'));  // 31 characters and a zero byte
}

TEST(ConfigLayouts, CallerTextsEndWithTheirFieldsAndIndexesStayInRange) {
  KX_CFG_ETHERNET e{};
  memset(e.ethip, '7', sizeof e.ethip);  // no terminator
  snprintf(e.ethmask, sizeof e.ethmask, "mask");
  const QxpEthcfgRecord r = FromLayout<QxpEthcfgRecord>(e);
  EXPECT_EQ(r.ethip.str(), std::string(32, '7'));
  EXPECT_EQ(r.ethmask.str(), "mask");

  for (auto [in, out] : {std::pair{0, 0}, {3, 3}, {4, 3}, {-1, 3}}) {
    KX_CFG_PTZ_PORT p{};
    p.parity = in;
    p.protocolCount = 1000;  // more than the layout holds: 32 read
    EXPECT_EQ(FromLayout<QxpPtzcfgRecord>(p).parity, out) << in;
    EXPECT_EQ(FromLayout<QxpPtzcfgRecord>(p).protocols.size(), 32u);
  }
}
