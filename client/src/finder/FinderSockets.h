#pragma once
// The UDP sockets both finders make, and the local address of their texts.
#include <string>

#include "stringex.h"

namespace finder {

// A non-blocking UDP socket with SO_REUSEADDR bound to the any address and
// port, member of group when that is a multicast address (a failed join is
// only traced). -1 after tracing "fail SO_REUSEADDR" or "Fail bind".
int OpenUdp(int port, const std::string& group, bool broadcast);
void CloseSocket(int* s);
// Sends text without a terminator; traces a short send. The count sent or -1.
int SendText(int s, const std::string& address, int port, const CStringEx& text);
// The first address of an adapter that is up (not loopback when another
// exists); empty when none.
std::string LocalAddress();

}  // namespace finder
