/*
 * Cuts notification elements out of a reply by plain text search, so each keeps its exact
 * characters and prefix. The put function stores them in a bag under numbered keys with a count,
 * and the get function reads them back by the same keys. Only the motion test parses XML, one
 * element at a time. One limit of 64 bounds all these loops.
 */
#include "OnvifNotifications.h"

#include "COnvifXml.h"
#include "KeyValueEx.h"

namespace {
constexpr char kName[] = "NotificationMessage";
constexpr int kMaxMessages = 64;

// The start of the next tag named kName (with or without prefix) at or after
// from, and its qualified name; npos when there is none.
size_t FindOpenTag(const std::string& text, size_t from, std::string* qname) {
  for (size_t at = text.find(kName, from); at != std::string::npos; at = text.find(kName, at + 1)) {
    const size_t end = at + sizeof kName - 1;
    // The name must end here, so a longer name that merely starts with it is passed over.
    if (end >= text.size() || (text[end] != '>' && text[end] != ' ' && text[end] != '/' && text[end] != '\t' &&
                               text[end] != '\r' && text[end] != '\n'))
      continue;
    size_t lt = at;
    while (lt > 0 && text[lt - 1] != '<' && text[lt - 1] != '>' && text[lt - 1] != ' ' && text[lt - 1] != '/') --lt;
    // In a closing tag the walk back stops at the slash, not at "<", so only opening tags get
    // through.
    if (lt == 0 || text[lt - 1] != '<') continue;
    const std::string prefix = text.substr(lt, at - lt);
    if (!prefix.empty() && prefix.back() != ':') continue;
    *qname = prefix + kName;
    return lt - 1;
  }
  return std::string::npos;
}
}  // namespace

std::vector<std::string> FindNotificationMessages(const std::string& reply) {
  std::vector<std::string> out;
  size_t from = 0;
  std::string qname;
  while (out.size() < kMaxMessages) {
    const size_t open = FindOpenTag(reply, from, &qname);
    if (open == std::string::npos) break;
    const size_t gt = reply.find('>', open);
    if (gt == std::string::npos) break;
    // A self-closed element has no closing tag to search for.
    if (reply[gt - 1] == '/') {  // an empty element
      out.push_back(reply.substr(open, gt + 1 - open));
      from = gt + 1;
      continue;
    }
    // The closing tag must carry the same prefix as the opening one. Without it the search ends,
    // keeping the elements already found.
    const std::string close = "</" + qname + ">";
    const size_t end = reply.find(close, gt);
    if (end == std::string::npos) break;
    out.push_back(reply.substr(open, end + close.size() - open));
    from = end + close.size();
  }
  return out;
}

void PutNotificationMessages(const std::string& reply, KeyValueEx& bag) {
  const std::vector<std::string> messages = FindNotificationMessages(reply);
  bag.SetInt("NotificationMessageCount", static_cast<int32_t>(messages.size()));
  for (size_t i = 0; i < messages.size(); ++i) bag.SetString(kName + std::to_string(i), messages[i]);
}

std::vector<std::string> GetNotificationMessages(const KeyValueEx& bag) {
  std::vector<std::string> out;
  const int n = bag.GetInt("NotificationMessageCount", 0);
  for (int i = 0; i < n && i < kMaxMessages; ++i) out.push_back(bag.GetString(kName + std::to_string(i), ""));
  return out;
}

bool IsMotionMessage(const std::string& message) {
  COnvifXml xml;
  if (!xml.Parse(message.c_str())) return false;
  // Items are tried by index until a Name comes back null. The first IsMotion item decides,
  // whatever follows it.
  for (int i = 0; i < kMaxMessages; ++i) {
    const std::string item = "Message.Message.Data.SimpleItem[" + std::to_string(i) + "]";
    const char* name = xml.GetValue((item + ".Name").c_str());
    if (!name) return false;
    if (std::string(name) != "IsMotion") continue;
    const char* value = xml.GetValue((item + ".Value").c_str());
    return value && (std::string(value) == "true" || std::string(value) == "1");
  }
  return false;
}
