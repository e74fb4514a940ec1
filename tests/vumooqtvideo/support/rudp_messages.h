#pragma once
// Self-describing test messages for reliable-UDP channels: byte 0 the channel
// type, bytes 1-4 a per-channel sequence number, then bytes derived from both,
// so the receiver can check order and content per channel.
#include <cstdint>
#include <random>
#include <string>

inline std::string MakeMessage(int channel, uint32_t seq, size_t size) {
  if (size < 5) size = 5;
  std::string msg(size, '\0');
  msg[0] = static_cast<char>(channel);
  for (int i = 0; i < 4; ++i) msg[1 + i] = static_cast<char>(seq >> (8 * i));
  std::mt19937 rng(seq * 4 + static_cast<uint32_t>(channel));
  for (size_t i = 5; i < size; ++i) msg[i] = static_cast<char>(rng());
  return msg;
}

inline uint32_t MessageSeq(const std::string& msg) {
  uint32_t seq = 0;
  for (int i = 0; i < 4; ++i) seq |= static_cast<uint32_t>(static_cast<uint8_t>(msg[1 + i])) << (8 * i);
  return seq;
}
