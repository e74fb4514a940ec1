#pragma once
// A console page over a database holding one camera, "gate" at
// 127.0.0.1:`port`: where the tests that drive the live console start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConsolePage.h"
#include "DBMan.h"
#include "client/support/db_fixture.h"

namespace vyrtest {

struct ConsoleWithCamera {
  CDBMan db;
  std::unique_ptr<ConsolePage> page;  // goes before the database

  // Call through ASSERT_NO_FATAL_FAILURE: a failed step fails the test.
  void Open(const DbFiles& files, int port, const std::string& user, const std::string& password) {
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                          "'gate','127.0.0.1'," +
                                              std::to_string(port) + ",'" + user + "','" + password + "',0)"),
              "");
    ASSERT_EQ(db.Open(files.path()), 0);
    page = std::make_unique<ConsolePage>();
    ConsoleHost host;
    host.uninitCloud = [] {};
    host.sessionState = [] { return 0; };
    page->SetHost(host);
    page->SetDatabase(&db);
    page->resize(1280, 800);
    ASSERT_TRUE(page->OnInitDialog());
    page->show();
  }
};

}  // namespace vyrtest
