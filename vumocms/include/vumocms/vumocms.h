#pragma once
// The C interface of VumoCMS, the client of the cloud account web API.
//
// Texts are 8-bit and NUL-terminated; outputs are buffers that the caller owns
// and sizes as each function says. The web-API exports share one process-wide
// state and serialise on one lock, so overlapping callers wait for each other;
// every exchange blocks the calling thread until it is done.
//
// Results of the command exports: -1 when the request was not sent or the
// exchange failed (see CVumoGetErrorMsg), 2 when the reply is not JSON or has
// no numeric "code", otherwise the reply's "code" (0 for success).
//
// Settings (application profile, section [VumoCMS]): the four service host
// names (VideoPolicyHost, ConnectionPolicyHost, VideoCmsHost, LogHost) and the
// DNS-query endpoints DnsQueryEndpoint1..8 (host or host:port) have no default;
// UserApiPorts, CloudServicePorts, RequestTimeoutMs, QueryTimeoutMs, CAFile
// (extra trust anchors) and TerminalType.
#include "vumocms/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the set-up and utility exports.
#define VUMOCMS_DOMAIN_NOT_RESOLVED 100
#define VUMOCMS_PLATFORM_REQUEST_FAILED 101
#define VUMOCMS_PLATFORM_REQUEST_EXCEPTION 102
#define VUMOCMS_LOG_FILE_NOT_OPENED 201

// Session codes (CVumoSessionState) that a reply or the transport leaves.
#define VUMOCMS_SESSION_OTHER_DEVICE 1005

// The four resolved service addresses; an unresolved one is empty.
typedef struct ServiceAddressInfo {
  char video_policy[48];
  char connection_policy[48];
  char video_cms[48];
  char log[48];
} ServiceAddressInfo;

// Stores the application id (at most 63 characters) and resolves the service
// addresses through the DNS-query endpoints. 0 when an endpoint answered (also
// when its reply was refused), 101 when none did or none is configured, 102
// on an internal failure.
VUMOCMS_API int CVumoInitCMS(const char* app_id);
// Closes the daily log and ends libcurl's global state. Always 0.
VUMOCMS_API int CVumoUnInitCMS(void);
// Opens (appends to) "<folder>/<y>-<m>-<d>_Log.txt" and turns the error log on.
// 0, or 201 when the file cannot be opened (the log is then left as it was).
VUMOCMS_API int CVumoLogCollectOn(const char* folder);
// Turns the error log off and closes its file. Always 0.
VUMOCMS_API int CVumoLogCollectOff(void);
// Copies the library version (13 bytes with the NUL).
VUMOCMS_API void CVumoCMS_VersionStr(char* out);
// Copies the last error text, or "Unknow error" when there is none; at most
// 255 characters and the NUL.
VUMOCMS_API void CVumoGetErrorMsg(char* out);
// The session code: 0, or the last of 307, 331, 1005, 80021 (from replies),
// 101, 102 (failed transfers). After 1005 every request fails unsent.
VUMOCMS_API int CVumoSessionState(void);
// Copies the terminal id "XX-XX-XX-XX-XX-XX" (18 bytes), empty without a
// network adapter. Always 0.
VUMOCMS_API int CVumoGetTerminalDeviceId(char* out);
// Copies the terminal type (at most 45 characters and the NUL). Always 0.
VUMOCMS_API int CVumoGetTerminalDeviceType(char* out);
// Copies the four addresses. 0, or 100 when the video CMS address is not
// resolved.
VUMOCMS_API int CVumoGetIpAddrInfo(ServiceAddressInfo* out);

#ifdef __cplusplus
}
#endif
