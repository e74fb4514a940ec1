#pragma once
// tests/peers/https_json_server.py: an HTTPS server on loopback with a
// throw-away CA, scripted replies and a record of every raw request. The
// destructor closes its standard input, on which it ends.
#include <string>
#include <utility>
#include <vector>

#include "support/script_peer.h"

class HttpsJsonServer {
 public:
  HttpsJsonServer();
  ~HttpsJsonServer();
  HttpsJsonServer(const HttpsJsonServer&) = delete;
  HttpsJsonServer& operator=(const HttpsJsonServer&) = delete;

  bool ok() const { return peer_.ok(); }
  // The CA that signed the server's certificate (127.0.0.1, ::1, localhost).
  std::string CaFile() const { return peer_.Dir() + "/ca.pem"; }

  // A listener that answers (with queued replies, else its default reply,
  // else {"code":0,"body":[]}); 0 on failure.
  int ListenServe() { return Listen("serve"); }
  // A listener that reads each request and never answers.
  int ListenStall() { return Listen("stall"); }
  void QueueReply(int port, const std::string& body);
  void SetDefaultReply(int port, const std::string& body);

  struct Request {
    int port = 0;
    std::string method;
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
    // The first header of that name (case-insensitive), or "".
    std::string Header(const std::string& name) const;
  };
  // Every request so far, in arrival order.
  std::vector<Request> Requests();
  void ClearRequests();

 private:
  int Listen(const char* mode);

  ScriptPeer peer_;
};

// A loopback port that nothing listens on (connections are refused), held
// until the process ends.
int UnusedLoopbackPort();

std::string Base64Encode(const std::string& data);  // libcrypto (support/base64_oracle)
std::string Base64Decode(const std::string& text);
