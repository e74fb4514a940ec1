#pragma once
// The login dialog (373): the only way to become the current user, locally or
// through the cloud account (Nimbrix on a worker thread while the wait dialog
// animates). UI thread, except CloudLoginThread.
#include <QDialog>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Nimbrix.h"
#include "PasswordWait.h"
#include "ZelkoraPullStream.h"

class LoginCheck;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the cloud thread shares with the dialog: copies of the typed texts in,
// the outcome out. The thread never touches a widget; the dialog reads the
// outcome only once status is no longer -1. A cancelled dialog drops its
// share and sets abandoned, after which the thread posts nothing.
struct CloudLoginShare {
  std::string user;
  std::string password;
  std::atomic<int> status{-1};  // -1 running, 0 failed, 1 succeeded
  std::atomic<bool> abandoned{false};
  StreamLoginResult login{};
  bool listOk = false;
  std::unique_ptr<ZelkDeviceList> list;  // written by the thread before status
};

class LoginDlg : public QDialog {
 public:
  explicit LoginDlg(QWidget* parent = nullptr);
  ~LoginDlg() override;

  // Initialises the controls from the settings, then logs in at once when
  // start-up remembered both flags; otherwise runs modally.
  int exec() override;

  void OnLocalMode();
  void OnCloudMode();
  void OnOK();

  // The worker: the cloud login, then the device list. Any thread.
  static void CloudLoginThread(std::shared_ptr<CloudLoginShare> share);
  static bool CloudLogin(CloudLoginShare& share);
  // Fills the application's cloud devices from a finished share. UI thread.
  static void LoadCloudDevices(const CloudLoginShare& share);

  // The login that start-up's automatic login would try from the settings
  // (user and the remembered password); false when it would not try one.
  static bool SavedAutoLogin(std::string* user, std::string* password);

  bool mStartup = false;
  bool mShowError = false;
  // True while a password is being checked (the OK button then disabled).
  bool Checking() const { return mWait.Running(); }
  int CloudStatus() const { return mShare ? mShare->status.load() : -1; }

  static constexpr int kBandHeight = 30;    // the painted caption band
  static constexpr int kCloseZone = 30;     // the close picture's zone at the right
  static constexpr int kBannerHeight = 90;  // the dark top of the client area

 protected:
  void done(int result) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void InitControls();
  void UpdateHintColour();
  // How a switch to another login was granted.
  enum class SwitchGrant { kRefused, kOwnRight, kAdmin };
  // localLogin: the typed login must work as it is (no cloud vouches for it).
  // *checked: the typed login's check, ready.
  SwitchGrant ConfirmSwitch(const std::string& user, const std::string& password, bool localLogin,
                            std::shared_ptr<LoginCheck>* checked);
  void SwitchLocalUser(const std::string& user, const std::string& password, const std::string& kept);
  void RequestRestart();
  void ShowLoginError();
  // The hint line's own text again, in its own colour.
  void ClearLoginError();
  void RestoreSession(const std::string& kept);
  // [LoginDlg]: what was typed and the three boxes, after a login that
  // succeeded or a granted switch; the password only while "Remember Me" is
  // ticked (else it is written empty).
  void SaveLogin(const std::string& user, const std::string& password);

  QLabel* mUserLabel;
  QLineEdit* mUser;
  QLabel* mPasswordLabel;
  QLineEdit* mPassword;
  QCheckBox* mRemember;
  QCheckBox* mAutoLogin;
  QCheckBox* mCloud;
  QLabel* mHint;
  QString mHintText;  // the pack's hint, shown while no failure is
  QPushButton* mOk;
  QPushButton* mCancel;
  QPushButton* mLocalMode;
  QPushButton* mCloudMode;
  std::shared_ptr<CloudLoginShare> mShare;
  // What each mode's fields hold while the other mode shows: a switch never
  // carries one account's name or password into the other's fields.
  enum class Mode { kNone, kLocal, kCloud };
  Mode mMode = Mode::kNone;
  QString mLocalUser, mLocalPassword, mCloudUser, mCloudPassword;
  bool mLocalShown = false;
  void ShowModeFields(Mode to);
  bool mInitialised = false;
  PasswordWait mWait;  // a password check's, while it runs
  QPoint mDragFrom;
  bool mDragging = false;
};
