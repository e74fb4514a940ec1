#pragma once
// The application object: owns the database, the configuration file, the
// language packs and the local users, runs start-up and shutdown, and keeps
// the session state the login leaves behind. One exists, as theApp. UI thread,
// except where a member says otherwise.
#include <QMessageBox>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleHost.h"
#include "DBMan.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "RecordRowKeeper.h"
#include "UserMan.h"
#include "ZelkoraPullStream.h"
#include "platform/compiler.h"

class ConsolePage;
class OnvifMan;
class TreeItemData_IPCam;
class CMainFrame;
class LoginDlg;
class QWidget;

// Language string ids the shell shows.
inline constexpr int kStrNoAuth = 116;
inline constexpr int kStrInvalidUser = 115;
inline constexpr int kStrLogin = 161;
inline constexpr int kStrVersion = 183;
inline constexpr int kStrSwitchUser = 228;
inline constexpr int kStrLandingNow = 231;
inline constexpr int kStrAutoRunFailed = 244;
inline constexpr int kStrCloudMode = 245;
inline constexpr int kStrLocalMode = 246;
inline constexpr int kStrLocalAccount = 247;
inline constexpr int kStrLocalPassword = 248;
inline constexpr int kStrFarAccount = 252;
inline constexpr int kStrFarPassword = 253;
inline constexpr int kStrOpenDbFailed = 4055;
// The database at start: put back from its copy, or lost with a damaged copy.
inline constexpr int kStrDbRestoredDamaged = 4200;
inline constexpr int kStrDbRestoredMissing = 4201;
inline constexpr int kStrDbDamagedKeptAs = 4202;
inline constexpr int kStrDbMissingCopyDamaged = 4203;
inline constexpr int kStrDbDamageFound = 4206;
inline constexpr int kStrDbReadOnly = 4900;
// The frame's title (string resource 57344).
inline constexpr char kAppTitle[] = "VYR";
inline constexpr char kSessionCode[] = "482957";

class CQivClientApp {
 public:
  CQivClientApp();
  ~CQivClientApp();
  CQivClientApp(const CQivClientApp&) = delete;
  CQivClientApp& operator=(const CQivClientApp&) = delete;

  // Start-up: true when the main frame runs; false ends the program (then
  // ExitInstance). A QApplication must exist.
  bool InitInstance();
  // Shutdown; the program's exit code.
  int ExitInstance();

  bool SaveAutoRun();
  void CreateOnvifManager();
  // 0 when the current user holds the right, else -1 (with the no-permission
  // alert when showAlert).
  int CheckRight(const std::string& right, bool showAlert);
  TreeItemData_IPCam* GetSelectedCameraItem();
  // The console page's bindings to this object and the shell's dialogs.
  ConsoleHost MakeConsoleHost();
  void OnAppAbout();

  // The login dialog's cloud thread: joined by ExitInstance before the cloud
  // library goes (a cancelled login may still be inside it).
  void AdoptLoginThread(std::thread thread);

  int mSessionExpiredShown = 0;
  std::string mLoginUser;
  std::string mSessionCode;
  CDBMan mDBMan;
  CIniConfig mIniConfig;
  CLangMan mLangMan;
  UserMan mUserMan{mDBMan};
  // The recordings' rows, which the console's tree feeds; made with the
  // open database, gone before it closes.
  std::unique_ptr<RecordRowKeeper> mRecordRows;
  bool mMute = false;
  bool mTalk = false;
  bool mRecordAll = false;
  bool mRestart = false;
  bool mLoggedIn = false;
  std::atomic<int> mClosing{0};  // read by library threads
  std::map<std::string, ZelkDeviceRecord> mCloudDevices;
  int mPlaybackPage = 0;
  ConsolePage* mConsolePage = nullptr;
  OnvifMan* mOnvifMan = nullptr;
  CMainFrame* mMainFrame = nullptr;

  // The exit code start-up asks for (1 when the database or the frame failed).
  int mExitCode = 0;

 private:
  bool AcquireInstanceLock();
  void ReleaseInstanceLock();
  bool OpenDatabase();
  // The video panes reach the alert, rights, page kind and packs through it;
  // the device trees the cloud account.
  void BindLiveHost();
  void Restart();

  int mInstanceLock = -1;  // the flock'ed lock file
  bool mCloudInit = false;
  std::vector<std::thread> mLoginThreads;
};

extern CQivClientApp theApp;

// The language id start-up uses: 1033 on a system whose default language is
// 1033, else the file's value.
int ChooseLcid(int iniLcid, int systemLcid);
// The system's default language id from its locale: 1033 for en_US, 2052 for
// zh_CN, 0 otherwise (the C locale included).
int SystemDefaultLcid();

// The program's message box: on the UI thread it runs at once and answers the
// button; from another thread it is posted to the UI thread (answer Ok).
QMessageBox::StandardButton AppMessageBox(const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The non-blocking notice (title "Message", closes after 3,000 ms), at most
// 1,023 characters; posted to the UI thread. The two leading arguments are
// accepted and ignored. 0.
int ShowDesktopAlert(void* app, int icon, const char* format, ...) VYR_PRINTF(3, 4);
int ShowDesktopAlert(const char* format, ...) VYR_PRINTF(1, 2);
void ShowNoPermission();
// Tests: alerts go to the hook (synchronously) instead of a window.
void SetDesktopAlertHook(std::function<void(const std::string&)> hook);

// Opens the folder in the desktop's file manager (xdg-open); nothing when the
// folder does not exist or no opener is installed (traced).
void OpenFolderInExplorer(const std::string& path);

QWidget* GetMainWindow();
