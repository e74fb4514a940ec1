/*
 * Checks who may log in and what a user may then do, from the rights lists and the form of stored
 * passwords up to UserMan working on a real database file. A login has two halves: StartLogin
 * returns a check that runs beside the caller, and after Wait, FinishLogin settles it against the
 * table and sets the current user. Login does the whole in one call. The first administrator can
 * likewise be made at once or in the background. The hash count is a shared setting, so tests that
 * lower it put it back with 0.
 */
#include "UserMan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBMan.h"
#include "IniConfig.h"
#include "AppTools.h"
#include "PasswordHash.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"

namespace {

class UserManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPasswordHashIterations(1000);  // fast hashes; the count travels in each value
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
  }
  // Without this the lowered count would carry over into later tests.
  void TearDown() override { SetPasswordHashIterations(0); }
  // The result of FindUser is not checked here, so ask only for users the test has added.
  std::string StoredPassword(const std::string& name) {
    UserRow row;
    users_.FindUser(name, row);
    return row.password;
  }

  // The order of these members matters: each one is built on an earlier one, and destruction in
  // reverse lets users_ go before the database it refers to, and the database before its files.
  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  UserMan users_{db_};
};

TEST(Rights, TableAndLists) {
  std::vector<RightEntry> entries;
  GetRightEntries(entries);
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_STREQ(entries[0].right, "Auth.DeviceManage");
  EXPECT_EQ(entries[0].labelId, 4003);
  EXPECT_STREQ(entries[10].right, "Auth.ExitApp");
  EXPECT_EQ(entries[10].labelId, 108);
  // Ten rights are expected here against eleven in the table. The last one has its comma too,
  // since HasUserRight does not find a right without it.
  EXPECT_EQ(GetCloudUserRights(),
            "Auth.DeviceManage,Auth.RecordControl,Auth.PlayBack,Auth.Layout,Auth.ImageSetting,Auth.PtzControl,"
            "Auth.SnapManage,Auth.Audio,Auth.RemoteConfig,Auth.ExitApp,");

  // A right counts only as a whole item closed by a comma, so "Auth.Aud" is not found in
  // "Auth.Audio," and "XAuth.Audio," does not grant "Auth.Audio". The exact name admin holds any
  // right asked for, even with an empty list and a right that is not in the table.
  const struct {
    const char* user;
    const char* list;
    const char* right;
    bool held;
  } cases[] = {
      {"op", "", "Auth.Audio", false},
      {"op", "Auth.PlayBack,Auth.Audio,", "Auth.Audio", true},
      {"op", "Auth.PlayBack,Auth.Audio", "Auth.Audio", false},  // no comma after it
      {"op", "XAuth.Audio,", "Auth.Audio", false},
      {"op", "Auth.Audio,", "Auth.Aud", false},
      {"admin", "", "Auth.SystemParam", true},
      {"admin", "", "Anything", true},
      {"Admin", "", "Auth.SystemParam", false},  // only the exact name
      {"admin ", "", "Auth.Audio", false},
  };
  for (const auto& c : cases) {
    UserRow row;
    row.user = c.user;
    row.auth = c.list;
    EXPECT_EQ(UserMan::HasUserRight(row, c.right), c.held) << c.user << " " << c.list << " " << c.right;
  }
}

TEST(PasswordHashes, FormAndVerification) {
  SetPasswordHashIterations(1000);
  std::string h = HashPassword("s3cret");
  // With position 0, rfind can match only at the start, which makes this a prefix test.
  EXPECT_EQ(h.rfind("pbkdf2-sha256$1000$", 0), 0u);
  EXPECT_NE(HashPassword("s3cret"), h);  // salted
  EXPECT_TRUE(IsPasswordHash(h));
  EXPECT_TRUE(VerifyPassword("s3cret", h));
  EXPECT_FALSE(VerifyPassword("s3cret ", h));
  EXPECT_FALSE(VerifyPassword("", h));
  SetPasswordHashIterations(2000);  // a raised count leaves old values readable
  EXPECT_TRUE(VerifyPassword("s3cret", h));
  SetPasswordHashIterations(0);
  // Whatever is not a well-formed hash counts as a clear password and is compared as it stands.
  // That takes in texts that only begin like a hash, such as one with a count of 0 or a count that
  // is no number, and the empty string, which matches itself.
  for (const char* clear : {"plove", "", "pbkdf2-sha256$", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$x$y$z"}) {
    EXPECT_FALSE(IsPasswordHash(clear)) << clear;
    EXPECT_TRUE(VerifyPassword(clear, clear)) << clear;
    EXPECT_FALSE(VerifyPassword(std::string(clear) + "x", clear)) << clear;
  }
}

TEST_F(UserManTest, DefaultAdminOnlyIntoAnEmptyTable) {
  ASSERT_EQ(users_.EnsureDefaultAdmin(), 0);
  UserRow admin;
  ASSERT_EQ(users_.FindUser("admin", admin), 0);
  EXPECT_TRUE(IsPasswordHash(admin.password));
  EXPECT_EQ(admin.auth, "");
  EXPECT_EQ(users_.Login("admin", "plove", false), 0);
  ASSERT_EQ(users_.EnsureDefaultAdmin(), 0);  // a second start adds nothing
  UserRows rows;
  db_.ReadUsers(rows);
  EXPECT_EQ(rows.size(), 1u);

  // The default comes from the setting when one is stored.
  ASSERT_EQ(db_.DeleteUser("admin"), 0);
  // Written before the call below, which reads the setting when it makes the row; the table is
  // empty again by then.
  CIniConfig(GetIniPath()).WriteString("Setting", "DefaultAdminPassword", "other");
  users_.EnsureDefaultAdmin();
  EXPECT_EQ(users_.Login("admin", "plove", false), -1);
  EXPECT_EQ(users_.Login("admin", "other", false), 0);
}

// A first start's administrator is hashed on the work pool; a login of
// "admin" meanwhile is checked beside it and finds the row written.
TEST_F(UserManTest, DefaultAdminMadeInTheBackgroundLogsInBeforeItIsWritten) {
  const struct {
    const char* password;
    int result;
  } tries[] = {{"wrong", -1}, {"plove", 0}};
  for (const auto& t : tries) {
    SCOPED_TRACE(t.password);
    // Empties the table for each round. The result is not checked because the first round has no
    // row to delete.
    db_.DeleteUser("admin");
    users_.StartDefaultAdmin();
    std::shared_ptr<LoginCheck> check = users_.StartLogin("admin", t.password, false);
    check->Wait();
    EXPECT_EQ(users_.FinishLogin(*check), t.result);
    UserRow admin;
    // Holds after the refused login too: the row is there, with the hash of the default password
    // and not of the one tried.
    ASSERT_EQ(users_.FindUser("admin", admin), 0) << "written once looked at";
    EXPECT_TRUE(VerifyPassword("plove", admin.password));
    EXPECT_EQ(users_.GetCurrentUserName(), t.result == 0 ? "admin" : "");
  }
  UserRows rows;
  db_.ReadUsers(rows);
  EXPECT_EQ(rows.size(), 1u);
  // A start that never looked at the users writes the row when it settles.
  ASSERT_EQ(db_.DeleteUser("admin"), 0);
  users_.StartDefaultAdmin();
  users_.SettleDefaultAdmin();
  db_.ReadUsers(rows);
  // The list still held one row from the reading above, so a size of 1 also shows that ReadUsers
  // replaces the contents and does not append.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(VerifyPassword("plove", rows[0].password));
}

// A check started ahead (the automatic login) is taken over by the login that
// asks for the same; any other login checks afresh.
TEST_F(UserManTest, APrefetchedCheckServesOnlyTheSameLogin) {
  ASSERT_EQ(users_.AddUser("op", "pw1", ""), 0);
  users_.PrefetchLogin("op", "pw1", false);
  // Handing over the waiting check here would let "pw2" in on the answer worked out for "pw1".
  std::shared_ptr<LoginCheck> other = users_.StartLogin("op", "pw2", false);
  other->Wait();
  EXPECT_EQ(users_.FinishLogin(*other), -1);
  users_.PrefetchLogin("op", "pw1", false);
  std::shared_ptr<LoginCheck> same = users_.StartLogin("op", "pw1", false);
  std::shared_ptr<LoginCheck> again = users_.StartLogin("op", "pw1", false);
  EXPECT_NE(same, again) << "taken over once";
  same->Wait();
  again->Wait();
  // Both checks finish as valid logins, the one taken over and the one started afresh.
  EXPECT_EQ(users_.FinishLogin(*same), 0);
  EXPECT_EQ(users_.FinishLogin(*again), 0);
  // A row changed after its check does not log in with the old answer.
  std::shared_ptr<LoginCheck> stale = users_.StartLogin("op", "pw1", false);
  // Waiting before the update matters: the check is then finished with a match against the old
  // row, and only a second look at the row in FinishLogin can refuse it.
  stale->Wait();
  ASSERT_EQ(users_.UpdateUser("op", "pw3", ""), 0);
  EXPECT_EQ(users_.FinishLogin(*stale), -1);
}

TEST_F(UserManTest, LoginAndStoredForms) {
  EXPECT_EQ(users_.GetCurrentUserName(), "");
  EXPECT_FALSE(users_.HasRight("Auth.Audio"));
  ASSERT_EQ(users_.AddUser("op", "pw1", "Auth.Audio,"), 0);
  EXPECT_TRUE(IsPasswordHash(StoredPassword("op")));
  EXPECT_EQ(users_.Login("op", "wrong", false), -1);
  EXPECT_EQ(users_.GetCurrentUserName(), "");
  EXPECT_EQ(users_.Login("OP", "pw1", false), -1);  // names match exactly
  // True says that the cloud accepted the password, but that does not create a user: an unknown
  // name is still refused.
  EXPECT_EQ(users_.Login("nobody", "pw1", true), -1);
  ASSERT_EQ(users_.Login("op", "pw1", false), 0);
  EXPECT_EQ(users_.GetCurrentUserName(), "op");
  EXPECT_TRUE(users_.HasRight("Auth.Audio"));
  EXPECT_FALSE(users_.HasRight("Auth.PlayBack"));

  // The cloud accepted another password: stored (hashed) and logged in.
  ASSERT_EQ(users_.Login("op", "cloud-pw", true), 0);
  EXPECT_TRUE(VerifyPassword("cloud-pw", StoredPassword("op")));
  EXPECT_EQ(users_.Login("op", "pw1", false), -1);

  // A clear value of an earlier version logs in and becomes a hash.
  UserRow legacy;
  legacy.user = "old";
  legacy.password = "clear-pw";
  legacy.auth = "Auth.PlayBack,";
  // Goes to the database directly, since UserMan's AddUser would hash the password on the way in.
  ASSERT_EQ(db_.AddUser(legacy), 0);
  EXPECT_EQ(users_.Login("old", "clear-p", false), -1);
  // A failed login must leave the clear value as it was; it is replaced only once the password has
  // matched.
  EXPECT_EQ(StoredPassword("old"), "clear-pw");
  ASSERT_EQ(users_.Login("old", "clear-pw", false), 0);
  EXPECT_TRUE(IsPasswordHash(StoredPassword("old")));
  // This second login is checked against the new hash, and the rights below show that the rewrite
  // kept the rest of the row.
  EXPECT_EQ(users_.Login("old", "clear-pw", false), 0);
  EXPECT_EQ(users_.CurrentUser().auth, "Auth.PlayBack,");
}

TEST_F(UserManTest, UpdateNeverHashesAHash) {
  ASSERT_EQ(users_.AddUser("op", "pw1", ""), 0);
  std::string stored = StoredPassword("op");
  // UpdateUser takes a value that is already a hash as it is. Hashed again, it would no longer
  // match "pw1", and the user would be locked out by a change of rights alone.
  ASSERT_EQ(users_.UpdateUser("op", stored, "Auth.Layout,"), 0);  // the edit was left empty
  EXPECT_EQ(StoredPassword("op"), stored);
  EXPECT_EQ(users_.Login("op", "pw1", false), 0);
  EXPECT_TRUE(users_.HasRight("Auth.Layout"));
  ASSERT_EQ(users_.UpdateUser("op", "pw2", "Auth.Layout,"), 0);
  EXPECT_EQ(users_.Login("op", "pw2", false), 0);
  // An unknown name is an error; the update does not add the user.
  EXPECT_EQ(users_.UpdateUser("ghost", "x", ""), -1);
  // This test added only "op", yet the name admin is reported as taken.
  EXPECT_TRUE(users_.IsUserExist("admin"));  // without looking
  EXPECT_TRUE(users_.IsUserExist("op"));
  EXPECT_FALSE(users_.IsUserExist("Op"));
}

TEST_F(UserManTest, UnreadableTableRefusesLogins) {
  ASSERT_EQ(users_.AddUser("op", "pw1", ""), 0);
  db_.Close();
  UserRow row;
  // Filled beforehand to show that a failed FindUser clears the caller's row, with autoId at -1,
  // so old data cannot pass for a user that was found.
  row.user = "stale";
  EXPECT_EQ(users_.FindUser("op", row), -1);
  EXPECT_EQ(row.autoId, -1);
  EXPECT_EQ(row.user, "");
  // The password is the right one; a table that cannot be read still gives a refusal.
  EXPECT_EQ(users_.Login("op", "pw1", false), -1);
}

}  // namespace
