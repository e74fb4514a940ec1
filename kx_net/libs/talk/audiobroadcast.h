#pragma once
// Talk: microphone PCM (8 kHz, 16-bit mono) captured into a ring and sent in
// 1,600-byte blocks to every member over its own TCP connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "osringbuffer.h"
#include "platform/audio.h"

namespace kxnet {

// Capture from a sound device into the PCM ring.
class CDxAudioIn {
 public:
  CDxAudioIn() = default;
  virtual ~CDxAudioIn();
  CDxAudioIn(const CDxAudioIn&) = delete;
  CDxAudioIn& operator=(const CDxAudioIn&) = delete;

  // Name "" picks the first device. False when there is no device or none of
  // that name (the previous or default device stays selected).
  bool SelectDevice(const std::string& name);
  void SetBits(int bits) { m_bits = bits; }
  void SetChannels(int channels) { m_channels = channels; }
  void SetRate(int rate) { m_rate = rate; }
  bool Create();
  void Stop();
  bool WritePcm(const void* data, int length);
  bool ReadPcm(void* buffer, int length);
  bool IsRunning() const { return m_running != 0; }

  static constexpr uint32_t kRingBytes = 32768;

 private:
  static void OnUnit(void* user, uint8_t* data, int len);

  std::atomic<int> m_running{0};
  std::vector<std::string> m_devices;
  std::string m_selected;  // "" is the default device
  platform::AudioDevice m_device;
  std::mutex m_captureLock;
  COsRingBuffer m_ring;
  int m_bits = 16;
  int m_channels = 1;
  int m_rate = 8000;
};

class CAudioBroadCast {
 public:
  struct Member {
    std::string channel;
    std::string address;
    int socket = -1;      // -1 once closed
    int kind = 0;
    bool closing = false;  // shut down; the send thread closes it
  };

  CAudioBroadCast();
  virtual ~CAudioBroadCast();
  CAudioBroadCast(const CAudioBroadCast&) = delete;
  CAudioBroadCast& operator=(const CAudioBroadCast&) = delete;

  bool AddAudioBroadCastMember(const char* address, const char* channel, unsigned short port, bool startCapture,
                               int kind);
  bool RemoveMember(const char* address, const char* channel);
  bool IsMember(const char* address, const char* channel);
  void CloseAll();
  void SetMicrophone(const char* name);
  void Shutdown();

  // The talk port of the export (8004); tests move it to a free port.
  static void SetTalkPort(unsigned short port);
  static unsigned short TalkPort();

  static constexpr int kBlockBytes = 1600;

 private:
  bool StartConnectABC();
  void SendLoop();
  void StopSendThread();

  std::atomic<int> m_running{0};
  CDxAudioIn m_capture;
  char m_sendBuffer[kBlockBytes] = {};
  std::thread m_sendThread;
  std::atomic<bool> m_sendDone{true};
  std::mutex m_membersMutex;  // the caller's changes against the send passes
  std::vector<Member> m_members;
  unsigned short m_port = 8004;
  std::string m_address;
  std::string m_channel;
  int m_kind = 0;
  std::string m_deviceName;
};

// The process-wide talk object of the exports.
CAudioBroadCast& TheTalk();

}  // namespace kxnet
