#pragma once
// tests/peers/https_json_server.py driven for raw TLS: its throw-away CA and
// "raw" listeners that record what a client sends up to a blank line, then
// send a file and close. The destructor closes its standard input, on which
// the peer ends.
#include "support/script_peer.h"

#include <string>
#include <utility>
#include <vector>

class TlsPeer {
 public:
  TlsPeer();
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  bool ok() const { return peer_.ok(); }
  // Signs the certificate for 127.0.0.1, ::1 and localhost.
  std::string CaFile() const { return peer_.Dir() + "/ca.pem"; }
  std::string Dir() const { return peer_.Dir(); }
  int ListenRaw();
  bool SetFile(int port, const std::string& path);
  // (port, bytes) of every connection so far.
  std::vector<std::pair<int, std::string>> Raw();

 private:
  ScriptPeer peer_;
};
