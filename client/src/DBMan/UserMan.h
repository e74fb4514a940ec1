#pragma once
// The local users and their rights. The current user is set only by a
// successful Login. "admin" (exactly so) holds every right. UI thread; no lock
// (the key derivations run on the work pool, see PasswordTask).
#include <memory>
#include <string>
#include <vector>

#include "DBRows.h"
#include "PasswordTask.h"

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

// A login's password check on the work pool (UserMan::StartLogin). The
// fields are the work's, read only once it is Ready.
class LoginCheck : public PasswordTask {
 public:
  std::string name, password;
  bool sync = false;
  bool found = false;
  UserRow row;           // the row as checked
  bool matches = false;  // the password matches the row's
  std::string rehashed;  // the typed password hashed, when the row is to store it

 private:
  friend class UserMan;
  void Run(std::shared_ptr<PasswordHashTask> pendingAdmin);
};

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
  // Blocks for the derivation: StartLogin and FinishLogin at once.
  int Login(const std::string& name, const std::string& password, bool sync);
  // Login in two halves, so that the thread that asks spends no derivation:
  // the row is found now and the password checked on the work pool (a check
  // started with the same name, password and sync by PrefetchLogin is taken
  // over); once the check is Ready, FinishLogin on this thread gives Login's
  // answer and makes the row the current user.
  std::shared_ptr<LoginCheck> StartLogin(const std::string& name, const std::string& password, bool sync);
  int FinishLogin(const LoginCheck& check);
  // Starts a check that a StartLogin soon after is expected to ask for (the
  // automatic login at start-up), so it runs while start-up goes on.
  void PrefetchLogin(const std::string& name, const std::string& password, bool sync);
  // The password is stored hashed. The database's result.
  int AddUser(const std::string& name, const std::string& password, const std::string& rights);
  // The same with the password's stored form already made (PasswordHashTask);
  // -1 for an empty one.
  int AddUserStored(const std::string& name, const std::string& stored, const std::string& rights);
  // A password equal to the stored value is kept as it is; any other is
  // hashed. -1 when the user does not exist or the write fails.
  int UpdateUser(const std::string& name, const std::string& password, const std::string& rights);
  // The same with the new password's stored form already made, or "" to keep
  // the stored password.
  int UpdateUserStored(const std::string& name, const std::string& stored, const std::string& rights);
  // Adds "admin" with the DefaultAdminPassword setting ([Setting] of vyr.ini,
  // default "plove") when the user table is empty. 0.
  int EnsureDefaultAdmin();
  // The same in two halves: the hash is made on the work pool while start-up
  // goes on; the row is written by SettleDefaultAdmin, which every look at
  // the users through this object does first (a login of "admin" checks the
  // password beside the hash being made, with its salt).
  void StartDefaultAdmin();
  void SettleDefaultAdmin();

  // The setting's value.
  static std::string DefaultAdminPassword();

 private:
  CDBMan& mDB;
  UserRow mCurrent;
  std::shared_ptr<PasswordHashTask> mPendingAdmin;
  std::shared_ptr<LoginCheck> mPrefetched;
};
