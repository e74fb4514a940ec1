/*
 * Prepares a database file from the source tree's schema and runs SQL on such files. MakeDatabase
 * puts the schema into the environment's resource folder before CDBMan creates the file at path().
 * Exec and Column each open and close their own connection, so nothing carries over between calls.
 */
#include "client/support/db_fixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "DBMan.h"

DbFiles::DbFiles(const ClientEnv& env) : env_(env), path_(env.home() + "/vyr.db") {}

bool DbFiles::MakeDatabase() {
  const char* src = std::getenv("VYR_SOURCE_DIR");
  if (!src) return false;
  std::error_code ec;
  std::filesystem::create_directories(env_.res() + "/db", ec);
  std::filesystem::copy_file(std::string(src) + "/client/res/db/vyr.sql", env_.res() + "/db/vyr.sql",
                             std::filesystem::copy_options::overwrite_existing, ec);
  // copy_file resets ec, so this reports the copy; a folder that could not be made fails there
  // too.
  return !ec && CDBMan::CreateEmptyDatabase(path_) == 0 && std::filesystem::exists(path_);
}

std::string DbFiles::Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) error = "cannot open";
  char* message = nullptr;
  if (error.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    error = message ? message : "error";
  }
  sqlite3_free(message);
  // SQLite can hand out a handle even when opening fails, so it is closed on both paths.
  sqlite3_close(db);
  return error;
}

std::string DbFiles::Scalar(const std::string& file, const std::string& sql) {
  // Column steps through the whole result, even though one row is used.
  const std::vector<std::string> rows = Column(file, sql);
  return rows.empty() ? std::string() : rows.front();
}

std::vector<std::string> DbFiles::Column(const std::string& file, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // NULL becomes "", which keeps one entry per row.
        out.push_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    // Must precede the close, which refuses while a statement is open.
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}
