#pragma once
// Upgrades the firmware of several cameras at once: one thread per camera
// sends the packet file raw to the camera's upgrade port, then watches the
// camera go down and come back, reporting into the camera's row. The
// add-device dialog fills the cameras and makes this its version listener.
#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFinderCB.h"
#include "FactoryLogin.h"

class CLangMan;
class QLineEdit;
class QPushButton;
class QTreeWidget;

struct DEVICE_INFO_S {
  std::string name, address, id;
};

class CAddDevExtDlg;

struct UPGRADE_INFO_S {
  CAddDevExtDlg* dialog = nullptr;  // not owned
  std::thread thread;
  std::string address, id;
  std::atomic<int> progress{0};
};

// Port and times of the transfer and the reboot watch; tests shorten them.
struct UpgradeTiming {
  int port = 8006;
  int pieceBytes = 2048;
  int wouldBlockMs = 50;
  int downPollMs = 5000;
  int upPollMs = 2000;
  int limitMs = 180000;
  int countUpMs = 100;
  int connectTimeoutMs = 5000;
};

class CAddDevExtDlg : public QDialog, public DeviceFinderCB {
 public:
  static constexpr unsigned kDialogId = 1091;
  enum : int {
    kConnecting = 15001,
    kConnectFailed = 15002,
    kUploading = 15003,
    kUploadFailed = 15004,
    kProgress = 15005,
    kUpgradeFailed = 15006,
    kUpgradeSuccess = 15007
  };

  CAddDevExtDlg(QWidget* parent, CLangMan& lang, FactoryLogin login = FactoryLogin(),
                UpgradeTiming timing = UpgradeTiming());
  // Stops and joins every upgrade thread before anything they use goes.
  ~CAddDevExtDlg() override;

  void AddDevice(const std::string& name, const std::string& address, const std::string& id);
  // Texts, list and rows; done once, when the dialog first shows.
  void InitDialogContent();

  void OnDeviceVersion(CStringEx name, CStringEx address, CStringEx id, CStringEx serverVersion,
                       CStringEx updateState) override;
  void OnDeviceFound(CStringEx, CStringEx, CStringEx, CStringEx, int, CStringEx) override {}

  void OnFileSelect();
  void OnStartUpgrade();
  // A status posted by an upgrade thread, on the UI thread.
  void OnUpgradeStatus(int code, UPGRADE_INFO_S* info);

  // Tests.
  QTreeWidget* List() const { return mList; }
  bool IsUpgrading() const { return mUpgrading.load(); }
  bool AllThreadsDone() const { return mRunning.load() == 0; }

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool LoadPacketFile();
  void UpgradeThread(UPGRADE_INFO_S* info);
  void Post(int code, UPGRADE_INFO_S* info);
  // The thread's last word: the running count first, then the status.
  void Finish(int code, UPGRADE_INFO_S* info);
  // Waits ms or until the upgrade stops; false when it stopped.
  bool Sleep(int ms);
  // A connect that gives up when the upgrade stops; the socket, or -1.
  int ConnectUpgradePort(const std::string& address);
  int FindRowById(const std::string& id) const;
  void LayoutList();
  void StopThreads();

  CLangMan& mLang;
  FactoryLogin mLogin;
  UpgradeTiming mTiming;
  std::vector<DEVICE_INFO_S> mDevices;
  std::vector<std::unique_ptr<UPGRADE_INFO_S>> mUpgrades;
  std::vector<char> mImage;  // written only before the threads start
  std::atomic<bool> mUpgrading{false};
  std::atomic<int> mRunning{0};
  bool mInitialized = false;
  std::mutex mWaitLock;
  std::condition_variable mWake;
  QTreeWidget* mList = nullptr;
  QLineEdit* mPath = nullptr;
  QLineEdit* mUser = nullptr;
  QLineEdit* mPassword = nullptr;
  QPushButton* mUpgradeButton = nullptr;
};
