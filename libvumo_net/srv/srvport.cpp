// Port tables of the server kinds. Cloud servers listen on many ports so that
// a client behind a firewall finds one that passes.
#include <string.h>

#include <mutex>
#include <vector>

#include "vumo_os.h"
#include "vumo_srvport.h"

namespace {

// Keeps one port table per server kind and hands out its ports in turn, so that a caller can retry
// on another one. Init builds the table from the kind's Shape; while no table is built, the
// getters return the kind's default port. Get advances a position shared by all callers, whereas
// Following works from the port passed in and leaves that position alone. A first_only kind gets
// its first port from both. Each kind has its own lock.
enum class Shape { kFixed, kBasePlusComputed, kBaseOnly };

struct Kind {
  Kind(const char* n, const char* b, Shape s, std::vector<uint16_t> f, uint16_t d, bool first)
      : name(n), base_name(b), shape(s), fixed(std::move(f)), default_port(d), first_only(first) {}
  const char* name;
  const char* base_name;  // for the refusal line
  Shape shape;
  std::vector<uint16_t> fixed;  // after the base for kBasePlusComputed
  uint16_t default_port;
  bool first_only;  // the nat kind answers its first port only
  std::mutex lock;
  bool built = false;              // guarded by lock
  std::vector<uint16_t> ports;     // guarded by lock
  uint32_t position = 0;           // guarded by lock
};

Kind g_connpolicy{"connpolicy", "base_connpolicyport", Shape::kFixed, {20, 21, 53, 80, 81, 82, 83, 85, 86, 87}, 80, false};
Kind g_nat{"nat", "base_natport", Shape::kBasePlusComputed,
           {21, 23, 25, 67, 80, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873, 992, 998}, 53, true};
Kind g_p2p{"p2p", "base_p2pport", Shape::kBasePlusComputed,
           {21, 23, 25, 53, 67, 80, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873, 992, 998}, 1055, false};
Kind g_relay{"relay", "base_relayport", Shape::kBasePlusComputed,
             {21, 23, 25, 53, 67, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873, 992, 998}, 80, false};
Kind g_smrt{"smrt", "base_smrtport", Shape::kBaseOnly, {}, 1210, false};
Kind g_videocms{"videocms", "base_videocmsport", Shape::kFixed, {23, 25, 53, 80, 110, 443}, 80, false};
Kind g_videopolicy{"videopolicy", "base_videopolicyport", Shape::kFixed, {1210, 123, 143, 275, 995, 110, 443}, 1210,
                   false};

Kind* const kKinds[] = {&g_connpolicy, &g_nat, &g_p2p, &g_relay, &g_smrt, &g_videocms, &g_videopolicy};

// b + 258 (+ 5000 when b <= 5000) in steps of 258 up to 9998, then steps of
// 2666 below 65530.
void AppendComputed(std::vector<uint16_t>& out, uint32_t b) {
  uint32_t v = b + 258 + (b <= 5000 ? 5000 : 0);
  while (v <= 9998) {
    out.push_back(static_cast<uint16_t>(v));
    v += 258;
  }
  v += 2666;
  while (v < 65530) {
    out.push_back(static_cast<uint16_t>(v));
    v += 2666;
  }
}

// Because built is tested first, a second call returns true and keeps the old table even for a
// different base. Deinit must come before a change of base.
bool Init(Kind& k, uint16_t base) {
  std::lock_guard<std::mutex> lock(k.lock);
  if (k.built) {
    dbg("vumosrvport_init%sports already inited\n", k.name);
    return true;
  }
  if (base == 0) {
    dbg("vumosrvport_init%sports %s is invalid\n", k.name, k.base_name);
    return false;
  }
  std::vector<uint16_t> ports;
  switch (k.shape) {
    // The base is not part of this table; it only had to be non-zero.
    case Shape::kFixed:
      ports = k.fixed;
      break;
    case Shape::kBaseOnly:
      ports = {base};
      break;
    case Shape::kBasePlusComputed:
      ports.push_back(base);
      ports.insert(ports.end(), k.fixed.begin(), k.fixed.end());
      AppendComputed(ports, base);
      break;
  }
  k.ports = std::move(ports);
  k.position = 0;
  k.built = true;
  return true;
}

bool Deinit(Kind& k) {
  std::lock_guard<std::mutex> lock(k.lock);
  if (!k.built) dbg("vumosrvport_deinit%sports not inited\n", k.name);
  k.ports.clear();
  k.position = 0;
  k.built = false;
  return true;
}

uint16_t Get(Kind& k) {
  std::lock_guard<std::mutex> lock(k.lock);
  if (!k.built) {
    dbg("vumosrvport_get%sport seems vumosrvport is not inited\n", k.name);
    return k.default_port;
  }
  // After the last port the position stands one past the end and wraps here. A built table has at
  // least one port, so index 0 exists.
  if (k.position >= k.ports.size()) k.position = 0;
  if (k.first_only) return k.ports[0];
  return k.ports[k.position++];
}

uint16_t Following(Kind& k, uint16_t port) {
  std::lock_guard<std::mutex> lock(k.lock);
  if (!k.built) {
    dbg("vumosrvport_get%sport_base_previous_port seems vumosrvport is not inited\n", k.name);
    return k.default_port;
  }
  if (k.first_only) return k.ports[0];
  // Stops one short of the end, so the last port, like one not in the table, leads to the first:
  // videopolicy goes from 443 back to 1210. A port listed twice matches at its first place.
  for (size_t i = 0; i + 1 < k.ports.size(); ++i)
    if (k.ports[i] == port) return k.ports[i + 1];
  return k.ports[0];
}

}  // namespace

#define VUMO_SRVPORT_DEFINE(kind)                                                                  \
  bool vumosrvport_init##kind##ports(uint16_t base) { return Init(g_##kind, base); }              \
  bool vumosrvport_deinit##kind##ports(void) { return Deinit(g_##kind); }                          \
  uint16_t vumosrvport_get##kind##port(void) { return Get(g_##kind); }                             \
  uint16_t vumosrvport_get##kind##port_base_previous_port(uint16_t port) { return Following(g_##kind, port); }

extern "C" {

// Expanded inside extern "C" so that the generated functions have C linkage.
VUMO_SRVPORT_DEFINE(connpolicy)
VUMO_SRVPORT_DEFINE(nat)
VUMO_SRVPORT_DEFINE(p2p)
VUMO_SRVPORT_DEFINE(relay)
VUMO_SRVPORT_DEFINE(smrt)
VUMO_SRVPORT_DEFINE(videocms)
VUMO_SRVPORT_DEFINE(videopolicy)

size_t vumosrvport_table(const char* kind, uint16_t* out, size_t max) {
  for (Kind* k : kKinds) {
    if (kind == nullptr || strcmp(kind, k->name) != 0) continue;
    std::lock_guard<std::mutex> lock(k->lock);
    if (!k->built) return 0;
    for (size_t i = 0; i < k->ports.size() && i < max; ++i) out[i] = k->ports[i];
    // The full size even when max cut the copy short, so a result above max tells the caller that
    // ports were left out.
    return k->ports.size();
  }
  return 0;
}

}  // extern "C"
