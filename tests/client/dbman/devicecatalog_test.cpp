/*
 * Checks the device catalog from both ends at once: what a write leaves in the tables, and what
 * the registered listeners hear about it. Each test opens a fresh database through CDBMan and
 * takes the catalog from it, then lets Recorder objects append to one shared log, so the order of
 * calls across listeners can be compared as a plain list. The stored side is read back with SQL
 * through the file's path, not through the catalog. Listeners are registered by address, so they
 * have to stay alive until they are removed or told that the catalog is gone.
 */
#include "DeviceCatalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBMan.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"

namespace {

// What the listeners heard, one line per change.
class Recorder : public DeviceCatalog::Listener {
 public:
  // The log belongs to the caller and must outlive the recorder; the name is put before each line
  // to tell recorders apart.
  explicit Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnGroupAdded(const GroupRow& row) override {
    log_->push_back(name_ + " group+ " + row.groupName + " in " + std::to_string(row.parentGroupId));
  }
  void OnGroupRenamed(const GroupRow& row) override { log_->push_back(name_ + " group= " + row.groupName); }
  void OnDeviceAdded(const DeviceRow& row, bool underNvr) override {
    log_->push_back(name_ + " device+ " + row.deviceAddress + (underNvr ? " nvr " : " group ") +
                    std::to_string(row.groupId));
  }
  void OnDeviceUpdated(const DeviceRow& row) override { log_->push_back(name_ + " device= " + row.deviceName); }
  void OnCatalogGone() override { log_->push_back(name_ + " gone"); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class DeviceCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_->Open(files_.path()), 0);
  }
  std::string Stored(const std::string& sql) { return DbFiles::Scalar(files_.path(), sql); }

  ClientEnv env_;
  DbFiles files_{env_};
  // Held by pointer so that a test can destroy it midway and see the listeners told.
  std::unique_ptr<CDBMan> db_ = std::make_unique<CDBMan>();
  std::vector<std::string> log_;
};

TEST_F(DeviceCatalogTest, ChangesAreStoredThenToldToEveryListenerWithTheirIds) {
  DeviceCatalog& catalog = db_->Devices();
  Recorder first(&log_, "a"), second(&log_, "b");
  catalog.AddListener(&first);
  catalog.AddListener(&second);
  catalog.AddListener(&first);  // once only

  GroupRow yard;
  yard.groupName = "Yard";
  ASSERT_EQ(catalog.AddGroup(yard), 0);
  // AddGroup writes the new id back into the caller's row, and the device below needs it as its
  // parent.
  EXPECT_GT(yard.groupId, 0);
  DeviceRow nvr;
  nvr.groupId = yard.groupId;
  nvr.deviceType = "nvr";
  nvr.deviceAddress = "10.0.0.8";
  ASSERT_EQ(catalog.AddDevice(nvr), 0);
  DeviceRow channel = nvr;
  // With true as the second argument of AddDevice, groupId holds the recorder's device id instead
  // of a group id.
  channel.groupId = nvr.deviceId;
  channel.deviceType = "ipcam";
  channel.subDeviceCount = 1;
  ASSERT_EQ(catalog.AddDevice(channel, true), 0);
  EXPECT_EQ(Stored("SELECT groupId FROM DeviceTable WHERE deviceId=" + std::to_string(channel.deviceId)),
            std::to_string(nvr.deviceId));
  EXPECT_EQ(catalog.FindDeviceId(channel), nvr.deviceId);  // the lowest id at the address

  catalog.RemoveListener(&second);
  yard.groupName = "Garden";
  ASSERT_EQ(catalog.RenameGroup(yard), 0);
  channel.deviceName = "gate";
  ASSERT_EQ(catalog.UpdateDevice(channel), 0);
  const std::string g = std::to_string(yard.groupId), n = std::to_string(nvr.deviceId);
  EXPECT_EQ(log_, (std::vector<std::string>{"a group+ Yard in 0", "b group+ Yard in 0", "a device+ 10.0.0.8 group " + g,
                                            "b device+ 10.0.0.8 group " + g, "a device+ 10.0.0.8 nvr " + n,
                                            "b device+ 10.0.0.8 nvr " + n, "a group= Garden", "a device= gate"}));
  EXPECT_EQ(Stored("SELECT groupName FROM GroupTable"), "Garden");

  // Removals are stored and not told: the tree that removes drops its items.
  log_.clear();
  ASSERT_EQ(catalog.RemoveDevice(channel), 0);
  ASSERT_EQ(catalog.RemoveGroup(yard), 0);
  // The recorder's row outlives its group: removing a group does not remove the devices in it.
  EXPECT_EQ(Stored("SELECT COUNT(*) FROM DeviceTable"), "1");
  EXPECT_EQ(Stored("SELECT COUNT(*) FROM GroupTable"), "0");
  EXPECT_TRUE(log_.empty());
  // Only "a" is still registered, so one line is expected. The catalog reference must not be used
  // from here on.
  db_.reset();
  EXPECT_EQ(log_, (std::vector<std::string>{"a gone"}));
}

TEST_F(DeviceCatalogTest, TemporaryIdsAndFailedWritesChangeNothingAndTellNobody) {
  DeviceCatalog& catalog = db_->Devices();
  Recorder recorder(&log_, "a");
  catalog.AddListener(&recorder);
  GroupRow group;
  group.groupName = "Cloud";
  group.parentGroupId = kFirstTemporaryId;
  EXPECT_EQ(catalog.AddGroup(group), -1);
  // Now the row's own id is temporary as well as its parent.
  group.groupId = kFirstTemporaryId + 3;
  EXPECT_EQ(catalog.RenameGroup(group), -1);
  EXPECT_EQ(catalog.RemoveGroup(group), -1);
  DeviceRow device;
  device.deviceType = "p2p_ipc";
  device.deviceAddress = "CLOUD-1";
  device.groupId = kFirstTemporaryId;
  EXPECT_EQ(catalog.AddDevice(device), -1);
  device.deviceId = kFirstTemporaryId + 1;
  EXPECT_EQ(catalog.UpdateDevice(device), -1);
  EXPECT_EQ(catalog.RemoveDevice(device), -1);
  // A closed database refuses too.
  db_->Close();
  device.groupId = 0;
  EXPECT_NE(catalog.AddDevice(device), 0);
  // Close alone does not count as the end of the catalog, so no "gone" line appears either.
  EXPECT_TRUE(log_.empty());
  // The recorder dies with this function, before the fixture destroys db_; left registered, it
  // would be called after its lifetime.
  catalog.RemoveListener(&recorder);
}

}  // namespace
