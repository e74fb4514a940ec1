#include "LoginDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <thread>

#include "AdminAuth.h"
#include "LoginWaitDlg.h"
#include "MainFrm.h"
#include "PasswordHash.h"
#include "checkbox.h"
#include "QivClient.h"
#include "WindowMessages.h"
#include "debugtrace.h"
#include "platform/resdir.h"

namespace {

constexpr char kSection[] = "LoginDlg";
constexpr int kStrCueBanner = 4122;
constexpr int kStrCloudLoginFailed = 4121;
constexpr int kWidth = 420;
constexpr int kHeight = 360;

const QColor kBand(31, 41, 50);
const QColor kFace(53, 71, 86);
const QColor kText(202, 208, 213);
const QColor kEditFace(87, 107, 123);

QPixmap Picture(const char* rel) { return QPixmap(QString::fromStdString(platform::ResourcePath(rel))); }

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

QString S(int id) { return QString::fromStdString(theApp.mLangMan.GetString(id)); }

// The library's reason when the account service gave no usable reply.
constexpr char kNoReplyReason[] = "connect server fail on one step";
constexpr int kStrBrenlowFailed = 4160;
constexpr int kStrZelkFailed = 4161;
constexpr int kStrNoReply = 4162;
constexpr int kStrFailedBecause = 4163;

// Why a cloud login failed, in the pack's words: the services' short words
// and the library's no-reply reason by their texts, else the service's own
// reason after the pack's prefix, else the code.
QString CloudLoginFailure(int code, const std::string& message) {
  if (message == "bre") return S(kStrBrenlowFailed);
  if (message == "zelk") return S(kStrZelkFailed);
  if (message == kNoReplyReason) return S(kStrNoReply);
  if (!message.empty()) return S(kStrFailedBecause).replace(QStringLiteral("%s"), QString::fromStdString(message));
  return S(kStrCloudLoginFailed).replace(QStringLiteral("%d"), QString::number(code));
}

// Before any login the default administrator's password. After one, the
// password it kept while "Remember Me" was ticked, else none (a file of an
// earlier version may hold one without the tick: it is not shown either).
std::string ShownPassword(CIniConfig& ini, bool remember) {
  if (!ini.HasKey(kSection, "password")) return UserMan::DefaultAdminPassword();
  return remember ? ini.GetString(kSection, "password", "") : "";
}

QString ModeButtonStyle() {
  return QStringLiteral("QPushButton{background:rgb(53,71,86);color:rgb(202,208,213);border:none}"
                        "QPushButton:disabled{color:white}");
}

}  // namespace

LoginDlg::LoginDlg(QWidget* parent) : QDialog(parent), mWait(this) {
  setObjectName(QStringLiteral("373"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Welcome to use VYR,please login"));
  setFixedSize(kWidth, kHeight);

  auto label = [this](const char* id, const char* text, QRect at) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(QString::fromLatin1(id));
    l->setGeometry(at);
    l->setStyleSheet(QStringLiteral("color:rgb(202,208,213);background:rgb(53,71,86);"));
    return l;
  };
  auto edit = [this](const char* id, QRect at) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(id));
    e->setGeometry(at);
    e->setStyleSheet(QStringLiteral("color:rgb(202,208,213);background:rgb(87,107,123);border:none;"));
    return e;
  };
  auto check = [this](const char* id, const char* text, QRect at) {
    auto* c = new CCheckBox(this);
    c->setText(QString::fromUtf8(text));
    c->setObjectName(QString::fromLatin1(id));
    c->setGeometry(at);
    c->SetTextColor(RGB(202, 208, 213));
    c->SetBkColor(RGB(53, 71, 86));
    c->SetFontSize(100);
    return static_cast<QCheckBox*>(c);
  };
  auto button = [this](const char* id, const char* text, QRect at, const QString& style) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(id));
    b->setGeometry(at);
    b->setStyleSheet(style);
    return b;
  };

  const QString okStyle = QStringLiteral("QPushButton{background:rgb(31,41,50);color:rgb(202,208,213);border:none}");
  mLocalMode = button("3108", "Login Local", QRect(20, 128, 185, 30), ModeButtonStyle());
  mCloudMode = button("3109", "Telnet", QRect(215, 128, 185, 30), ModeButtonStyle());
  mUserLabel = label("3001", "User:", QRect(40, 172, 100, 26));
  mUser = edit("1051", QRect(140, 172, 240, 26));
  mPasswordLabel = label("1170", "Password:", QRect(40, 208, 100, 26));
  mPassword = edit("1057", QRect(140, 208, 240, 26));
  mPassword->setEchoMode(QLineEdit::Password);
  mRemember = check("3004", "Remember Me", QRect(140, 244, 120, 22));
  mAutoLogin = check("3005", "Auto Login", QRect(265, 244, 120, 22));
  mCloud = check("3006", "Login Cloud", QRect(40, 244, 90, 22));
  mHint = label("1171", "", QRect(40, 272, 340, 22));
  mOk = button("1", "Login", QRect(60, 306, 130, 32), okStyle);
  mCancel = button("2", "Cancel", QRect(230, 306, 130, 32), okStyle);
  mOk->setDefault(true);

  mUser->setPlaceholderText(S(kStrCueBanner));
  connect(mOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(mCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(mLocalMode, &QPushButton::clicked, this, [this] { OnLocalMode(); });
  connect(mCloudMode, &QPushButton::clicked, this, [this] { OnCloudMode(); });
  connect(mAutoLogin, &QCheckBox::clicked, this, [this](bool on) {
    if (on) mRemember->setChecked(true);
  });
  connect(mRemember, &QCheckBox::clicked, this, [this](bool on) {
    if (!on) mAutoLogin->setChecked(false);
  });
  auto edited = [this] { ClearLoginError(); };
  connect(mUser, &QLineEdit::textChanged, this, edited);
  connect(mPassword, &QLineEdit::textChanged, this, edited);
}

LoginDlg::~LoginDlg() {
  if (mShare) mShare->abandoned = true;
}

void LoginDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 5, 5);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

int LoginDlg::exec() {
  if (!mInitialised) InitControls();
  if (mStartup && mAutoLogin->isChecked()) {
    OnOK();
    if (result() == QDialog::Accepted) return QDialog::Accepted;
  }
  return QDialog::exec();
}

void LoginDlg::InitControls() {
  mInitialised = true;
  CIniConfig& ini = theApp.mIniConfig;
  mCloudMode->setText(S(kStrCloudMode));
  mLocalMode->setText(S(kStrLocalMode));
  theApp.mLangMan.TranslateWindow(this, "373");
  mHintText = mHint->text();
  // The saved login, whether at start-up or from the console: a switch that
  // keeps the boxes as shown must not turn the automatic login off.
  const bool remember = ini.GetBool(kSection, "rememberMe", false);
  const std::string password = ShownPassword(ini, remember);
  mRemember->setChecked(remember);
  mAutoLogin->setChecked(ini.GetBool(kSection, "autoLogin", false));
  mCloud->setChecked(ini.GetBool(kSection, "autoLoginCloud", false));
  if (ini.GetBool(kSection, "autoLoginCloud", false)) OnCloudMode();
  mUser->setText(QString::fromStdString(ini.GetString(kSection, "user", kAdminUser)));
  mPassword->setText(QString::fromStdString(password));
  if (mMode != Mode::kCloud) {
    // Until a mode is chosen a login is a local one: the labels say so.
    mUserLabel->setText(S(kStrLocalAccount));
    mPasswordLabel->setText(S(kStrLocalPassword));
  }
  if (!mRemember->isChecked()) mAutoLogin->setChecked(false);
  mCloud->hide();
  const QString icon = QString::fromStdString(platform::ResourcePath("icon/vyr.ico"));
  setWindowIcon(QIcon(icon));
  mShowError = false;
  UpdateHintColour();
}

bool LoginDlg::SavedAutoLogin(std::string* user, std::string* password) {
  CIniConfig& ini = theApp.mIniConfig;
  const bool remember = ini.GetBool(kSection, "rememberMe", false);
  if (!remember || !ini.GetBool(kSection, "autoLogin", false) || ini.GetBool(kSection, "autoLoginCloud", false))
    return false;
  *user = ini.GetString(kSection, "user", kAdminUser);
  *password = ShownPassword(ini, remember);
  return true;
}

void LoginDlg::UpdateHintColour() {
  mHint->setStyleSheet(mShowError ? QStringLiteral("color:rgb(255,0,0);background:rgb(53,71,86);")
                                  : QStringLiteral("color:rgb(202,208,213);background:rgb(53,71,86);"));
}

void LoginDlg::OnLocalMode() {
  if (mWait.Running()) return;  // the try being checked keeps its mode
  mCloudMode->setEnabled(true);
  mLocalMode->setEnabled(false);
  mCloud->setChecked(false);
  mUserLabel->setText(S(kStrLocalAccount));
  mPasswordLabel->setText(S(kStrLocalPassword));
  ShowModeFields(Mode::kLocal);
}

void LoginDlg::OnCloudMode() {
  if (mWait.Running()) return;
  mLocalMode->setEnabled(true);
  mCloudMode->setEnabled(false);
  mCloud->setChecked(true);
  mUserLabel->setText(S(kStrFarAccount));
  mPasswordLabel->setText(S(kStrFarPassword));
  ShowModeFields(Mode::kCloud);
}

// The local mode's fields start as what they showed before a mode was chosen
// (a login then is a local one), else the administrator's; the cloud mode's
// start empty; after that each keeps what was typed in it.
void LoginDlg::ShowModeFields(Mode to) {
  if (mMode == to) return;
  if (mMode == Mode::kNone && (!mUser->text().isEmpty() || !mPassword->text().isEmpty())) {
    mLocalUser = mUser->text();
    mLocalPassword = mPassword->text();
    mLocalShown = true;
  } else if (mMode == Mode::kCloud) {
    mCloudUser = mUser->text();
    mCloudPassword = mPassword->text();
  } else if (mMode == Mode::kLocal) {
    mLocalUser = mUser->text();
    mLocalPassword = mPassword->text();
  }
  if (to == Mode::kLocal && !mLocalShown) {
    mLocalUser = QString::fromLatin1(kAdminUser);
    mLocalPassword = QString::fromStdString(UserMan::DefaultAdminPassword());
  }
  if (to == Mode::kLocal) mLocalShown = true;
  mMode = to;
  mUser->setText(to == Mode::kCloud ? mCloudUser : mLocalUser);
  mPassword->setText(to == Mode::kCloud ? mCloudPassword : mLocalPassword);
}

void LoginDlg::RestoreSession(const std::string& kept) { theApp.mSessionCode = kept; }

// The question 228, then the typed user's own right to end the program or an
// administrator's authorisation (which leaves "admin" the current user). A
// local login that cannot work is refused before any question: the next
// start would log in with it.
LoginDlg::SwitchGrant LoginDlg::ConfirmSwitch(const std::string& user, const std::string& password,
                                              bool localLogin, std::shared_ptr<LoginCheck>* checked) {
  std::shared_ptr<LoginCheck> check = theApp.mUserMan.StartLogin(user, password, false);
  if (!mWait.Run(*check, mOk)) return SwitchGrant::kRefused;
  if (checked) *checked = check;
  const bool loginOk = check->found && check->matches;
  if (localLogin && !loginOk) {
    ShowLoginError();
    return SwitchGrant::kRefused;
  }
  if (AppMessageBox(S(kStrSwitchUser), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return SwitchGrant::kRefused;
  if (loginOk && UserMan::HasUserRight(check->row, "Auth.ExitApp")) return SwitchGrant::kOwnRight;
  CAdminAuth auth(this, theApp.mLangMan, theApp.mUserMan);
  return auth.exec() == QDialog::Accepted ? SwitchGrant::kAdmin : SwitchGrant::kRefused;
}

void LoginDlg::done(int result) {
  mWait.Abandon();
  QDialog::done(result);
}

void LoginDlg::ShowLoginError() {
  mShowError = true;
  mHint->setText(S(kStrInvalidUser));
  UpdateHintColour();
}

void LoginDlg::ClearLoginError() {
  mShowError = false;
  mHint->setText(mHintText);
  UpdateHintColour();
}

void LoginDlg::RequestRestart() {
  theApp.mRestart = true;
  if (theApp.mMainFrame) platform::PostMessage(theApp.mMainFrame->GetSafeHwnd(), kWmClose);
}

void LoginDlg::OnOK() {
  if (mWait.Running()) return;  // the last try is still being checked
  ClearLoginError();  // the last try's failure is not this one's
  const std::string user = mUser->text().toStdString();
  const std::string password = mPassword->text().toStdString();
  const std::string kept = theApp.mSessionCode;
  const bool alreadyIn = !kept.empty();

  if (mCloud->isChecked()) {
    auto share = std::make_shared<CloudLoginShare>();
    share->user = user;
    share->password = password;
    mShare = share;
    theApp.AdoptLoginThread(std::thread(&LoginDlg::CloudLoginThread, share));
    CLoginWaitDlg wait(this, share);
    wait.exec();
    const int status = share->status.load();
    mShare.reset();
    if (status == -1) {
      share->abandoned = true;  // the thread's outcome is dropped
      return;
    }
    // A failed cloud login ends here: the account is no local login, and a
    // restart could not log it in either.
    if (status != 1) {
      AppMessageBox(CloudLoginFailure(share->login.code, FieldText(share->login.message, sizeof share->login.message)));
      return;
    }
    LoadCloudDevices(*share);
    if (!theApp.mUserMan.IsUserExist(user)) {
      // A new cloud account becomes a local user; its hash is made off this thread too.
      std::shared_ptr<PasswordHashTask> hash = PasswordHashTask::Start(password);
      if (!mWait.Run(*hash, mOk)) return;
      theApp.mUserMan.AddUserStored(user, hash->stored(), GetCloudUserRights());
    }
    if (!(alreadyIn && user == theApp.mLoginUser) && theApp.mLoggedIn) {
      if (ConfirmSwitch(user, password, false, nullptr) == SwitchGrant::kRefused) {
        RestoreSession(kept);
        return;
      }
      RequestRestart();
    }
  } else if (alreadyIn) {
    SwitchLocalUser(user, password, kept);
    return;
  } else {
    theApp.mSessionCode.clear();
  }
  const bool cloudOk = mCloud->isChecked();

  // vyr.ini keeps the login that works: only one that succeeded replaces it.
  std::shared_ptr<LoginCheck> check = theApp.mUserMan.StartLogin(user, password, cloudOk);
  if (!mWait.Run(*check, mOk)) return;
  if (theApp.mUserMan.FinishLogin(*check) != 0) {
    ShowLoginError();
    return;
  }
  SaveLogin(user, password);
  theApp.mLoggedIn = true;
  theApp.mLoginUser = user;
  theApp.mSessionCode = kSessionCode;
  LogRow log;
  log.user = user;
  log.type = "SYSTEM";
  log.log = user + " " + theApp.mLangMan.GetString(kStrLogin);
  log.time = static_cast<int64_t>(std::time(nullptr));
  theApp.mDBMan.AddLog(log);
  accept();
}

// A local login while a user is in means a restart into the typed login.
// The running session closes under a user who may end the program: the typed
// one when that is their own right, else the administrator who authorised
// it. What was typed is saved for the next start only once the switch is
// granted.
void LoginDlg::SwitchLocalUser(const std::string& user, const std::string& password, const std::string& kept) {
  std::shared_ptr<LoginCheck> check;
  const SwitchGrant grant = ConfirmSwitch(user, password, true, &check);
  if (grant == SwitchGrant::kRefused) {
    RestoreSession(kept);
    return;
  }
  if (grant == SwitchGrant::kOwnRight) theApp.mUserMan.FinishLogin(*check);
  SaveLogin(user, password);
  theApp.mSessionCode.clear();
  RequestRestart();
  accept();
}

void LoginDlg::SaveLogin(const std::string& user, const std::string& password) {
  CIniConfig& ini = theApp.mIniConfig;
  ini.WriteString(kSection, "user", user);
  // The password is kept only while the operator asks for it; an unticked
  // login clears the one an earlier login kept.
  ini.WriteString(kSection, "password", mRemember->isChecked() ? password : std::string());
  ini.WriteBool(kSection, "rememberMe", mRemember->isChecked());
  ini.WriteBool(kSection, "autoLogin", mAutoLogin->isChecked());
  ini.WriteBool(kSection, "autoLoginCloud", mCloud->isChecked());
}

void LoginDlg::CloudLoginThread(std::shared_ptr<CloudLoginShare> share) {
  const bool ok = CloudLogin(*share);
  share->status = ok ? 1 : 0;
  _CDT("src/ui/LoginDlg", __LINE__, 5)("m_iLoginVumoStatus=%d", ok ? 1 : 0);
}

bool LoginDlg::CloudLogin(CloudLoginShare& share) {
  Zelk_Stream_SetLogLevel(0);
  StreamLoginResult result{};
  Zelk_Stream_Login(share.user.c_str(), share.password.c_str(), "", &result);
  share.login = result;
  if (result.code == 200) {
    auto list = std::make_unique<ZelkDeviceList>();
    std::memset(list.get(), 0, sizeof(ZelkDeviceList));
    share.listOk = Zelk_Stream_GetDeviceList(list.get()) != 0;
    if (!share.listOk && !share.abandoned)
      AppMessageBox(QString::fromStdString(FieldText(list->message, sizeof list->message)));
    share.list = std::move(list);
    return true;
  }
  return false;  // the dialog says why once the wait has ended
}

void LoginDlg::LoadCloudDevices(const CloudLoginShare& share) {
  if (!share.listOk || !share.list) return;
  const ZelkDeviceList& list = *share.list;
  const int count = std::clamp(list.count, 0, ZELK_DEVICE_LIST_MAX);
  for (int i = 0; i < count; ++i) {
    const ZelkDeviceRecord& record = list.devices[i];
    if (FieldText(record.netType, sizeof record.netType) == "NET_ETHERNET") continue;
    theApp.mCloudDevices[FieldText(record.name, sizeof record.name)] = record;
  }
}

void LoginDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kFace);
  // The caption band and the dark top of the client area.
  p.fillRect(QRect(0, 0, width(), kBandHeight + kBannerHeight), kBand);
  // Borders: dark beside the top 115 pixels, the face colour below.
  p.fillRect(QRect(0, 0, 3, 115), kBand);
  p.fillRect(QRect(width() - 3, 0, 3, 115), kBand);
  const QPixmap banner = Picture("red/login_hexlume1.png");
  if (!banner.isNull()) p.drawPixmap((width() - banner.width()) / 2, kBandHeight, banner);
  const QPixmap close = Picture("red/close.png");
  if (!close.isNull()) p.drawPixmap(width() - 10 - close.width(), 5, close);
}

void LoginDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton && at.y() < kBandHeight - 4) {
    if (at.x() >= width() - kCloseZone) {
      reject();
      return;
    }
    mDragging = true;
    mDragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
    return;
  }
  QDialog::mousePressEvent(event);
}

void LoginDlg::mouseMoveEvent(QMouseEvent* event) {
  if (mDragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - mDragFrom);
    return;
  }
  mDragging = false;
  QDialog::mouseMoveEvent(event);
}
