#pragma once
// Finds the system's NVRs on the LAN by multicast. Answers arrive on the
// receive socket (the owner reads them); the send socket only sends.
#include "FinderSettings.h"
#include "stringex.h"

class DeviceFinderCB;

class QivNvrFinder {
 public:
  explicit QivNvrFinder(FinderSettings settings = FinderSettings());
  virtual ~QivNvrFinder();
  QivNvrFinder(const QivNvrFinder&) = delete;
  QivNvrFinder& operator=(const QivNvrFinder&) = delete;

  // The receive socket, then the send socket; 0 or -1.
  int Init();
  int OpenReceiveSocket();
  CStringEx BuildSearchText();
  int Search();
  // -1 when the text is empty or the socket is closed.
  int SendMulticast(const CStringEx& text);
  // -1 when the text is not an NVR answer.
  int ParseAck(const char* text);

  void SetFoundListener(DeviceFinderCB* cb) { mFoundCB = cb; }
  int SendSocket() const { return mSendSocket; }
  int ReceiveSocket() const { return mReceiveSocket; }

 private:
  int OpenSendSocket();

  int mSendSocket = -1;
  int mReceiveSocket = -1;
  DeviceFinderCB* mFoundCB = nullptr;  // not owned
  FinderSettings mSettings;
};
