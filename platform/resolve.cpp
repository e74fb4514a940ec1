/*
 * Looks up host addresses through a replaceable function, with getaddrinfo as the default. Resolve
 * takes the current function under a mutex, runs it without the lock and clears the results when
 * it fails. SetResolver swaps that function. The remaining resolvers give controlled answers: a
 * fixed error, addresses from a table, or a wait that lasts until release or a time limit.
 */
#include "platform/resolve.h"

#include "platform/wsa.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::mutex g_resolverMutex;
// Shared ownership lets a lookup in progress keep its resolver alive while SetResolver installs
// another.
std::shared_ptr<Resolver> g_resolver;  // guarded by g_resolverMutex; null: getaddrinfo

int SystemResolve(const char* host, const char* service, const addrinfo* hints,
                  std::vector<ResolvedAddress>* out) {
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host, service, hints, &list);
  if (rc != 0) return rc;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    // The size check keeps the copy below within the sockaddr_storage bound.
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    a.family = ai->ai_family;
    a.socktype = ai->ai_socktype;
    a.protocol = ai->ai_protocol;
    std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    out->push_back(a);
  }
  freeaddrinfo(list);
  // A successful lookup whose entries were all skipped still counts as no address found.
  return out->empty() ? EAI_NONAME : 0;
}

// A dotted IPv4 or IPv6 text as an address; false for anything else.
bool FromText(const std::string& text, const addrinfo* hints, ResolvedAddress* a) {
  int family = hints != nullptr ? hints->ai_family : AF_UNSPEC;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if ((family == AF_UNSPEC || family == AF_INET) && inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    std::memcpy(&a->address, &v4, sizeof(v4));
    a->length = sizeof(v4);
    a->family = AF_INET;
  } else if ((family == AF_UNSPEC || family == AF_INET6) &&
             inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    std::memcpy(&a->address, &v6, sizeof(v6));
    a->length = sizeof(v6);
    a->family = AF_INET6;
  } else {
    return false;
  }
  a->socktype = hints != nullptr ? hints->ai_socktype : 0;
  a->protocol = hints != nullptr ? hints->ai_protocol : 0;
  return true;
}

void SetPort(ResolvedAddress* a, const char* service) {
  if (service == nullptr) return;
  // The service is read as a decimal port and stored in network byte order; without a service the
  // port stays 0 from the zeroed address.
  uint16_t port = htons(static_cast<uint16_t>(atoi(service)));
  if (a->family == AF_INET) reinterpret_cast<sockaddr_in*>(&a->address)->sin_port = port;
  if (a->family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&a->address)->sin6_port = port;
}

}  // namespace

int Resolve(const char* host, const char* service, const addrinfo* hints,
            std::vector<ResolvedAddress>* out) {
  if (out == nullptr) return EAI_SYSTEM;
  out->clear();
  if (host == nullptr && service == nullptr) return EAI_NONAME;
  std::shared_ptr<Resolver> resolver;
  {
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    resolver = g_resolver;
  }
  // Called outside the lock, so a slow lookup holds up neither SetResolver nor other lookups.
  int rc = resolver ? (*resolver)(host, service, hints, out) : SystemResolve(host, service, hints, out);
  // A resolver may have added entries before it failed; callers see none of them.
  if (rc != 0) out->clear();
  return rc;
}

int WsaErrorFromGai(int eai) {
  switch (eai) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_BADFLAGS: return WSAEINVAL;
    // This case reads errno, so convert the code on the thread that got it, before another call
    // changes errno.
    case EAI_SYSTEM: return WsaErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

void SetResolver(Resolver resolver) {
  // An empty function becomes a null pointer, which brings getaddrinfo back.
  auto next = resolver ? std::make_shared<Resolver>(std::move(resolver)) : nullptr;
  std::lock_guard<std::mutex> lock(g_resolverMutex);
  g_resolver = std::move(next);
}

Resolver FailingResolver(int eai) {
  return [eai](const char*, const char*, const addrinfo*, std::vector<ResolvedAddress>*) { return eai; };
}

Resolver TableResolver(std::map<std::string, std::vector<std::string>> table, std::shared_ptr<int> calls) {
  // Copies of the returned resolver share one constant table, which needs no lock; the mutex
  // guards only the call counter.
  auto shared = std::make_shared<const std::map<std::string, std::vector<std::string>>>(std::move(table));
  auto mutex = std::make_shared<std::mutex>();
  return [shared, calls, mutex](const char* host, const char* service, const addrinfo* hints,
                                std::vector<ResolvedAddress>* out) {
    if (calls) {
      std::lock_guard<std::mutex> lock(*mutex);
      ++*calls;
    }
    if (host == nullptr) return EAI_NONAME;
    std::vector<std::string> texts;
    auto it = shared->find(host);
    if (it != shared->end()) texts = it->second;
    else texts.push_back(host);
    for (const std::string& text : texts) {
      ResolvedAddress a;
      // Texts that are no address, or are of a family the hints exclude, are passed over.
      if (!FromText(text, hints, &a)) continue;
      SetPort(&a, service);
      out->push_back(a);
    }
    return out->empty() ? EAI_NONAME : 0;
  };
}

// Held jointly by the StallingResolver and the functions it hands out, so a lookup still waiting
// can use it after the object is gone. The last two fields are set in the constructor and not
// changed afterwards.
struct StallingResolver::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;  // guarded by mutex
  int waiting = 0;        // guarded by mutex
  int started = 0;        // guarded by mutex
  Resolver then;
  int limitMs = 0;
};

StallingResolver::StallingResolver(Resolver then, int limitMs) : state_(std::make_shared<State>()) {
  state_->then = std::move(then);
  state_->limitMs = limitMs;
}

// Lets waiting lookups go on at once instead of sitting out their time limit.
StallingResolver::~StallingResolver() { Release(); }

Resolver StallingResolver::resolver() {
  std::shared_ptr<State> state = state_;
  return [state](const char* host, const char* service, const addrinfo* hints,
                 std::vector<ResolvedAddress>* out) {
    bool released;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      ++state->started;
      ++state->waiting;
      // The predicate guards against spurious wake-ups and makes a lookup that starts after the
      // release pass without waiting. The result is false only when the limit ran out first.
      released = state->cv.wait_for(lock, std::chrono::milliseconds(state->limitMs),
                                    [&] { return state->released; });
      --state->waiting;
    }
    if (!released) return EAI_AGAIN;
    // The follow-up resolver runs after the lock is dropped, so released lookups can run side by
    // side.
    return state->then ? state->then(host, service, hints, out) : EAI_NONAME;
  };
}

// The flag is never reset, so one release holds for all later lookups too.
void StallingResolver::Release() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->released = true;
  state_->cv.notify_all();
}

int StallingResolver::waiting() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiting;
}

// Unlike waiting(), this count never goes down, and it includes lookups that passed straight
// through after the release.
int StallingResolver::started() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->started;
}

}  // namespace platform
