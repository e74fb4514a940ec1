/*
 * Starts ffprobe or ffmpeg as a child process, sends its output to a file and turns that file's
 * text into values a test can check. Capture and CaptureOutput both go through Run, which waits
 * for the child, so the output is complete when Text reads it. The probing functions name their
 * output file after the media path plus a suffix and leave it there, so the media file's folder
 * must be writable.
 */
#include "support/media_probe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace media_probe {

namespace {

// ffmpeg and ffprobe with their standard output in out and their errors
// there too or, without withErrors, in a file beside it removed after (not
// in /dev/null: a test names no system path). Not platform::Spawn: tests
// put a hook on that, and the probe must start the real program anyway.
int Run(const std::vector<std::string>& argv, const std::string& out, bool withErrors) {
  const std::string errors = out + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (withErrors) {
    // File actions run in the order they were added, so descriptor 1 is already the output file
    // here. Duplicating it gives both streams one file position, and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  pid_t got = -1;
  if (rc == 0) {
    // A signal can interrupt the wait before the child ends. Without the retry, got would differ
    // from pid and a normal run would count as failed.
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  if (!withErrors) unlink(errors.c_str());
  if (rc != 0 || got != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int Capture(const std::vector<std::string>& argv, const std::string& out) { return Run(argv, out, true); }

int CaptureOutput(const std::vector<std::string>& argv, const std::string& out) { return Run(argv, out, false); }

std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// ffprobe prints N/A for a count the container does not hold. Other text that does not start with
// a number makes std::stol throw.
long Number(const std::string& s) { return s.empty() || s == "N/A" ? -1 : std::stol(s); }

}  // namespace

std::vector<Stream> ProbeStreams(const std::string& path) {
  std::vector<Stream> streams;
  const std::string out = path + ".probe";
  if (Capture({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
               "stream=codec_name,nb_frames,nb_read_frames", "-of", "csv=p=0", path},
              out) != 0) {
    return streams;
  }
  std::istringstream in(Text(out));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    // A line such as "h264,75,75" gives three fields; shorter ones, blank lines included, are no
    // stream.
    if (f.size() < 3) continue;
    streams.push_back({f[0], Number(f[1]), Number(f[2])});
  }
  return streams;
}

double DurationSeconds(const std::string& path) {
  const std::string out = path + ".duration";
  if (Capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, out) != 0)
    return -1;
  return std::atof(Text(out).c_str());
}

int DecodeAll(const std::string& path, std::string* log) {
  const std::string out = path + ".decode";
  int status = Capture({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}, out);
  // The log is filled before the status is returned, so a failed decode still delivers its
  // messages.
  if (log != nullptr) *log = Text(out);
  return status;
}

}  // namespace media_probe
