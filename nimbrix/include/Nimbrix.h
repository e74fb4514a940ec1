#ifndef NIMBRIX_H
#define NIMBRIX_H
/* The cloud stream login library: logs an account in at the cloud account
 * service and opens the cloud streaming session with what it returns.
 *
 * Deployment settings, section [Nimbrix] of the settings profile (empty by
 * default, never traced): ClientCredential, AppIdentity, TenantId, AppKey,
 * AppSecret, LoginHost ("host" or "host:port" of the account service),
 * PlatformApiUrl, and CAFile (certificates for the service; empty: the
 * system's). TLS is always verified. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NIMBRIX_API __attribute__((visibility("default")))

typedef struct StreamLoginResult {
  int32_t code;      /* 200 success; 403 not logged in; 404 no reply; else the code given */
  char message[256]; /* at most 255 characters, NUL-terminated */
} StreamLoginResult;

/* Logs in with phone and password (phoneCode may be null: empty) and opens
 * the streaming session. Fills result when not null. 1 when the final code is
 * 200. Blocks for the exchange (up to 10 s); any thread. */
NIMBRIX_API uint8_t Zelk_Stream_Login(const char* phone, const char* password, const char* phoneCode,
                                      StreamLoginResult* result);
/* Renews the streaming session of the last log-in. 1 when the code is 200. */
NIMBRIX_API uint8_t Zelk_Stream_Update_Session(StreamLoginResult* result);

#ifdef __cplusplus
}
static_assert(sizeof(StreamLoginResult) == 260, "StreamLoginResult layout");
#endif
#endif
