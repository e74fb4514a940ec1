/*
 * Searches for cameras with one text sent through two sockets and turns each answer into listener
 * calls. The owner opens both sockets before Search, since a closed one is skipped and the text
 * carries the multicast socket's port. Answers are read by the owner and come back through
 * ParseAck.
 */
#include "QivIPCamFinder.h"

#include <cstring>

#include "DeviceFinderCB.h"
#include "FinderSockets.h"
#include "QivTextProtocol.h"
#include "debugtrace.h"
#include "socktool.h"
#include "textprotocol.h"

QivIPCamFinder::QivIPCamFinder(FinderSettings settings) : mSettings(std::move(settings)) {}

QivIPCamFinder::~QivIPCamFinder() {
  finder::CloseSocket(&mMulticastSocket);
  finder::CloseSocket(&mBroadcastSocket);
}

int QivIPCamFinder::OpenMulticastSocket() {
  finder::CloseSocket(&mMulticastSocket);
  // Port 0 lets the system pick a free port; BuildSearchText reads it back from the socket to
  // announce it.
  mMulticastSocket = finder::OpenUdp(0, mSettings.cameraGroup, false);
  return mMulticastSocket >= 0 ? 0 : -1;
}

int QivIPCamFinder::OpenBroadcastSocket() {
  finder::CloseSocket(&mBroadcastSocket);
  mBroadcastSocket = finder::OpenUdp(0, "", true);
  return mBroadcastSocket >= 0 ? 0 : -1;
}

CStringEx QivIPCamFinder::BuildSearchText() {
  std::string local = finder::LocalAddress();
  // Second choice when no adapter gave an address: the one the socket itself reports.
  if (local.empty() && mMulticastSocket >= 0) local = CSockTool::GetLocalIP(mMulticastSocket).c_str();
  const int port = mMulticastSocket >= 0 ? CSockTool::GetPort(mMulticastSocket) : 0;
  CStringEx text;
  text.Format("SEARCH *TRQ/1.0 LOCALIP=%s#LOCALPORT=%d#", local.c_str(), port);
  return text;
}

int QivIPCamFinder::Search() {
  const CStringEx text = BuildSearchText();
  SendMulticast(text);
  SendBroadcast(text);
  return 0;
}

int QivIPCamFinder::Send(int socket, const std::string& address, const CStringEx& text) {
  if (text.GetLength() == 0 || socket < 0) return -1;
  // The send result is dropped, as SendText has traced a failure; 0 means only that a send was
  // tried.
  finder::SendText(socket, address, mSettings.cameraPort, text);
  return 0;
}

int QivIPCamFinder::SendMulticast(const CStringEx& text) {
  return Send(mMulticastSocket, mSettings.cameraGroup, text);
}

int QivIPCamFinder::SendBroadcast(const CStringEx& text) {
  return Send(mBroadcastSocket, mSettings.cameraBroadcast, text);
}

int QivIPCamFinder::ParseAck(const char* text) {
  // Our own search text starts with SEARCH too, but has no Device-IP, so it would pass here and
  // end below with 0, unreported.
  if (text == nullptr || strncmp(text, "SEARCH", 6) != 0) {
    CDT_TRACE(3)("invalid qiv finder ack=[%s]", text != nullptr ? text : "");
    return -1;
  }
  CTextProtocol lines(text, ':');
  const CStringEx address = lines.GetString("Device-IP", "");
  if (address.GetLength() == 0 || (mFoundCB == nullptr && mVersionCB == nullptr)) return 0;
  // Only the name is converted from UTF-8; the other fields go to the listeners as they were read.
  const CStringEx name = Utf8ToAnsi(lines.GetString("Device-Name", "").c_str());
  const CStringEx id = lines.GetString("Device-ID", "");
  if (mFoundCB != nullptr) {
    mFoundCB->OnDeviceFound("qiv", "ipcam", name, address, lines.GetInt("Device-RtspPort", 0), id);
  }
  if (mVersionCB != nullptr) {
    mVersionCB->OnDeviceVersion(name, address, id, lines.GetString("Device-VerServer", ""),
                                lines.GetString("Device-Update", ""));
  }
  return 0;
}
