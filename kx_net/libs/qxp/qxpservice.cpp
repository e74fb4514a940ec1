// Network service records: ports, UPnP, PPPoE, DDNS, clock, network share.
// Every number is read in the keep form; a text is set only from its own key.
// Each record's keys are its field table below, in the order of its options.
#include <cstring>
#include <mutex>
#include <string>

#include "qxpfields.h"
#include "qxprecords.h"

namespace kxnet {

namespace {
// One lock covers both strings, so a parse running during SetQxpDdnsDomains sees either the old
// pair or the new pair, not one of each.
std::mutex g_domainLock;
std::string g_firstDomain;   // guarded by g_domainLock
std::string g_secondDomain;  // guarded by g_domainLock

void WriteDomains(QxpDdnscfgRecord& r) {
  std::lock_guard<std::mutex> hold(g_domainLock);
  // The order is crossed: the second domain goes to ddnssupport0 and the first to ddnssupport1.
  QxpCopyArray(r.ddnssupport0, sizeof r.ddnssupport0, g_secondDomain.c_str());
  QxpCopyArray(r.ddnssupport1, sizeof r.ddnssupport1, g_firstDomain.c_str());
}

using Port = QxpPortcfgRecord;
// The plain port and its "_upnp" partner stay apart because the "=" is part of the key: "rtsp="
// does not match "rtsp_upnp=".
constexpr auto kPortFields = std::tuple{
    QxpNum("rtsp", &Port::rtsp),
    QxpNum("web", &Port::web),
    QxpNum("audio", &Port::audio),
    QxpNum("update", &Port::update),
    QxpNum("ftp", &Port::ftp),
    QxpNum("merge", &Port::merge, kQxpRead),
    QxpNum("rtsp_upnp", &Port::rtsp_upnp, kQxpRead),
    QxpNum("web_upnp", &Port::web_upnp, kQxpRead),
    QxpNum("ftp_upnp", &Port::ftp_upnp, kQxpRead),
    QxpNum("audio_upnp", &Port::audio_upnp, kQxpRead),
    QxpNum("update_upnp", &Port::update_upnp, kQxpRead),
};

using Upnp = QxpUpnpcfgRecord;
constexpr auto kUpnpFields = std::tuple{
    QxpNum("rtspen", &Upnp::rtspen),   QxpNum("httpen", &Upnp::httpen),     QxpNum("ftpen", &Upnp::ftpen),
    QxpNum("voiceen", &Upnp::voiceen), QxpNum("updateen", &Upnp::updateen),
};

using Pppoe = QxpPppoecfgRecord;
constexpr auto kPppoeFields = std::tuple{
    QxpNum("pppoeen", &Pppoe::pppoeen),
    QxpNum("nicsel", &Pppoe::nicsel),
    QxpText("pppoeuser", &Pppoe::pppoeuser),
    QxpText("pppoepasswd", &Pppoe::pppoepasswd),
};

using Ddns = QxpDdnscfgRecord;
// Here ddnssupport0 and ddnssupport1 come from the reply, whereas ParseZamp and ParseVexo fill
// them from the domains set in the library.
constexpr auto kDdnsFields = std::tuple{
    QxpNum("ddnsen", &Ddns::ddnsen),
    QxpNum("ddnsprovider", &Ddns::ddnsprovider),
    QxpText("ddnsuser", &Ddns::ddnsuser),
    QxpText("ddnspasswd", &Ddns::ddnspasswd),
    QxpText("ddnsurl", &Ddns::ddnsurl),
    QxpText("ddnssupport0", &Ddns::ddnssupport0, kQxpRead),
    QxpText("ddnssupport1", &Ddns::ddnssupport1, kQxpRead),
    QxpNum("status", &Ddns::status, kQxpRead),
};

// The two providers' listings name the fields their own way.
constexpr auto kZampFields = std::tuple{
    QxpNum("ddnsen", &Ddns::ddnsen, kQxpRead),          QxpText("ddnsuser", &Ddns::ddnsuser, kQxpRead),
    QxpText("ddnspasswd", &Ddns::ddnspasswd, kQxpRead), QxpText("ddnsprovider", &Ddns::ddnsurl, kQxpRead),
    QxpNum("status", &Ddns::status, kQxpRead),
};
// User, password, domain and status go to fields that kZampFields does not use, so one record can
// take both listings. Only ddnsen is shared, and there the listing parsed last wins if it holds
// the key.
constexpr auto kVexoFields = std::tuple{
    QxpNum("enable", &Ddns::ddnsen, kQxpRead),      QxpText("user", &Ddns::user, kQxpRead),
    QxpText("password", &Ddns::password, kQxpRead), QxpText("maindomain", &Ddns::maindomain, kQxpRead),
    QxpNum("status", &Ddns::status2, kQxpRead),
};

using Time = QxpTimecfgRecord;
// Clock and NTP share one table here. It has no interval or ntpport, so Parse leaves those two as
// they were; only the 3.0 NTP functions handle them.
constexpr auto kTimeFields = std::tuple{
    QxpNum("ntpen", &Time::ntpen),
    QxpNum("timezone", &Time::timezone),
    QxpNum("time", &Time::time),
    QxpText("ntphost", &Time::ntphost),
};
constexpr auto kPowerOnFields = std::tuple{QxpNum("time", &Time::time, kQxpWrite)};

using Samba = QxpSambarecordcfgRecord;
constexpr auto kSambaFields = std::tuple{
    QxpNum("enable", &Samba::enable),
    QxpText("path", &Samba::path),
    QxpText("user", &Samba::user),
    QxpText("passwd", &Samba::passwd),
};
}  // namespace

// As with the other parsers here, r is not cleared first, so the caller must start it with
// sensible values. A reply of "web=80;" changes web and leaves the other ports alone.
void Parse(QxpPortcfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kPortFields); }
CKxString Format(const QxpPortcfgRecord& r) { return QxpFormatFields(r, kPortFields, "  "); }

void Parse(QxpUpnpcfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kUpnpFields); }
CKxString Format(const QxpUpnpcfgRecord& r) { return QxpFormatFields(r, kUpnpFields, "  "); }

void Parse(QxpPppoecfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kPppoeFields); }
CKxString Format(const QxpPppoecfgRecord& r) { return QxpFormatFields(r, kPppoeFields, "  "); }

void Parse(QxpDdnscfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kDdnsFields); }
// Only kDdnsFields is written, so user, password and maindomain as read by ParseVexo are not part
// of these options.
CKxString Format(const QxpDdnscfgRecord& r) { return QxpFormatFields(r, kDdnsFields, "  "); }

void SetQxpDdnsDomains(const char* first, const char* second) {
  std::lock_guard<std::mutex> hold(g_domainLock);
  // A null pointer becomes an empty text, since assigning null to a std::string is undefined.
  // Records already parsed keep the domains copied into them; only later ParseZamp and ParseVexo
  // calls see the change.
  g_firstDomain = first != nullptr ? first : "";
  g_secondDomain = second != nullptr ? second : "";
}

void ParseZamp(QxpDdnscfgRecord& r, const CKxString& reply) {
  // The domains are written whatever the reply holds, even when it is empty. WriteDomains releases
  // the lock before the fields are parsed.
  WriteDomains(r);
  // This listing's "ddnsprovider" is a text and lands in ddnsurl. The number field ddnsprovider,
  // which Parse reads from the same key, is left unchanged.
  QxpParseFields(r, reply, kZampFields);
}

void ParseVexo(QxpDdnscfgRecord& r, const CKxString& reply) {
  WriteDomains(r);
  QxpParseFields(r, reply, kVexoFields);
}

void Parse(QxpTimecfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kTimeFields); }
CKxString Format(const QxpTimecfgRecord& r) { return QxpFormatFields(r, kTimeFields, "  ", " "); }
// Only the time is written, so time must be set beforehand; zone and NTP values in the record have
// no effect on this text.
CKxString FormatPowerOnSync(const QxpTimecfgRecord& r) { return QxpFormatFields(r, kPowerOnFields, "  "); }

void Parse(QxpSambarecordcfgRecord& r, const CKxString& reply) { QxpParseFields(r, reply, kSambaFields); }
CKxString Format(const QxpSambarecordcfgRecord& r) { return QxpFormatFields(r, kSambaFields, "  ", " "); }

}  // namespace kxnet
