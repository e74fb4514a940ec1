#pragma once
// Winsock-shaped layer over POSIX sockets.
//
// - Error numbers: the Windows Sockets codes (10035 …) that callers compare, one
//   map from errno / SO_ERROR to them, and a per-thread last error that every
//   wrapper below sets when its call fails (like WSAGetLastError).
// - The C runtime errno numbers of the Windows toolchain (140 would block …),
//   as named constants and a map from the platform's errno.
// - A Windows-shaped socket set (at most 64 sockets, no descriptor limit) and a
//   Select() done with poll(2): a Linux fd_set corrupts memory at descriptors
//   of 1024 and above.
// - Socket calls that set the last error. Send always passes MSG_NOSIGNAL; this
//   layer never touches signal dispositions. New descriptors are close-on-exec
//   and never 0, 1 or 2 (callers treat handle 0 as suspicious and never close it).
//
// All functions may be called from any thread.
#include <cstdint>
#include <sys/socket.h>
#include <sys/time.h>

// A socket handle as the Windows-shaped code holds it: an unsigned 32-bit value,
// all ones when invalid. It is the descriptor number on this platform.
using SOCKET = unsigned int;
inline constexpr SOCKET INVALID_SOCKET = static_cast<SOCKET>(~0u);
inline constexpr int SOCKET_ERROR = -1;

namespace platform {

// Windows Sockets error codes.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEDISCON = 10101;
inline constexpr int WSAENOMORE = 10102;
inline constexpr int WSAECANCELLED = 10103;
inline constexpr int WSAEINVALIDPROCTABLE = 10104;
inline constexpr int WSAEINVALIDPROVIDER = 10105;
inline constexpr int WSAEPROVIDERFAILEDINIT = 10106;
inline constexpr int WSASYSCALLFAILURE = 10107;
inline constexpr int WSASERVICE_NOT_FOUND = 10108;
inline constexpr int WSATYPE_NOT_FOUND = 10109;
inline constexpr int WSA_E_NO_MORE = 10110;
inline constexpr int WSA_E_CANCELLED = 10111;
inline constexpr int WSAEREFUSED = 10112;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// errno numbers of the Windows C runtime (they differ from Linux's).
inline constexpr int kMsvcEINTR = 4;
inline constexpr int kMsvcEBADF = 9;
inline constexpr int kMsvcEAGAIN = 11;
inline constexpr int kMsvcENOMEM = 12;
inline constexpr int kMsvcEACCES = 13;
inline constexpr int kMsvcEFAULT = 14;
inline constexpr int kMsvcEINVAL = 22;
inline constexpr int kMsvcEMFILE = 24;
inline constexpr int kMsvcEPIPE = 32;
inline constexpr int kMsvcEADDRINUSE = 100;
inline constexpr int kMsvcEADDRNOTAVAIL = 101;
inline constexpr int kMsvcEAFNOSUPPORT = 102;
inline constexpr int kMsvcEALREADY = 103;
inline constexpr int kMsvcECANCELED = 105;
inline constexpr int kMsvcECONNABORTED = 106;
inline constexpr int kMsvcECONNREFUSED = 107;
inline constexpr int kMsvcECONNRESET = 108;
inline constexpr int kMsvcEDESTADDRREQ = 109;
inline constexpr int kMsvcEHOSTUNREACH = 110;
inline constexpr int kMsvcEINPROGRESS = 112;
inline constexpr int kMsvcEISCONN = 113;
inline constexpr int kMsvcELOOP = 114;
inline constexpr int kMsvcEMSGSIZE = 115;
inline constexpr int kMsvcENETDOWN = 116;
inline constexpr int kMsvcENETRESET = 117;
inline constexpr int kMsvcENETUNREACH = 118;
inline constexpr int kMsvcENOBUFS = 119;
inline constexpr int kMsvcENOPROTOOPT = 123;
inline constexpr int kMsvcENOTCONN = 126;
inline constexpr int kMsvcENOTSOCK = 128;
inline constexpr int kMsvcEOPNOTSUPP = 130;
inline constexpr int kMsvcEPROTONOSUPPORT = 135;
inline constexpr int kMsvcEPROTOTYPE = 136;
inline constexpr int kMsvcETIMEDOUT = 138;
inline constexpr int kMsvcEWOULDBLOCK = 140;

// The Windows Sockets code for a platform errno (also for SO_ERROR values).
// 0 gives 0. EBADF gives WSAENOTSOCK, which is what Winsock reports for a closed
// or unknown handle. An errno without a socket meaning gives WSASYSCALLFAILURE.
int WsaErrorFromErrno(int err);

// The Windows C runtime errno for a platform errno; 0 gives 0, an errno without
// a counterpart gives kMsvcEINVAL.
int MsvcErrnoFromErrno(int err);

// The calling thread's last socket error (0 at thread start).
int WSAGetLastError();
void WSASetLastError(int code);
// Sets the last error from errno (WsaErrorFromErrno) and returns the new value.
int WSASetLastErrorFromErrno();

// A Windows-shaped socket set: a count and at most 64 handles.
inline constexpr unsigned kSocketSetSize = 64;
struct SocketSet {
  unsigned count = 0;
  SOCKET array[kSocketSetSize] = {};
};
void SocketSetZero(SocketSet* set);
// Adds s unless it is already in the set or the set is full (then it is dropped
// silently, as FD_SET does). Returns true when s is in the set afterwards.
bool SocketSetAdd(SocketSet* set, SOCKET s);
void SocketSetRemove(SocketSet* set, SOCKET s);
bool SocketSetIsSet(const SocketSet* set, SOCKET s);

// select() with Windows semantics over poll(): the first argument is ignored;
// any set may be null; a null timeout waits for ever. Each set is reduced to its
// ready sockets. Readable: data, a pending connection, end of stream or an error
// (the next recv/accept will not block). Writable: POLLOUT (note: a failed
// non-blocking connect is reported writable too; read SO_ERROR). Exception:
// urgent data or a socket error. Returns the number of ready entries over all
// sets, 0 on time-out, SOCKET_ERROR with the last error set: WSAEINVAL when no
// set holds a socket or the timeout is negative, WSAENOTSOCK for a closed
// descriptor, WSAEINTR when interrupted.
int Select(int ignored, SocketSet* readSet, SocketSet* writeSet, SocketSet* exceptSet,
           const timeval* timeout);

// Socket calls. Each returns what its POSIX call returns (SOCKET for handles,
// INVALID_SOCKET on failure) and sets the thread's last error on failure.
SOCKET Socket(int family, int type, int protocol);
SOCKET Accept(SOCKET s, sockaddr* address, socklen_t* length);
int Bind(SOCKET s, const sockaddr* address, socklen_t length);
int Listen(SOCKET s, int backlog);
// A non-blocking connect under way fails with WSAEWOULDBLOCK (errno stays
// EINPROGRESS), as with Winsock.
int Connect(SOCKET s, const sockaddr* address, socklen_t length);
// recv/send with flags; send adds MSG_NOSIGNAL. A blocking socket whose
// SO_RCVTIMEO/SO_SNDTIMEO ran out reports WSAETIMEDOUT and errno ETIMEDOUT (as
// Winsock does), not "would block": only a non-blocking socket would-blocks.
int Recv(SOCKET s, void* buffer, int size, int flags);
int Send(SOCKET s, const void* data, int size, int flags);
int GetSockOpt(SOCKET s, int level, int name, void* value, socklen_t* length);
int SetSockOpt(SOCKET s, int level, int name, const void* value, socklen_t length);
int GetSockName(SOCKET s, sockaddr* address, socklen_t* length);
int GetPeerName(SOCKET s, sockaddr* address, socklen_t* length);
// FIONBIO: non-blocking when `on` is nonzero.
int SetNonBlocking(SOCKET s, int on);
// True when the descriptor has O_NONBLOCK set.
bool IsNonBlocking(SOCKET s);
// how: SHUT_RD, SHUT_WR, SHUT_RDWR.
int Shutdown(SOCKET s, int how);
int CloseSocket(SOCKET s);

// The pending error of a socket (SO_ERROR, read and cleared) as an errno value;
// -1 when it cannot be read.
int TakeSocketError(SOCKET s);

}  // namespace platform
