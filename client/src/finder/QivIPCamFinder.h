#pragma once
// Finds the system's cameras on the LAN: a search text by multicast and by
// broadcast, and one answer at a time parsed for the listeners. No thread:
// the owner registers the sockets for notification, reads each datagram and
// hands its text to ParseAck.
#include "FinderSettings.h"
#include "stringex.h"

class DeviceFinderCB;

class QivIPCamFinder {
 public:
  explicit QivIPCamFinder(FinderSettings settings = FinderSettings());
  virtual ~QivIPCamFinder();
  QivIPCamFinder(const QivIPCamFinder&) = delete;
  QivIPCamFinder& operator=(const QivIPCamFinder&) = delete;

  // Each closes the socket it replaces; 0 or -1.
  int OpenMulticastSocket();
  int OpenBroadcastSocket();
  CStringEx BuildSearchText();
  // Sends the text on both sockets; 0 even when a send fails.
  int Search();
  // -1 when the text is empty or the socket is closed.
  int SendMulticast(const CStringEx& text);
  int SendBroadcast(const CStringEx& text);
  // -1 when the text is not a camera answer.
  int ParseAck(const char* text);

  void SetFoundListener(DeviceFinderCB* cb) { mFoundCB = cb; }
  void SetVersionListener(DeviceFinderCB* cb) { mVersionCB = cb; }
  int MulticastSocket() const { return mMulticastSocket; }
  int BroadcastSocket() const { return mBroadcastSocket; }

 private:
  int Send(int socket, const std::string& address, const CStringEx& text);

  int mMulticastSocket = -1;
  int mBroadcastSocket = -1;
  DeviceFinderCB* mFoundCB = nullptr;    // not owned
  DeviceFinderCB* mVersionCB = nullptr;  // not owned
  FinderSettings mSettings;
};
