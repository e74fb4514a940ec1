// The store's statements: every one queued on the SQL worker as a single
// statement with a static text, on a synchronous queue made for it.
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <mutex>

#include "ip_internal.h"
#include "sqlite3.h"
#include "vumo_infopool.h"
#include "vumo_os.h"
#include "vumo_settings.h"

namespace vumo_ip {

// Answers questions about devices, access points and NAT types from an SQLite file, and records
// new answers there. A public function packs its arguments into bound values and calls Run, which
// queues the statement and waits for the worker's final node; Write adds the test that the
// statement ran to completion. The worker handle g_ctx is shared and is set by vumovideo_db_init;
// while it is null, statements are refused. The current BSSID is the other shared state: it has
// its own lock and, as text, keys the NAT and P2P status rows.
std::atomic<sqlasync_t*> g_ctx{nullptr};
// Raised once a row for the current BSSID has been found or stored; the functions below do not
// lower it again.
std::atomic<bool> g_nat_known{false};

namespace {

std::mutex g_bssid_lock;
// Six zero bytes, the start value, count as no access point: the checked P2P query and the UPnP
// query return -1 while they stand.
uint8_t g_bssid[6] = {0};  // guarded by g_bssid_lock

// The UNIQUE bssid makes a second INSERT for a known access point fail, and vumovideoupdatenatinfo
// relies on that failure to switch to its UPDATE. A nat_type of -1 means not yet known to
// vumovideo_checknatinvalid.
constexpr char kCreateNat[] =
    "CREATE TABLE IF NOT EXISTS nat_base (id INTEGER PRIMARY KEY, bssid TEXT NOT NULL UNIQUE, "
    "nat_type INTEGER DEFAULT -1, outside_ip TEXT DEFAULT '')";
// IF NOT EXISTS leaves a table already in the file as it is, so a column added here does not reach
// an existing database. The key (user_id, device_id) gives the queries below at most one row per
// user and device.
constexpr char kCreateSrvinfo[] =
    "CREATE TABLE IF NOT EXISTS srvinfo_base (user_id TEXT DEFAULT '', device_id TEXT DEFAULT '', "
    "device_ver TEXT DEFAULT '', p2p_avalible INTEGER DEFAULT 0, p2p_srv TEXT DEFAULT '', p2p_port INTEGER DEFAULT 0, "
    "relay_avalible INTEGER DEFAULT 0, relay_srv1 TEXT DEFAULT '', relay_port1 INTEGER DEFAULT 0, "
    "relay_srv2 TEXT DEFAULT '', relay_port2 INTEGER DEFAULT 0, local_avalible INTEGER DEFAULT 0, "
    "nat_type INTEGER DEFAULT 0, local_ip TEXT DEFAULT '', local_port INTEGER DEFAULT 0, outside_ip TEXT DEFAULT '', "
    "upnp_avalible INTEGER DEFAULT 0, upnp_status INTEGER DEFAULT 0, upnp_addr TEXT DEFAULT '', "
    "upnp_port INTEGER DEFAULT 0, last_live_time INTEGER DEFAULT 0, avalible INTEGER DEFAULT 1, "
    "PRIMARY KEY (user_id, device_id))";
// Besides the three-column key, bssid is UNIQUE by itself, so an INSERT for a second device on the
// same access point is refused.
constexpr char kCreateConnResult[] =
    "CREATE TABLE IF NOT EXISTS conn_result (user_id TEXT DEFAULT '', device_id TEXT DEFAULT '', "
    "bssid TEXT NOT NULL UNIQUE, p2pstatus INTEGER DEFAULT 0, p2p_expire_time INTEGER DEFAULT 0, "
    "upnpstatus INTEGER DEFAULT 1, upnp_expire_time INTEGER DEFAULT 0, relaystatus INTEGER DEFAULT 1, "
    "relay_expire_time INTEGER DEFAULT 0, PRIMARY KEY (device_id, bssid, user_id))";
constexpr char kSelectNat[] = "SELECT nat_type FROM nat_base WHERE bssid = ?";
constexpr char kSelectStatus[] =
    "SELECT p2pstatus, p2p_expire_time FROM conn_result WHERE device_id = ? AND bssid = ? AND user_id = ?";
// QueryP2p reads the cells by position, r[0] for device_ver up to r[4] for nat_type, so a change
// of column order must be made there too. The relay and UPnP selects are tied to their readers in
// the same way.
constexpr char kSelectP2p[] =
    "SELECT device_ver, p2p_avalible, p2p_srv, p2p_port, nat_type FROM srvinfo_base WHERE user_id = ? AND "
    "device_id = ?";
constexpr char kSelectRelay[] =
    "SELECT device_ver, relay_avalible, relay_srv1, relay_port1, relay_srv2, relay_port2 FROM srvinfo_base WHERE "
    "user_id = ? AND device_id = ?";
constexpr char kSelectUpnp[] =
    "SELECT device_ver, upnp_avalible, upnp_status, upnp_addr, upnp_port FROM srvinfo_base WHERE user_id = ? AND "
    "device_id = ?";
constexpr char kSelectVer[] = "SELECT device_ver FROM srvinfo_base WHERE user_id = ? AND device_id = ?";
constexpr char kInsertNat[] = "INSERT INTO nat_base (bssid, nat_type, outside_ip) VALUES (?, ?, ?)";
constexpr char kUpdateNat[] = "UPDATE nat_base SET nat_type = ?, outside_ip = ? WHERE bssid = ?";
constexpr char kInsertStatus[] =
    "INSERT INTO conn_result (p2pstatus, p2p_expire_time, device_id, bssid, user_id) VALUES (?, ?, ?, ?, ?)";
constexpr char kUpdateStatus[] =
    "UPDATE conn_result SET p2pstatus = ?, p2p_expire_time = ? WHERE device_id = ? AND bssid = ? AND user_id = ?";
// Seventeen placeholders: user and device id first, then the fifteen values in the order
// DeviceValues returns them. The columns left out, such as p2p_avalible, take their defaults.
constexpr char kInsertDevice[] =
    "INSERT INTO srvinfo_base (user_id, device_id, device_ver, p2p_srv, p2p_port, relay_srv1, relay_port1, "
    "relay_srv2, relay_port2, nat_type, local_ip, local_port, outside_ip, upnp_status, upnp_addr, upnp_port, "
    "last_live_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The same fifteen values come first here, and the user and device id move to the end, because the
// WHERE clause is bound last.
constexpr char kUpdateDevice[] =
    "UPDATE srvinfo_base SET device_ver = ?, p2p_srv = ?, p2p_port = ?, relay_srv1 = ?, relay_port1 = ?, "
    "relay_srv2 = ?, relay_port2 = ?, nat_type = ?, local_ip = ?, local_port = ?, outside_ip = ?, upnp_status = ?, "
    "upnp_addr = ?, upnp_port = ?, last_live_time = ? WHERE user_id = ? AND device_id = ?";

sqlasync_value_t Text(const std::string& s) { return sqlasync_text(SQLASYNC_COPY, s.c_str()); }
sqlasync_value_t Int(int64_t v) { return sqlasync_int(v); }

uint32_t ParseIp(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

void CopyText16(char (&dst)[16], const std::string& src) {
  memset(dst, 0, sizeof dst);
  // A source of 16 or more characters fills the field and leaves no terminator, so readers must
  // bound their access by the field size.
  memcpy(dst, src.data(), std::min<size_t>(src.size(), 16));  // 16 characters, NUL-padded
}

bool AllZero(const uint8_t b[6]) {
  for (int i = 0; i < 6; ++i)
    if (b[i] != 0) return false;
  return true;
}

// The UPDATE of a P2P status on the worker itself, so that the rows it
// changed are known: a BSSID held by another device's row changes none.
void UpdateStatusJob(sqlasync_t*, sqlite3* db, sqlasync_queue_t* queue, int count, sqlasync_value_t* values) {
  // This code stands when the count is wrong or the prepare fails, so the waiting caller still
  // receives an error node.
  int code = SQLITE_MISUSE;
  sqlite3_stmt* st = nullptr;
  if (count == 5 && sqlite3_prepare_v2(db, kUpdateStatus, -1, &st, nullptr) == SQLITE_OK) {
    for (int i = 0; i < 5; ++i) {
      if ((values[i].type & SQLASYNC_TYPE_MASK) == SQLASYNC_TEXT)
        sqlite3_bind_text(st, i + 1, static_cast<const char*>(values[i].u.p), -1, SQLITE_TRANSIENT);
      else
        sqlite3_bind_int64(st, i + 1, values[i].u.i);
    }
    code = sqlite3_step(st);
    // An UPDATE that matches no row still ends in SQLITE_DONE; only the change count tells it from
    // a stored status.
    if (code == SQLITE_DONE && sqlite3_changes(db) == 0) code = SQLITE_NOTFOUND;
  }
  // Finalizing a null statement does nothing, so the failed-prepare path may pass here as well.
  sqlite3_finalize(st);
  // Exactly one node is pushed on every path. The caller blocks on this queue, and a path without
  // a push would leave it waiting.
  sqlasync_queue_push(queue, sqlasync_result_new(SQLASYNC_LASTBIT | static_cast<uint32_t>(code), 0));
}

}  // namespace

void Bssid(uint8_t out[6]) {
  // Copying under the lock keeps a reader from getting bytes of two different addresses while
  // SetBssid runs.
  std::lock_guard<std::mutex> lock(g_bssid_lock);
  memcpy(out, g_bssid, 6);
}

void SetBssid(const uint8_t in[6]) {
  std::lock_guard<std::mutex> lock(g_bssid_lock);
  memcpy(g_bssid, in, 6);
}

std::string BssidText() {
  uint8_t b[6];
  Bssid(b);
  char text[32];
  // Bytes are written without leading zeros: 00:1A:2B:03:04:05 becomes "0:1a:2b:3:4:5". This text
  // is the database key, so vumocheckp2pconnstatus must format its own copy identically or its
  // lookup finds nothing.
  snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

std::string UserName() {
  vumovideo_userinfo u = vumo_lib_userinfo();
  // strnlen bounds the read, so a name that fills the whole array without a terminator is still
  // handled.
  return std::string(u.user_name, strnlen(u.user_name, sizeof u.user_name));
}

// Returns true when a final node arrived, which says nothing about success: an SQL error also ends
// in a final node, and its code is left in final. Rows may be null when the caller wants only the
// outcome. The call blocks until the worker answers.
bool Run(const char* sql, const std::vector<sqlasync_value_t>& values, std::vector<Row>* rows, uint32_t* final,
         int* final_count) {
  sqlasync_t* ctx = g_ctx.load();
  sqlasync_queue_t* q = ctx != nullptr ? sqlasync_queue_sync() : nullptr;
  if (q == nullptr) {
    for (const sqlasync_value_t& v : values)  // never queued: ours to free
      if ((v.type & SQLASYNC_OWNED) && (v.type & SQLASYNC_TYPE_MASK) == SQLASYNC_TEXT) free(v.u.p);
    return false;
  }
  sqlasync_sql(ctx, q, SQLASYNC_SINGLE | SQLASYNC_STATIC, sql, static_cast<int>(values.size()), values.data());
  bool got_final = false;
  for (;;) {
    sqlasync_result_t* node = sqlasync_queue_get(q);
    // A null node ends the wait without a final code, so the function returns false although rows
    // may already have been collected.
    if (node == nullptr) break;
    if (node->code & SQLASYNC_LASTBIT) {
      *final = node->code;
      if (final_count != nullptr) *final_count = node->count;
      got_final = true;
      sqlasync_result_free(node);
      break;
    }
    if (rows != nullptr) {
      Row row;
      for (int i = 0; i < node->count; ++i) {
        Cell c;
        const sqlasync_value_t& v = node->values[i];
        // The type word also carries flags such as SQLASYNC_OWNED, so it is masked before the
        // comparison.
        if ((v.type & SQLASYNC_TYPE_MASK) == SQLASYNC_TEXT) {
          c.text = true;
          // Building a std::string from a null pointer is undefined, so null text becomes an empty
          // string.
          c.s = v.u.p != nullptr ? static_cast<const char*>(v.u.p) : "";
        } else if ((v.type & SQLASYNC_TYPE_MASK) == SQLASYNC_INTEGER) {
          c.i = v.u.i;
        }
        row.push_back(c);
      }
      rows->push_back(std::move(row));
    }
    sqlasync_result_free(node);
  }
  sqlasync_queue_destroy(q);
  return got_final;
}

// Code 101 is SQLITE_DONE. An UPDATE that matches no row also reaches it, so true means that the
// statement ran, not that a row changed.
bool Write(const char* sql, const std::vector<sqlasync_value_t>& values) {
  uint32_t final = 0;
  int count = -1;
  return Run(sql, values, nullptr, &final, &count) && SQLASYNC_CODE(final) == 101 && count == 0;
}

}  // namespace vumo_ip

using namespace vumo_ip;

extern "C" {

void vumovideo_bssid_text(char* buf, size_t size) { snprintf(buf, size, "%s", BssidText().c_str()); }

bool vumovideo_db_init(void) {
  char folder[VUMO_WORKDIR_MAX + 1];
  vumo_lib_workdir(folder, sizeof folder);
  std::string dir = folder;
  // The separator is added only when needed: "/data" and "/data/" both lead to "/data/" before the
  // file name.
  if (dir.empty() || dir.back() != '/') dir += "/";
  for (const char* old : {"vumovideo_db_base.db", "vumovideo_db_base_20160921.db"}) {
    std::string path = dir + old;
    if (access(path.c_str(), F_OK) == 0) unlink(path.c_str());
  }
  const std::string path = dir + VUMO_DB_NAME;
  sqlasync_t* ctx = g_ctx.load();
  // A worker left from an earlier call is used again, so a repeated call does not create a second
  // one.
  if (ctx == nullptr) {
    sqlasync_timeout_t timeout{50, 0};
    ctx = sqlasync_create(&timeout);
    if (ctx == nullptr) return false;
    g_ctx.store(ctx);
  }
  sqlasync_queue_t* q = sqlasync_queue_sync();
  sqlasync_queue_t* errq = sqlasync_queue_sync();
  bool ok = q != nullptr && errq != nullptr;
  if (ok) {
    sqlasync_open(ctx, q, errq, path.c_str(), 0);
    sqlasync_result_t* node = sqlasync_queue_get(q);
    // Opening succeeds with a bare LASTBIT, that is result code 0, whereas a statement ends with
    // 101.
    ok = node != nullptr && node->code == SQLASYNC_LASTBIT;
    if (node != nullptr) sqlasync_result_free(node);
    if (!ok) dbg("vumovideo_db_init open %s failed\n", path.c_str());
  }
  for (const char* create : {kCreateNat, kCreateSrvinfo, kCreateConnResult}) {
    if (!ok) break;
    // Write goes through g_ctx, which is why the handle is stored before the tables are created.
    ok = Write(create, {});
    if (!ok) dbg("vumovideo_db_init create table failed\n");
  }
  if (q != nullptr) sqlasync_queue_destroy(q);
  if (errq != nullptr) sqlasync_queue_destroy(errq);
  if (!ok) {
    sqlasync_destroy(ctx);
    g_ctx.store(nullptr);
  }
  return ok;
}

// True means that a stored type other than -1 exists for the current BSSID. No row, a stored -1 or
// an unreachable store all give false.
bool vumovideo_checknatinvalid(void) {
  std::vector<Row> rows;
  uint32_t final = 0;
  if (!Run(kSelectNat, {Text(BssidText())}, &rows, &final, nullptr)) return false;
  for (const Row& r : rows)
    if (!r.empty() && r[0].i != -1) return true;
  return false;
}

bool vumovideobssidischecked(void) {
  std::vector<Row> rows;
  uint32_t final = 0;
  // Any row will do here, even one whose nat_type is still -1, which vumovideo_checknatinvalid
  // would not accept.
  if (!Run(kSelectNat, {Text(BssidText())}, &rows, &final, nullptr) || rows.empty()) return false;
  g_nat_known.store(true);
  return true;
}

// Tells whether a P2P attempt is worth making. Only a stored status of 0 forbids it; a device with
// no row counts as untried and gives true. Null arguments, or no final node from the worker, give
// false.
bool vumocheckp2pconnstatus(const char* device_id, const char* user_name, const uint8_t bssid[6]) {
  if (device_id == nullptr || user_name == nullptr || bssid == nullptr) return false;
  char text[32];
  snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", bssid[0], bssid[1], bssid[2], bssid[3], bssid[4], bssid[5]);
  std::vector<Row> rows;
  uint32_t final = 0;
  if (!Run(kSelectStatus, {Text(device_id), Text(text), Text(user_name)}, &rows, &final, nullptr)) return false;
  for (const Row& r : rows)
    if (!r.empty() && r[0].i == 0) return false;
  return true;  // also when the statement failed
}

static int QueryP2p(const char* device_id, vumovideo_p2pinfo* info, bool check) {
  if (device_id == nullptr || info == nullptr) return -1;
  uint8_t b[6];
  Bssid(b);
  // The checked form needs a known access point and no recorded failure on it; the nocheck form
  // skips both tests and goes straight to the stored record.
  if (check && (AllZero(b) || !vumocheckp2pconnstatus(device_id, UserName().c_str(), b))) return -1;
  std::vector<Row> rows;
  uint32_t final = 0;
  if (!Run(kSelectP2p, {Text(UserName()), Text(device_id)}, &rows, &final, nullptr) || rows.empty()) return -1;
  for (const Row& r : rows) {
    // The test comes before the first write to info, and the table key allows one row at most, so
    // a result of -1 leaves the caller's structure untouched.
    if (r.size() < 5 || r[1].i > 3) return -1;
    CopyText16(info->device_ver, r[0].s);
    info->p2p_ip = ParseIp(r[2].s);
    info->p2p_port = static_cast<uint16_t>(r[3].i);
    info->nat_type = static_cast<int32_t>(r[4].i);
  }
  return 0;
}

int vumovideo_query_p2pinfo(const char* device_id, vumovideo_p2pinfo* info) { return QueryP2p(device_id, info, true); }
int vumovideo_query_p2pinfo_nocheck(const char* device_id, vumovideo_p2pinfo* info) {
  return QueryP2p(device_id, info, false);
}

// Relay data does not depend on the access point, so neither the BSSID nor the P2P status is
// consulted.
int vumovideo_query_relayinfo(const char* device_id, vumovideo_relayinfo* info) {
  if (device_id == nullptr || info == nullptr) return -1;
  std::vector<Row> rows;
  uint32_t final = 0;
  if (!Run(kSelectRelay, {Text(UserName()), Text(device_id)}, &rows, &final, nullptr) || rows.empty()) return -1;
  for (const Row& r : rows) {
    if (r.size() < 6 || r[1].i > 3) return -1;
    CopyText16(info->device_ver, r[0].s);
    info->relay1_ip = ParseIp(r[2].s);
    info->relay1_port = static_cast<uint16_t>(r[3].i);
    info->relay2_ip = ParseIp(r[4].s);
    info->relay2_port = static_cast<uint16_t>(r[5].i);
  }
  return 0;
}

int vumovideo_query_upnpinfo(const char* device_id, vumovideo_upnpinfo* info) {
  if (device_id == nullptr || info == nullptr) return -1;
  uint8_t b[6];
  Bssid(b);
  if (AllZero(b)) return -1;
  std::vector<Row> rows;
  uint32_t final = 0;
  if (!Run(kSelectUpnp, {Text(UserName()), Text(device_id)}, &rows, &final, nullptr) || rows.empty()) return -1;
  for (const Row& r : rows) {
    // A upnp_status of 0 refuses the row, so an address is handed out only for a device stored
    // with a nonzero status.
    if (r.size() < 5 || r[1].i > 3 || r[2].i == 0) return -1;
    CopyText16(info->device_ver, r[0].s);
    info->upnp_ip = ParseIp(r[3].s);
    info->upnp_port = static_cast<uint16_t>(r[4].i);
  }
  return 0;
}

bool vumovideocheckdeviceidindatabase(const char* device_id) {
  if (device_id == nullptr) return false;
  std::vector<Row> rows;
  uint32_t final = 0;
  return Run(kSelectVer, {Text(UserName()), Text(device_id)}, &rows, &final, nullptr) && !rows.empty();
}

bool vumovideoupdatenatinfo(const vumovideo_natinfo* info) {
  if (info == nullptr) return false;
  char outside[16];
  vumo_inet_ntoa(info->outside_ip, outside, sizeof outside);
  const std::string bssid = BssidText();
  // The INSERT fails when the BSSID already has a row, and only then does || run the UPDATE. Note
  // the different order of values: the BSSID is first for one and last for the other.
  bool ok = Write(kInsertNat, {Text(bssid), Int(info->nat_type), Text(outside)}) ||
            Write(kUpdateNat, {Int(info->nat_type), Text(outside), Text(bssid)});
  if (ok) g_nat_known.store(true);
  return ok;
}

bool vumovideoupdatep2pconnstatus(const char* device_id, const char* user_name, int status, int64_t expire) {
  if (device_id == nullptr || user_name == nullptr) return false;
  const std::string bssid = BssidText();
  // A refused INSERT may mean this device's own row exists or another device holds the BSSID.
  // Write could not tell these apart on an UPDATE, so the custom job below counts the changed
  // rows.
  if (Write(kInsertStatus, {Int(status), Int(expire), Text(device_id), Text(bssid), Text(user_name)})) return true;
  sqlasync_t* ctx = g_ctx.load();
  if (ctx == nullptr) return false;
  sqlasync_queue_t* q = sqlasync_queue_sync();
  if (q == nullptr) return false;
  // The values are made after both null checks, so an early return leaves no text behind. The
  // array outlives the job because this function waits for its answer.
  const sqlasync_value_t values[5] = {Int(status), Int(expire), Text(device_id), Text(bssid), Text(user_name)};
  sqlasync_custom(ctx, q, UpdateStatusJob, 5, values);
  sqlasync_result_t* node = sqlasync_queue_get(q);
  bool ok = node != nullptr && node->code == (SQLASYNC_LASTBIT | 101u);
  if (node != nullptr) sqlasync_result_free(node);
  sqlasync_queue_destroy(q);
  if (!ok) dbg("vumovideoupdatep2pconnstatus %s: no row changed\n", device_id);
  return ok;
}

void vumovideo_setp2pconnstatus(const char* device_id, int status) {
  // Any status but 1 is stored as 0 with the current time; success is stored as 1 with time 0.
  vumovideoupdatep2pconnstatus(device_id, UserName().c_str(), status == 1 ? 1 : 0, status == 1 ? 0 : vumo_time());
}

static std::vector<sqlasync_value_t> DeviceValues(const ConnHelpEntry& e) {
  // Version, P2P server, two relays, then the device's own addresses.
  return {Text(e.peer_ip50), Text(e.peer_ip20), Int(e.peer_port21), Text(e.peer_ip22), Int(e.peer_port23),
          Text(e.peer_ip25), Int(e.peer_port26), Int(e.nat_type), Text(e.local_ip), Int(e.local_port),
          Text(e.outside_ip), Int(e.upnp_status), Text(e.upnp_ipaddr), Int(e.upnp_port), Int(vumo_time())};
}

bool vumovideoinsertnewdeviceids(const GetConnHelp_RpcResponse* answer) {
  if (answer == nullptr || g_ctx.load() == nullptr) return false;
  for (uint32_t i = 0; i < answer->help_entries_count && i < 4; ++i) {
    const ConnHelpEntry& e = answer->help_entries[i];
    std::vector<sqlasync_value_t> v = {Text(UserName()), Text(e.entry_text51)};
    // Copying a value copies its pointer, not its text, so the texts belong to v from here on and
    // must go through one Write only.
    for (const sqlasync_value_t& x : DeviceValues(e)) v.push_back(x);
    // A device already stored for this user is refused by the primary key. The loop goes on with
    // the next entry, and the function still returns true.
    if (!Write(kInsertDevice, v)) dbg("vumovideoinsertnewdeviceids %s refused\n", e.entry_text51);
  }
  return true;
}

bool vumovideoupdatedeviceids(const GetConnHelp_RpcResponse* answer) {
  if (answer == nullptr || g_ctx.load() == nullptr) return false;
  // At most four entries are read, whatever count the answer carries.
  for (uint32_t i = 0; i < answer->help_entries_count && i < 4; ++i) {
    const ConnHelpEntry& e = answer->help_entries[i];
    std::vector<sqlasync_value_t> v = DeviceValues(e);
    v.push_back(Text(UserName()));
    v.push_back(Text(e.entry_text51));
    // An entry without a row is not reported here, because an UPDATE that matches nothing still
    // passes Write.
    if (!Write(kUpdateDevice, v)) dbg("vumovideoupdatedeviceids %s refused\n", e.entry_text51);
  }
  return true;
}

}  // extern "C"
