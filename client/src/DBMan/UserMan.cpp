/*
 * Checks logins, keeps the current user and writes user rows, with the login derivations run on
 * the work pool. A login passes through StartLogin, LoginCheck::Run on the pool and FinishLogin,
 * which makes the row current. For an empty table StartDefaultAdmin begins hashing the
 * administrator's password, and FindUser settles that pending row before it reads. The UserMan
 * members have no lock, so everything but Run belongs on one thread.
 */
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
    // A last name without its comma does not count: "Auth.Audio,Auth.Layout" holds only
    // Auth.Audio.
    if (comma == std::string::npos) return false;
    // With "Auth.Audio,Auth.Layout," the first pass compares 10 characters from 0, and the next
    // starts at 11.
    if (list.compare(start, comma - start, right) == 0) return true;
    start = comma + 1;
  }
  return false;
}

bool UserMan::HasUserRight(const UserRow& user, const std::string& right) {
  // The administrator is known by name, so its row may leave auth empty, as SettleDefaultAdmin
  // does.
  return user.user == kAdminUser || RightsListHolds(user.auth, right);
}

int UserMan::FindUser(const std::string& name, UserRow& row) {
  SettleDefaultAdmin();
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
  // Answered without FindUser, so it neither reads the table nor waits for a pending hash.
  if (name == kAdminUser) return true;
  UserRow row;
  return FindUser(name, row) == 0;
}

int UserMan::Login(const std::string& name, const std::string& password, bool sync) {
  std::shared_ptr<LoginCheck> check = StartLogin(name, password, sync);
  check->Wait();
  return FinishLogin(*check);
}

// Fills rehashed in two cases: the password matches a value stored in clear, or it does not match
// and sync is set. A matching hash is left as it is.
void LoginCheck::Run(std::shared_ptr<PasswordHashTask> pendingAdmin) {
  Start([this, pendingAdmin] {
    if (pendingAdmin) {
      // Its salt and count are known: derive beside the hash, then compare.
      std::string key = PasswordKey(password, pendingAdmin->salt(), pendingAdmin->iterations());
      // The hash may still be in the making on another thread, and stored() may be read only after
      // this wait. An empty result means hashing failed, and the check then counts as user not
      // found.
      pendingAdmin->Wait();
      row.password = pendingAdmin->stored();
      found = !row.password.empty();
      matches = found && PasswordKeyMatches(key, row.password);
    } else if (found) {
      matches = VerifyPassword(password, row.password);
    }
    // The cloud's password, or a clear one of an earlier version: stored
    // hashed.
    if (found && (matches ? !IsPasswordHash(row.password) : sync)) rehashed = HashPassword(password);
  });
}

std::shared_ptr<LoginCheck> UserMan::StartLogin(const std::string& name, const std::string& password, bool sync) {
  // The prefetched check is taken out whether it fits or not, so it serves one login at most. One
  // that does not fit is dropped and its work simply runs out.
  if (std::shared_ptr<LoginCheck> early = std::move(mPrefetched)) {
    mPrefetched.reset();
    if (early->name == name && early->password == password && early->sync == sync) return early;
  }
  auto check = std::make_shared<LoginCheck>();
  check->name = name;
  check->password = password;
  check->sync = sync;
  // FindUser would block here until the administrator's hash is done, so the lookup is skipped and
  // Run fills in the row.
  std::shared_ptr<PasswordHashTask> pending = name == kAdminUser ? mPendingAdmin : nullptr;
  if (pending) check->row.user = name;
  else check->found = FindUser(name, check->row) == 0;
  check->Run(pending);
  return check;
}

int UserMan::FinishLogin(const LoginCheck& check) {
  // sync excuses a wrong password but not a missing user.
  if (!check.found || (!check.matches && !check.sync)) return -1;
  // The row again, as it is now (the default administrator's written by now);
  // one changed since the check was of another password.
  UserRow row;
  if (FindUser(check.name, row) != 0 || row.password != check.row.password) return -1;
  if (!check.rehashed.empty()) {
    // A failed store does not undo the login.
    UserRow updated = row;
    updated.password = check.rehashed;
    // row takes the new hash only once it is stored, so mCurrent stays equal to the table's row.
    if (mDB.UpdateUser(updated) == 0) row = updated;
  }
  mCurrent = row;
  return 0;
}

void UserMan::PrefetchLogin(const std::string& name, const std::string& password, bool sync) {
  // Cleared first, or StartLogin would hand back the old check when the arguments are the same
  // instead of reading the row anew.
  mPrefetched.reset();
  mPrefetched = StartLogin(name, password, sync);
}

int UserMan::AddUser(const std::string& name, const std::string& password, const std::string& rights) {
  return AddUserStored(name, HashPassword(password), rights);
}

int UserMan::AddUserStored(const std::string& name, const std::string& stored, const std::string& rights) {
  UserRow row;
  row.user = name;
  row.password = stored;
  row.auth = rights;
  // Empty means hashing failed. VerifyPassword would match an empty stored value with an empty
  // typed password, so such a row is never written.
  if (row.password.empty()) return -1;
  return mDB.AddUser(row);
}

int UserMan::UpdateUser(const std::string& name, const std::string& password, const std::string& rights) {
  UserRow row;
  if (FindUser(name, row) != 0) return -1;
  // Hashing the stored text itself would make the typed password stop matching, so "" is passed on
  // to keep it.
  if (password == row.password) return UpdateUserStored(name, "", rights);
  const std::string stored = HashPassword(password);
  // Without the empty test a failed hash would read as "keep the password" and the call could
  // report success.
  return stored.empty() ? -1 : UpdateUserStored(name, stored, rights);
}

int UserMan::UpdateUserStored(const std::string& name, const std::string& stored, const std::string& rights) {
  UserRow row;
  if (FindUser(name, row) != 0) return -1;
  if (!stored.empty()) row.password = stored;
  row.auth = rights;
  int result = mDB.UpdateUser(row);
  // HasRight reads mCurrent, so an edit of the logged-in user's rights takes effect at once.
  if (result == 0 && mCurrent.autoId == row.autoId) mCurrent = row;
  return result;
}

std::string UserMan::DefaultAdminPassword() {
  return CIniConfig(GetIniPath()).GetString("Setting", "DefaultAdminPassword", kDefaultAdminPassword);
}

int UserMan::EnsureDefaultAdmin() {
  StartDefaultAdmin();
  SettleDefaultAdmin();
  return 0;
}

void UserMan::StartDefaultAdmin() {
  UserRows rows;
  // A failed read is not taken for an empty table, and a hash already pending is not started
  // twice.
  if (mPendingAdmin || mDB.ReadUsers(rows) != 0 || !rows.empty()) return;
  mPendingAdmin = PasswordHashTask::Start(DefaultAdminPassword());
}

void UserMan::SettleDefaultAdmin() {
  // Taken out of the member before the wait, so each pending hash is settled once and later calls
  // return at once.
  std::shared_ptr<PasswordHashTask> task = std::move(mPendingAdmin);
  mPendingAdmin.reset();
  if (!task) return;
  task->Wait();
  UserRows rows;
  // The table is read again because users may have been added while the hash was made; the
  // administrator is then left out.
  if (task->stored().empty() || mDB.ReadUsers(rows) != 0 || !rows.empty()) return;
  UserRow row;
  row.user = kAdminUser;
  row.password = task->stored();
  mDB.AddUser(row);
}
