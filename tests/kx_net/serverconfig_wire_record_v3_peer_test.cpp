// Every configuration id of a protocol 3.0 camera keeps the commands it
// sends and the bytes it writes (support/serverconfig_wire.h).
#include "support/serverconfig_wire.h"

TEST(ServerConfigWireRecord, ProtocolV3KeepsItsCommandsAndBytes) {
  serverconfigwire::CheckRecording("3.0", "serverconfig_wire_v3.txt");
}
