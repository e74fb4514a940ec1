#pragma once
// CVYRSearch: finds cameras and NVRs on the local networks by multicast and
// broadcast search datagrams and hands every answer to the caller as a record.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"

namespace kxnet {

// Groups, ports and the broadcast address; process-wide so tests can move
// them onto loopback or a namespace of their own.
struct SearchSettings {
  std::string cameraGroup = "230.230.230.230";
  unsigned short cameraPort = 8002;
  std::string nvrGroup = "236.236.236.236";
  unsigned short nvrPort = 10000;
  unsigned short nvrReceivePort = 10001;  // 0: the system chooses
  std::string broadcast = "255.255.255.255";
  int sendGapMs = 50;
};
SearchSettings GetSearchSettings();
void SetSearchSettings(const SearchSettings& settings);

// The answer parsers: false (record untouched beyond zeroing) when the text
// is no answer of that kind. The text is taken as received (UTF-8).
bool ParseCameraAnswer(const char* text, KX_SEARCH_RESULT* out);
bool ParseNvrAnswer(const char* text, NVR_SEARCH_RESULT* out);

struct SearchAdapter {
  std::string address;
  std::string mask;
};

class CVYRSearch {
 public:
  CVYRSearch();
  virtual ~CVYRSearch();
  CVYRSearch(const CVYRSearch&) = delete;
  CVYRSearch& operator=(const CVYRSearch&) = delete;

  int StartSearchDevice(KX_SEARCH_CALLBACK callback, void* user);
  void StopSearchDevice();
  int StartSearchNvr(NVR_SEARCH_CALLBACK callback, void* user);
  void StopSearchNvr();

  int InitLocalIP();
  // The local ports answers reach (0 while none is open).
  unsigned short MulticastPort() const { return m_mudpPort; }
  unsigned short BroadcastPort() const { return m_bcastPort; }
  unsigned short NvrPort() const { return m_nvrPort; }

 private:
  class Receiver;
  enum Kind { kCameraMulticast, kCameraBroadcast, kNvr };

  int StartMUDPSearch();
  int StartBroadCastSearch();
  int StartNvrMUDPSearch();
  int AllocLocalPort(int& sock, unsigned short& port, const char* what);
  bool StartReceiveThread(std::unique_ptr<Receiver>& thread, Kind kind, std::atomic<int>& started);
  void Receive(Kind kind);
  // Hands a parsed answer to the callback (m_callbackMutex guards callback
  // and user).
  template <class Record, class Callback>
  void OnAnswer(const char* text, bool (*parse)(const char*, Record*), const Callback& callback,
                void* const& user);
  void StopReceiver(std::unique_ptr<Receiver>& thread, int& sock, std::atomic<int>& exited);

  std::unique_ptr<Receiver> m_mudpThread;
  std::unique_ptr<Receiver> m_nvrThread;
  std::unique_ptr<Receiver> m_bcastThread;
  // Camera and NVR searches stop separately: one stop must not end the
  // other's receive loop while its caller believes it runs.
  std::atomic<int> m_cameraStop{0};
  std::atomic<int> m_nvrStop{0};
  std::atomic<int> m_mudpStarted{0}, m_mudpExited{1}, m_nvrExited{1}, m_bcastStarted{0}, m_bcastExited{1};
  std::mutex m_callbackMutex;  // the callbacks change under a running receiver
  NVR_SEARCH_CALLBACK m_nvrCallback = nullptr;
  void* m_nvrUser = nullptr;
  KX_SEARCH_CALLBACK m_cameraCallback = nullptr;
  void* m_cameraUser = nullptr;
  unsigned short m_searchPort = 8002;
  int m_mudpSocket = -1;
  unsigned short m_mudpPort = 0;
  int m_nvrSocket = -1;  // one receiver on the any address, joined per adapter
  unsigned short m_nvrPort = 0;
  std::vector<std::string> m_nvrJoined;
  int m_bcastSocket = -1;
  unsigned short m_bcastPort = 0;
  std::vector<SearchAdapter> m_adapters;
};

// The process-wide search object of the exports.
CVYRSearch& TheSearch();

}  // namespace kxnet
