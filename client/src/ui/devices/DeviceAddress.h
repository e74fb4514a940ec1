#pragma once
// What the device dialogs accept as a device's address and port before
// anything is stored.
#include <string>

namespace devdlg {
// A dotted IPv4 address, an IPv6 address, a host name
// (letters, digits and hyphens in labels of at most 63 characters, not all
// labels numeric) or, when p2p, a cloud device id (letters, digits, '-' and
// '_', at most 64 characters).
bool IsDeviceAddress(const std::string& address, bool p2p);
// The port of the text when it is a whole number from 1 to 65535, else 0.
int ParsePort(const std::string& text);
}  // namespace devdlg
