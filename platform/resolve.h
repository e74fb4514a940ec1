#pragma once
// Name look-up (getaddrinfo) behind a seam that tests replace.
//
// Tests must never make this machine's resolver look up a name other than
// "localhost" or a dotted address: they install a FailingResolver, a
// StallingResolver or a TableResolver with ScopedResolver.
#include <netdb.h>
#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ResolvedAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// host and service as for getaddrinfo (either may be null, not both); hints may
// be null. Returns 0 and the addresses in the resolver's order, or an EAI_* code
// with `out` empty. Blocks for as long as the resolver takes. Any thread.
int Resolve(const char* host, const char* service, const addrinfo* hints,
            std::vector<ResolvedAddress>* out);

// The Windows Sockets code for an EAI_* result (WSAHOST_NOT_FOUND …).
int WsaErrorFromGai(int eai);

// A resolver has Resolve's shape.
using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints,
                                   std::vector<ResolvedAddress>* out)>;

// Installs a resolver for the whole process; nullptr restores getaddrinfo.
// A look-up in progress finishes with the resolver it started with.
void SetResolver(Resolver resolver);

// Fails every look-up at once with `eai`.
Resolver FailingResolver(int eai = EAI_NONAME);

// Answers names from a table of dotted IPv4/IPv6 texts, in the table's order;
// other names fail with EAI_NONAME. Dotted hosts are answered as themselves.
// `calls`, when set, counts the look-ups.
Resolver TableResolver(std::map<std::string, std::vector<std::string>> table,
                       std::shared_ptr<int> calls = nullptr);

// A resolver that blocks every look-up until Release() (or the safety limit,
// then fails with EAI_AGAIN), then answers from `then` (failing when null).
class StallingResolver {
 public:
  explicit StallingResolver(Resolver then = nullptr, int limitMs = 60000);
  ~StallingResolver();  // releases the look-ups still waiting
  Resolver resolver();
  void Release();
  int waiting() const;  // look-ups blocked right now
  int started() const;  // look-ups seen so far

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Installs a resolver for a scope and restores getaddrinfo after it.
class ScopedResolver {
 public:
  explicit ScopedResolver(Resolver resolver) { SetResolver(std::move(resolver)); }
  ~ScopedResolver() { SetResolver(nullptr); }
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;
};

}  // namespace platform
