#pragma once
// The PC's network adapters (list 1147) with the shown adapter's first IPv4
// address 1103, mask 1104, gateway 1105, DNS 1102 and MAC 1101; DHCP 1127
// shows whether its address is leased (not used by OK). OK restarts the
// shown adapter when it is a network device (hardware behind it) and applies
// the values to it only, its other routes kept; a failure shows which step
// failed and the dialog stays open. UI thread.
#include <QDialog>
#include <string>
#include <vector>

#include "NetworkApply.h"
#include "platform/netif.h"

class CLangMan;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CMiniNetworkDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 1042;

  // lang is borrowed for the dialog's life.
  CMiniNetworkDlg(QWidget* parent, CLangMan& lang, NetworkSettings settings);

  void ShowAdapter(int k);
  void accept() override;

  const std::vector<platform::Adapter>& Adapters() const { return mAdapters; }

 private:
  std::string ReadDns() const;

  CLangMan& mLang;
  NetworkSettings mSettings;
  std::vector<platform::Adapter> mAdapters;
  int mShown = -1;
  QComboBox* mList;
  QCheckBox* mDhcp;
  QLineEdit* mIp;
  QLineEdit* mMask;
  QLineEdit* mGateway;
  QLineEdit* mDns;
  QLineEdit* mMac;
};
