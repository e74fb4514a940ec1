#pragma once
// State the store's two halves share: the SQL worker context, the current
// BSSID and the NAT-known flag.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sqlasync.h"

namespace vumo_ip {

// The worker context while the store is open (null otherwise).
extern std::atomic<sqlasync_t*> g_ctx;
extern std::atomic<bool> g_nat_known;

// The current BSSID (six bytes, all zero until set) and its text.
void Bssid(uint8_t out[6]);
void SetBssid(const uint8_t in[6]);
std::string BssidText();
std::string UserName();

struct Cell {
  bool text = false;
  std::string s;
  int64_t i = 0;
};
using Row = std::vector<Cell>;

// One statement on a synchronous queue of its own: false when no queue or
// no final node came. *rows gets the rows, *final the final node's code word.
bool Run(const char* sql, const std::vector<sqlasync_value_t>& values, std::vector<Row>* rows, uint32_t* final,
         int* final_count);
// A write: true when its final node is 101 with the last bit and no values.
bool Write(const char* sql, const std::vector<sqlasync_value_t>& values);

}  // namespace vumo_ip
