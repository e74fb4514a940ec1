/*
 * Holds the two ports in atomics that start at the fixed constants, so a reader on another thread
 * gets whole values.
 */
#include "NvrPlaybackPorts.h"

#include <atomic>

namespace nvrports {
namespace {
std::atomic<int> gLoginPort{kLoginPort};
std::atomic<int> gDataPort{kDownloadDataPort};
}  // namespace

int LoginPort() { return gLoginPort.load(); }
int DownloadDataPort() { return gDataPort.load(); }
void SetLoginPortForTest(int port) { gLoginPort = port; }
void SetDownloadDataPortForTest(int port) { gDataPort = port; }
}  // namespace nvrports
