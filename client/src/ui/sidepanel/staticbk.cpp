/*
 * Passes listed child commands on to m_hMsgReceiver and leaves the others to CStaticEx.
 * OnWindowMessage splits wparam into id and code, ForwardedCode checks the pair against kForwards,
 * and OnChildCommand sends it with the child's window.
 */
#include "staticbk.h"

#include "debugtrace.h"
#include "platform/qt/qtwinmsg.h"

namespace {

struct Forward {
  uint16_t id;
  uint16_t code;
};

// Selection changes of the combo boxes, clicks of the buttons.
constexpr Forward kForwards[] = {
    {300, 1}, {301, 1}, {309, 1}, {311, 1}, {303, 0}, {304, 0}, {305, 0}, {306, 0},
    {307, 0}, {310, 0}, {312, 0}, {313, 0}, {314, 0}, {33802, 0},
};

}  // namespace

int StaticBK::ForwardedCode(uint16_t id) {
  for (const Forward& f : kForwards) {
    if (f.id == id) return f.code;
  }
  return -1;
}

int64_t StaticBK::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == WM_COMMAND) {
    const auto id = static_cast<uint16_t>(msg.wparam & 0xFFFF);
    const auto code = static_cast<uint16_t>((msg.wparam >> 16) & 0xFFFF);
    // An unlisted id yields -1, which no 16-bit code equals. Id 301 passes with code 1 but not
    // with 0.
    if (ForwardedCode(id) == code && OnChildCommand(id, code)) return 0;
  }
  return CStaticEx::OnWindowMessage(msg);
}

bool StaticBK::OnChildCommand(uint16_t id, uint16_t code) {
  if (!platform::IsWindow(m_hMsgReceiver)) {
    CDT_TRACE(3)("invalid m_hWndMsgReceiver = 0x%x", m_hMsgReceiver);
    // True marks the command as handled, so the base class does not see it.
    return true;
  }
  QWidget* child = findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
  if (child == nullptr) return true;
  platform::SendMessage(m_hMsgReceiver, WM_COMMAND, MAKEWPARAM(id, code), platform::qt::WindowFor(child));
  return true;
}
