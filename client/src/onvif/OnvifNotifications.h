#pragma once
// The notification messages of a PullMessages reply. The generated bindings
// drop the content of a message (any XML), so the worker finds each
// NotificationMessage element in the reply text and hands the elements back
// in the request's bag: "NotificationMessageCount" and "NotificationMessage<i>".
#include <string>
#include <vector>

class KeyValueEx;

// Every NotificationMessage element of the reply, whole (any prefix).
std::vector<std::string> FindNotificationMessages(const std::string& reply);
void PutNotificationMessages(const std::string& reply, KeyValueEx& bag);
std::vector<std::string> GetNotificationMessages(const KeyValueEx& bag);

// Whether a notification message's data says IsMotion is true (a SimpleItem
// named IsMotion with the value true or 1, any prefix, attribute order or
// quoting).
bool IsMotionMessage(const std::string& message);
