/*
 * Shows one button over a whole frameless window and turns its clicks into collapse messages. The
 * click arrives in OnWindowMessage as WM_COMMAND, flips m_bCollapsed, picks the other image set
 * and posts the new state to m_hWndTarget. Whenever the images change, the button has to be
 * stretched over the window again.
 */
#include "splitter.h"

#include <QFontMetrics>
#include <string>

#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"
#include "widgetmsg.h"

namespace {

// Dialog template size in dialog units.
constexpr int kDluWidth = 57;
constexpr int kDluHeight = 151;

std::string Image(const char* name) { return platform::ResourcePath(std::string("red/") + name); }

}  // namespace

Splitter::Splitter(QWidget* owner) : QDialog(owner, Qt::Window | Qt::FramelessWindowHint), m_button(this) {
  setObjectName(QStringLiteral("Splitter"));
  const QFontMetrics fm(font());
  // Dialog units scale with the font: a quarter of the average character width, an eighth of the
  // line height. With 8 and 16 pixels this gives 114 by 302.
  resize(kDluWidth * fm.averageCharWidth() / 4, kDluHeight * fm.height() / 8);
  platform::qt::SetWidgetHandler(this, this);
  m_button.setObjectName(QString::number(kButtonId));
  m_button.setText(QStringLiteral("Splitter"));
  m_button.setGeometry(10, 100, 88, 64);
  SetButtonImages();
  m_button.setGeometry(rect());
  m_button.show();
}

Splitter::~Splitter() { platform::qt::ReleaseWindowFor(this); }

void Splitter::SetButtonImages() {
  if (m_bCollapsed) {
    m_button.SetImages(Image("side_pull_normal.png"), Image("side_pull_hover.png"), Image("side_pull_down.png"));
  } else {
    m_button.SetImages(Image("side_push_normal.png"), Image("side_push_hover.png"), Image("side_push_down.png"));
  }
}

void Splitter::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  m_button.setGeometry(rect());
}

int64_t Splitter::OnWindowMessage(platform::WindowMessage& msg) {
  // The low word of wparam carries the control id.
  if (msg.message != WM_COMMAND || (msg.wparam & 0xFFFF) != kButtonId) return 0;
  m_bCollapsed = !m_bCollapsed;
  SetButtonImages();
  m_button.setGeometry(rect());  // SetImages sized it to the image
  if (m_hWndTarget != 0) platform::PostMessage(m_hWndTarget, vyrui::kMsgSidePanel, m_bCollapsed ? 1 : 0, 0);
  return 0;
}
