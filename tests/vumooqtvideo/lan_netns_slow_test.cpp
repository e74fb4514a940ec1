// LAN discovery with the real destinations (255.255.255.255, the groups, the
// fixed ports) across a veth pair between two network namespaces the test
// creates: nothing reaches the host's own network. Needs root (and
// /dev/net/tun for the adapter); otherwise skipped with the reason.
#include <arpa/inet.h>
#include <net/if_arp.h>
#include <netinet/if_ether.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resolve.h"
#include "platform/spawn.h"
#include "support/dbg_capture.h"
#include "support/fake_log_server.h"
#include "support/lan_frames.h"
#include "support/netns_pair.h"
#include "support/wait.h"
#include "vumo_localsearch.h"
#include "vumo_logtail.h"
#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_srvdir.h"
#include "vumo_srvip.h"
#include "vumo_tap.h"

namespace {

// A receiver on the any address and a port that records each datagram with
// the destination address and TTL of its IP header.
struct Seen {
  std::string bytes;
  std::string to;
  // Stays -1 when the datagram came without a TTL control message.
  int ttl = -1;
  std::string from;
  uint16_t from_port = 0;
};
// Owns its UDP socket. A socket belongs to the namespace it was created in, so after construction
// it can be read and written from threads outside that namespace.
class Listener {
 public:
  // Made on the calling thread (inside a namespace); joins group on the
  // interface with address iface when group is not empty.
  Listener(uint16_t port, const char* group = nullptr, const char* iface = nullptr) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    // Has to be set before bind; it lets another UDP socket that also sets it share the port.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The payload of a UDP socket does not include the IP header, so the kernel is asked to attach
    // the TTL and the destination address as control messages.
    setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address is left zero, the any address; bound to the interface's own address, the socket
    // would not get broadcast or group datagrams.
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (group != nullptr) {
      // A group needs iface as well, since inet_addr reads it here. Membership is taken on that
      // one interface, not on one the kernel picks.
      ip_mreq m{};
      m.imr_multiaddr.s_addr = inet_addr(group);
      m.imr_interface.s_addr = inet_addr(iface);
      ok_ = ok_ && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
    }
  }
  ~Listener() { close(fd_); }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  // The next datagram within ms; bytes empty when none came.
  Seen Next(int ms = 5000) {
    Seen s;
    pollfd p{fd_, POLLIN, 0};
    // A timeout and a poll error look the same to the caller: an empty Seen.
    if (poll(&p, 1, ms) <= 0) return s;
    char buf[2048], ctl[256];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctl;
    msg.msg_controllen = sizeof ctl;
    ssize_t n = recvmsg(fd_, &msg, 0);
    // An empty datagram is also reported as nothing received.
    if (n <= 0) return s;
    s.bytes.assign(buf, static_cast<size_t>(n));
    s.from = inet_ntoa(from.sin_addr);
    s.from_port = ntohs(from.sin_port);
    // The control messages are told apart by type, so their order does not matter and a missing
    // one leaves its field at the default.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) s.ttl = *reinterpret_cast<int*>(CMSG_DATA(c));
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        s.to = inet_ntoa(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr);
    }
    return s;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class LanNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves the test body out, but TearDown still runs, with nothing started and no
    // profile.
    if (std::string why = vyrtest::NetNamespace::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(pair_.Create(), "");
    // An empty profile: every destination and port has its default.
    profile_ = std::make_unique<LanProfile>(std::map<std::string, std::string>{});
    // 50 ms and 20 ms, written into tuning shared with the library; TearDown resets it so that
    // later tests do not inherit the values.
    vumo_lan_tuning_get()->listen_wait_us = 50000;
    vumo_lan_tuning_get()->adv_wait_us = 20000;
  }
  // Runs after every test, so each stop is also called for services the test never started. The
  // search is stopped before its callback is taken away.
  void TearDown() override {
    vumoipclocalsearchstop();
    vumooqtlocalsearchadvstop();
    vumooqtlocalsearchadv_setcallback(nullptr);
    vumo_lan_tuning_reset();
  }

  // Declared before the profile, so the namespaces are destroyed after it.
  NetnsPair pair_;
  std::unique_ptr<LanProfile> profile_;
};

TEST_F(LanNetns, TheOneShotSearchFindsTheResponderInTheOtherNamespace) {
  pair_.In(1, [] {
    ASSERT_EQ(vumoipclocalsearchstart("NSDEV", 7, "SN-NS", "3.0", nullptr, "0.0.0.0", "255.255.255.0", 9000, 1), 1);
  });
  std::vector<searchdevice_info> found;
  pair_.In(0, [&] {
    // Searched again until the responder's socket is up.
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      vumooqtlocalsearch_result* list = vumooqtlocalsearch(1, 300000);
      // Each record is copied out before the list that holds it is freed.
      for (auto* n = list; n != nullptr; n = n->next) found.push_back(n->info);
      vumooqtlocalsearch_result_free(list);
      return !found.empty();
    }));
    searchdevice_info info{};
    EXPECT_EQ(vumooqtlocalsearchspecialdevice(7, "NSDEV", 0, 2000000, &info), 0);
    EXPECT_STREQ(info.ip, "10.45.0.2");
  });
  // The wait ends with the first round that finds anything, so a single entry also shows that the
  // device is not listed twice within one search.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].device_id, "NSDEV");
  EXPECT_STREQ(found[0].ip, "10.45.0.2");
  EXPECT_STREQ(found[0].sn, "SN-NS");
}

// What the searches put on the wire: the same frame to the broadcast address
// and to the group, the group copies with the search's TTL.
TEST_F(LanNetns, SearchDatagramsGoToBroadcastAndGroupWithTheirTtl) {
  std::unique_ptr<Listener> device;
  // The socket is opened before the search starts, because datagrams sent to a port nobody has
  // bound are lost. The pointer keeps it alive after the lambda ends.
  pair_.In(1, [&] { device = std::make_unique<Listener>(54102, "234.5.6.7", "10.45.0.2"); });
  ASSERT_TRUE(device->ok());
  // No responder runs in the other namespace, so the result is null and there is no list to free.
  pair_.In(0, [] { EXPECT_EQ(vumooqtlocalsearch_v2(0, 1, 100000), nullptr); });
  std::vector<Seen> seen;
  // Three frames, each sent twice: even positions are the broadcasts and odd ones the group
  // copies. A missing datagram comes back empty after 5 seconds and fails the address check below.
  for (int i = 0; i < 6; ++i) seen.push_back(device->Next());
  const char* to[] = {"255.255.255.255", "234.5.6.7"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].to, to[i % 2]);
    EXPECT_EQ(seen[i].from, "10.45.0.1");
    if (i % 2 == 1) {
      EXPECT_EQ(seen[i].ttl, 5);
      EXPECT_EQ(seen[i].bytes, seen[i - 1].bytes);  // byte for byte the same frame
    }
  }
  EXPECT_EQ(DecodeFrame(seen[0].bytes).method, "SearchDevice");
  EXPECT_TRUE(DecodeFrame(seen[2].bytes).v2);
  EXPECT_EQ(DecodeFrame(seen[4].bytes).method, "SearchNVR");
  // The SearchDevice and SearchNVR frames of one search share a transaction id.
  EXPECT_EQ(DecodeFrame(seen[0].bytes).trans_id, DecodeFrame(seen[4].bytes).trans_id);
  // The advanced search's group copies carry TTL 2.
  pair_.In(0, [] { ASSERT_EQ(vumooqtlocalsearchadvstart(), 0); });
  for (int i = 0; i < 18; ++i) {
    Seen s = device->Next();
    // Stops at the first missing datagram, rather than waiting 5 seconds for each one still
    // expected.
    ASSERT_FALSE(s.bytes.empty());
    if (s.to == "234.5.6.7") {
      EXPECT_EQ(s.ttl, 2);
    }
  }
}

// Guards g_records, which the search callback fills while the test body polls it.
std::mutex g_records_lock;
std::vector<searchdevice_info> g_records;
void Keep(int, const searchdevice_info* info) {
  std::lock_guard<std::mutex> l(g_records_lock);
  // Stores a copy, so the record stays usable after the callback returns.
  g_records.push_back(*info);
}

TEST_F(LanNetns, TheOnlineBroadcastReachesTheAnnouncementListener) {
  // No callback is installed at this point, so the list is cleared without the lock.
  g_records.clear();
  vumooqtlocalsearchadv_setcallback(&Keep);
  std::unique_ptr<Listener> app;
  pair_.In(0, [&] {
    // The listener and the search are both up before the other namespace starts to announce, so
    // the first datagram is not missed.
    app = std::make_unique<Listener>(64102);
    ASSERT_EQ(vumooqtlocalsearchadvstart(), 0);
  });
  ASSERT_TRUE(app->ok());
  pair_.In(1, [] {
    // Facts for the bursts; the responder itself is not needed for them.
    ASSERT_EQ(vumoipclocalsearchstart("BRDDEV", 5, "SN-B", "1", nullptr, "10.45.0.2", "255.255.255.0", 1, 0), 1);
    DbgCapture dbg;
    // The thread is made here and announces in this namespace for the rest of
    // the process.
    EXPECT_TRUE(vumoipconline_broadcast_service());
    // A second call succeeds too but starts nothing: the log holds one start message and one that
    // says it is already running.
    EXPECT_TRUE(vumoipconline_broadcast_service());
    EXPECT_EQ(dbg.Count("vumoipconline_broadcast_service start success 2"), 1);
    EXPECT_TRUE(dbg.Has("vumoipconline_broadcast_service already started"));
  });
  // The broadcast is checked twice: here as raw bytes on a plain socket, and below as a record
  // delivered to the search's callback.
  Seen s = app->Next();
  EXPECT_EQ(s.to, "255.255.255.255");
  EXPECT_EQ(s.from, "10.45.0.2");
  Decoded d = DecodeFrame(s.bytes);
  EXPECT_EQ(d.method, "SearchDevice");
  EXPECT_EQ(d.rpc_type, 2u);
  ASSERT_TRUE(vyrtest::WaitUntil([] {
    std::lock_guard<std::mutex> l(g_records_lock);
    // Looks for this device among the records, since others may have been delivered too.
    for (const auto& r : g_records)
      if (strcmp(r.device_id, "BRDDEV") == 0) return true;
    return false;
  }));
}

// Guards g_log, which the log callback appends to while the test waits for the first line.
std::mutex g_log_lock;
std::vector<std::string> g_log;
void OnLog(int, const char*, const char* text, int) {
  std::lock_guard<std::mutex> l(g_log_lock);
  g_log.push_back(text);
}

TEST_F(LanNetns, LogCollectFindsTheDeviceAndItsLogIsCollected) {
  g_log.clear();
  std::unique_ptr<FakeLogServer> server;
  std::unique_ptr<Listener> device;
  pair_.In(1, [&] {
    server = std::make_unique<FakeLogServer>(std::vector<std::vector<std::string>>{{Framed("device log line")}},
                                             NetnsPair::kAddrB);
    device = std::make_unique<Listener>(45102, "234.5.6.8", "10.45.0.2");
  });
  ASSERT_TRUE(device->ok());
  // The device answers each request (broadcast or group copy) to its source.
  std::atomic<bool> stop{false};
  std::mutex seen_lock;
  std::vector<Seen> requests;
  // Answers come from a thread of their own because the port search below blocks the test's
  // thread. The replies still leave from namespace 1, where the socket was made.
  std::thread answerer([&] {
    while (!stop) {
      // The short wait lets the loop notice the stop flag within about 50 ms.
      Seen s = device->Next(50);
      if (s.bytes.empty()) continue;
      {
        std::lock_guard<std::mutex> l(seen_lock);
        requests.push_back(s);
      }
      RpcBody body{};
      RpcFrame frame{};
      // The answer carries the fake server's real port; the test later expects exactly this number
      // from the search.
      LogCollect_RpcResponse_encode(&body, server->port(), "cam", nullptr);
      vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "LogCollect", 2, 0, "", &body, 1, 1);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = inet_addr(s.from.c_str());
      // The reply goes to the port the request was sent from, not to the fixed port 45102.
      to.sin_port = htons(s.from_port);
      sendto(device->fd(), frame.data, frame.length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  });
  uint16_t port = 0;
  vumologtail_handle* tail = nullptr;
  pair_.In(0, [&] {
    uint32_t timeout = 3000000;
    EXPECT_TRUE(vumologtail_searchport("10.45.0.2", "cam", &timeout, &port));
    tail = vumologtail_create("10.45.0.2", port, nullptr, &OnLog);
    ASSERT_NE(tail, nullptr);
    ASSERT_TRUE(vumologtail_start(tail));  // its thread lives in this namespace
  });
  EXPECT_EQ(port, server->port());
  ASSERT_TRUE(vyrtest::WaitUntil([] {
    std::lock_guard<std::mutex> l(g_log_lock);
    return !g_log.empty();
  }));
  vumologtail_destroy(tail);
  stop = true;
  // The thread uses the socket, the server and the request list by reference, so it has to end
  // before they are destroyed.
  answerer.join();
  EXPECT_EQ(g_log.at(0), "device log line");
  std::lock_guard<std::mutex> l(seen_lock);
  // One broadcast and one group copy at the least, in that order; repeated requests may follow.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].to, "255.255.255.255");
  EXPECT_EQ(requests[1].to, "234.5.6.8");
  EXPECT_EQ(requests[1].ttl, 5);
  EXPECT_EQ(DecodeFrame(requests[0].bytes).method, "LogCollect");
}

// The adapter inside a namespace: an ARP request written for its address is
// answered by the kernel, and the answer is read back from the adapter.
TEST_F(LanNetns, TheTapAdapterAnswersArpForItsAddress) {
  if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/net/tun is not available";
  pair_.In(0, [&] {
    vumotap_dev dev{};
    ASSERT_EQ(vumotap_open(&dev, "vumotap0", "static", "10.46.0.1", "255.255.255.0", nullptr, 1500), 0);
    EXPECT_STREQ(dev.adapter_id, "vumotap0");
    EXPECT_EQ(dev.ip, inet_addr("10.46.0.1"));
    EXPECT_EQ(dev.netmask, inet_addr("255.255.255.0"));
    const uint8_t zero[6] = {0};
    EXPECT_NE(memcmp(dev.mac, zero, 6), 0);
    // who-has 10.46.0.1 tell 10.46.0.2, from a made-up station.
    const uint8_t station[6] = {0x02, 0, 0, 0, 0, 0x42};
    // 14 bytes of Ethernet header and 28 of ARP make 42.
    uint8_t frame[42] = {0};
    memset(frame, 0xFF, 6);
    memcpy(frame + 6, station, 6);
    // EtherType 0x0806, ARP, written byte by byte in network order.
    frame[12] = 0x08, frame[13] = 0x06;
    ether_arp* arp = reinterpret_cast<ether_arp*>(frame + 14);
    arp->arp_hrd = htons(ARPHRD_ETHER);
    arp->arp_pro = htons(ETHERTYPE_IP);
    arp->arp_hln = 6;
    arp->arp_pln = 4;
    arp->arp_op = htons(ARPOP_REQUEST);
    memcpy(arp->arp_sha, station, 6);
    // inet_addr already returns network byte order, so the four bytes are copied as they are.
    in_addr_t spa = inet_addr("10.46.0.2"), tpa = inet_addr("10.46.0.1");
    memcpy(arp->arp_spa, &spa, 4);
    memcpy(arp->arp_tpa, &tpa, 4);
    ASSERT_EQ(vumotap_write(&dev, frame, sizeof frame), static_cast<int>(sizeof frame));
    bool answered = false;
    uint8_t in[2048];
    // Other frames (IPv6 neighbour traffic) may come first.
    for (int i = 0; i < 50 && !answered; ++i) {
      pollfd p{dev.fd, POLLIN, 0};
      // At most 50 rounds of 200 ms, so a missing answer ends the wait after about 10 seconds of
      // silence.
      if (poll(&p, 1, 200) <= 0) continue;
      int n = vumotap_read(&dev, in, sizeof in);
      // Anything shorter than a full ARP frame or of another type is passed over; the length test
      // also covers a negative result from the read.
      if (n < 42 || in[12] != 0x08 || in[13] != 0x06) continue;
      const ether_arp* r = reinterpret_cast<const ether_arp*>(in + 14);
      // The reply must name the adapter's own MAC and address as sender, and its first six bytes,
      // the Ethernet destination, must be the made-up station.
      answered = ntohs(r->arp_op) == ARPOP_REPLY && memcmp(r->arp_sha, dev.mac, 6) == 0 &&
                 memcmp(r->arp_spa, &tpa, 4) == 0 && memcmp(in, station, 6) == 0;
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(vumotap_close(&dev), 0);
    // A second close of the same device answers -1.
    EXPECT_EQ(vumotap_close(&dev), -1);

    // "dhcp" sets no address; an address that is not dotted never reaches
    // the address tool.
    std::vector<std::vector<std::string>> calls;
    // From here on commands are recorded instead of run and reported as successful. The adapters
    // are still opened for real. The hook holds a reference to calls, so it is removed before the
    // block ends.
    platform::SetSpawnHook([&](const std::vector<std::string>& argv, const platform::SpawnOptions&) {
      calls.push_back(argv);
      return 0;
    });
    ASSERT_EQ(vumotap_open(&dev, "vumotap1", "dhcp", "10.46.0.5", "255.255.255.0", nullptr, 1518), 0);
    // The address passed in is still kept in the device; only the netmask stays 0.
    EXPECT_EQ(dev.ip, inet_addr("10.46.0.5"));
    EXPECT_EQ(dev.netmask, 0u);
    vumotap_close(&dev);
    // The last part is above 255, so this is no valid IPv4 address and no netmask is set.
    ASSERT_EQ(vumotap_open(&dev, "vumotap2", "static", "10.46.0.300", "255.255.255.0", nullptr, 1518), 0);
    EXPECT_EQ(dev.netmask, 0u);
    vumotap_close(&dev);
    ASSERT_EQ(vumotap_open(&dev, "vumotap3", "static", "10.46.0.7;reboot", "255.255.255.0", nullptr, 1518), 0);
    vumotap_close(&dev);
    platform::SetSpawnHook(nullptr);
    for (const auto& argv : calls) {
      std::string joined;
      // The arguments are joined so that one search finds "addr" wherever it stands in a command.
      for (const auto& a : argv) joined += a + " ";
      EXPECT_EQ(joined.find("addr"), std::string::npos) << joined;
    }
    EXPECT_EQ(calls.size(), 3u);  // the link brought up, each time
  });
}


// The servers' real ports, only inside the pair: a DNS-RPC server on 993
// and a directory on 20 (UDP) in the other namespace.
TEST_F(LanNetns, NameResolutionAndDirectoryOnTheirRealPorts) {
  std::unique_ptr<Listener> dns, directory;
  pair_.In(1, [&] {
    dns = std::make_unique<Listener>(993);
    directory = std::make_unique<Listener>(20);
  });
  ASSERT_TRUE(dns->ok() && directory->ok());
  platform::ScopedResolver resolver(platform::TableResolver({}));
  profile_->Set("DnsRpcAddr1", "10.45.0.2");
  // Done before the queries and once more at the end, so that lookup state is not carried from one
  // test into another.
  vumosrvip_reset();
  // One scripted exchange per server, DNS first and then the directory, so the client calls below
  // must keep that order. Each wait is limited to 5 seconds, so the thread ends even if no request
  // comes.
  std::thread fake([&] {
    Seen q = dns->Next();
    RpcFrame f{};
    f.length = static_cast<int32_t>(q.bytes.size());
    memcpy(f.data, q.bytes.data(), q.bytes.size());
    rpcv2Header h{};
    // Without a readable request the thread gives up here, and the client's expectations fail.
    if (q.bytes.empty() || !vumo_rpc_RpcHeader_decode_v2(&h, &f)) return;
    QueryDns_RpcResponse rsp{};
    rsp.answers_count = 1;
    strcpy(rsp.answers[0].domain_name, "cloud.example");
    rsp.answers[0].ip_count = 1;
    strcpy(rsp.answers[0].ip[0], "10.45.0.77");
    RpcBody body{};
    size_t n = 0;
    const char* err = nullptr;
    vumo_msg_encode(VUMO_MSG_QueryDns_RpcResponse, &rsp, body.bytes, sizeof body.bytes, &n, &err);
    body.length = static_cast<int32_t>(n);
    RpcFrame out{};
    // Command and sequence number are taken from the request, so that the answer belongs to it.
    vumo_rpc_RpcHeader_encode_v2(&out, 10, h.cmd, 2, 0, "", &body, h.seq, 1);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr(q.from.c_str());
    to.sin_port = htons(q.from_port);
    sendto(dns->fd(), out.data, out.length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The directory: one c2sGetServ over UDP.
    Seen g = directory->Next();
    Decoded d = DecodeFrame(g.bytes);
    if (!d.ok) return;
    c2sGetServ_RpcResponse srv{};
    srv.srvs_count = 1;
    srv.srvs[0].srv_type = 1;
    strcpy(srv.srvs[0].srv_ip, "10.45.0.2");
    // Differs from the directory's own port 20, so the 21 checked below must come from the
    // answer's body.
    srv.srvs[0].srv_port = 21;
    RpcBody b2{};
    vumo_msg_encode(VUMO_MSG_c2sGetServ_RpcResponse, &srv, b2.bytes, sizeof b2.bytes, &n, &err);
    b2.length = static_cast<int32_t>(n);
    RpcFrame o2{};
    // The directory's answer likewise repeats the transaction id of the request.
    vumo_rpc_RpcHeader_encode(&o2, "0.1.2", "c2sGetServ", 2, 0, "", &b2, d.trans_id, 0);
    to.sin_addr.s_addr = inet_addr(g.from.c_str());
    to.sin_port = htons(g.from_port);
    sendto(directory->fd(), o2.data, o2.length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  });
  pair_.In(0, [&] {
    // 16 bytes hold the longest dotted IPv4 address, 15 characters, and the terminator.
    char out[16];
    EXPECT_EQ(vumosrvip_query("cloud.example", 3000000, out, sizeof out), 1);
    EXPECT_STREQ(out, "10.45.0.77");
    c2sGetServ_RpcResponse answer{};
    const uint32_t kinds[1] = {1};
    EXPECT_TRUE(vumogetsrv_once(NetnsPair::kAddrB, 20, 3000000, 0, &answer, 2, "uid", nullptr, "user", "pass", 1,
                                kinds));
    EXPECT_EQ(answer.srvs[0].srv_port, 21u);
  });
  // The thread works on both sockets by reference, so it is joined while they still exist.
  fake.join();
  vumosrvip_reset();
}

}  // namespace
