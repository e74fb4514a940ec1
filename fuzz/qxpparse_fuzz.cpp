// A camera's reply text through every QXP record parser, then each record's
// formatter: nothing may be written past a field or an array.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {
// R appears only inside the body, so a caller has to name it, as in Pod<QxpPortcfgRecord>(reply);
// that type then selects the Parse overload.
template <class R>
void Pod(const CKxString& reply) {
  // The braces value-initialise the record, so Parse does not start from leftover stack bytes.
  R r{};
  Parse(r, reply);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Passing c_str() drops the length, so the text ends at the first NUL: the bytes "ab", 0, "c"
  // reach the parsers as "ab".
  const CKxString reply(std::string(reinterpret_cast<const char*>(data), size).c_str());
  QxpVicfgRecord().Parse(reply).Format();
  QxpOsdcfgRecord().Parse(reply).Format();
  QxpVersionRecord v;
  v.Parse(reply).SetChannels(reply);
  QxpEthcfgRecord().Parse(reply).Format();
  QxpWificfgRecord().Parse(reply).Format();
  QxpNet3gcfgRecord().Parse(reply).Format();
  QxpDevrecordcfgRecord().Parse(reply).Format();
  QxpMdmbcfgRecord().Parse(reply).Format();
  QxpVideoAlarmRecord().Parse(reply).Format();
  QxpAlarmincfgRecord().Parse(reply).Format();
  QxpAlarmhostRecord().Parse(reply).Format();
  QxpGuarderRecord().Parse(reply).Format();
  QxpPtzcfgRecord().Parse(reply).Format();
  QxpPresetList().Parse(reply);
  QxpTourList tours;
  tours.ParseTracks(reply).ParseSequence(1, reply);
  QxpUserList().Parse(reply);
  QxpTimeStrategy().Parse(reply);

  QxpEnccfgRecord enc{};
  Parse(enc, reply);
  Format(enc);
  Pod<QxpDevvecfgRecord>(reply);
  QxpPortcfgRecord port{};
  Parse(port, reply);
  Format(port);
  Pod<QxpUpnpcfgRecord>(reply);
  QxpPppoecfgRecord pppoe{};
  Parse(pppoe, reply);
  Format(pppoe);
  QxpDdnscfgRecord ddns{};
  // All three readers fill the same record with no reset between them, so Format works on their
  // combined result.
  Parse(ddns, reply);
  ParseZamp(ddns, reply);
  ParseVexo(ddns, reply);
  Format(ddns);
  QxpTimecfgRecord time{};
  Parse(time, reply);
  Format(time);
  QxpSambarecordcfgRecord share{};
  Parse(share, reply);
  Format(share);
  // Being static, it takes no stack space and is initialised once; from the second input on, Parse
  // starts from what the previous input left.
  static QxpSearchfilecfgRecord search{};
  Parse(search, reply);
  Pod<QxpImageCtrlRecord>(reply);
  Pod<QxpCamerainfoRecord>(reply);
  QxpEncryptstrRecord text{};
  Parse(text, reply);
  Format(text);
  Pod<QxpDevvecfgChnsRecord>(reply);
  Pod<QxpVideoMaskRecord>(reply);
  return 0;
}
