/*
 * Drives a Python HTTPS server process through one-line text commands: each method sends one
 * command through peer_ and, where an answer matters, parses the text that comes back. Listen
 * yields a port, and that port then selects where replies are queued and shows up again in the
 * recorded requests. Bodies travel as base64, so spaces and line breaks in them cannot split a
 * command.
 */
#include "support/https_json_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/base64_oracle.h"
#include "support/held_port.h"

extern char** environ;

std::string Base64Encode(const std::string& data) { return vyrtest::OracleBase64Encode(data); }

std::string Base64Decode(const std::string& text) { return vyrtest::OracleBase64Decode(text); }

// Bound but never listening, and held: refused, and no other test takes it.
int UnusedLoopbackPort() { return vyrtest::ProcessDeadPort(SOCK_STREAM); }

HttpsJsonServer::HttpsJsonServer() : peer_("https_json_server.py", "vyr-https") {}

HttpsJsonServer::~HttpsJsonServer() = default;

int HttpsJsonServer::Listen(const char* mode) {
  const std::string answer = peer_.Command(std::string("listen ") + mode);
  // rfind from position 0 tests only for the prefix, so "port 40123" gives 40123 and any other
  // answer gives 0, the failure value.
  return answer.rfind("port ", 0) == 0 ? std::atoi(answer.c_str() + 5) : 0;
}

void HttpsJsonServer::QueueReply(int port, const std::string& body) {
  peer_.Command("reply " + std::to_string(port) + " " + Base64Encode(body));
}

void HttpsJsonServer::SetDefaultReply(int port, const std::string& body) {
  peer_.Command("default " + std::to_string(port) + " " + Base64Encode(body));
}

void HttpsJsonServer::ClearRequests() { peer_.Command("clear"); }

std::vector<HttpsJsonServer::Request> HttpsJsonServer::Requests() {
  std::vector<Request> result;
  const std::string head = peer_.Command("requests");
  // The head "count 2" announces two further lines, which the loop below must read in full; a line
  // left behind would be taken for the answer to the next command.
  if (head.rfind("count ", 0) != 0) return result;
  const int count = std::atoi(head.c_str() + 6);
  // An empty field is sent as "-", because >> skips blanks and could not yield an empty word.
  auto field = [](const std::string& word) { return word == "-" ? std::string() : Base64Decode(word); };
  for (int i = 0; i < count; ++i) {
    std::istringstream words(peer_.ReadLine());
    std::string tag, port, method, target, headers, body;
    words >> tag >> port >> method >> target >> headers >> body;
    Request r;
    r.port = std::atoi(port.c_str());
    r.method = field(method);
    r.target = field(target);
    r.body = field(body);
    std::istringstream lines(field(headers));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Splitting at the first ": " keeps later colons in the value, and a line without that
      // separator is dropped.
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    result.push_back(std::move(r));
  }
  return result;
}

std::string HttpsJsonServer::Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}
