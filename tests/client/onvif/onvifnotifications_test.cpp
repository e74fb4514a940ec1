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
  // The search works on plain text, so a reply need not be well formed: the first one starts with
  // HTTP headers and leaves its env element open. The plural name must not match by its beginning,
  // and a start or end tag missing its partner yields nothing rather than a partial element.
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
  // EXPECT keeps going after a failed row, so the reply is printed to tell which one it was.
  for (const auto& c : cases) EXPECT_EQ(FindNotificationMessages(c.reply), c.found) << c.reply;
}

TEST(OnvifNotifications, GoThroughTheBag) {
  KeyValueEx bag;
  // A bag nothing was put into gives an empty list, so callers need no check beforehand.
  EXPECT_TRUE(GetNotificationMessages(bag).empty());
  PutNotificationMessages("<a:NotificationMessage>1</a:NotificationMessage><a:NotificationMessage>2"
                          "</a:NotificationMessage>",
                          bag);
  EXPECT_EQ(GetNotificationMessages(bag), (std::vector<std::string>{"<a:NotificationMessage>1</a:NotificationMessage>",
                                                                   "<a:NotificationMessage>2</a:NotificationMessage>"}));
}

TEST(OnvifNotifications, IsMotionIsReadFromTheMessageData) {
  // The topic contains the word Motion and the source item already has a true value. A reader that
  // searched the whole message for either would report motion in the rows that expect false.
  const auto message = [](const std::string& data) {
    return "<wsnt:NotificationMessage><wsnt:Topic>tns1:RuleEngine/CellMotionDetector/Motion</wsnt:Topic>"
           "<wsnt:Message><tt:Message UtcTime=\"2026-12-17T04:00:00Z\"><tt:Source><tt:SimpleItem "
           "Name=\"VideoSourceConfigurationToken\" Value=\"true\"/></tt:Source><tt:Data>" +
           data + "</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
  };
  // The true rows vary attribute order, quotes, spacing, prefix and the spelling of true. The one
  // with State first needs name and value taken from the same item: the first value in its data is
  // false, yet the answer is true.
  const struct {
    std::string message;
    bool motion;
  } cases[] = {
      {message("<tt:SimpleItem Name=\"IsMotion\" Value=\"true\"/>"), true},
      {message("<tt:SimpleItem Value=\"true\" Name=\"IsMotion\"/>"), true},
      {message("<tt:SimpleItem Name='IsMotion' Value='true'></tt:SimpleItem>"), true},
      {message("<SimpleItem  Name = \"IsMotion\"\n Value=\"1\" />"), true},
      {message("<tt:SimpleItem Name=\"State\" Value=\"false\"/><tt:SimpleItem Name=\"IsMotion\" Value=\"true\"/>"),
       true},
      {message("<tt:SimpleItem Name=\"IsMotion\" Value=\"false\"/>"), false},
      {message("<tt:SimpleItem Name=\"IsMotionX\" Value=\"true\"/>"), false},
      // Only the data counts: a source item of that name says nothing.
      {"<wsnt:NotificationMessage><wsnt:Message><tt:Message><tt:Source><tt:SimpleItem Name=\"IsMotion\" "
       "Value=\"true\"/></tt:Source></tt:Message></wsnt:Message></wsnt:NotificationMessage>",
       false},
      {"<wsnt:NotificationMessage>IsMotion Value=\"true\"/></wsnt:NotificationMessage>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMotionMessage(c.message), c.motion) << c.message;
}

}  // namespace
