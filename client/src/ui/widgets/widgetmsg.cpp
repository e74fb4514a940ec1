/*
 * Two helpers behind the widgets' messages: one turns a child's numeric objectName into a
 * WM_COMMAND sent to its parent, the other hands out message numbers by name from one
 * mutex-guarded table.
 */
#include "widgetmsg.h"

#include <QWidget>
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/qt/qtwinmsg.h"

namespace vyrui {

bool SendCommandToParent(QWidget* child, uint16_t code) {
  if (child == nullptr) return false;
  bool ok = false;
  const uint32_t id = child->objectName().toUInt(&ok);
  // WM_COMMAND has 16 bits for the id; a larger one would be cut down to some other control's
  // number.
  if (!ok || id > 0xFFFF) return false;
  const HWND parent = platform::qt::FindWindowFor(child->parentWidget());
  if (parent == 0) return false;
  return platform::SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), code),
                               platform::qt::WindowFor(child));
}

uint32_t RegisterWindowMessage(const std::string& name) {
  constexpr uint32_t kFirst = 0xC000, kLast = 0xFFFF;
  if (name.empty()) return 0;
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  static std::mutex lock;
  static std::map<std::string, uint32_t>* ids = new std::map<std::string, uint32_t>;  // guarded by lock
  std::lock_guard<std::mutex> guard(lock);
  auto it = ids->find(key);
  if (it != ids->end()) return it->second;
  // Entries are not removed, so the count is the next free offset: the first name gets 0xC000, the
  // second 0xC001.
  const uint32_t next = kFirst + static_cast<uint32_t>(ids->size());
  if (next > kLast) return 0;
  ids->emplace(key, next);
  return next;
}

}  // namespace vyrui
