#ifndef VUMO_SETTINGS_H
#define VUMO_SETTINGS_H
/*
 * The library-wide facts every connection needs: initialised and running
 * flags, the mode, the working folder, the directory server and the account.
 * Flags are atomics any thread reads; the set-up functions are meant for one
 * thread before the library starts, the account is copied under a lock.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_VERSION_MAJOR 1u
#define VUMO_VERSION_MINOR 0u
#define VUMO_VERSION_BUILD 171110u
#define VUMO_WORKDIR_MAX 513
#define VUMO_MODE_LOCAL 1

bool vumo_lib_initialised(void);
void vumo_lib_set_initialised(bool on);
/* Cleared: every connection attempt and connection thread ends. */
bool vumo_lib_running(void);
void vumo_lib_set_running(bool on);
bool vumo_lib_has_userinfo(void);
void vumo_lib_clear_userinfo(void);
int32_t vumo_lib_mode(void);
bool vumo_lib_local_mode(void);
/* The first 513 characters of the folder. */
void vumo_lib_set_workdir(const char* folder);
/* Copies the folder (with its terminating zero) into buf of size bytes. */
void vumo_lib_workdir(char* buf, size_t size);
uint32_t vumo_lib_srv_ip(void);
uint16_t vumo_lib_srv_port(void);
/* The connection pool moves the port to the one that last answered. */
void vumo_lib_set_srv_port(uint16_t port);
/* A copy of the account (zeros before vumovideo_setuserinfo). */
vumovideo_userinfo vumo_lib_userinfo(void);
/* The encrypt flag of the library's requests: the setting RequestEncryptFlag
 * (section "vumooqtvideo"), 0 by default, read on every call. */
int32_t vumo_lib_encrypt_flag(void);

#ifdef __cplusplus
}
#endif
#endif
