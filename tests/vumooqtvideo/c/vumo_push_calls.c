/* A C11 caller of the push client and the cloud storage connection through
 * the public header only: the push client against a loopback directory and
 * push server (argv[1]), one subscription and one delivered message; then a
 * cloud connection to a TLS peer (argv[2], its throw-away CA as CAFile) that
 * sends a header and reads a body. Exits 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "c_calls.h"
#include "vumooqtvideo.h"
#include "support/temp_dir_c.h"

/* Starts two helper processes, writes a profile that points the library at their ports, and only
   then makes the first library call. The push half waits for the client's status to reach 0,
   subscribes, has the fake send a message and waits for OnPush to hand it over through
   delivered_body and the delivered flag. The cloud half reads a file that the TLS peer was told to
   serve. The helpers are ended before the temporary folder is emptied and removed. */
static atomic_int delivered = 0;
static char delivered_body[64];

static void OnPush(int kind, int mode, oqtpush_message* msg, int length) {
  if (kind != 0 || msg == NULL || mode != 3 || length != (int)sizeof(oqtpush_message)) return;
  /* The strict upper bound keeps the last byte of the zeroed buffer as a terminator for main's
     strcmp. The fake's 16-byte body fills bytes 0 to 15 and leaves byte 16 zero. */
  if (msg->msg_type == 2 && msg->msg_body_len > 0 && msg->msg_body_len < (int)sizeof delivered_body) {
    memcpy(delivered_body, msg->msg_body, (size_t)msg->msg_body_len);
    /* Set after the copy, so main reads the body only once it is complete. */
    atomic_store(&delivered, 1);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vumo_push_calls <push fake peer> <tls peer script>\n");
    return 2;
  }
  _Static_assert(sizeof(oqtpush_message) == 1768, "message record");
  _Static_assert(sizeof(oqtpush_msgadv) == 1024, "advanced record");
  _Static_assert(sizeof(oqtpush_listsub) == 868, "list record");

  char dir[VYR_TEMP_PATH_MAX];
  if (vyr_temp_dir(dir, sizeof dir, "vumo-push-calls") == NULL) return 1;

  Child fake;
  char* fake_argv[] = {argv[1], NULL};
  char line[2 * VYR_TEMP_PATH_MAX];
  char dir_port[32] = {0};
  unsigned push_port = 0;
  if (!Spawn(&fake, fake_argv) || !Ask(&fake, NULL, line, sizeof line) ||
      sscanf(line, "ports %31s %u", dir_port, &push_port) != 2) {
    fprintf(stderr, "the push fakes did not start\n");
    return 1;
  }
  Child tls;
  char python[] = "/usr/bin/python3";
  char* tls_argv[] = {python, argv[2], dir, NULL};
  int tls_port = 0;
  /* The peer's first line must be "ready" before it is asked to listen; the port it then reports
     goes into both the file command and the profile. */
  if (!Spawn(&tls, tls_argv) || !Ask(&tls, NULL, line, sizeof line) || strcmp(line, "ready") != 0 ||
      !Ask(&tls, "listen raw", line, sizeof line) || sscanf(line, "port %d", &tls_port) != 1) {
    fprintf(stderr, "the TLS peer did not start\n");
    return 1;
  }
  char body_path[VYR_TEMP_PATH_MAX + 64], ini[VYR_TEMP_PATH_MAX + 64];
  snprintf(body_path, sizeof body_path, "%s/body.txt", dir);
  FILE* f = fopen(body_path, "w");
  fputs("stored object bytes", f);
  fclose(f);
  snprintf(line, sizeof line, "file %d %s", tls_port, body_path);
  /* line holds the command being sent, so the answer needs a buffer of its own. */
  char ok[16];
  CHECK(Ask(&tls, line, ok, sizeof ok) && strcmp(ok, "ok") == 0);

  /* The settings: directory ports, the TLS peer's CA and port. */
  snprintf(ini, sizeof ini, "%s/Ovra", dir);
  mkdir(ini, 0700);
  snprintf(ini, sizeof ini, "%s/Ovra/profile.ini", dir);
  f = fopen(ini, "w");
  fprintf(f, "[vumooqtvideo]\nPushDirPorts=%s\nCAFile=%s/ca.pem\nCloudConnPort=%d\n", dir_port, dir, tls_port);
  fclose(f);
  /* Set after both helpers were spawned and before any library call, so that the library finds the
     profile in this folder. */
  setenv("XDG_CONFIG_HOME", dir, 1);

  /* Push: start, subscribe, receive one message, stop. */
  CHECK(lib_oqtpushstart(3, OnPush) == -1); /* before init */
  CHECK(lib_oqtpushinit() == 0);
  CHECK(lib_oqtpushsetaccount("c-user", "c-secret", 2) == 0);
  CHECK(lib_oqtpushsetappinfo(1, 2, "c-app") == 0);
  CHECK(lib_oqtpushsetsrvip("127.0.0.1") == 0);
  CHECK(lib_oqtpushsethbinterval(30000000) == 0);
  CHECK(lib_oqtpushstart(3, OnPush) == 0);
  /* A start that returns 0 does not yet mean status 0, so the status is polled up to 500 times, 10
     ms apart. */
  for (int i = 0; i < 500 && lib_oqtpushstatus() != 0; ++i) SleepMs(10);
  CHECK(lib_oqtpushstatus() == 0);
  oqtpush_subscription sub;
  memset(&sub, 0, sizeof sub);
  strcpy(sub.sub_key, "camera-1");
  sub.sub_value20 = 1;
  CHECK(lib_oqtpushsubmsg(1, &sub) == 0);
  CHECK(Ask(&fake, "push", line, sizeof line) && strcmp(line, "ok") == 0);
  /* The "ok" says only that the fake sent the message; the callback may run later. */
  for (int i = 0; i < 500 && !atomic_load(&delivered); ++i) SleepMs(10);
  CHECK(atomic_load(&delivered));
  CHECK(strcmp(delivered_body, "{\"camera\":\"c-1\"}") == 0);
  CHECK(lib_oqtpushstop() == 0);
  CHECK(lib_oqtpushstatus() == -1);
  CHECK(lib_oqtpushdeinit() == 0);

  /* Cloud storage: header out, body back. */
  CHECK(vumo_cloud_conn_init() == 0);
  vumo_cloud_conn* conn = vumo_cloud_conn_create();
  CHECK(conn != NULL);
  CHECK(vumo_cloud_conn_connect(conn, "localhost", "GET /obj HTTP/1.1\r\nHost: localhost\r\n\r\n") == 0);
  char got[64] = {0};
  int used = 0;
  for (;;) {
    /* The body may come in pieces, so each read appends at used. Asking for one byte less than the
       room left keeps the final zero: after 19 bytes the next read asks for at most 44. */
    int n = vumo_cloud_conn_recv(conn, got + used, (int)sizeof got - 1 - used);
    if (n <= 0) break;
    used += n;
  }
  CHECK(strcmp(got, "stored object bytes") == 0);
  CHECK(vumo_cloud_conn_destory(conn) == 0);
  CHECK(vumo_cloud_conn_destory(NULL) == 0);
  CHECK(vumo_cloud_conn_deinit() == 1);

  End(&fake);
  End(&tls);
  /* ini still names the profile here. It must go before ini is reused for the Ovra folder, because
     rmdir removes only an empty folder. */
  unlink(ini);
  unlink(body_path);
  snprintf(ini, sizeof ini, "%s/Ovra", dir);
  rmdir(ini);
  char ca[VYR_TEMP_PATH_MAX + 64];
  const char* names[] = {"ca.pem", "server.pem", "server.key"};
  for (int i = 0; i < 3; ++i) {
    snprintf(ca, sizeof ca, "%s/%s", dir, names[i]);
    unlink(ca);
  }
  rmdir(dir);
  if (failures == 0) printf("vumo_push_calls: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
