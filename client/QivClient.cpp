/*
 * Carries the client from start-up to exit and wires its parts together. InitInstance takes the
 * single-instance lock, loads settings and languages, opens the database, runs the login and only
 * then builds the main window; ExitInstance takes these down again and may start the program anew.
 * Other modules reach the application through tables of callbacks filled in BindLiveHost and
 * MakeConsoleHost, which read theApp's members when called. Message boxes and desktop alerts may
 * be raised from any thread and are handed to the UI thread.
 */
#include "QivClient.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLocale>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <QFileDialog>

#include "AboutDlg.h"
#include "CameraDeviceVumoIPC.h"
#include "VumoCloudPlayerImpl.h"
#include "AppOptionSheet.h"
#include "ChildView.h"
#include "DiskOptionPage.h"
#include "GeneralOptionPage.h"
#include "MiniEmailDlg.h"
#include "MiniLogMgnDlg.h"
#include "MiniNetworkDlg.h"
#include "MiniSnapMgnDlg.h"
#include "UserOptionPage.h"
#include "WindowMessages.h"
#include "platform/drives.h"
#include "platform/qt/qtpost.h"
#include "platform/qt/qtwinmsg.h"
#include "AppConfig.h"
#include "AppTools.h"
#include "AutoStart.h"
#include "ConsolePage.h"
#include "CutRecordingRepair.h"
#include "DesktopAlert.h"
#include "DeviceTreeCtrl.h"
#include "LoginDlg.h"
#include "MainFrm.h"
#include "MsgBox.h"
#include "OnvifMan.h"
#include "PageKit.h"
#include "TreeItemData_IPCam.h"
#include "base/socktool.h"
#include "RecordPlayers.h"
#include "debugtrace.h"
#include "kx_player.h"
#include "livehost.h"
#include "platform/path.h"
#include "platform/spawn.h"

CQivClientApp theApp;

namespace {

constexpr char kInstanceLockName[] = "Qiv.vyr.app.lock";
constexpr size_t kAlertMaxChars = 1023;

// The hook lives in a function so that it is built at first use, whatever the order in which
// globals are constructed.
std::function<void(const std::string&)>& AlertHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Expects an absolute path: "/a/b" makes "/a", then "/a/b", each for the owner only. EEXIST also
// comes back when a plain file has the name, hence the final check that the whole path is a
// folder.
bool MakeFolders(const std::string& path) {
  std::string part;
  std::stringstream in(path);
  std::string piece;
  if (!path.empty() && path[0] == '/') part = "";
  while (std::getline(in, piece, '/')) {
    if (piece.empty()) continue;
    part += "/" + piece;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leaves *text untouched when the file cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// A hook, when set, replaces the desktop alert and runs on the calling thread. Otherwise the text
// is copied into the posted call, since the caller may be gone when it runs; without a Qt
// application the alert is dropped.
void PostAlert(const std::string& text) {
  if (AlertHook()) {
    AlertHook()(text);
    return;
  }
  if (!QCoreApplication::instance()) return;
  platform::qt::PostToUi(QCoreApplication::instance(), [text] { DesktopAlert::Show(QString::fromStdString(text)); });
}

// Text beyond 1023 bytes is cut off, and a formatting error shows nothing.
int VShowDesktopAlert(const char* format, va_list args) {
  char buf[kAlertMaxChars + 1];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) return 0;
  std::string text(buf);
  CutUtf8(&text, kAlertMaxChars);
  PostAlert(text);
  return 0;
}

}  // namespace

CQivClientApp::CQivClientApp() {
  // The language cache must outlive this object, whose language manager
  // empties it on destruction: touching it now makes it older than theApp.
  CLangMan::CacheSize();
}

// Covers a run that ends without ExitInstance: destroying a std::thread that is still joinable
// would terminate the program.
CQivClientApp::~CQivClientApp() {
  for (std::thread& t : mLoginThreads)
    if (t.joinable()) t.join();
}

// A US English system overrides the settings, other systems do not: (2052, 1033) gives 1033, while
// (1033, 2052) and (1033, 0) keep the 1033 of the settings.
int ChooseLcid(int iniLcid, int systemLcid) { return systemLcid == 1033 ? 1033 : iniLcid; }

// 0 stands for any other locale, which leaves the choice to the settings.
int SystemDefaultLcid() {
  const QLocale locale = QLocale::system();
  if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates) return 1033;
  if (locale.language() == QLocale::Chinese && locale.territory() == QLocale::China) return 2052;
  return 0;
}

// False only when another process holds the lock; a folder or file that cannot be had does not
// keep the program from starting. O_CLOEXEC matters because a flock belongs to the open file: a
// spawned program that inherited the descriptor would keep the lock after this one has gone.
bool CQivClientApp::AcquireInstanceLock() {
  const std::string dir = platform::UserRuntimeDir(true);
  if (dir.empty()) return true;  // no lock to be had: start anyway
  const std::string path = dir + "/" + kInstanceLockName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Kept before close(), which may change errno.
    const int err = errno;
    close(fd);
    return err != EWOULDBLOCK;  // held by a running instance: end
  }
  mInstanceLock = fd;
  return true;
}

void CQivClientApp::ReleaseInstanceLock() {
  if (mInstanceLock < 0) return;
  flock(mInstanceLock, LOCK_UN);
  close(mInstanceLock);
  mInstanceLock = -1;
}

// Needs the languages loaded, as its messages come from mLangMan. False means the program cannot
// go on, and the user has then already been told why; a read-only database is reported but
// accepted.
bool CQivClientApp::OpenDatabase() {
  const std::string path = CDBMan::DatabasePath();
  const QString file = QString::fromStdString(path);
  const QString copy = QString::fromStdString(path + ".bak");
  auto text = [this](int id) { return QString::fromStdString(mLangMan.GetString(id)); };
  CDBMan::StartState state = CDBMan::StartState::kPresent;
  // Must come before Open: state records what was found on disk, and after the open it decides
  // between the messages for a missing file, a restored one and a damaged copy.
  CDBMan::CreateEmptyDatabase(path, &state);
  mDBMan.SetMessageBox([](const std::string& message) { AppMessageBox(QString::fromStdString(message)); });
  if (mDBMan.Open(path, "") == 0) {
    if (mDBMan.RestoredFromCopy()) {
      QString message = text(kStrDbRestoredDamaged).arg(file, copy);
      if (!mDBMan.RestoredAside().empty())
        message += "\n" + text(kStrDbDamagedKeptAs).arg(QString::fromStdString(mDBMan.RestoredAside()));
      AppMessageBox(message + "\n\n" +
                    text(kStrDbDamageFound).arg(QString::fromStdString(mDBMan.RestoreReason())));
    } else if (state == CDBMan::StartState::kRestored) {
      AppMessageBox(text(kStrDbRestoredMissing).arg(file, copy));
    }
    if (mDBMan.IsReadOnly()) AppMessageBox(text(kStrDbReadOnly) + ":" + file);
    return true;
  }
  _CDT("QivClient", __LINE__, 3)("fail open %s", path.c_str());
  if (state == CDBMan::StartState::kCopyDamaged) {
    AppMessageBox(text(kStrDbMissingCopyDamaged).arg(file, copy));
    return false;
  }
  AppMessageBox(QString::fromStdString(mLangMan.GetString(kStrOpenDbFailed) + ":" + path));
  return false;
}

// On false, mExitCode tells the reason apart: 0 when another instance runs or the login was not
// accepted, 1 when the database or the main window failed. The members reset first allow a second
// start within one process.
bool CQivClientApp::InitInstance() {
  mExitCode = 0;
  mRestart = false;
  mClosing = 0;
  CSockTool::InitSockTool();
  if (!AcquireInstanceLock()) return false;

  // First start: the program folder with the built-in settings.
  const std::string home = GetModuleDir();
  MakeFolders(home);
  // Before any drive is looked at: which record drives were mounts last time.
  platform::SetDriveMountMemory(platform::JoinPath(home, "drives.ini"));
  mIniConfig.path = GetIniPath();
  if (access(mIniConfig.path.c_str(), F_OK) != 0) {
    AppConfig defaults;
    defaults.SetIniPath(mIniConfig.path);
    defaults.Save();
  }
  // Without a setting the language is 2052, unless the system is US English.
  const int lcid = ChooseLcid(mIniConfig.GetInt("Settings", "lcid", 2052), SystemDefaultLcid());
  mLangMan.LoadLanguages(lcid);
  BindLiveHost();
  // A pack that could not be read is said once, before the first window.
  if (const std::string problem = mLangMan.LoadProblem(); !problem.empty())
    AppMessageBox(QString::fromStdString(problem));

  if (!OpenDatabase()) {
    mExitCode = 1;
    return false;
  }
  mRecordRows = std::make_unique<RecordRowKeeper>(&mDBMan);
  // The key derivations of a first start's administrator and of the
  // automatic login run on the work pool while the rest of start-up goes on;
  // the login waits only for their answer.
  mUserMan.StartDefaultAdmin();
  if (std::string user, password; LoginDlg::SavedAutoLogin(&user, &password))
    mUserMan.PrefetchLogin(user, password, false);
  CreateOnvifManager();
  Zelk_Stream_Init();
  // Tells ExitInstance that Zelk_Stream_Exit is due; a start that ended earlier must not call it.
  mCloudInit = true;

  {
    // The block destroys the dialog before the main window is made. mStartup has to be set before
    // exec(), which is where the automatic login is decided.
    LoginDlg dlg;
    dlg.mStartup = true;
    if (dlg.exec() != QDialog::Accepted) return false;
    SaveAutoRun();
  }

  auto* frame = new CMainFrame();
  if (!frame->LoadFrame()) {
    delete frame;
    mExitCode = 1;
    return false;
  }
  // Set before show(), so that code run by showing the window already finds it through
  // GetMainWindow.
  mMainFrame = frame;
  frame->show();
  frame->FocusView();
  return true;
}

// Runs before any window exists. The callbacks therefore fetch members such as mPlaybackPage at
// each call instead of keeping the value they have now.
void CQivClientApp::BindLiveHost() {
  LiveHost host;
  host.showDesktopAlert = [](const std::string& text) { ShowDesktopAlert("%s", text.c_str()); };
  host.hasRight = [this](const std::string& right) { return mUserMan.HasRight(right); };
  host.playbackPage = [this] { return mPlaybackPage; };
  host.langMan = [this] { return &mLangMan; };
  SetLiveHost(host);
  BindRecordPlayers();
  SetLiveMessageBox([](const std::string& text, bool yesNo) {
    const auto buttons = yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    const auto answer = AppMessageBox(QString::fromStdString(text), buttons);
    // A plain box answers Ok and a question Yes or No, so only No, or closing the question, yields
    // false.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
  });
  // The device trees show the cloud account's devices from here.
  DeviceTreeCloud cloud;
  cloud.sessionCode = [this] { return mSessionCode; };
  cloud.loginUser = [this] { return mLoginUser; };
  cloud.devices = [this] { return &mCloudDevices; };
  cloud.startDevice = [](CameraDevice* device) {
    // Devices of another type are passed over.
    if (auto* camera = dynamic_cast<CameraDeviceVumoIPC*>(device)) camera->Start();
  };
  SetDeviceTreeCloud(std::move(cloud));
  // Cloud devices: their alerts, and the cloud record player's device.
  CameraDeviceVumoBase::SetClosing(false);
  CameraDeviceVumoBase::SetAlertSink([](const std::string& text) { ShowDesktopAlert("%s", text.c_str()); });
  VumoCloudPlayerImpl::SetDefaultDeviceMaker([]() -> CameraDevice* { return new CameraDeviceVumoIPC; });
  // The cloud camera pages act on the camera of the selected pane.
  devpage::SetSelectedCameraSource([this] { return GetSelectedCameraItem(); });
}

// Takes over a login thread so that it can outlast its dialog; it is joined at exit. The vector
// has no lock, so calls belong on the UI thread.
void CQivClientApp::AdoptLoginThread(std::thread thread) { mLoginThreads.push_back(std::move(thread)); }

// Also cleans up after an InitInstance that stopped half-way, which is why each part is tested
// before it is taken down. The order matters: users of the cloud library and the database end
// before these do.
int CQivClientApp::ExitInstance() {
  delete mMainFrame;  // only when start-up made it but the loop never closed it
  mMainFrame = nullptr;
  // The login threads call into the cloud library, so they must have returned before
  // Zelk_Stream_Exit. A login still under way holds up the exit until it ends.
  for (std::thread& t : mLoginThreads)
    if (t.joinable()) t.join();
  mLoginThreads.clear();
  if (mCloudInit) {
    Zelk_Stream_Exit();
    mCloudInit = false;
  }
  if (mOnvifMan) {
    mOnvifMan->Preclose();
    delete mOnvifMan;
    mOnvifMan = nullptr;
  }
  // The rows of the last stops are written (or tried) before the database goes.
  mRecordRows.reset();
  if (mDBMan.IsOpen()) {
    mUserMan.SettleDefaultAdmin();  // a first start left before any login
    // The backup is taken after the last rows are written and while the database is still open.
    mDBMan.BackupDatabase();
    mDBMan.Close();
  }
  // Has to precede Restart: the new process would otherwise find the lock held and end at once.
  ReleaseInstanceLock();
  if (mRestart) {
    mRestart = false;
    Restart();
  }
  // The session ends with the run (an in-process start-up begins afresh).
  mLoggedIn = false;
  mLoginUser.clear();
  mSessionCode.clear();
  mCloudDevices.clear();
  return mExitCode;
}

// Does not wait for the new process, and gives it a session of its own so that it does not depend
// on this one's. A failure is only logged.
void CQivClientApp::Restart() {
  const std::string self = RunningProgramPath();
  if (self.empty() || platform::Spawn({self}, {.wait = false, .newSession = true}) != 0)
    _CDT("QivClient", __LINE__, 3)("restart failed,errno=%d", errno);
}

// Makes the auto-start file match the "autoRun" setting, which counts as on when absent. False
// means that the folder or the file could not be written, and the user has been told.
bool CQivClientApp::SaveAutoRun() {
  const bool autoRun = mIniConfig.GetBool("Settings", "autoRun", true);
  const std::string dir = AutoStartDir();
  const std::string file = AutoStartFile();
  if (!MakeFolders(dir)) {
    _CDT("QivClient", __LINE__, 5)("RegKey open failed! nRet= %d", errno);
    AppMessageBox(QString::fromStdString(mLangMan.GetString(kStrAutoRunFailed)));
    return false;
  }
  if (!autoRun) {
    unlink(file.c_str());  // absent is no error
    return true;
  }
  const std::string entry = AutoStartEntry(RunningProgramPath());
  std::string current;
  // An entry that is already right is not written again; one naming another program path is
  // replaced.
  if (ReadWholeFile(file, &current) && current == entry) return true;

  // Written beside the real file and renamed over it, so a failed write leaves the old entry
  // whole.
  const std::string aside = file + ".part";
  // A stream can fail without setting errno; the log then shows 0 and not the number of some
  // earlier error.
  errno = 0;
  bool ok = false;
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (out) {
      out << entry;
      out.flush();
      ok = static_cast<bool>(out);
    }
  }
  if (ok) ok = rename(aside.c_str(), file.c_str()) == 0;
  if (!ok) {
    // Kept before unlink() can overwrite it.
    const int err = errno;
    unlink(aside.c_str());
    _CDT("QivClient", __LINE__, 5)("RegKey RegWrite failed! nRet= %d", err);
    AppMessageBox(QString::fromStdString(mLangMan.GetString(kStrAutoRunFailed)));
    return false;
  }
  // The login's boxes stay as the operator ticked them: auto-start is no
  // reason to log in without asking.
  return true;
}

void CQivClientApp::CreateOnvifManager() {
  mOnvifMan = new OnvifMan();
  // The TLS settings are handed over before Create starts the manager.
  mOnvifMan->SetTls({mIniConfig.GetString("Onvif", "CAFile", ""), mIniConfig.GetInt("Onvif", "AcceptOwnCertificate", 0) != 0});
  mOnvifMan->Create();
}

// Returns 0 when the right is held and -1 when not, so the result must not be tested as a bool.
int CQivClientApp::CheckRight(const std::string& right, bool showAlert) {
  if (mUserMan.HasRight(right)) return 0;
  if (showAlert) ShowNoPermission();
  return -1;
}

// Null when there is no console page or tree, or when the selected pane has no device (-1). The
// item belongs to the tree, so fetch it anew instead of keeping it.
TreeItemData_IPCam* CQivClientApp::GetSelectedCameraItem() {
  if (!mConsolePage) return nullptr;
  const int id = mConsolePage->GetSelectedPaneDeviceId();
  if (id == -1) return nullptr;
  DeviceTreeCtrl* tree = mConsolePage->GetDeviceTree();
  if (!tree) return nullptr;
  return DeviceTreeCtrl::CameraData(tree->FindItemByDeviceId(id));
}

// The host carries pointers to this object's own flags, so a change made by the console page is
// seen here at once: setting *restart makes ExitInstance start the program again.
ConsoleHost CQivClientApp::MakeConsoleHost() {
  ConsoleHost host;
  host.mute = &mMute;
  host.talk = &mTalk;
  host.recordAll = &mRecordAll;
  host.restart = &mRestart;
  host.sessionExpiredShown = &mSessionExpiredShown;
  host.playbackPage = &mPlaybackPage;
  host.sessionCode = [this] { return mSessionCode; };
  host.userName = [this] { return mUserMan.GetCurrentUserName(); };
  host.userPassword = [this] {
    UserRow row;
    // Looked up at each call, so a changed password is picked up; a user who is not found gives an
    // empty string.
    return mUserMan.FindUser(mUserMan.GetCurrentUserName(), row) == 0 ? row.password : std::string();
  };
  host.saveLoginFlags = [this] {
    for (const char* key : {"rememberMe", "autoLogin", "autoLoginCloud"})
      mIniConfig.WriteInt("LoginDlg", key, mIniConfig.GetInt("LoginDlg", key, 0));
    return 1;
  };
  host.closeMainWindow = [] {
    // Posted, so the caller returns before the close begins. It does not carry kCloseBySystem, and
    // the right to exit is therefore still checked.
    if (QWidget* frame = GetMainWindow()) platform::PostMessage(platform::qt::WindowFor(frame), kWmClose);
  };
  host.minimizeMainWindow = [] {
    if (QWidget* frame = GetMainWindow()) frame->showMinimized();
  };
  host.showPlayerPage = [this](int page) {
    if (mMainFrame && mMainFrame->GetView()) mMainFrame->GetView()->ShowPlayerPage(page);
  };
  host.loginDialog = [] {
    // mStartup stays false here, which sets this login apart from the one at start-up.
    LoginDlg dlg(GetMainWindow());
    return dlg.exec() == QDialog::Accepted;
  };
  host.aboutBox = [this] { OnAppAbout(); };
  host.optionsSheet = [this](AppConfig& config, bool* languageChanged, const std::function<void()>& stopAllRecording) {
    AppOptionSheet sheet(GetMainWindow(), mLangMan, mIniConfig);
    auto* general = new GeneralOptionPage(nullptr, mLangMan, mIniConfig, &config, [this] { return SaveAutoRun(); });
    sheet.AddPage(general);
    sheet.AddPage(new DiskOptionPage(nullptr, mLangMan, &config, stopAllRecording));
    sheet.AddPage(new UserOptionPage(nullptr, mLangMan, mUserMan, mDBMan));
    const bool ok = sheet.exec() == QDialog::Accepted;
    *languageChanged = general->mLanguageChanged;
    return ok;
  };
  host.logDialog = [this] {
    CMiniLogMgnDlg dlg(GetMainWindow(), mLangMan, mDBMan);
    dlg.exec();
  };
  host.snapshotDialog = [this](const std::string& snapFolder) {
    CMiniSnapMgnDlg dlg(GetMainWindow(), mLangMan, mDBMan);
    dlg.mFolder = snapFolder;
    dlg.exec();
  };
  host.networkDialog = [this] {
    CMiniNetworkDlg dlg(GetMainWindow(), mLangMan, NetworkSettings::Read(mIniConfig));
    dlg.exec();
  };
  host.mailDialog = [this](AppConfig& config) {
    CMiniEmailDlg dlg(GetMainWindow(), mLangMan, config.mMailUser, config.mMailPassword);
    // Cancel leaves the config as it was; OK changes it in memory only.
    if (dlg.exec() != QDialog::Accepted) return;
    config.mMailUser = dlg.mMailUser;
    config.mMailPassword = dlg.mMailPassword;
  };
  host.openFolder = [](const std::string& path) { OpenFolderInExplorer(path); };
  host.chooseMp4File = [](const std::string& folder) {
    // Empty when the user cancels.
    return QFileDialog::getOpenFileName(nullptr, QString(), QString::fromStdString(folder),
                                        QStringLiteral("MP4 Files(*.mp4)"))
        .toStdString();
  };
  // Its result is not shown: a file it cannot rebuild stays as it was. A long
  // recording takes a while to walk, hence the busy cursor.
  host.repairCutRecording = [](const std::string& path) {
    const int r = KX_MP4_Repair(path.c_str());
    // Only this one code is translated for the caller; other results pass through unchanged.
    return r == KX_PLAYER_ERR_STATE ? CutRecordingRepair::kNoSample : r;
  };
  // A plain pointer: the host must be made after InitInstance has created the keeper, and must not
  // use it once ExitInstance has reset it.
  host.recordRows = mRecordRows.get();
  host.repairMp4 = [](const std::string& path) {
    // Override cursors form a stack, so each one set needs its own restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    KX_MP4_Repair(path.c_str());
    QGuiApplication::restoreOverrideCursor();
  };
  return host;
}

void CQivClientApp::OnAppAbout() {
  CAboutDlg dlg(GetMainWindow());
  dlg.exec();
}

// Away from the UI thread the box is only posted and Ok comes back at once, before the user has
// seen it. Code that depends on the answer must therefore call this on the UI thread.
QMessageBox::StandardButton AppMessageBox(const QString& text, QMessageBox::StandardButtons buttons) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    platform::qt::PostToUi(app, [text, buttons] { VyrMessageBox(GetMainWindow(), text, buttons); });
    return QMessageBox::Ok;
  }
  return VyrMessageBox(GetMainWindow(), text, buttons);
}

// The first two arguments are ignored; otherwise the same as the overload below.
int ShowDesktopAlert(void*, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VShowDesktopAlert(format, args);
  va_end(args);
  return 0;
}

// The first argument is a printf format. Ready-made text goes in through "%s", as the callers here
// do, since a percent sign in it would otherwise be taken as a conversion.
int ShowDesktopAlert(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VShowDesktopAlert(format, args);
  va_end(args);
  return 0;
}

void ShowNoPermission() { ShowDesktopAlert("%s", theApp.mLangMan.GetString(kStrNoAuth).c_str()); }

// An empty function brings the desktop alerts back. The hook has no lock, so set it while no other
// thread can raise an alert.
void SetDesktopAlertHook(std::function<void(const std::string&)> hook) { AlertHook() = std::move(hook); }

// An empty or missing path is logged and nothing is opened. Only existence is tested, so a file
// passes too.
void OpenFolderInExplorer(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    _CDT("QivClient", __LINE__, 3)("no such folder,path=%s", path.c_str());
    return;
  }
  if (!platform::FindProgram("xdg-open")) {
    // The seam may still record the call (tests); a real start needs the opener.
    _CDT("QivClient", __LINE__, 3)("%s", "xdg-open is not installed");
  }
  platform::Spawn({"xdg-open", path});
}

// Null until InitInstance has stored the frame and again after the frame is destroyed; callers
// must expect that, and start-up's message boxes have no parent.
QWidget* GetMainWindow() { return theApp.mMainFrame; }
