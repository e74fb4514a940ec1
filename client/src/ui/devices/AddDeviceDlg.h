#pragma once
// Finds devices on the LAN (the system's cameras, its NVRs, ONVIF cameras),
// lists them, and adds the checked ones to the main device tree (stored) and
// to the dialog's own tree (a mirror). NVRs must log in first; their
// channels come along. UI thread, modal.
#include <QDialog>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFinderCB.h"
#include "FinderSettings.h"
#include "OnvifFinder.h"
#include "QivIPCamFinder.h"
#include "QivNvrFinder.h"
#include "platform/winmsg.h"

class CDBMan;
class DeviceTreeCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Where the dialog listens and how fast it counts; tests shorten them.
struct AddDeviceOptions {
  FinderSettings finder;  // the answer receiver's port among them
  int refreshMs = 3000;
  int countdownTickMs = 1000;
  int countdownSeconds = 10;
  std::string iniPath;  // empty: the program's vyr.ini
};

class AddDeviceDlg : public QDialog, public DeviceFinderCB, public platform::IWindowHandler {
 public:
  static constexpr unsigned kDialogId = 313;
  enum : uint32_t {
    kMsgOnvifSocket = 1025,
    kMsgCameraSocket = 1026,
    kMsgAnswerText = 1027,
    kMsgNvrSocket = 1028,
    kMsgTreeSelChanged = 1034,
  };
  enum : uint32_t { kTimerRefresh = 31, kTimerCountdown = 32 };
  enum Column { kColName, kColSource, kColAddress, kColPort, kColType, kColId };

  // mainTree and db borrowed; they must outlive the dialog.
  AddDeviceDlg(QWidget* parent, DeviceTreeCtrl* mainTree, CDBMan* db, bool autoAdd,
               AddDeviceOptions options = AddDeviceOptions());
  // Stops the answer receiver (shutdown, join) and closes every socket.
  ~AddDeviceDlg() override;

  // Replaces the ONVIF finder (before the dialog shows).
  void SetOnvifFinder(std::unique_ptr<OnvifFinder> finder);

  void InitDialogContent();
  void OnTypeChanged();
  void OnDeviceVersion(CStringEx, CStringEx, CStringEx, CStringEx, CStringEx) override {}
  void OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                     CStringEx id) override;
  void OnAdd();
  void OnAddAll();
  void OnAutoAdd();
  void OnAddManual();
  void OnNewGroup();
  void OnDelete();
  void OnDeleteAll();
  void OnRefresh();
  void OnSetDeviceIp();
  void OnUpgrade();
  void OnTimer(uint32_t id);
  void MarkAddedRows();
  void SearchAgain();
  void DetectIPCameraBroadCast();

  bool Changed() const { return mChanged; }
  bool PlayAfterAdd() const { return mPlayAfterAdd; }
  int Countdown() const { return mCountdown; }

  // Tests.
  QTreeWidget* List() const { return mList; }
  DeviceTreeCtrl* Tree() const { return mTree; }
  QComboBox* TypeList() const { return mTypeList; }
  int AnswerPort() const { return mAnswerPort; }
  bool AnswerReceiverRunning() const { return mReceiverRunning.load(); }
  const std::vector<std::string>& LocalAddresses() const { return mLocalAddresses; }
  QivIPCamFinder& CameraFinder() { return mCameraFinder; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void done(int r) override;

 private:
  void BuildControls();
  // The groups and devices of the database, and the cloud account's devices
  // while a cloud session is on.
  void LoadDialogTree();
  void CollectLocalAddresses();
  void StartAnswerReceiver();
  void StopAnswerReceiver();
  void AnswerReceiverLoop(int socket);
  void OnSocketEvent(uint32_t message, int socket, int64_t lparam);
  void SelectSocket(int socket, uint32_t message);
  void OnListItemChanged(QTreeWidgetItem* item);
  void OnListSelectionChanged();
  void UpdateButtons();
  void UpdateCountdownTexts();
  // While a form or question of the dialog is open the auto-add countdown
  // waits: at zero it would end the dialog under it and lose what was typed.
  // Holds nest; the last release restarts the countdown where it stopped.
  class CountdownHold;
  bool CountingDown() const { return mAutoAdd && mCountdown > 0 && !mCountdownOver; }
  void SyncMainTreeSelection();
  void ClearRows();
  int FindRowById(const std::string& id) const;
  int FindRowByAddressPort(const std::string& address, int port) const;
  int InsertRowOrdered(const std::string& address, int port);
  void UpdateRow(int row, const std::string& name, const std::string& type, const std::string& address, int port,
                 const std::string& id);
  std::vector<int> CollectSelectedRows() const;
  // Whether the NVR at the row answers a login with video inputs; failures
  // shown per device.
  bool CheckNvr(const std::string& address, int port, const std::string& user, const std::string& password);
  void SaveLogin();
  std::string IniPath() const;

  DeviceTreeCtrl* mMainTree;
  CDBMan* mDB;
  bool mAutoAdd;
  AddDeviceOptions mOptions;
  platform::WindowHandle mHwnd = 0;
  std::set<std::string> mSeenIds;
  QivIPCamFinder mCameraFinder;
  QivNvrFinder mNvrFinder;
  std::unique_ptr<OnvifFinder> mOnvifFinder;
  bool mCameraBusy = false, mNvrBusy = false, mOnvifBusy = false;
  bool mNvrMode = false, mOnvifMode = false;
  std::vector<std::string> mLocalAddresses;
  int mAnswerSocket = -1;
  int mAnswerPort = 0;  // the bound port (the option's, or the system's pick for 0)
  std::thread mReceiver;
  std::atomic<bool> mReceiverRunning{false};
  int mCountdown;
  int mCountdownHolds = 0;
  bool mCountdownOver = false;  // the dialog ended or added all
  bool mChanged = false;
  bool mPlayAfterAdd = false;
  bool mInitialized = false;
  bool mSaved = false;
  bool mSyncingChecks = false;

  QTreeWidget* mList = nullptr;
  DeviceTreeCtrl* mTree = nullptr;
  QComboBox* mTypeList = nullptr;
  QLineEdit* mUser = nullptr;
  QLineEdit* mPassword = nullptr;
  QLabel* mCounter = nullptr;
  QCheckBox* mAll = nullptr;
  QCheckBox* mInvert = nullptr;
  QPushButton* mAddButton = nullptr;
  QPushButton* mAddAllButton = nullptr;
  QPushButton* mAutoButton = nullptr;
  QPushButton* mSetIpButton = nullptr;
  QPushButton* mUpgradeButton = nullptr;
};
