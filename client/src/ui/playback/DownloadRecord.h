#pragma once
// DownloadRecord (dialog 1100): lists the recordings of one NVR channel for a
// time range within one day, and downloads the ticked ones into a folder as
// MP4 files. It logs in to the NVR when it initialises and logs out when it
// is destroyed; searches run on the UI thread through the NVR session,
// downloads on the worker (NvrDownloadWorker), whose progress reaches the
// list's Status column through queued calls. UI thread.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NvrDownloadWorker.h"
#include "kx_net/kx_net.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class DownloadRecord : public QDialog {
 public:
  static constexpr unsigned kDialogId = 1100;
  static constexpr int kMaxRecords = 512;
  static constexpr int kDeviceInfoCode = 0x50000001;
  static constexpr int kQueryCode = 0x50000047;
  static constexpr int kQueryReplySize = 24584;
  static constexpr int kRecordSize = 48;
  enum Column { kColIndex, kColType, kColFile, kColBegin, kColEnd, kColSize, kColStatus, kColumns };

  explicit DownloadRecord(QWidget* parent = nullptr);
  ~DownloadRecord() override;

  // The NVR item the console opened the dialog for.
  void SetCamera(const std::string& address, const std::string& user, const std::string& password);
  // False for a camera of its own: records are downloaded from an NVR, so a
  // failed login says so.
  bool fromNvr = true;
  // Asks for the destination folder ("" on cancel); a folder dialog, opened
  // in startFolder, unless set.
  std::function<std::string()> askFolder;
  std::string startFolder;
  // Shows a folder in the file manager (the console's); nothing unless set.
  std::function<void(const std::string& folder)> openFolder;

  // Dates, texts, login, channels and the local address; at the first show
  // unless called before.
  void InitDialog();
  void OnSearch();
  void OnDownload();
  void OnOpenFolder();
  void OnTickAll();
  void OnInvert();
  // True when the dialog may close (no jobs, or the operator confirmed).
  bool ConfirmClose();

  bool IsLoggedIn() const { return mNvr != 0; }
  const std::string& LocalAddress() const { return mLocalAddress; }
  const std::vector<NvrRecordItem>& Records() const { return mRecords; }
  NvrDownloadWorker* Worker() const { return mWorker.get(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void FindLocalAddress();
  bool QueryRecords(int channel, uint32_t typeMask, uint32_t begin, uint32_t end);
  void FillRows(int channel);
  uint32_t TypeMask() const;
  void SetStatus(int row, const QString& text);
  void Untick(int row);
  static QString Text(int id);

  std::string mAddress, mUser, mPassword;
  bool mInitialized = false;
  KX_HANDLE mNvr = 0;
  std::string mLocalAddress;
  std::vector<NvrRecordItem> mRecords;
  std::unique_ptr<NvrDownloadWorker> mWorker;

  QComboBox* mChannel = nullptr;
  QLineEdit* mBegin = nullptr;
  QComboBox* mType = nullptr;
  QLineEdit* mEnd = nullptr;
  QCheckBox* mAll = nullptr;
  QCheckBox* mInvert = nullptr;
  QTreeWidget* mList = nullptr;
};
