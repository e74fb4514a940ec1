#pragma once
// A Python peer from tests/peers/ driven line by line: it gets a temporary
// folder of its own as its argument, says "ready" once it listens, answers
// each command line with a line, and ends when its standard input closes
// (the destructor does that, waits for it and removes the folder).
#include <sys/types.h>

#include <string>

class ScriptPeer {
 public:
  // script: a file name under tests/peers/; tmp_prefix: the folder's name
  // start under /tmp.
  ScriptPeer(const std::string& script, const std::string& tmp_prefix);
  ~ScriptPeer();
  ScriptPeer(const ScriptPeer&) = delete;
  ScriptPeer& operator=(const ScriptPeer&) = delete;

  bool ok() const { return ok_; }
  const std::string& Dir() const { return dir_; }
  // Sends one line; the peer's answer line, or "" when it is gone.
  std::string Command(const std::string& line);
  // The next line of a multi-line answer.
  std::string ReadLine();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
  bool ok_ = false;
};
