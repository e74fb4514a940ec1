/*
 * Reorders RTP packets by moving malloc'd buffers between a free pool and a map keyed by sequence.
 * The caller takes a buffer with GetPacket, fills it and gives it up to Push, which delivers at
 * most one packet per call.
 */
#include "udpbuffer.h"

#include <cstdlib>

#include "kxtrace.h"

namespace kxnet {

CUdpBuffer::~CUdpBuffer() { Clear(); }

void CUdpBuffer::FreePool() {
  for (uint8_t* p : m_pool) free(p);
  m_pool.clear();
}

bool CUdpBuffer::Init(uint16_t packetSize, int count) {
  FreePool();
  m_packetSize = packetSize;
  m_started = false;
  for (int i = 0; i < count; ++i) {
    auto* p = static_cast<uint8_t*>(malloc(packetSize));
    if (p == nullptr) return false;
    m_pool.push_back(p);
  }
  return true;
}

uint8_t* CUdpBuffer::GetPacket() {
  if (!m_pool.empty()) {
    uint8_t* p = m_pool.front();
    m_pool.pop_front();
    return p;
  }
  KX_TRACE(kTraceWarn)("UDPBufferDeque is empty");
  // The extra buffer joins the pool when it is returned, so the pool grows under load.
  return static_cast<uint8_t*>(malloc(m_packetSize));
}

void CUdpBuffer::ReturnPacket(uint8_t* packet) {
  if (packet != nullptr) m_pool.push_back(packet);
}

void CUdpBuffer::Push(uint8_t* packet, uint16_t length) {
  if (packet == nullptr) return;
  if (length > m_packetSize) length = m_packetSize;
  if (length < 4) {  // no sequence to order it by
    ReturnPacket(packet);
    return;
  }
  uint16_t seq = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  if (m_first) {
    m_first = false;
    m_expected = seq;
  }
  auto it = m_held.find(seq);
  // For a duplicate sequence the newer copy replaces the held one.
  if (it != m_held.end()) {
    ReturnPacket(it->second.data);
    it->second = {length, packet};
  } else {
    m_held.emplace(seq, Held{length, packet});
  }
  Held out;
  if (Pop(&out)) {
    // The buffer returns to the pool right after this call, so the receiver must not keep the
    // pointer.
    if (m_deliver != nullptr) m_deliver(out.data, out.length, 1, m_owner);
    ReturnPacket(out.data);
  }
}

bool CUdpBuffer::Pop(Held* out) {
  if (!m_started) {
    // With 4 buffers, the third held packet starts delivery; from then on 2 stay held between
    // calls.
    if (static_cast<int>(m_held.size()) < TotalPackets() - 1) return false;
    m_started = true;
  }
  auto it = m_held.find(m_expected);
  if (it == m_held.end()) {
    if (m_held.empty()) return false;
    // The oldest sequence, counting a wrap past 65535 as newer.
    uint16_t choice = m_held.begin()->first;
    // Held 2, 65534 and 65535: the choice starts at 2, moves to 65534 (difference 65532) and stays
    // there.
    for (const auto& [k, held] : m_held) {
      int diff = k > choice ? k - choice : choice - k;
      if ((k < choice && diff < 0x8FFF) || (k > choice && diff > 0x8FFF)) choice = k;
    }
    m_expected = choice;
    it = m_held.find(choice);
  }
  *out = it->second;
  m_held.erase(it);
  m_expected = static_cast<uint16_t>(m_expected + 1);
  return true;
}

void CUdpBuffer::Clear() {
  for (auto& [seq, held] : m_held) m_pool.push_back(held.data);
  m_held.clear();
  FreePool();
}

void CUdpBuffer::DumpSeq() const {
  for (const auto& [seq, held] : m_held) KX_TRACE(kTraceInfo)("seqno %8u\n", static_cast<unsigned>(seq));
}

}  // namespace kxnet
