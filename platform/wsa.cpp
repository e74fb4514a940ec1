/*
 * Implements the Winsock-shaped calls on POSIX sockets. A handle goes through Fd() to become a
 * descriptor, the system call runs, and a failure passes through Fail(), which translates errno by
 * a table and stores the code in a per-thread variable. Recv and Send take a detour through
 * FailIo() to tell a time-out from a would-block, and new descriptors pass through Adopt().
 * Select() turns up to three socket sets into one poll() array and writes the ready sockets back.
 * Because failures are read from errno, nothing may disturb it between the system call and the
 * translation.
 */
#include "platform/wsa.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

// Successful calls do not reset this, so it tells something about a call only once that call has
// returned failure.
thread_local int t_lastError = 0;

// The rows below fill these fields by position: platform errno, Winsock code, Windows runtime
// errno. Two of the same type swapped here would compile and mistranslate silently.
struct ErrnoRow {
  int err;
  int wsa;
  int msvc;
};

// One row per errno that a socket call can produce.
constexpr ErrnoRow kErrnoRows[] = {
    {EINTR, WSAEINTR, kMsvcEINTR},
    {EBADF, WSAENOTSOCK, kMsvcEBADF},
    {EACCES, WSAEACCES, kMsvcEACCES},
    {EPERM, WSAEACCES, kMsvcEACCES},
    {EFAULT, WSAEFAULT, kMsvcEFAULT},
    {EINVAL, WSAEINVAL, kMsvcEINVAL},
    {EMFILE, WSAEMFILE, kMsvcEMFILE},
    {ENFILE, WSAEMFILE, kMsvcEMFILE},
    {EAGAIN, WSAEWOULDBLOCK, kMsvcEWOULDBLOCK},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, WSAEWOULDBLOCK, kMsvcEWOULDBLOCK},
#endif
    {EINPROGRESS, WSAEINPROGRESS, kMsvcEINPROGRESS},
    {EALREADY, WSAEALREADY, kMsvcEALREADY},
    {ENOTSOCK, WSAENOTSOCK, kMsvcENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ, kMsvcEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE, kMsvcEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE, kMsvcEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT, kMsvcENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT, kMsvcEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT, kMsvcEPROTONOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP, kMsvcEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT, kMsvcEAFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT, kMsvcEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE, kMsvcEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL, kMsvcEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN, kMsvcENETDOWN},
    {ENETUNREACH, WSAENETUNREACH, kMsvcENETUNREACH},
    {ENETRESET, WSAENETRESET, kMsvcENETRESET},
    {ECONNABORTED, WSAECONNABORTED, kMsvcECONNABORTED},
    {ECONNRESET, WSAECONNRESET, kMsvcECONNRESET},
    // A send on a connection the peer has torn down; Winsock reports the reset.
    {EPIPE, WSAECONNRESET, kMsvcEPIPE},
    {ENOBUFS, WSAENOBUFS, kMsvcENOBUFS},
    {ENOMEM, WSAENOBUFS, kMsvcENOMEM},
    {EISCONN, WSAEISCONN, kMsvcEISCONN},
    {ENOTCONN, WSAENOTCONN, kMsvcENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN, kMsvcEPIPE},
    {ETOOMANYREFS, WSAETOOMANYREFS, kMsvcEINVAL},
    {ETIMEDOUT, WSAETIMEDOUT, kMsvcETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED, kMsvcECONNREFUSED},
    {ELOOP, WSAELOOP, kMsvcELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG, kMsvcEINVAL},
    {EHOSTDOWN, WSAEHOSTDOWN, kMsvcEHOSTUNREACH},
    {EHOSTUNREACH, WSAEHOSTUNREACH, kMsvcEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY, kMsvcEINVAL},
    {EUSERS, WSAEUSERS, kMsvcEINVAL},
    {EDQUOT, WSAEDQUOT, kMsvcEINVAL},
    {ESTALE, WSAESTALE, kMsvcEINVAL},
    {EREMOTE, WSAEREMOTE, kMsvcEINVAL},
    {ECANCELED, WSAECANCELLED, kMsvcECANCELED},
};

// Linear scan in which the first match wins. Null means no row, which lets each caller choose its
// own fallback code.
const ErrnoRow* FindRow(int err) {
  for (const ErrnoRow& row : kErrnoRows)
    if (row.err == err) return &row;
  return nullptr;
}

// Handles above INT_MAX, INVALID_SOCKET among them, become -1, so the system call fails with EBADF
// and the caller sees WSAENOTSOCK.
int Fd(SOCKET s) { return s > static_cast<SOCKET>(INT_MAX) ? -1 : static_cast<int>(s); }

// Call it straight after the failing system call, since it reads errno as it stands then.
int Fail() {
  WSASetLastErrorFromErrno();
  return SOCKET_ERROR;
}

// Keeps new descriptors above the standard streams, so that 0 never names a
// socket; the caller's errno is kept on success.
SOCKET Adopt(int fd) {
  if (fd < 0) {
    WSASetLastErrorFromErrno();
    return INVALID_SOCKET;
  }
  if (fd <= STDERR_FILENO) {
    // With standard input closed, socket() may return 0; this duplicates it to the lowest free
    // descriptor from 3 up. Close-on-exec is requested again because a duplicate does not inherit
    // that flag.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // close() may overwrite errno, and the reason for a failed duplication is what has to be
    // reported. The low descriptor is closed in either case, so it does not leak.
    int saved = errno;
    close(fd);
    if (moved < 0) {
      errno = saved;
      WSASetLastErrorFromErrno();
      return INVALID_SOCKET;
    }
    fd = moved;
  }
  return static_cast<SOCKET>(fd);
}

// A time-out on a blocking socket surfaces as EAGAIN on this platform; Winsock
// reports it as a time-out, and callers that retry on "would block" must not
// spin on it.
int FailIo(SOCKET s) {
  // errno itself is rewritten, so that Fail() derives WSAETIMEDOUT from it and callers that look
  // at errno see the same answer.
  if ((errno == EAGAIN || errno == EWOULDBLOCK) && !IsNonBlocking(s)) errno = ETIMEDOUT;
  return Fail();
}

// Gives poll() its milliseconds: -1 waits without limit, and fractions round up so that a short
// wait does not become a busy loop. 2 s and 500 us give 2001, 1 us gives 1, and zero stays 0.
// Select() has already refused negative fields.
int ToPollTimeout(const timeval* timeout) {
  if (timeout == nullptr) return -1;
  int64_t ms = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

// Several errno values can share a code: EPIPE and ECONNRESET both give 10054. ENOENT has no row
// and gives 10107.
int WsaErrorFromErrno(int err) {
  if (err == 0) return 0;
  const ErrnoRow* row = FindRow(err);
  return row != nullptr ? row->wsa : WSASYSCALLFAILURE;
}

int MsvcErrnoFromErrno(int err) {
  if (err == 0) return 0;
  // Must come before the look-up: on Linux EAGAIN and EWOULDBLOCK are the same number, and their
  // row would answer 140 instead of 11.
  if (err == EAGAIN) return kMsvcEAGAIN;  // the runtime's own "try again", apart from would-block
  const ErrnoRow* row = FindRow(err);
  return row != nullptr ? row->msvc : kMsvcEINVAL;
}

int WSAGetLastError() { return t_lastError; }

void WSASetLastError(int code) { t_lastError = code; }

int WSASetLastErrorFromErrno() {
  t_lastError = WsaErrorFromErrno(errno);
  return t_lastError;
}

void SocketSetZero(SocketSet* set) {
  if (set != nullptr) set->count = 0;
}

bool SocketSetAdd(SocketSet* set, SOCKET s) {
  if (set == nullptr) return false;
  // Tested before the capacity check, so a full set still returns true for a socket it already
  // holds. It also keeps the set free of duplicates.
  if (SocketSetIsSet(set, s)) return true;
  if (set->count >= kSocketSetSize) return false;
  set->array[set->count++] = s;
  return true;
}

// Later entries move down one place, keeping their order: removing 7 from {5, 7, 9} leaves {5, 9}
// with count 2. Stopping at the first match is enough because SocketSetAdd() admits no duplicates.
void SocketSetRemove(SocketSet* set, SOCKET s) {
  if (set == nullptr) return;
  for (unsigned i = 0; i < set->count && i < kSocketSetSize; ++i) {
    if (set->array[i] != s) continue;
    for (unsigned j = i + 1; j < set->count; ++j) set->array[j - 1] = set->array[j];
    --set->count;
    return;
  }
}

bool SocketSetIsSet(const SocketSet* set, SOCKET s) {
  if (set == nullptr) return false;
  for (unsigned i = 0; i < set->count && i < kSocketSetSize; ++i)
    if (set->array[i] == s) return true;
  return false;
}

int Select(int, SocketSet* readSet, SocketSet* writeSet, SocketSet* exceptSet,
           const timeval* timeout) {
  if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  SocketSet* sets[3] = {readSet, writeSet, exceptSet};
  const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
  pollfd fds[3 * kSocketSetSize];
  nfds_t n = 0;
  for (int k = 0; k < 3; ++k) {
    if (sets[k] == nullptr) continue;
    // The count is a public field, so it is clamped before it serves as a bound; this also keeps
    // the total within the 3 * 64 slots of fds.
    if (sets[k]->count > kSocketSetSize) sets[k]->count = kSocketSetSize;
    for (unsigned i = 0; i < sets[k]->count; ++i) {
      int fd = Fd(sets[k]->array[i]);
      if (fd < 0) {
        WSASetLastError(WSAENOTSOCK);
        return SOCKET_ERROR;
      }
      // One slot per descriptor, however many sets name it: socket 7 in both the read and write
      // sets gets a single entry asking for POLLIN | POLLOUT.
      nfds_t j = 0;
      while (j < n && fds[j].fd != fd) ++j;
      if (j == n) fds[n++] = pollfd{fd, 0, 0};
      fds[j].events |= wanted[k];
    }
  }
  // With no descriptors poll() would merely sleep, for ever on a null timeout.
  if (n == 0) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int rc = poll(fds, n, ToPollTimeout(timeout));
  if (rc < 0) return Fail();
  // Done before any set is rewritten, so a closed descriptor fails the whole call and leaves the
  // callers' entries in place.
  for (nfds_t j = 0; j < n; ++j) {
    if (fds[j].revents & POLLNVAL) {
      WSASetLastError(WSAENOTSOCK);
      return SOCKET_ERROR;
    }
  }
  // In the order of sets[]. POLLHUP and POLLERR are reported by poll() without being asked for, so
  // they appear here but not in wanted[].
  const short ready[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT, POLLPRI | POLLERR};
  int total = 0;
  for (int k = 0; k < 3; ++k) {
    SocketSet* set = sets[k];
    if (set == nullptr) continue;
    unsigned kept = 0;
    for (unsigned i = 0; i < set->count; ++i) {
      int fd = Fd(set->array[i]);
      // Needs no bound: the first pass gave each of these descriptors a slot.
      nfds_t j = 0;
      while (fds[j].fd != fd) ++j;
      // Compacts in place; kept never passes i, so no unread entry is overwritten. On a time-out
      // rc is 0 and each set ends up empty.
      if (rc > 0 && (fds[j].revents & ready[k])) set->array[kept++] = set->array[i];
    }
    set->count = kept;
    // A socket ready in two sets counts twice.
    total += static_cast<int>(kept);
  }
  return total;
}

SOCKET Socket(int family, int type, int protocol) {
  return Adopt(socket(family, type | SOCK_CLOEXEC, protocol));
}

SOCKET Accept(SOCKET s, sockaddr* address, socklen_t* length) {
  // accept4 sets close-on-exec in the same step, leaving no gap in which another thread's fork and
  // exec could inherit the socket. On Linux the new socket starts out blocking even if the
  // listener is not.
  return Adopt(accept4(Fd(s), address, length, SOCK_CLOEXEC));
}

int Bind(SOCKET s, const sockaddr* address, socklen_t length) {
  return bind(Fd(s), address, length) == 0 ? 0 : Fail();
}

int Listen(SOCKET s, int backlog) { return listen(Fd(s), backlog) == 0 ? 0 : Fail(); }

int Connect(SOCKET s, const sockaddr* address, socklen_t length) {
  if (connect(Fd(s), address, length) == 0) return 0;
  // Winsock reports a non-blocking connect under way as "would block".
  if (errno == EINPROGRESS) {
    // Set directly, because the table would turn EINPROGRESS into WSAEINPROGRESS.
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
  }
  return Fail();
}

int Recv(SOCKET s, void* buffer, int size, int flags) {
  // A negative size cast to size_t would become a huge length.
  if (size < 0) {
    errno = EINVAL;
    return Fail();
  }
  ssize_t n = recv(Fd(s), buffer, static_cast<size_t>(size), flags);
  return n >= 0 ? static_cast<int>(n) : FailIo(s);
}

int Send(SOCKET s, const void* data, int size, int flags) {
  if (size < 0) {
    errno = EINVAL;
    return Fail();
  }
  // Without MSG_NOSIGNAL, sending to a connection the peer has closed raises SIGPIPE, which by
  // default ends the process. With it the call fails with EPIPE, reported as WSAECONNRESET.
  ssize_t n = send(Fd(s), data, static_cast<size_t>(size), flags | MSG_NOSIGNAL);
  return n >= 0 ? static_cast<int>(n) : FailIo(s);
}

int GetSockOpt(SOCKET s, int level, int name, void* value, socklen_t* length) {
  return getsockopt(Fd(s), level, name, value, length) == 0 ? 0 : Fail();
}

int SetSockOpt(SOCKET s, int level, int name, const void* value, socklen_t length) {
  return setsockopt(Fd(s), level, name, value, length) == 0 ? 0 : Fail();
}

int GetSockName(SOCKET s, sockaddr* address, socklen_t* length) {
  return getsockname(Fd(s), address, length) == 0 ? 0 : Fail();
}

int GetPeerName(SOCKET s, sockaddr* address, socklen_t* length) {
  return getpeername(Fd(s), address, length) == 0 ? 0 : Fail();
}

int SetNonBlocking(SOCKET s, int on) {
  int value = on != 0 ? 1 : 0;
  return ioctl(Fd(s), FIONBIO, &value) == 0 ? 0 : Fail();
}

// Leaves errno untouched because FailIo() calls it in the middle of handling an error and Fail()
// reads errno afterwards. A descriptor that cannot be queried counts as blocking.
bool IsNonBlocking(SOCKET s) {
  int saved = errno;
  int flags = fcntl(Fd(s), F_GETFL);
  errno = saved;
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

int Shutdown(SOCKET s, int how) { return shutdown(Fd(s), how) == 0 ? 0 : Fail(); }

int CloseSocket(SOCKET s) { return close(Fd(s)) == 0 ? 0 : Fail(); }

// Reading clears the error, so a second call normally gives 0. The value is a platform errno; pass
// it through WsaErrorFromErrno() before comparing it with Winsock codes. The thread's last error
// changes only when the read itself fails.
int TakeSocketError(SOCKET s) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (GetSockOpt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
  return err;
}

}  // namespace platform
