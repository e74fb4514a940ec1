// Ethernet, Wi-Fi and 3G records.
#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;
const char* C(const CKxString& s) { return s; }
}  // namespace

QxpEthcfgRecord& QxpEthcfgRecord::Parse(const CKxString& reply) {
  eth0 = ethip = ethmask = ethgw = dns = ethmac = CKxString();
  ethdhcp = 0;
  QxpReadText(reply, "eth0=", T, eth0);
  QxpReadText(reply, "ethip=", T, ethip);
  QxpReadText(reply, "ethmask=", T, ethmask);
  QxpReadText(reply, "ethgw=", T, ethgw);
  QxpReadIntZero(reply, "ethdhcp=", T, ethdhcp);
  QxpReadText(reply, "dns=", T, dns);
  QxpReadText(reply, "ethmac=", T, ethmac);
  QxpReadIntZero(reply, "ipadaen=", T, ipadaen);
  return *this;
}

CKxString QxpEthcfgRecord::Format() const {
  CKxString s;
  s.Format("-ethip %s -ethmask %s -ethmac %s -ethgw %s -dns %s -ethdhcp %d", C(ethip), C(ethmask), C(ethmac),
           C(ethgw), C(dns), ethdhcp);
  return s;
}

QxpWificfgRecord& QxpWificfgRecord::Parse(const CKxString& reply) {
  *this = QxpWificfgRecord();
  QxpReadText(reply, "wifiname=", T, wifiname);
  QxpReadText(reply, "wifiip=", T, wifiip);
  QxpReadText(reply, "wifimask=", T, wifimask);
  QxpReadText(reply, "wifimac=", T, wifimac);
  QxpReadText(reply, "wifigw=", T, wifigw);
  QxpReadText(reply, "wifissid=", T, wifissid);
  QxpReadText(reply, "apmacaddr=", T, apmacaddr);
  QxpReadText(reply, "wifiweppass=", T, wifiweppass);
  QxpReadIntZero(reply, "wifiexist=", T, wifiexist);
  QxpReadIntZero(reply, "wifidhcp=", T, wifidhcp);
  QxpReadIntZero(reply, "wifien=", T, wifien);
  QxpReadIntZero(reply, "wifimode=", T, wifimode);
  QxpReadIntZero(reply, "apstrategy=", T, apstrategy);
  QxpReadIntZero(reply, "apchannel=", T, apchannel);
  QxpReadIntZero(reply, "wifisecen=", T, wifisecen);
  QxpReadIntZero(reply, "wifiauthtype=", T, wifiauthtype);
  QxpReadIntZero(reply, "wifisectype=", T, wifisectype);
  QxpReadIntZero(reply, "wifiwepindex=", T, wifiwepindex);
  QxpReadIntZero(reply, "wifiweptype=", T, wifiweptype);
  return *this;
}

CKxString QxpWificfgRecord::Format() const {
  CKxString s;
  s.Format(
      "-wifien %d -wifiip %s -wifimask %s -wifigw %s -wifissid %s -wifisecen %d -wifisectype %d "
      "-wifiwepindex %d -wifiweptype %d -wifiweppass %s -wifidhcp %d",
      wifien, C(wifiip), C(wifimask), C(wifigw), C(wifissid), wifisecen, wifisectype, wifiwepindex, wifiweptype,
      C(wifiweppass), wifidhcp);
  return s;
}

QxpNet3gcfgRecord& QxpNet3gcfgRecord::Parse(const CKxString& reply) {
  szname = apn = account = password = onlineaddr = CKxString();
  signal = pppstatus = hardwardstatus = initfailure = ben = rebooten = onlinetype = 0;
  QxpReadText(reply, "szname=", T, szname);
  QxpReadText(reply, "apn=", T, apn);
  QxpReadText(reply, "account=", T, account);
  QxpReadText(reply, "password=", T, password);
  QxpReadText(reply, "onlineaddr=", T, onlineaddr);
  QxpReadIntZero(reply, "signal=", T, signal);
  QxpReadIntZero(reply, "pppstatus=", T, pppstatus);
  QxpReadIntZero(reply, "hardwardstatus=", T, hardwardstatus);
  QxpReadIntZero(reply, "initfailure=", T, initfailure);
  QxpReadIntZero(reply, "ben=", T, ben);
  QxpReadIntZero(reply, "rebooten=", T, rebooten);
  QxpReadIntZero(reply, "onlinetype=", T, onlinetype);
  CKxString schedule;
  if (QxpReadText(reply, "timestrategy=", T, schedule)) timestrategy.Parse(schedule);
  return *this;
}

CKxString QxpNet3gcfgRecord::Format() const {
  CKxString s;
  s.Format(" -apn %s -account %s -password %s -onlineaddr %s  -ben %d -rebooten %d  -timestrategy %s", C(apn),
           C(account), C(password), C(onlineaddr), ben, rebooten, C(timestrategy.Format()));
  return s;
}

}  // namespace kxnet
