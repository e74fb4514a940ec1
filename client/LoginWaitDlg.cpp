/*
 * Keeps the user company while another thread logs in to the cloud, and ends itself once that
 * login has an outcome. The dialog and the thread share one CloudLoginShare, of which only the
 * status is read here. exec() arms two timers around the modal loop, and their ticks arrive in
 * OnWindowMessage: one turns the pictures, the other polls the status. Accepted means only that
 * the login has ended, well or badly, so the caller must still read the status; Cancel gives
 * Rejected.
 */
#include "LoginWaitDlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "LoginDlg.h"
#include "QivClient.h"
#include "WindowMessages.h"
#include "platform/qt/qtwinmsg.h"
#include "platform/resdir.h"

CLoginWaitDlg::CLoginWaitDlg(QWidget* owner, std::shared_ptr<CloudLoginShare> share)
    : QDialog(owner), mShare(std::move(share)) {
  setObjectName(QStringLiteral("1087"));
  setWindowTitle(QStringLiteral("Login"));
  mBackground = new QLabel(this);
  mBackground->setObjectName(QStringLiteral("3099"));
  mAnimation = new QLabel(this);
  mAnimation->setObjectName(QStringLiteral("3101"));
  mText = new QLabel(this);
  mText->setObjectName(QStringLiteral("3100"));
  mText->setAttribute(Qt::WA_TranslucentBackground);
  mText->setStyleSheet(QStringLiteral("background:transparent;color:white;"));
  mCancel = new QPushButton(QString::fromUtf8("取消登录"), this);
  mCancel->setObjectName(QStringLiteral("2"));
  connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);

  theApp.mLangMan.TranslateWindow(this, "1087");
  setWindowIcon(QIcon(QString::fromStdString(platform::ResourcePath("icon/vyr.ico"))));
  mText->setText(QString::fromStdString(theApp.mLangMan.GetString(kStrLandingNow)));

  const QPixmap bg(QString::fromStdString(platform::ResourcePath("loginwait/login_wait_bg.png")));
  if (!bg.isNull()) {
    // The 50 pixels below the picture make room for the button. With a picture 400 wide the text
    // runs from 170 to 390, clear of the animation's 157.
    setFixedSize(bg.width(), bg.height() + 50);
    mBackground->setGeometry(0, 0, bg.width(), bg.height());
    mBackground->setPixmap(bg);
    mAnimation->setGeometry(0, 0, 157, bg.height());
    mCancel->adjustSize();
    mCancel->move((bg.width() - mCancel->width()) / 2 + 10, bg.height() + 15);
    mText->setGeometry(170, bg.height() / 2 - 12, bg.width() - 180, 24);
  } else {
    setFixedSize(360, 160);
    mAnimation->setGeometry(0, 0, 157, 110);
    mText->setGeometry(170, 40, 180, 24);
    mCancel->move(140, 120);
  }
  platform::qt::SetWidgetHandler(this, this);
}

CLoginWaitDlg::~CLoginWaitDlg() { platform::qt::ReleaseWindowFor(this); }

int CLoginWaitDlg::exec() {
  const HWND self = platform::qt::WindowFor(this);
  platform::SetTimer(self, kStatusTimer, kStatusMs);
  platform::SetTimer(self, kFrameTimer, kFrameMs);
  // Draws a picture at once instead of after the first 40 ms tick.
  NextFrame();
  const int rc = QDialog::exec();
  platform::KillTimer(self, kStatusTimer);
  platform::KillTimer(self, kFrameTimer);
  return rc;
}

// The number moves on before the picture is loaded, so a missing file leaves the previous frame
// showing and the cycle continues; after 11 comes 0.
void CLoginWaitDlg::NextFrame() {
  const std::string rel = "loginwait/login_wait_left" + std::to_string(mFrame) + ".png";
  mFrame = (mFrame + 1) % kFrames;
  const QPixmap frame(QString::fromStdString(platform::ResourcePath(rel)));
  if (!frame.isNull()) mAnimation->setPixmap(frame);
}

int64_t CLoginWaitDlg::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == platform::WM_TIMER && msg.wparam == kStatusTimer) {
    // Both 0 and 1 close the dialog. With one look per second it may stay up to about a second
    // after the login ended.
    if (mShare && mShare->status.load() != -1) platform::PostMessage(msg.hwnd, kWmClose);
  } else if (msg.message == platform::WM_TIMER && msg.wparam == kFrameTimer) {
    NextFrame();
  } else if (msg.message == kWmClose) {
    done(QDialog::Accepted);
  }
  return 0;
}
