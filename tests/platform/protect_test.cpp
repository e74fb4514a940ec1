/*
 * Tests the storing of secrets as text: ProtectText encrypts with a key file under the config
 * folder, which it makes on first use, and UnprotectText reports whether a value was decrypted,
 * was clear text or failed. Moving XDG_CONFIG_HOME moves the key path, which is how the tests
 * start without a key or lose sight of one. The strict single-line Base64 coder is tested on its
 * own at the end.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

class ProtectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("protect_test");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* old = getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    UseConfig(dir_ + "/a");
  }
  void TearDown() override {
    if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::system(("chmod -R u+rwx '" + dir_ + "'; rm -rf '" + dir_ + "'").c_str());
  }
  void UseConfig(const std::string& config) { setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
  std::string ReadKeyFile() {
    std::ifstream in(platform::ProtectKeyPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(ProtectTest, RoundTripWithAFreshNonceEachTime) {
  EXPECT_EQ(platform::ProtectKeyPath(), dir_ + "/a/Ovra/protect.key");
  for (std::string clear : {std::string(""), std::string("x"), std::string("p@ss=wörd;\"#"),
                            std::string(1000, 'z'), std::string("nul\0inside", 10)}) {
    std::string stored, stored2, back;
    ASSERT_TRUE(platform::ProtectText(clear, &stored));
    ASSERT_TRUE(platform::ProtectText(clear, &stored2));
    EXPECT_NE(stored, stored2);  // new nonce per write
    EXPECT_EQ(stored.rfind("vyrp1:", 0), 0u);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
    // Shorter texts are left out, since a letter such as x can turn up in Base64 by chance.
    if (clear.size() > 3) {
      EXPECT_EQ(stored.find(clear.substr(0, 4)), std::string::npos);
    }
    EXPECT_EQ(platform::UnprotectText(stored, &back), platform::UnprotectResult::kDecrypted);
    EXPECT_EQ(back, clear);
  }
  struct stat st {};
  ASSERT_EQ(stat(platform::ProtectKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(ProtectTest, ValuesThatDoNotDecrypt) {
  std::string stored, back;
  ASSERT_TRUE(platform::ProtectText("secret", &stored));

  // Without the vyrp1: prefix a value counts as clear text and comes back unchanged.
  EXPECT_EQ(platform::UnprotectText("legacy clear", &back), platform::UnprotectResult::kClear);
  EXPECT_EQ(back, "legacy clear");

  std::string tampered = stored;
  // The prefix takes indexes 0 to 5, so index 10 alters the payload and the value still counts as
  // protected. Choosing between A and B guarantees a real change.
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  const std::string bad[] = {
      stored.substr(0, stored.size() - 4),  // truncated
      stored.substr(0, 10),                 // shorter than nonce and tag
      tampered,
      "vyrp1:",
      "vyrp1:!!!!",
      "vyrp1:" + std::string(40, 'A') + "=A==",  // padding in the middle
  };
  for (const std::string& value : bad) {
    // Filled first so that an empty result proves the failure cleared it.
    back = "stale";
    EXPECT_EQ(platform::UnprotectText(value, &back), platform::UnprotectResult::kFailed) << value;
    EXPECT_TRUE(back.empty());
  }

  UseConfig(dir_ + "/b");  // another user's key
  EXPECT_EQ(platform::UnprotectText(stored, &back), platform::UnprotectResult::kFailed);
  EXPECT_FALSE(access(platform::ProtectKeyPath().c_str(), F_OK) == 0);  // reading made no key
}

TEST_F(ProtectTest, AnExistingKeyIsNeverReplaced) {
  std::string stored, back;
  ASSERT_TRUE(platform::ProtectText("secret", &stored));
  std::string key = ReadKeyFile();

  // A damaged key (wrong size) fails protection and stays as it is.
  { std::ofstream(platform::ProtectKeyPath(), std::ios::binary) << "short"; }
  EXPECT_FALSE(platform::ProtectText("x", &back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(ReadKeyFile(), "short");

  // An unreadable key likewise (root reads through permissions).
  { std::ofstream(platform::ProtectKeyPath(), std::ios::binary) << key; }
  if (geteuid() != 0) {
    // The right key bytes are back by now, so mode 0 is the one cause left for a failure.
    chmod(platform::ProtectKeyPath().c_str(), 0);
    EXPECT_FALSE(platform::ProtectText("x", &back));
    chmod(platform::ProtectKeyPath().c_str(), 0600);
  }
  EXPECT_EQ(ReadKeyFile(), key);
  // This works because the same key is still in place; a replacement would have made the earlier
  // value unreadable.
  EXPECT_EQ(platform::UnprotectText(stored, &back), platform::UnprotectResult::kDecrypted);
  EXPECT_EQ(back, "secret");
}

TEST_F(ProtectTest, ConcurrentFirstUseAgreesOnOneKey) {
  std::vector<std::string> stored(8);
  std::vector<std::thread> threads;
  // No key exists yet, so eight threads race to make it. If a loser kept its own key, its value
  // would not decrypt with the one on disk. The vector has its full size before the threads start,
  // so each writes its own element and nothing moves.
  for (size_t i = 0; i < stored.size(); ++i)
    threads.emplace_back([&, i] { EXPECT_TRUE(platform::ProtectText("v" + std::to_string(i), &stored[i])); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < stored.size(); ++i) {
    std::string back;
    EXPECT_EQ(platform::UnprotectText(stored[i], &back), platform::UnprotectResult::kDecrypted);
    EXPECT_EQ(back, "v" + std::to_string(i));
  }
}

TEST(Base64Line, KnownVectorsAndStrictDecoding) {
  // The 100 bytes of 0xFF test padding and length together: 99 of them give 132 slashes and the
  // last gives "/w==", 136 characters with no line break.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {std::string(100, '\xff'), std::string(132, '/').append("/w==")}};
  for (const auto& [clear, text] : vectors) {
    EXPECT_EQ(platform::Base64EncodeLine(clear.data(), clear.size()), text);
    std::string back;
    EXPECT_TRUE(platform::Base64DecodeLine(text, &back)) << text;
    EXPECT_EQ(back, clear);
  }
  std::string out;
  // Nothing is skipped or repaired: missing padding, a line break, a space, and data after the
  // padding each make the decoding fail.
  for (const char* bad : {"Zg=", "Zg=\n", "Z===", "Zm9v\nYmFy", "Zm 9", "Zg==Zg=="}) {
    EXPECT_FALSE(platform::Base64DecodeLine(bad, &out)) << bad;
  }
}

}  // namespace
