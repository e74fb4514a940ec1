/*
 * Searches for NVRs through one socket and takes their answers from another. Init opens both;
 * Search then sends a fixed text to the group on nvrPort, while answers are expected on
 * nvrReceivePort, where the owner reads them and passes each to ParseAck. Unlike the camera
 * search, the text names no local address or port.
 */
#include "QivNvrFinder.h"

#include <cstring>
#include <string>

#include "DeviceFinderCB.h"
#include "FinderSockets.h"
#include "QivTextProtocol.h"
#include "debugtrace.h"
#include "textprotocol.h"

namespace {

// The first non-empty item of a comma-separated list; empty when none.
CStringEx FirstItem(const CStringEx& list) {
  // Traced with ",a,b": the first comma is at 0, so the item is empty and start becomes 1; the
  // next comma is at 2 and "a" is returned. For an empty list start passes the end after one
  // round.
  const std::string all = list.c_str();
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    if (comma > start) return CStringEx(all.substr(start, comma - start).c_str());
    start = comma + 1;
  }
  return CStringEx("");
}

}  // namespace

QivNvrFinder::QivNvrFinder(FinderSettings settings) : mSettings(std::move(settings)) {}

QivNvrFinder::~QivNvrFinder() {
  finder::CloseSocket(&mSendSocket);
  finder::CloseSocket(&mReceiveSocket);
}

int QivNvrFinder::Init() {
  // Without the receive socket no answer could arrive, so Init stops before opening the other. If
  // only the send socket fails, the receive socket stays open until it is replaced or the finder
  // is destroyed.
  if (OpenReceiveSocket() != 0) {
    CDT_TRACE(3)("fail %s", "QivNvrFinder::Init");
    return -1;
  }
  return OpenSendSocket();
}

int QivNvrFinder::OpenReceiveSocket() {
  finder::CloseSocket(&mReceiveSocket);
  mReceiveSocket = finder::OpenUdp(mSettings.nvrReceivePort, mSettings.nvrGroup, false);
  return mReceiveSocket >= 0 ? 0 : -1;
}

int QivNvrFinder::OpenSendSocket() {
  finder::CloseSocket(&mSendSocket);
  mSendSocket = finder::OpenUdp(0, mSettings.nvrGroup, false);
  return mSendSocket >= 0 ? 0 : -1;
}

CStringEx QivNvrFinder::BuildSearchText() { return CStringEx("SEARCH *NVR/\n"); }

int QivNvrFinder::Search() {
  SendMulticast(BuildSearchText());
  return 0;
}

int QivNvrFinder::SendMulticast(const CStringEx& text) {
  // Search ignores this -1 and still returns 0.
  if (text.GetLength() == 0 || mSendSocket < 0) return -1;
  finder::SendText(mSendSocket, mSettings.nvrGroup, mSettings.nvrPort, text);
  return 0;
}

int QivNvrFinder::ParseAck(const char* text) {
  if (text == nullptr || strncmp(text, "NVR-", 4) != 0) {
    CDT_TRACE(3)("invalid qiv finder ack=[%s]", text != nullptr ? text : "");
    return -1;
  }
  CTextProtocol lines(text, ':');
  const CStringEx name = Utf8ToAnsi(lines.GetString("NVR-Name", "").c_str());
  // NVR-IP0 may list several addresses; the listener gets the first non-empty one.
  const CStringEx address = FirstItem(lines.GetString("NVR-IP0", ""));
  const int port = lines.GetInt("NVR-CMDPORT", 0);
  const CStringEx id = lines.GetString("NVR-ID", "");
  // An NVR without an address is still reported.
  if (mFoundCB != nullptr) mFoundCB->OnDeviceFound("qiv", "nvr", name, address, port, id);
  return 0;
}
