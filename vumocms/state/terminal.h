#pragma once
// Facts about this terminal that requests carry: its id (the hardware address
// of its first network adapter) and its type (the operating system's name).
#include <string>
#include <string_view>

namespace vumocms {

// "%02X-%02X-%02X-%02X-%02X-%02X" of the first adapter that is not loopback
// and has a 6-byte hardware address; empty when there is none. Worked out
// anew at each call.
std::string GetTerminalId();
std::string FormatMac(const unsigned char mac[6]);

// The facts of a Windows version from which the product name is told.
struct WindowsVersion {
  unsigned major = 0;
  unsigned minor = 0;
  bool haveVersionEx = true;   // the extended version record could be read
  bool platformNt = true;      // NT platform (else Windows 9x)
  bool workstation = true;     // workstation product (else server)
  bool amd64 = false;          // AMD64 processor
  bool serverR2 = false;       // SM_SERVERR2 non-zero
};
// The Windows product name of a version ("Microsoft Windows 7" ...), or
// "Unknow Windows System".
const char* GetOsName(const WindowsVersion& v);

// PRETTY_NAME (else NAME) of an os-release text, without quotes, cut at
// kTerminalTypeMax characters; empty when it has neither.
std::string OsReleaseName(std::string_view osRelease);
// The terminal type: the TerminalType setting, else this system's name from
// os-release, else "Linux"; at most 45 characters.
std::string TerminalType();

}  // namespace vumocms
