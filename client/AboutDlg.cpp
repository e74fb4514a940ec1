/*
 * Builds the about box in code and puts a switch for the debug trace behind its icon. The
 * constructor sets an event filter on the icon label; eventFilter recognises the label by its
 * object name and hands double-clicks to OnIconDoubleClick, which counts them within a time
 * window.
 */
#include "AboutDlg.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QivClient.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/resdir.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("100"));
  setWindowTitle(QStringLiteral("About VYR"));
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("3021"));
  icon->setPixmap(QPixmap(QString::fromStdString(platform::ResourcePath("icon/vyr.ico"))).scaled(32, 32));
  icon->installEventFilter(this);
  auto* name = new QLabel(QStringLiteral("VYR"), this);
  name->setObjectName(QStringLiteral("1156"));
  auto* version = new QLabel(this);
  version->setObjectName(QStringLiteral("1157"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  layout->addWidget(icon);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(ok);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  theApp.mLangMan.TranslateWindow(this, "100");
  name->hide();
  // Set after TranslateWindow, so this text is the one that stays.
  version->setText(QString::fromStdString(theApp.mLangMan.GetString(kStrVersion) + __DATE__ " " __TIME__));
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick && watched->objectName() == QLatin1String("3021")) {
    OnIconDoubleClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CAboutDlg::OnIconDoubleClick() {
  const uint32_t now = platform::Tick32();
  // mLastClick holds the start of the window, not the latest click. The double-click that opens a
  // window is not counted: opened at tick 100,000, it counts those up to 105,000, and the fifth of
  // them switches the trace. The second test opens a new window when the tick counter has wrapped.
  if (now - mLastClick > kWindowMs || now < mLastClick) {
    mLastClick = now;
    mClickCount = 0;
    return;
  }
  if (++mClickCount < kClicks) return;
  mClickCount = 0;
  mLastClick = 0;
  // Both messages are written while the trace is on: before switching off, after switching on.
  if (_CDT::isDTEnabled()) {
    CDT_TRACE(5)("%s", "DT即将关闭！");
    _CDT::enableDT(false);
  } else {
    _CDT::enableDT(true);
    CDT_TRACE(5)("%s", "DT已经打开！");
  }
}
