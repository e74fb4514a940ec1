// vyr_test_home <program> [<argument>...]
// Runs one test program with a home of its own: HOME, the XDG folders,
// VYR_HOME and TMPDIR point into a fresh folder $TMPDIR/vyr-test-XXXXXX
// (else under /tmp), removed with everything in it when the program ends. Nothing a test
// reads or writes by those names reaches the user's own folders, whatever
// the test does with its environment or however it ends. Exits as the
// program did.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

pid_t child = -1;

// ctest's time-out and a typed ^C reach this process: the test gets them.
void Forward(int sig) {
  if (child > 0) kill(child, sig);
}

bool MakeDir(const std::string& path, mode_t mode) {
  if ((mkdir(path.c_str(), mode) == 0 || errno == EEXIST) && chmod(path.c_str(), mode) == 0) return true;
  std::fprintf(stderr, "vyr_test_home: %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// Tests make folders they cannot write or enter (a full or read-only
// drive): give them back to the owner before removing.
void RemoveAll(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root, ec);
  if (ec) std::fprintf(stderr, "vyr_test_home: cannot remove %s: %s\n", root.c_str(), ec.message().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vyr_test_home <program> [<argument>...]\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  // A short name: tests put sockets in folders under it, whose paths must
  // fit a socket address.
  std::string pattern = base + "/vyr-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "vyr_test_home: mkdtemp %s: %s\n", pattern.c_str(), std::strerror(errno));
    return 2;
  }
  const std::string root = pattern;
  const std::string home = root + "/home";
  // As a fresh account has them; the runtime folder is the user's alone, the
  // temporary one open to all as /tmp is (tests drop to another user there).
  struct Var {
    const char* name;
    std::string path;
    mode_t mode;
  } vars[] = {
      {"HOME", home, 0755},
      {"XDG_CONFIG_HOME", home + "/.config", 0755},
      {"XDG_DATA_HOME", home + "/.local/share", 0755},
      {"XDG_STATE_HOME", home + "/.local/state", 0755},
      {"XDG_CACHE_HOME", home + "/.cache", 0755},
      {"XDG_RUNTIME_DIR", root + "/run", 0700},
      {"TMPDIR", root + "/tmp", 01777},
  };
  bool ok = chmod(root.c_str(), 0755) == 0;
  for (const Var& v : vars) {
    if (v.path.rfind(home + "/.local/", 0) == 0) ok = ok && MakeDir(home + "/.local", 0755);
    ok = ok && MakeDir(v.path, v.mode) && setenv(v.name, v.path.c_str(), 1) == 0;
  }
  // The program's own folder, where it would be with no VYR_HOME (not made:
  // a first start makes it).
  ok = ok && setenv("VYR_HOME", (home + "/.local/share/vyr").c_str(), 1) == 0;
  if (!ok) {
    RemoveAll(root);
    return 2;
  }

  struct sigaction sa {};
  sa.sa_handler = Forward;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &sa, nullptr);
  child = fork();
  if (child == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &dfl, nullptr);
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "vyr_test_home: %s: %s\n", argv[1], std::strerror(errno));
    _exit(127);
  }
  if (child < 0) {
    std::perror("vyr_test_home: fork");
    RemoveAll(root);
    return 2;
  }
  int status = 0;
  pid_t got;
  while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  RemoveAll(root);
  if (got != child) return 2;
  if (WIFSIGNALED(status)) {
    // ctest tells a crash from a failure by the signal: die of the same one.
    const int sig = WTERMSIG(status);
    const struct rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // the test left its own core
    signal(sig, SIG_DFL);
    raise(sig);
    return 128 + sig;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
