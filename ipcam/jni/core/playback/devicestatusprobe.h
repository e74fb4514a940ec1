#pragma once
// Reachability of LAN devices: one process-wide table from address text to
// "the last probe reached it", filled by probe threads and read by every
// playback device. Each look-up and store holds the table's lock.
#include <string>

namespace playback {

// True with *reached set when the table holds the address.
bool LookupReachability(const std::string& address, bool* reached);
void StoreReachability(const std::string& address, bool reached);
// Tests: forget every entry.
void ForgetReachabilityForTest();

inline constexpr int kProbeAttempts = 5;
inline constexpr int kProbeTimeoutMs = 5000;
// Tests: the wait of one attempt (kProbeTimeoutMs by default; <= 0 restores it).
void SetProbeTimeoutMsForTest(int ms);

// Up to kProbeAttempts TCP connects to a dotted IPv4 address and port, each
// waiting at most the probe time-out; stores the outcome unless no socket
// could be made. Blocks the calling thread.
void DetectDeviceStatus(const std::string& address, int port);
// The same on a thread of its own that nobody waits for.
void StartDetectDeviceStatus(const std::string& address, int port);

}  // namespace playback
