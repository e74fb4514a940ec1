// The notification messages found in a PullMessages reply: any prefix, empty
// elements, several messages, and text that only looks like one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KeyValueEx.h"
#include "OnvifNotifications.h"

namespace {

TEST(OnvifNotifications, FindsEachWholeElement) {
  const std::string one = "<wsnt:NotificationMessage><wsnt:Message>a</wsnt:Message></wsnt:NotificationMessage>";
  const std::string two = "<b:NotificationMessage xmlns:b=\"x\"><b:Message/></b:NotificationMessage>";
  const std::string bare = "<NotificationMessage>c</NotificationMessage>";
  const struct {
    std::string reply;
    std::vector<std::string> found;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n<env><tev:PullMessagesResponse>" + one + two + "</tev:PullMessagesResponse>",
       {one, two}},
      {bare, {bare}},
      {"<x:NotificationMessage/>", {"<x:NotificationMessage/>"}},
      {"<x:NotificationMessages>no</x:NotificationMessages>", {}},
      {"<x:NotificationMessage>cut", {}},
      {"NotificationMessage</x:NotificationMessage>", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FindNotificationMessages(c.reply), c.found) << c.reply;
}

TEST(OnvifNotifications, GoThroughTheBag) {
  KeyValueEx bag;
  EXPECT_TRUE(GetNotificationMessages(bag).empty());
  PutNotificationMessages("<a:NotificationMessage>1</a:NotificationMessage><a:NotificationMessage>2"
                          "</a:NotificationMessage>",
                          bag);
  EXPECT_EQ(GetNotificationMessages(bag), (std::vector<std::string>{"<a:NotificationMessage>1</a:NotificationMessage>",
                                                                   "<a:NotificationMessage>2</a:NotificationMessage>"}));
}

}  // namespace
