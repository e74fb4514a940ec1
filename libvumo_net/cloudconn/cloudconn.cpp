// The cloud storage connection: a blocking TLS client over wolfSSL's CyaSSL
// names. The server's certificate is always checked against trusted roots and
// must name the host the caller asked for.
#include <wolfssl/options.h>

#include <cyassl/ssl.h>
#include <wolfssl/wolfio.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/profile.h"
#include "vumo_cloudconn.h"
#include "vumo_os.h"
#include "vumo_srvip.h"

// Handles are registry ids cast to pointers. Calls on a handle turn the id back into a shared
// Conn, so a destroyed handle is not found, while a call already under way keeps its Conn alive.
// Connecting makes a TLS session from the shared context, resolves the name, opens a non-blocking
// socket, runs the handshake and can send a header; sends and receives then use that session under
// the Conn's lock. The status field is the gate between them: -1 refuses both, and 0 is set once
// the handshake is done. vumo_cloud_conn_init has to succeed before a connect can.
struct vumo_cloud_conn {};  // handles are ids; this type is never made

namespace {

constexpr char kSection[] = "vumooqtvideo";
constexpr uint32_t kDrTimeoutUs = 8000000;
// Seconds, compared with NowS: an address resolved at 1000 is still reused at 1359 and asked for
// again at 1360.
constexpr int64_t kDrReuseS = 360;
constexpr int kConnectAttempts = 4;
// With the 10 ms sleep before each retry this adds up to 6 s of sleeping, on top of the socket
// waits; CyaSSL_connect runs at most 601 times.
constexpr int kHandshakeRetries = 600;
// This and the next are the values CyaSSL_get_error gives when a non-blocking call has to wait for
// the socket.
constexpr int kWantRead = 2;
constexpr int kWantWrite = 3;

constexpr vumo_cloudconn_tuning kDefaultTuning{5000000, 6000000};
vumo_cloudconn_tuning g_tuning = kDefaultTuning;
std::atomic<int64_t (*)(void)> g_clock{nullptr};

int64_t NowS() {
  int64_t (*now)(void) = g_clock.load();
  return now != nullptr ? now() : vumo_time();
}

// Lock order is connect_lock, then lock. The host, ip and drTime fields are touched only with
// connect_lock held. The sock and status fields are atomic because select and the early checks
// read them without lock.
struct Conn {
  CYASSL* ssl = nullptr;  // lock, while connect or destroy release it
  std::mutex lock;        // send and receive hold it throughout
  std::atomic<int> sock{-1};
  std::atomic<int> status{-1};
  // Heap copy of the name that ip belongs to; null until a name has been resolved.
  char* host = nullptr;
  // Host byte order: Dr converts on the way in, ConnectOnce and IpText on the way out.
  uint32_t ip = 0;
  // When ip was last resolved, by NowS; 0 makes the next Resolve ask again.
  int64_t drTime = 0;
  std::mutex connect_lock;  // one connect at a time per handle
};

std::mutex g_reg_mu;
std::unordered_map<uint32_t, std::shared_ptr<Conn>> g_conns;  // g_reg_mu
uint32_t g_next_id = 0;                                         // g_reg_mu

CYASSL_CTX* g_ctx = nullptr;
bool g_inited = false;

// The pointer is only a carrier for the number and must never be dereferenced.
uint32_t IdOf(const vumo_cloud_conn* h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

// Returns a shared reference, so g_reg_mu is held for the lookup alone and not while the
// connection does slow work.
std::shared_ptr<Conn> Find(const vumo_cloud_conn* h) {
  if (h == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_reg_mu);
  auto it = g_conns.find(IdOf(h));
  return it == g_conns.end() ? nullptr : it->second;
}

// Sends never raise SIGPIPE in the application's process.
int SendNoSignal(CYASSL*, char* buf, int sz, void* ctx) {
  int fd = *static_cast<int*>(ctx);
  ssize_t n = send(fd, buf, static_cast<size_t>(sz), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  // A full socket buffer must come back as want-write, since the loops in SendLocked and Connect
  // wait and retry on that result alone; a hard error ends the connection.
  switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return WOLFSSL_CBIO_ERR_WANT_WRITE;
    case EINTR:
      return WOLFSSL_CBIO_ERR_ISR;
    case ECONNRESET:
      return WOLFSSL_CBIO_ERR_CONN_RST;
    case EPIPE:
      return WOLFSSL_CBIO_ERR_CONN_CLOSE;
    default:
      return WOLFSSL_CBIO_ERR_GENERAL;
  }
}

// poll for one event within *timeout_us: 1 ready (time left written back),
// 0 time-out, -1 error.
int WaitFd(int fd, short events, uint32_t* timeout_us) {
  uint64_t start = platform::NowUs();
  uint64_t budget = *timeout_us;
  for (;;) {
    uint64_t spent = platform::NowUs() - start;
    // Rounds up to whole milliseconds, so 400 us left polls for 1 ms instead of giving up early. A
    // spent budget gives 0, which still checks the socket once.
    int ms = spent >= budget ? 0 : static_cast<int>((budget - spent + 999) / 1000);
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, ms);
    // A signal does not restart the wait: the next turn works out the time left from the same
    // start.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    spent = platform::NowUs() - start;
    *timeout_us = spent >= budget ? 0 : static_cast<uint32_t>(budget - spent);
    // A wanted event wins even when an error flag is set beside it; the following TLS or socket
    // call then reports the error.
    if (p.revents & events) return 1;
    // poll itself succeeded here, so errno is set by hand for the callers that log it.
    errno = (p.revents & POLLNVAL) ? EBADF : ECONNRESET;
    return -1;
  }
}

std::string IpText(uint32_t ip) {
  in_addr a{};
  a.s_addr = htonl(ip);
  char text[16] = {0};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

void CloseSock(int fd) {
  if (fd < 0) return;
  if (close(fd) != 0) dbg("vumo_cloud_conn_util_closesock close(fd)[%s]\n", strerror(errno));
}

// One non-blocking connect attempt within *wait_us. The socket, or -1.
int ConnectOnce(uint32_t ip, uint16_t port, uint32_t* wait_us, bool* retry) {
  *retry = false;
  // The socket stays non-blocking for its whole life, so TLS calls return want-read or want-write
  // and the waiting is done in WaitFd with a limit.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // With retry still false, CreateTcpSock gives up at once; only a failed connect is worth another
  // attempt.
  if (fd < 0) {
    dbg("vumo_cloud_conn_util_createtcpsock socket failed[%s]\n", strerror(errno));
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ip);
  to.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    dbg("vumo_cloud_conn_util_createtcpsock connect succeeded\n");
    return fd;
  }
  *retry = true;
  // In both cases the connect goes on in the background and the socket turns writable when it
  // ends. Any other errno is a final failure of this attempt.
  int r = errno == EINPROGRESS || errno == EINTR ? WaitFd(fd, POLLOUT, wait_us) : -1;
  if (r < 0) {
    dbg("vumo_cloud_conn_util_createtcpsock connect select errno[%s]\n", strerror(errno));
  } else if (r == 0) {
    dbg("vumo_cloud_conn_util_createtcpsock connect select timeout[%s]\n", strerror(ETIMEDOUT));
  } else {
    int err = 0;
    socklen_t len = sizeof err;
    // Writable only means the connect has ended, well or badly; SO_ERROR holds which.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      dbg("vumoselect connect errno[%s]\n", strerror(err != 0 ? err : errno));
    } else {
      dbg("vumo_cloud_conn_util_createtcpsock connect select indicate fd [%d] is writeable, time not slept: %u\n", fd,
          *wait_us);
      dbg("vumo_cloud_conn_util_createtcpsock connect succeeded\n");
      return fd;
    }
  }
  // A failed socket is not used again; the next attempt opens a new one.
  close(fd);
  return -1;
}

// What both socket forms do once connected.
int Finish(int fd, uint32_t ip, uint16_t port) {
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    dbg("vumo_cloud_conn_util_createtcpsock setsockopt[%s]\n", strerror(errno));
    CloseSock(fd);
    return -1;
  }
  sockaddr_in local{};
  socklen_t len = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  std::string local_ip = IpText(ntohl(local.sin_addr.s_addr));
  dbg("\33[36mvumo_cloud_conn_util_createtcpsock New TCP Socket %d, Bind to %s:%u, Connect to %s:%u\33[0m\n", fd,
      local_ip.c_str(), ntohs(local.sin_port), IpText(ip).c_str(), port);
  if (local_ip == "0.0.0.0") {
    dbg("vumo_cloud_conn_util_createtcpsock seems the network is not available\n");
    CloseSock(fd);
    return -1;
  }
  return fd;
}

// Each attempt gets the full connect_wait_us, so the caller may wait four times that long.
int CreateTcpSock(uint32_t ip, uint16_t port) {
  for (int attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    uint32_t wait = g_tuning.connect_wait_us;
    bool retry = false;
    int fd = ConnectOnce(ip, port, &wait, &retry);
    // A socket that connected but fails in Finish is not retried.
    if (fd >= 0) return Finish(fd, ip, port);
    if (!retry) return -1;
    if (attempt < kConnectAttempts) dbg("vumo_cloud_conn_util_createtcpsock connect try again [%d]\n", attempt);
  }
  dbg("vumo_cloud_conn_util_createtcpsock connect failed try %d times\n", kConnectAttempts);
  return -1;
}

// Makes a single attempt. On success the unused time is written back: given 3000000 with 1200000
// spent waiting, the caller reads 1800000. If the connect fails, the caller's value is left alone.
int CreateTcpSockTimeout(uint32_t ip, uint16_t port, uint32_t* timeout_us) {
  uint32_t wait = timeout_us != nullptr ? *timeout_us : g_tuning.connect_wait_us;
  bool retry = false;
  int fd = ConnectOnce(ip, port, &wait, &retry);
  if (fd < 0) return -1;
  if (timeout_us != nullptr) *timeout_us = wait;
  return Finish(fd, ip, port);
}

// IPv4 only. The address is stored only on success, so a failed query leaves the caller's old
// value in place.
int Dr(const char* name, uint32_t* ip) {
  if (name == nullptr || name[0] == '\0') {
    dbg("vumo_cloud_conn_util_dr dn is invalid\n");
    return -1;
  }
  char text[16] = {0};
  if (!vumosrvip_query(name, kDrTimeoutUs, text, sizeof text)) {
    dbg("vumo_cloud_conn_util_dr vumosrvip_query for host: %s failed\n", name);
    return -1;
  }
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) {
    dbg("vumo_cloud_conn_util_dr vumosrvip_query for host: %s failed\n", name);
    return -1;
  }
  *ip = ntohl(a.s_addr);
  dbg("vumo_cloud_conn_util_dr %s ip: %s\n", name, text);
  return 0;
}

// Returns 1 when ready, 0 on time-out, -1 on error. The caller's time is updated only when ready.
// A time-out leaves status alone, so select can be called again, while a poll error marks the
// connection dead.
int Select(Conn& c, uint32_t* timeout_us, short events, const char* who) {
  int fd = c.sock;
  if (fd < 0) {
    dbg("%s vumocloudconn not connected\n", who);
    return -1;
  }
  uint32_t left = *timeout_us;
  int r = WaitFd(fd, events, &left);
  if (r < 0) {
    dbg("%s error[%s]\n", who, strerror(errno));
    c.status = -1;
    return -1;
  }
  if (r > 0) *timeout_us = left;
  return r;
}

// Takes c.lock, which is not recursive, so callers must not hold it. With shutdown set, a closing
// alert goes out through the socket, so this has to come before DropSock.
void FreeSsl(Conn& c, bool shutdown) {
  std::lock_guard<std::mutex> lock(c.lock);
  if (c.ssl == nullptr) return;
  if (shutdown) CyaSSL_shutdown(c.ssl);
  CyaSSL_free(c.ssl);
  c.ssl = nullptr;
}

void DropSock(Conn& c) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(c.lock);
    fd = c.sock;
    // Cleared before the close, so that a later Select sees no connection instead of a descriptor
    // number the system may have given to something else.
    c.sock = -1;
  }
  CloseSock(fd);
}

// Resolution with the 360 s reuse (connect step 4): 0, or -1.
int Resolve(Conn& c, const char* url, const char* who) {
  // Three cases follow: no name yet, a different name, and the same name, where alone an old
  // address may be reused.
  if (c.host == nullptr) {
    c.host = strdup(url);
    if (c.host == nullptr) {
      dbg("%s dr failed 1\n", who);
      return -1;
    }
    if (Dr(url, &c.ip) != 0) {
      dbg("%s dr failed 2\n", who);
      free(c.host);
      c.host = nullptr;
      return -1;
    }
    c.drTime = NowS();
    return 0;
  }
  // An exact, case-sensitive comparison: the same host in other letter case is resolved afresh.
  if (strcmp(c.host, url) != 0) {
    char* copy = strdup(url);
    if (copy == nullptr) {
      dbg("%s dr failed 3\n", who);
      return -1;
    }
    free(c.host);
    c.host = copy;
    if (Dr(url, &c.ip) != 0) {
      dbg("%s dr failed 4\n", who);
      // The old host's address must not be used for the new name.
      free(c.host);
      c.host = nullptr;
      c.ip = 0;
      c.drTime = 0;
      return -1;
    }
    c.drTime = NowS();
    return 0;
  }
  int64_t now = NowS();
  // A failed refresh keeps both ip and drTime, so this connect uses the old address and the next
  // one asks again.
  if (c.drTime == 0 || now - c.drTime >= kDrReuseS) {
    uint32_t ip = 0;
    if (Dr(url, &ip) == 0) {
      c.ip = ip;
      c.drTime = now;
    } else {
      dbg("%s waring dr not succeeded, using old value\n", who);
    }
  }
  return 0;
}

// The caller holds c.lock. Returns 0 once all of len is sent, at once for a length of 0, and
// otherwise -1 with status set to -1 by a failed wait or write.
int SendLocked(Conn& c, const uint8_t* p, int len) {
  // One waiting budget for the whole message: Select writes back what is left, so 500000 us of
  // waiting leaves that much less for the remaining pieces.
  uint32_t budget = g_tuning.io_wait_us;
  while (len > 0) {
    if (budget == 0) {
      dbg("vumo_cloud_conn_send in 6000ms, the vumocloudconn is not ready for send msg 1\n");
      return -1;
    }
    if (Select(c, &budget, POLLOUT, "vumo_cloud_conn_select_for_send") <= 0) {
      dbg("vumo_cloud_conn_send in 6000ms, the vumocloudconn is not ready for send msg 2\n");
      // Part of the message may already be out, so even a time-out ends the use of this session.
      c.status = -1;
      return -1;
    }
    // Cleared so that the EINTR test below sees this call's error and not an older one.
    errno = 0;
    int n = CyaSSL_send(c.ssl, p, len, 0);
    if (n > 0) {
      p += n;
      len -= n;
      continue;
    }
    // Retries with the same pointer and length, as TLS needs after a want-write.
    if (n == -1 && (errno == EINTR || CyaSSL_get_error(c.ssl, n) == kWantWrite)) continue;
    char text[80] = {0};
    CyaSSL_ERR_error_string(static_cast<unsigned long>(CyaSSL_get_error(c.ssl, n)), text);
    dbg("vumo_cloud_conn_send CyaSSL_send failed[%s]\n", text);
    c.status = -1;
    return -1;
  }
  return 0;
}

// Connect and its port/time-out form (connect steps 2 to 8).
int Connect(Conn& c, const char* url, const char* header, bool with_port, uint16_t port, uint32_t* timeout_us,
            const char* who) {
  // Held to the end, so a second connect or a destroy on this handle waits until this one is
  // finished.
  std::lock_guard<std::mutex> one(c.connect_lock);
  // Set first, so that new sends and receives are refused while the session is replaced.
  c.status = -1;
  FreeSsl(c, true);
  DropSock(c);
  CYASSL* ssl = g_ctx != nullptr ? CyaSSL_new(g_ctx) : nullptr;
  if (ssl == nullptr) {
    dbg("%s CyaSSL_new failed\n", who);
    return -1;
  }
  // The certificate must name the host that was asked for.
  if (CyaSSL_check_domain_name(ssl, url) != SSL_SUCCESS) {
    dbg("%s CyaSSL_new failed\n", who);
    CyaSSL_free(ssl);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(c.lock);
    // From here c.ssl owns the session and each failure path frees it through FreeSsl. The local
    // pointer stays valid because only connect and destroy free it, both under connect_lock.
    c.ssl = ssl;
  }
  if (Resolve(c, url, who) != 0) {
    FreeSsl(c, false);
    return -1;
  }
  // The caller's time-out covers the TCP connect only; the handshake and header waits use
  // io_wait_us.
  int fd = with_port ? CreateTcpSockTimeout(c.ip, port, timeout_us) : CreateTcpSock(c.ip, port);
  if (fd < 0) {
    dbg("%s vumo_cloud_conn_util_createtcpsock failed\n", who);
    // Makes the next connect resolve again in case the host has moved; ip stays as the fallback if
    // that query fails.
    c.drTime = 0;
    FreeSsl(c, false);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(c.lock);
    c.sock = fd;
  }
  if (CyaSSL_set_fd(ssl, fd) != SSL_SUCCESS) {
    dbg("%s CyaSSL_set_fd failed\n", who);
    DropSock(c);
    FreeSsl(c, false);
    return -1;
  }
  // Neither want-read nor want-write, so the first pass goes straight to CyaSSL_connect without
  // waiting.
  int e = 1;
  int tries = 0;
  for (;;) {
    // Waits in the direction the last try asked for: a result of 2 waits for POLLIN, 3 for
    // POLLOUT. Each wait gets a fresh io_wait_us.
    if (e == kWantWrite || e == kWantRead) {
      uint32_t wait = g_tuning.io_wait_us;
      const bool write = e == kWantWrite;
      if (Select(c, &wait, write ? POLLOUT : POLLIN,
                 write ? "vumo_cloud_conn_select_for_send" : "vumo_cloud_conn_select") <= 0) {
        dbg("%s in 6000ms, the vumocloudconn is not ready for %s msg\n", who, write ? "send" : "recv");
        FreeSsl(c, false);
        DropSock(c);
        return -1;
      }
    }
    if (CyaSSL_connect(ssl) == SSL_SUCCESS) break;
    e = CyaSSL_get_error(ssl, 0);
    if (e == kWantRead || e == kWantWrite) {
      if (tries < kHandshakeRetries) {
        ++tries;
        vumousleep(10000);
        dbg("%s CyaSSL_connect failed, try again\n", who);
        continue;
      }
      dbg("%s CyaSSL_connect failed try %d times\n", who, tries);
    } else {
      dbg("%s CyaSSL_connect failed\n", who);
    }
    FreeSsl(c, false);
    DropSock(c);
    return -1;
  }
  c.status = 0;
  if (header == nullptr) return 0;
  int rc;
  {
    // The block ends before the clean-up below because FreeSsl takes this same lock.
    std::lock_guard<std::mutex> lock(c.lock);
    rc = SendLocked(c, reinterpret_cast<const uint8_t*>(header), static_cast<int>(strlen(header)));
  }
  if (rc != 0) {
    dbg("%s vumo_cloud_conn_send header failed\n", who);
    FreeSsl(c, true);
    DropSock(c);
    c.status = -1;
    return -1;
  }
  return 0;
}

// The value is read for each vumo_cloud_conn_connect; the port form takes its port from the caller
// instead.
uint16_t PortSetting() {
  return static_cast<uint16_t>(platform::AppProfile().GetInt(kSection, "CloudConnPort", 443, 1, 65535));
}

}  // namespace

extern "C" {

// Hands out the live struct, which no lock guards, so change it only while no connection is
// working.
vumo_cloudconn_tuning* vumo_cloudconn_tuning_get(void) { return &g_tuning; }
void vumo_cloudconn_tuning_reset(void) { g_tuning = kDefaultTuning; }
void vumo_cloudconn_set_clock(int64_t (*now)(void)) { g_clock = now; }

// Each failure undoes the steps before it, so init can be called again. Neither this nor deinit
// takes a lock, so callers must not run them side by side.
int vumo_cloud_conn_init(void) {
  if (g_inited) {
    dbg("vumo_cloud_conn_init already inited\n");
    return 0;
  }
  if (CyaSSL_Init() != SSL_SUCCESS) {
    dbg("vumo_cloud_conn_init failed 1\n");
    return -1;
  }
  g_ctx = CyaSSL_CTX_new(CyaSSLv23_client_method());
  if (g_ctx == nullptr) {
    dbg("vumo_cloud_conn_init failed 2\n");
    CyaSSL_Cleanup();
    return -1;
  }
  // With no callback to overrule the result, a certificate that does not lead to a loaded root
  // fails the handshake.
  CyaSSL_CTX_set_verify(g_ctx, SSL_VERIFY_PEER, nullptr);
  // Trusted roots: the CAFile setting, else the system's bundle.
  std::string ca = platform::AppProfile().GetString(kSection, "CAFile", "");
  bool roots = ca.empty() ? wolfSSL_CTX_load_system_CA_certs(g_ctx) == SSL_SUCCESS
                          : CyaSSL_CTX_load_verify_locations(g_ctx, ca.c_str(), nullptr) == SSL_SUCCESS;
  if (!roots) {
    dbg("vumo_cloud_conn_init failed 2\n");
    CyaSSL_CTX_free(g_ctx);
    g_ctx = nullptr;
    CyaSSL_Cleanup();
    return -1;
  }
  // Set on the context so that the sessions Connect makes from it use this sender.
  CyaSSL_SetIOSend(g_ctx, SendNoSignal);
  g_inited = true;
  return 0;
}

// Handles stay registered, but a connect on them fails until init runs again, because g_ctx is
// null.
int vumo_cloud_conn_deinit(void) {
  if (!g_inited) {
    dbg("vumo_cloud_conn_deinit already deinited\n");
    return 0;
  }
  CyaSSL_CTX_free(g_ctx);
  g_ctx = nullptr;
  g_inited = false;
  return CyaSSL_Cleanup();
}

vumo_cloud_conn* vumo_cloud_conn_create(void) {
  std::shared_ptr<Conn> c(new (std::nothrow) Conn);
  if (c == nullptr) {
    dbg("vumo_cloud_conn_create calloc vumocloudconn failed\n");
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_reg_mu);
  uint32_t id;
  // Id 0 would read as a null handle. Counting on instead of reusing freed ids keeps a stale
  // handle from reaching a newer connection until the counter wraps, and ids still in use are then
  // skipped.
  do {
    id = ++g_next_id;
  } while (id == 0 || g_conns.count(id) != 0);
  g_conns.emplace(id, std::move(c));
  return reinterpret_cast<vumo_cloud_conn*>(static_cast<uintptr_t>(id));
}

// The handle leaves the registry first, so new calls cannot find it. Then connect_lock waits for a
// running connect, and FreeSsl waits for a running send or receive. A null or already destroyed
// handle gives 0.
int vumo_cloud_conn_destory(vumo_cloud_conn* handle) {
  std::shared_ptr<Conn> c;
  {
    std::lock_guard<std::mutex> lock(g_reg_mu);
    auto it = handle != nullptr ? g_conns.find(IdOf(handle)) : g_conns.end();
    if (it != g_conns.end()) {
      c = it->second;
      g_conns.erase(it);
    }
  }
  if (c == nullptr) {
    dbg("vumo_cloud_conn_destory vumocloudconn is invalid\n");
    return 0;
  }
  std::lock_guard<std::mutex> one(c->connect_lock);
  FreeSsl(*c, false);
  DropSock(*c);
  free(c->host);
  c->host = nullptr;
  return 0;
}

int vumo_cloud_conn_connect(vumo_cloud_conn* handle, const char* url, const char* header) {
  std::shared_ptr<Conn> c = Find(handle);
  if (c == nullptr) {
    dbg("vumo_cloud_conn_connect vumocloudconn is invalid\n");
    return -1;
  }
  if (url == nullptr) {
    dbg("vumo_cloud_conn_connect url is invalid\n");
    return -1;
  }
  if (header == nullptr) {
    dbg("vumo_cloud_conn_connect header is invalid\n");
    return -1;
  }
  return Connect(*c, url, header, false, PortSetting(), nullptr, "vumo_cloud_conn_connect");
}

// Unlike the plain form, header may be null, which ends the call after the handshake.
int vumo_cloud_conn_connect_with_port_timeout(vumo_cloud_conn* handle, const char* url, const char* header,
                                              uint16_t port, uint32_t* timeout_us) {
  std::shared_ptr<Conn> c = Find(handle);
  if (c == nullptr) {
    dbg("vumo_cloud_conn_connect_with_port_timeout vumocloudconn is invalid\n");
    return -1;
  }
  if (url == nullptr) {
    dbg("vumo_cloud_conn_connect_with_port_timeout url is invalid\n");
    return -1;
  }
  return Connect(*c, url, header, true, port, timeout_us, "vumo_cloud_conn_connect_with_port_timeout");
}

int vumo_cloud_conn_select(vumo_cloud_conn* handle, uint32_t* timeout_us) {
  std::shared_ptr<Conn> c = Find(handle);
  if (c == nullptr || timeout_us == nullptr) {
    dbg("vumo_cloud_conn_select vumocloudconn invalid\n");
    return -1;
  }
  // Bytes wolfSSL already holds are readable now, whatever the socket says.
  {
    // Only tries the lock: a receive may hold it for a full io wait, and select must keep to its
    // own time-out.
    std::unique_lock<std::mutex> lock(c->lock, std::try_to_lock);
    if (lock.owns_lock() && c->ssl != nullptr && c->status.load() == 0 && CyaSSL_pending(c->ssl) > 0) return 1;
  }
  return Select(*c, timeout_us, POLLIN, "vumo_cloud_conn_select");
}

// Returns 0 when everything is sent, not a byte count.
int vumo_cloud_conn_send(vumo_cloud_conn* handle, const void* buf, int len) {
  std::shared_ptr<Conn> c = Find(handle);
  if (c == nullptr) {
    dbg("vumo_cloud_conn_send vumocloudconn is invalid\n");
    return -1;
  }
  if (c->status.load() == -1) {
    dbg("vumo_cloud_conn_send vumocloudconn is not available\n");
    return -1;
  }
  if (buf == nullptr || len < 0) {
    dbg("vumo_cloud_conn_send sendbuf is invalid\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(c->lock);
  // Checked again under the lock, since a connect or destroy may have freed the session after the
  // status check.
  if (c->ssl == nullptr) {
    dbg("vumo_cloud_conn_send vumocloudconn is not available\n");
    return -1;
  }
  return SendLocked(*c, static_cast<const uint8_t*>(buf), len);
}

// Returns 1 to size bytes, or -1; a close by the peer is also -1, never 0. The lock is held while
// waiting, so a send on the same handle waits too.
int vumo_cloud_conn_recv(vumo_cloud_conn* handle, void* buf, int size) {
  std::shared_ptr<Conn> c = Find(handle);
  if (c == nullptr) {
    dbg("vumo_cloud_conn_recv vumocloudconn is invalid\n");
    return -1;
  }
  if (c->status.load() == -1) {
    dbg("vumo_cloud_conn_recv vumocloudconn is not available\n");
    return -1;
  }
  if (buf == nullptr || size <= 0) {
    dbg("vumo_cloud_conn_recv recvbuf is invalid\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(c->lock);
  if (c->ssl == nullptr) {
    dbg("vumo_cloud_conn_recv vumocloudconn is not available\n");
    return -1;
  }
  for (;;) {
    errno = 0;
    int n = CyaSSL_recv(c->ssl, buf, size, 0);
    if (n > 0) return n;
    if (n == 0) {
      dbg("vumo_cloud_conn_recv CyaSSL_recv indicate the conn is closed 1\n");
      break;
    }
    if (errno == EINTR) continue;
    if (CyaSSL_get_error(c->ssl, n) == kWantRead) {
      // Every want-read starts a full wait again, so records that arrive in pieces can take longer
      // than one io_wait_us.
      uint32_t wait = g_tuning.io_wait_us;
      if (Select(*c, &wait, POLLIN, "vumo_cloud_conn_select") > 0) continue;
      dbg("vumo_cloud_conn_recv in 6000ms, the vumocloudconn is not ready for send msg\n");
    }
    dbg("vumo_cloud_conn_recv CyaSSL_recv indicate the conn is closed 2\n");
    break;
  }
  // Every way out of the loop ends the connection, a time-out included, and a new connect is then
  // needed. Callers expecting slow data should wait with vumo_cloud_conn_select first.
  c->status = -1;
  return -1;
}

}  // extern "C"
