#pragma once
// CUdpBuffer: the reorder buffer of RTP over UDP. Packets are held by their
// RTP sequence and handed on in order; a missing packet is skipped at the
// next arrival once the buffer has started, a late one is delivered late.
// Nothing is ever dropped. One thread (the connection's loop).
#include <cstdint>
#include <list>
#include <map>

namespace kxnet {

class CUdpBuffer {
 public:
  using Deliver = void (*)(uint8_t* data, int length, int kind, void* owner);

  CUdpBuffer() = default;
  ~CUdpBuffer();
  CUdpBuffer(const CUdpBuffer&) = delete;
  CUdpBuffer& operator=(const CUdpBuffer&) = delete;

  bool Init(uint16_t packetSize, int count);
  void SetCallback(Deliver deliver, void* owner) { m_deliver = deliver, m_owner = owner; }
  // A free buffer of the packet size (a new one when the pool is empty), or null.
  uint8_t* GetPacket();
  // Takes packet (from GetPacket) with length bytes, at most the packet size.
  void Push(uint8_t* packet, uint16_t length);
  void ReturnPacket(uint8_t* packet);
  int TotalPackets() const { return static_cast<int>(m_held.size() + m_pool.size()); }
  int HeldPackets() const { return static_cast<int>(m_held.size()); }
  void Clear();
  void DumpSeq() const;

 private:
  struct Held {
    uint16_t length;
    uint8_t* data;
  };
  bool Pop(Held* out);
  void FreePool();

  uint16_t m_expected = 0;
  bool m_first = true;
  std::map<uint16_t, Held> m_held;
  uint16_t m_packetSize = 0;
  std::list<uint8_t*> m_pool;
  bool m_started = false;
  Deliver m_deliver = nullptr;
  void* m_owner = nullptr;
};

}  // namespace kxnet
