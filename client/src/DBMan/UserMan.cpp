#include "UserMan.h"

#include "AppTools.h"
#include "DBMan.h"
#include "IniConfig.h"
#include "PasswordHash.h"

namespace {

constexpr RightEntry kRights[] = {
    {"Auth.DeviceManage", 4003}, {"Auth.SystemParam", 4000}, {"Auth.RecordControl", 105},
    {"Auth.PlayBack", 4004},     {"Auth.Layout", 4006},      {"Auth.ImageSetting", 4011},
    {"Auth.PtzControl", 4010},   {"Auth.SnapManage", 109},   {"Auth.Audio", 106},
    {"Auth.RemoteConfig", 107},  {"Auth.ExitApp", 108},
};

}  // namespace

void GetRightEntries(std::vector<RightEntry>& entries) { entries.assign(std::begin(kRights), std::end(kRights)); }

std::string GetCloudUserRights() {
  std::string list;
  for (const auto& r : kRights) {
    if (std::string(r.right) != "Auth.SystemParam") list += std::string(r.right) + ",";
  }
  return list;
}

bool RightsListHolds(const std::string& list, const std::string& right) {
  if (right.empty()) return false;
  // Whole names only: "Auth.Audio," must not be found inside "XAuth.Audio,".
  for (size_t start = 0; start < list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) return false;
    if (list.compare(start, comma - start, right) == 0) return true;
    start = comma + 1;
  }
  return false;
}

bool UserMan::HasUserRight(const UserRow& user, const std::string& right) {
  return user.user == kAdminUser || RightsListHolds(user.auth, right);
}

int UserMan::FindUser(const std::string& name, UserRow& row) {
  row = UserRow();
  UserRows rows;
  if (mDB.ReadUsers(rows) != 0) return -1;
  for (const auto& r : rows) {
    if (r.user == name) {
      row = r;
      return 0;
    }
  }
  return -1;
}

bool UserMan::IsUserExist(const std::string& name) {
  if (name == kAdminUser) return true;
  UserRow row;
  return FindUser(name, row) == 0;
}

int UserMan::Login(const std::string& name, const std::string& password, bool sync) {
  UserRow row;
  if (FindUser(name, row) != 0) return -1;
  bool matches = VerifyPassword(password, row.password);
  if (!matches && !sync) return -1;
  if (!matches || !IsPasswordHash(row.password)) {
    // The cloud's password, or a clear one of an earlier version: store it
    // hashed. A failed store does not undo the login.
    std::string hashed = HashPassword(password);
    if (!hashed.empty()) {
      UserRow updated = row;
      updated.password = hashed;
      if (mDB.UpdateUser(updated) == 0) row = updated;
    }
  }
  mCurrent = row;
  return 0;
}

int UserMan::AddUser(const std::string& name, const std::string& password, const std::string& rights) {
  UserRow row;
  row.user = name;
  row.password = HashPassword(password);
  row.auth = rights;
  if (row.password.empty()) return -1;
  return mDB.AddUser(row);
}

int UserMan::UpdateUser(const std::string& name, const std::string& password, const std::string& rights) {
  UserRow row;
  if (FindUser(name, row) != 0) return -1;
  if (password != row.password) {
    row.password = HashPassword(password);
    if (row.password.empty()) return -1;
  }
  row.auth = rights;
  int result = mDB.UpdateUser(row);
  if (result == 0 && mCurrent.autoId == row.autoId) mCurrent = row;
  return result;
}

std::string UserMan::DefaultAdminPassword() {
  return CIniConfig(GetIniPath()).GetString("Setting", "DefaultAdminPassword", kDefaultAdminPassword);
}

int UserMan::EnsureDefaultAdmin() {
  UserRows rows;
  if (mDB.ReadUsers(rows) == 0 && rows.empty()) AddUser(kAdminUser, DefaultAdminPassword(), "");
  return 0;
}
