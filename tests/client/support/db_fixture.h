#pragma once
// A program folder with the empty database made from the schema resource,
// and helpers that reach the file directly (as another program would).
#include <string>
#include <vector>

#include "client/support/client_env.h"

class DbFiles {
 public:
  explicit DbFiles(const ClientEnv& env);

  // Copies the schema into the resource folder and makes vyr.db; false when
  // that failed.
  bool MakeDatabase();
  const std::string& path() const { return path_; }
  std::string bak() const { return path_ + ".bak"; }

  // Runs SQL on the file with a connection of its own; "" or the error.
  static std::string Exec(const std::string& file, const std::string& sql);
  // The first column of the first row as text ("" when none).
  static std::string Scalar(const std::string& file, const std::string& sql);
  // The first column of every row as text, read while the program may be
  // writing (a busy file is waited for up to 2 s).
  static std::vector<std::string> Column(const std::string& file, const std::string& sql);

 private:
  const ClientEnv& env_;
  std::string path_;
};
