#pragma once
// A device page test's fixture: a shown sheet that hands out a recording
// device and the event source the test names, pages opened on it, the camera
// item's replies, and the text commands the pages sent. UI thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TreeItemData_IPCam.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_controls.h"
#include "client/devpages/support/page_env.h"

namespace pagetest {

class PageFixture : public ::testing::Test {
 protected:
  // Called from the derived fixture's constructor: the sheet's event source
  // and the camera item that reports the replies.
  void UseSource(QivCmdEventSource* source, TreeItemData_IPCam* camera) {
    sheet_.source = source;
    camera_item_ = camera;
  }
  void SetUp() override {
    sheet_.device = &device_;
    sheet_.resize(800, 600);
    sheet_.show();
  }
  template <class Page>
  Page* Open(std::unique_ptr<Page>& page) {
    page = std::make_unique<Page>();
    page->Create(&sheet_);
    page->resize(800, 600);
    page->show();
    return page.get();
  }
  // The camera's reply to a command, as the device reports it.
  void Reply(const std::string& command, const std::string& ack) {
    const std::string text = "event=EVT_QivCmd\r\nrequest=" + command + "\r\nack=" + ack + "\r\n\r\n";
    camera_item_->OnDeviceEvent(&device_, text.c_str());
  }
  std::vector<std::string> Sent() {
    return device_.QivCommands();
  }

  PageEnv env_;
  RecordingDevice device_;
  TestSheet sheet_;

 private:
  TreeItemData_IPCam* camera_item_ = nullptr;
};

}  // namespace pagetest
