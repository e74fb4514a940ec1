#pragma once
// What the time line, week grid and schedule dialog tests share: the Qt
// application, a private program world with both language packs, the host's
// alerts captured, and a parent window that keeps the messages posted to it.
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LangMan.h"
#include "client/support/client_env.h"
#include "client/ui/qt_test_app.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"

// A parent that records (message, wparam, lparam) of every message it gets.
class MessageSink : public QWidget, public platform::IWindowHandler {
 public:
  struct Msg {
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    bool operator==(const Msg&) const = default;
  };
  MessageSink() { platform::qt::SetWidgetHandler(this, this); }
  ~MessageSink() override { platform::qt::ReleaseWindowFor(this); }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    got.push_back({msg.message, msg.wparam, msg.lparam});
    return 0;
  }
  // The messages of one number.
  std::vector<Msg> Of(uint32_t message) const {
    std::vector<Msg> out;
    for (const Msg& m : got)
      if (m.message == message) out.push_back(m);
    return out;
  }
  std::vector<Msg> got;
};

class TimelineEnvTest : public ::testing::Test {
 protected:
  TimelineEnvTest() { EnsureQtApp(); }  // before the fixtures' widgets
  void SetUp() override {
    std::filesystem::create_directories(env_.res() + "/lang");
    for (const char* pack : {"1033.lng", "2052.lng"}) {
      std::filesystem::copy_file(std::string(std::getenv("VYR_SOURCE_DIR")) + "/client/res/lang/" + pack,
                                 env_.res() + "/lang/" + pack);
    }
    lang_.LoadLanguages(1033);
    SetLiveHost(LiveHost{[this](const std::string& t) { alerts_.push_back(t); }, {}, [this] { return page_; },
                         [this] { return &lang_; }});
  }
  void TearDown() override { ResetLiveHost(); }
  // Delivers what was posted.
  static void Pump() {
    for (int i = 0; i < 3; ++i) {
      platform::qt::PumpNow();
      QApplication::processEvents();
    }
  }

  ClientEnv env_;
  CLangMan lang_;
  std::vector<std::string> alerts_;
  int page_ = 0;
};
