// Library start and stop: refusals, idempotence, restart, nothing left behind.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/proc_usage.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "vumo_avdata.h"
#include "vumo_infopool.h"
#include "vumo_settings.h"
#include "vumo_srvport.h"
#include "vumooqtvideo.h"

namespace {

using procusage::Threads;

bool PortsBuilt() {
  uint16_t ports[64];
  return vumosrvport_table("connpolicy", ports, 64) > 0 && vumosrvport_table("relay", ports, 64) > 0 &&
         vumosrvport_table("nat", ports, 64) > 0 && vumosrvport_table("p2p", ports, 64) > 0;
}

bool NothingStarted() {
  uint16_t ports[64];
  return !vumo_lib_initialised() && !vumo_lib_running() && !vumovideo_infopool_started() &&
         vumovideodata_initialised() == 0 && vumosrvport_table("connpolicy", ports, 64) == 0 &&
         vumosrvport_table("p2p", ports, 64) == 0;
}

class LibInit : public ::testing::Test {
 protected:
  void SetUp() override { lib_vumo_set_mode(1); }
  void TearDown() override {
    lib_vumo_deint();
    lib_vumo_set_mode(0);
  }
};

TEST_F(LibInit, RefusesMissingEmptyAndAbsentFolders) {
  vyrtest::TempDir dir("vumo-init");
  testing::internal::CaptureStderr();
  EXPECT_EQ(lib_vumo_init(nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "path is NULL\n");
  EXPECT_EQ(lib_vumo_init(""), -1);
  EXPECT_EQ(lib_vumo_init(dir.Path("absent").c_str()), -1);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(LibInit, DeinitWithoutInitAnswersZero) {
  EXPECT_EQ(lib_vumo_deint(), 0);
  EXPECT_TRUE(NothingStarted());
}

TEST_F(LibInit, StartsEverythingOnceAndStopsItAllAgain) {
  vyrtest::TempDir dir("vumo-init");
  const int threads = Threads();
  const int fds = procusage::OpenDescriptors();
  vumovideo_userinfo user{};
  snprintf(user.user_id, sizeof user.user_id, "u1");
  ASSERT_EQ(vumovideo_setuserinfo(&user), 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(lib_vumo_init(dir.path().c_str()), 0) << round;
    EXPECT_TRUE(vumo_lib_initialised());
    EXPECT_TRUE(vumo_lib_running());
    EXPECT_TRUE(vumovideo_infopool_started());
    EXPECT_EQ(vumovideodata_initialised(), 1);
    EXPECT_TRUE(PortsBuilt());
    char workdir[600];
    vumo_lib_workdir(workdir, sizeof workdir);
    EXPECT_EQ(std::string(workdir), dir.path());
    // A second start while started starts nothing twice. Threads of the
    // first start may still end meanwhile (the store's one look for devices
    // to test again), or still be on their way in, unlisted at the first
    // look: ids are handed out in rising order, so one of those is below the
    // highest listed, and a thread of the second start above it.
    const std::vector<pid_t> running = procusage::ThreadIds();
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(lib_vumo_init(dir.path().c_str()), 0);
    const std::vector<pid_t> after = procusage::ThreadIds();
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [&](pid_t id) { return id <= running.back(); }))
        << testing::PrintToString(running) << " then " << testing::PrintToString(after);
    EXPECT_EQ(lib_vumo_deint(), 0);
    EXPECT_TRUE(NothingStarted());
    EXPECT_FALSE(vumo_lib_has_userinfo());
    // The account itself stays.
    EXPECT_STREQ(vumo_lib_userinfo().user_id, "u1");
    EXPECT_EQ(vumo_lib_mode(), 1);
  }
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return Threads() <= threads && procusage::OpenDescriptors() <= fds; }))
      << Threads() << "/" << threads << " " << procusage::OpenDescriptors() << "/" << fds;
}

TEST_F(LibInit, AFileAsFolderPassesTheCheck) {
  vyrtest::TempDir dir("vumo-init");
  std::string file = dir.Path("plain");
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The stat check alone decides; whether the store then opens is its own
  // matter, and either way nothing is left half started.
  int r = lib_vumo_init(file.c_str());
  if (r == 0) {
    EXPECT_TRUE(vumo_lib_initialised());
  } else {
    EXPECT_TRUE(NothingStarted());
  }
}

}  // namespace
