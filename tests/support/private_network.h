#pragma once
// Runs every test of a program in a network namespace of its own, so that the
// ports it hands the code under test are nobody else's. Register it once:
//   ::testing::AddGlobalTestEnvironment(new vyrtest::PrivateNetworkEnvironment)
#include <string>

#include <gtest/gtest.h>

#include "support/net_namespace.h"

namespace vyrtest {

class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::string why = NetNamespace::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(EnterPrivateNetwork(), "");
  }
};

}  // namespace vyrtest
