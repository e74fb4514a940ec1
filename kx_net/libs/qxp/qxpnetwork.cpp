// Ethernet, Wi-Fi and 3G records: every key read as empty or 0 when missing,
// from one field table per record in the order of its options.
#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
using Eth = QxpEthcfgRecord;
// The options end at -ethdhcp: eth0 and ipadaen have kQxpRead as their use, so a reply fills them
// and a command leaves them out.
constexpr auto kEthFields = std::tuple{
    QxpString("ethip", &Eth::ethip),
    QxpString("ethmask", &Eth::ethmask),
    QxpString("ethmac", &Eth::ethmac),
    QxpString("ethgw", &Eth::ethgw),
    QxpString("dns", &Eth::dns),
    QxpZero("ethdhcp", &Eth::ethdhcp),
    QxpString("eth0", &Eth::eth0, kQxpRead),
    QxpZero("ipadaen", &Eth::ipadaen, kQxpRead),
};

using Wifi = QxpWificfgRecord;
// The first eleven entries are both read and written; the eight from wifiname on are read from
// replies and do not go back to the camera.
constexpr auto kWifiFields = std::tuple{
    QxpZero("wifien", &Wifi::wifien),
    QxpString("wifiip", &Wifi::wifiip),
    QxpString("wifimask", &Wifi::wifimask),
    QxpString("wifigw", &Wifi::wifigw),
    QxpString("wifissid", &Wifi::wifissid),
    QxpZero("wifisecen", &Wifi::wifisecen),
    QxpZero("wifisectype", &Wifi::wifisectype),
    QxpZero("wifiwepindex", &Wifi::wifiwepindex),
    QxpZero("wifiweptype", &Wifi::wifiweptype),
    QxpString("wifiweppass", &Wifi::wifiweppass),
    QxpZero("wifidhcp", &Wifi::wifidhcp),
    QxpString("wifiname", &Wifi::wifiname, kQxpRead),
    QxpString("wifimac", &Wifi::wifimac, kQxpRead),
    QxpString("apmacaddr", &Wifi::apmacaddr, kQxpRead),
    QxpZero("wifiexist", &Wifi::wifiexist, kQxpRead),
    QxpZero("wifimode", &Wifi::wifimode, kQxpRead),
    QxpZero("apstrategy", &Wifi::apstrategy, kQxpRead),
    QxpZero("apchannel", &Wifi::apchannel, kQxpRead),
    QxpZero("wifiauthtype", &Wifi::wifiauthtype, kQxpRead),
};

// A missing schedule keeps the one the record has.
using Net3g = QxpNet3gcfgRecord;
// A QxpGap writes nothing itself, but the formatter puts one space before it and another before
// the next field, which is how onlineaddr and ben end up two spaces apart.
constexpr auto kNet3gFields = std::tuple{
    QxpString("apn", &Net3g::apn),
    QxpString("account", &Net3g::account),
    QxpString("password", &Net3g::password),
    QxpString("onlineaddr", &Net3g::onlineaddr),
    QxpGap,
    QxpZero("ben", &Net3g::ben),
    QxpZero("rebooten", &Net3g::rebooten),
    QxpGap,
    QxpWeek("timestrategy", &Net3g::timestrategy),
    QxpString("szname", &Net3g::szname, kQxpRead),
    QxpZero("signal", &Net3g::signal, kQxpRead),
    QxpZero("pppstatus", &Net3g::pppstatus, kQxpRead),
    QxpZero("hardwardstatus", &Net3g::hardwardstatus, kQxpRead),
    QxpZero("initfailure", &Net3g::initfailure, kQxpRead),
    QxpZero("onlinetype", &Net3g::onlinetype, kQxpRead),
};
}  // namespace

QxpEthcfgRecord& QxpEthcfgRecord::Parse(const CKxString& reply) {
  // The record is not reset first, so a member outside the table keeps its value, while each table
  // field is overwritten even when its key is missing.
  QxpParseFields(*this, reply, kEthFields);
  return *this;
}

// An empty text still writes its key: with ethip empty the options begin "-ethip  -ethmask ", with
// nothing between the two spaces.
CKxString QxpEthcfgRecord::Format() const { return QxpFormatFields(*this, kEthFields, ""); }

QxpWificfgRecord& QxpWificfgRecord::Parse(const CKxString& reply) {
  *this = QxpWificfgRecord();  // the fields no key fills, too
  // Must come after the reset, which would wipe the values just read.
  QxpParseFields(*this, reply, kWifiFields);
  return *this;
}

CKxString QxpWificfgRecord::Format() const { return QxpFormatFields(*this, kWifiFields, ""); }

QxpNet3gcfgRecord& QxpNet3gcfgRecord::Parse(const CKxString& reply) {
  // No reset here as in the Wi-Fi record: it would lose the timestrategy that a reply without that
  // key has to leave alone.
  QxpParseFields(*this, reply, kNet3gFields);
  return *this;
}

// The head is one space, so this text begins " -apn ", while the Ethernet and Wi-Fi texts begin
// with the dash.
CKxString QxpNet3gcfgRecord::Format() const { return QxpFormatFields(*this, kNet3gFields, " "); }

}  // namespace kxnet
