// Every configuration id of a protocol 2.0 camera keeps the commands it
// sends and the bytes it writes (support/serverconfig_wire.h).
#include "support/serverconfig_wire.h"

TEST(ServerConfigWireRecord, ProtocolV2KeepsItsCommandsAndBytes) {
  serverconfigwire::CheckRecording("2.0", "serverconfig_wire_v2.txt");
}
