// Network service records: ports, UPnP, PPPoE, DDNS, clock, network share.
// Every number is read in the keep form; a text is set only from its own key.
#include <cstring>
#include <mutex>
#include <string>

#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;

void Keep(const CKxString& reply, const char* key, int32_t& field) {
  int v = field;
  if (QxpReadIntKeep(reply, key, T, v)) field = v;
}

// A caller's fixed array as text, never read past its end.
template <size_t N>
std::string F(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
void Array(const CKxString& reply, const char* key, char (&field)[N]) {
  QxpReadArray(reply, key, T, field, N);
}

std::mutex g_domainLock;
std::string g_firstDomain;   // guarded by g_domainLock
std::string g_secondDomain;  // guarded by g_domainLock

void WriteDomains(QxpDdnscfgRecord& r) {
  std::lock_guard<std::mutex> hold(g_domainLock);
  QxpCopyArray(r.ddnssupport0, sizeof r.ddnssupport0, g_secondDomain.c_str());
  QxpCopyArray(r.ddnssupport1, sizeof r.ddnssupport1, g_firstDomain.c_str());
}
}  // namespace

void Parse(QxpPortcfgRecord& r, const CKxString& reply) {
  Keep(reply, "rtsp=", r.rtsp);
  Keep(reply, "web=", r.web);
  Keep(reply, "ftp=", r.ftp);
  Keep(reply, "audio=", r.audio);
  Keep(reply, "update=", r.update);
  Keep(reply, "merge=", r.merge);
  Keep(reply, "rtsp_upnp=", r.rtsp_upnp);
  Keep(reply, "web_upnp=", r.web_upnp);
  Keep(reply, "ftp_upnp=", r.ftp_upnp);
  Keep(reply, "audio_upnp=", r.audio_upnp);
  Keep(reply, "update_upnp=", r.update_upnp);
}

CKxString Format(const QxpPortcfgRecord& r) {
  CKxString s;
  s.Format("  -rtsp %d -web %d -audio %d -update %d -ftp %d", r.rtsp, r.web, r.audio, r.update, r.ftp);
  return s;
}

void Parse(QxpUpnpcfgRecord& r, const CKxString& reply) {
  Keep(reply, "rtspen=", r.rtspen);
  Keep(reply, "httpen=", r.httpen);
  Keep(reply, "ftpen=", r.ftpen);
  Keep(reply, "voiceen=", r.voiceen);
  Keep(reply, "updateen=", r.updateen);
}

CKxString Format(const QxpUpnpcfgRecord& r) {
  CKxString s;
  s.Format("  -rtspen %d -httpen %d -ftpen %d -voiceen %d -updateen %d", r.rtspen, r.httpen, r.ftpen, r.voiceen,
           r.updateen);
  return s;
}

void Parse(QxpPppoecfgRecord& r, const CKxString& reply) {
  Keep(reply, "pppoeen=", r.pppoeen);
  Keep(reply, "nicsel=", r.nicsel);
  Array(reply, "pppoeuser=", r.pppoeuser);
  Array(reply, "pppoepasswd=", r.pppoepasswd);
}

CKxString Format(const QxpPppoecfgRecord& r) {
  CKxString s;
  s.Format("  -pppoeen %d -nicsel %d -pppoeuser %s -pppoepasswd %s", r.pppoeen, r.nicsel, F(r.pppoeuser).c_str(),
           F(r.pppoepasswd).c_str());
  return s;
}

void Parse(QxpDdnscfgRecord& r, const CKxString& reply) {
  Array(reply, "ddnssupport0=", r.ddnssupport0);
  Array(reply, "ddnssupport1=", r.ddnssupport1);
  Keep(reply, "ddnsen=", r.ddnsen);
  Keep(reply, "ddnsprovider=", r.ddnsprovider);
  Array(reply, "ddnsuser=", r.ddnsuser);
  Array(reply, "ddnspasswd=", r.ddnspasswd);
  Array(reply, "ddnsurl=", r.ddnsurl);
  Keep(reply, "status=", r.status);
}

CKxString Format(const QxpDdnscfgRecord& r) {
  CKxString s;
  s.Format("  -ddnsen %d -ddnsprovider %d -ddnsuser %s -ddnspasswd %s -ddnsurl %s", r.ddnsen, r.ddnsprovider,
           F(r.ddnsuser).c_str(), F(r.ddnspasswd).c_str(), F(r.ddnsurl).c_str());
  return s;
}

void SetQxpDdnsDomains(const char* first, const char* second) {
  std::lock_guard<std::mutex> hold(g_domainLock);
  g_firstDomain = first != nullptr ? first : "";
  g_secondDomain = second != nullptr ? second : "";
}

void ParseZamp(QxpDdnscfgRecord& r, const CKxString& reply) {
  WriteDomains(r);
  Keep(reply, "ddnsen=", r.ddnsen);
  Array(reply, "ddnsuser=", r.ddnsuser);
  Array(reply, "ddnspasswd=", r.ddnspasswd);
  Array(reply, "ddnsprovider=", r.ddnsurl);
  Keep(reply, "status=", r.status);
}

void ParseVexo(QxpDdnscfgRecord& r, const CKxString& reply) {
  WriteDomains(r);
  Keep(reply, "enable=", r.ddnsen);
  Array(reply, "user=", r.user);
  Array(reply, "password=", r.password);
  Array(reply, "maindomain=", r.maindomain);
  Keep(reply, "status=", r.status2);
}

void Parse(QxpTimecfgRecord& r, const CKxString& reply) {
  Array(reply, "ntphost=", r.ntphost);
  Keep(reply, "time=", r.time);
  Keep(reply, "timezone=", r.timezone);
  Keep(reply, "ntpen=", r.ntpen);
}

CKxString Format(const QxpTimecfgRecord& r) {
  CKxString s;
  s.Format("  -ntpen %d -timezone %d -time %d -ntphost %s ", r.ntpen, r.timezone, r.time, F(r.ntphost).c_str());
  return s;
}

CKxString FormatPowerOnSync(const QxpTimecfgRecord& r) {
  CKxString s;
  s.Format("  -time %d", r.time);
  return s;
}

void Parse(QxpSambarecordcfgRecord& r, const CKxString& reply) {
  Keep(reply, "enable=", r.enable);
  Array(reply, "path=", r.path);
  Array(reply, "user=", r.user);
  Array(reply, "passwd=", r.passwd);
}

CKxString Format(const QxpSambarecordcfgRecord& r) {
  CKxString s;
  s.Format("  -enable %d -path %s -user %s -passwd %s ", r.enable, F(r.path).c_str(), F(r.user).c_str(),
           F(r.passwd).c_str());
  return s;
}

}  // namespace kxnet
