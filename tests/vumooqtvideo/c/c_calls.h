/* What the C callers of the library share: a check that counts failures and
 * the exit status they make, and a helper process driven line by line over its standard input and
 * output. Include after the feature macros (_POSIX_C_SOURCE 200809L). */
#ifndef VYR_TESTS_VUMO_C_CALLS_H
#define VYR_TESTS_VUMO_C_CALLS_H

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int failures = 0;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* main's result: 0 when every check passed. */
static inline int ChecksResult(void) {
  if (failures == 0) printf("all checks passed\n");
  return failures == 0 ? 0 : 1;
}

typedef struct Child {
  pid_t pid;
  FILE* to;
  FILE* from;
} Child;

static inline int Spawn(Child* c, char* const argv[]) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return 0;
  /* Later children must not hold these ends, or this child never sees EOF. */
  for (int i = 0; i < 2; ++i) {
    fcntl(in[i], F_SETFD, FD_CLOEXEC);
    fcntl(out[i], F_SETFD, FD_CLOEXEC);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  int rc = posix_spawn(&c->pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  c->to = fdopen(in[1], "w");
  c->from = fdopen(out[0], "r");
  return rc == 0 && c->to != NULL && c->from != NULL;
}

static inline int Ask(Child* c, const char* line, char* answer, int size) {
  if (line != NULL) {
    fprintf(c->to, "%s\n", line);
    fflush(c->to);
  }
  if (fgets(answer, size, c->from) == NULL) return 0;
  answer[strcspn(answer, "\n")] = '\0';
  return 1;
}

static inline void End(Child* c) {
  fclose(c->to);
  waitpid(c->pid, NULL, 0);
  fclose(c->from);
}

static inline void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

#endif
