#pragma once
// The local users and their rights. The current user is set only by a
// successful Login. "admin" (exactly so) holds every right. UI thread; no lock.
#include <string>
#include <vector>

#include "DBRows.h"

class CDBMan;

struct RightEntry {
  const char* right;  // "Auth.DeviceManage" ...
  int labelId;        // language string shown in the rights lists
};

// The 11 rights in table order.
void GetRightEntries(std::vector<RightEntry>& entries);
// Every right but Auth.SystemParam, as a rights list.
std::string GetCloudUserRights();
// True when the list holds the right's name followed by a comma.
bool RightsListHolds(const std::string& list, const std::string& right);

inline constexpr char kAdminUser[] = "admin";
inline constexpr char kDefaultAdminPassword[] = "plove";

class UserMan {
 public:
  // The database is borrowed and must outlive this object.
  explicit UserMan(CDBMan& db) : mDB(db) {}
  virtual ~UserMan() = default;

  bool HasRight(const std::string& right) const { return HasUserRight(mCurrent, right); }
  static bool HasUserRight(const UserRow& user, const std::string& right);
  std::string GetCurrentUserName() const { return mCurrent.user; }
  const UserRow& CurrentUser() const { return mCurrent; }

  // The first row whose name equals name exactly: 0, else -1 (row reset).
  int FindUser(const std::string& name, UserRow& row);
  bool IsUserExist(const std::string& name);
  // 0 when the password matches (a clear stored one is then replaced by its
  // hash), or when sync is set (the cloud accepted it: the typed password is
  // stored); the row becomes the current user. -1 otherwise.
  int Login(const std::string& name, const std::string& password, bool sync);
  // The password is stored hashed. The database's result.
  int AddUser(const std::string& name, const std::string& password, const std::string& rights);
  // A password equal to the stored value is kept as it is; any other is
  // hashed. -1 when the user does not exist or the write fails.
  int UpdateUser(const std::string& name, const std::string& password, const std::string& rights);
  // Adds "admin" with the DefaultAdminPassword setting ([Setting] of vyr.ini,
  // default "plove") when the user table is empty. 0.
  int EnsureDefaultAdmin();

  // The setting's value.
  static std::string DefaultAdminPassword();

 private:
  CDBMan& mDB;
  UserRow mCurrent;
};
