#pragma once
// The fixed ports of NVR playback and download: the NVR control-channel port
// the playback code logs in on, and the local port the NVR connects back to
// with a downloaded recording. Tests point them elsewhere before use.
namespace nvrports {
inline constexpr int kLoginPort = 5540;
inline constexpr int kDownloadDataPort = 8008;

// The ports in use (the constants unless a test changed them). Any thread.
int LoginPort();
int DownloadDataPort();
// 0 as the data port lets the system pick one (tests).
void SetLoginPortForTest(int port);
void SetDownloadDataPortForTest(int port);
}  // namespace nvrports
