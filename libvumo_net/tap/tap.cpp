// The TAP adapter on Linux: the tun driver in TAP mode, the address set with
// the ip tool (never a shell).
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <net/if_arp.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/spawn.h"
#include "vumo_os.h"
#include "vumo_sock.h"
#include "vumo_tap.h"

namespace {

// Prefix length of a contiguous netmask (network order); -1 otherwise.
int PrefixOf(uint32_t mask_net) {
  uint32_t m = ntohl(mask_net);
  int n = 0;
  while (n < 32 && (m & (0x80000000u >> n))) ++n;
  // A count of 32 is tested first because shifting a 32-bit value by 32 is undefined.
  return (n == 32 || (m << n) == 0) ? n : -1;
}

bool RunIp(const std::vector<std::string>& argv) {
  platform::SpawnOptions options;
  options.wait = true;
  return platform::Spawn(argv, options) == 0;
}

// Sets the static address and brings the link up; false and the command
// shown in the warning otherwise.
bool ApplyAddress(vumotap_dev* dev, const char* ip, const char* netmask) {
  const std::string name = dev->adapter_id;
  // Both texts are checked before they reach the tool's arguments.
  if (string_is_a_valid_ipv4_address(ip) != 1 || string_is_a_valid_ipv4_address(netmask) != 1) {
    printf("WARNING: Unable to set device %s IP address [invalid address %s/%s]\n", name.c_str(),
           ip != nullptr ? ip : "(null)", netmask != nullptr ? netmask : "(null)");
    return false;
  }
  uint32_t mask = inet_addr(netmask);
  int prefix = PrefixOf(mask);
  if (prefix < 0) {
    printf("WARNING: Unable to set device %s IP address [netmask %s is not contiguous]\n", name.c_str(), netmask);
    return false;
  }
  std::vector<std::string> add = {"ip", "addr", "replace", std::string(ip) + "/" + std::to_string(prefix), "dev",
                                  name};
  if (!RunIp(add)) {
    printf("WARNING: Unable to set device %s IP address [ip addr replace %s/%d dev %s]\n", name.c_str(), ip, prefix,
           name.c_str());
    return false;
  }
  printf("Device %s set to %s/%s\n", name.c_str(), ip, netmask);
  // Stored after the tool succeeded: on failure ip keeps the value vumotap_open gave it and
  // netmask stays 0.
  dev->ip = inet_addr(ip);
  dev->netmask = mask;
  return true;
}

void FreeNames(vumotap_dev* dev) {
  vumofree(dev->adapter_id);
  vumofree(dev->connection_name);
  dev->adapter_id = dev->connection_name = nullptr;
}

}  // namespace

extern "C" {

int vumotap_winsock_init(void) { return 0; }

int vumotap_open(vumotap_dev* dev, const char* dev_name, const char* address_mode, const char* ip,
                 const char* netmask, const char* /*mac*/, int mtu) {
  if (dev == nullptr) return -1;
  // The old content is overwritten unseen, so a record that is still open has to go through
  // vumotap_close first.
  memset(dev, 0, sizeof *dev);
  // 0 is a valid descriptor, so -1 is what makes read, write and close refuse the record after a
  // failed open.
  dev->fd = -1;
  dev->ip = ip != nullptr ? inet_addr(ip) : INADDR_NONE;
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    printf("No tap device found! (/dev/net/tun: %s)\n", strerror(errno));
    return -1;  // the caller decides; the process goes on
  }
  ifreq req{};
  // Whole Ethernet frames, without the packet information header that would otherwise precede the
  // frame in the buffer.
  req.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (dev_name != nullptr && dev_name[0] != '\0') snprintf(req.ifr_name, IFNAMSIZ, "%s", dev_name);
  // The driver writes the name it chose back into req, so the names are copied after this call and
  // not from dev_name.
  if (ioctl(fd, TUNSETIFF, &req) != 0) {
    printf("No tap device found! (TUNSETIFF: %s)\n", strerror(errno));
    close(fd);
    return -1;
  }
  // Set before the names are duplicated, so that vumotap_close can release the descriptor on the
  // error paths below.
  dev->fd = fd;
  dev->adapter_id = vumostrdup(req.ifr_name);
  dev->connection_name = vumostrdup(req.ifr_name);
  if (dev->adapter_id == nullptr || dev->connection_name == nullptr) {
    vumotap_close(dev);
    return -1;
  }
  // The hardware address is a property of the network interface, so it is asked for through an
  // ordinary socket, which carries no traffic here.
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq hw{};
  snprintf(hw.ifr_name, IFNAMSIZ, "%s", req.ifr_name);
  if (sock < 0 || ioctl(sock, SIOCGIFHWADDR, &hw) != 0 || hw.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
    printf("Could not get MAC address from tap %s (%s)\n", dev->adapter_id, dev->connection_name);
    if (sock >= 0) close(sock);
    vumotap_close(dev);
    return -1;
  }
  close(sock);
  memcpy(dev->mac, hw.ifr_hwaddr.sa_data, 6);
  dev->mtu = mtu;
  const uint8_t* m = dev->mac;
  printf("Open device [name=%s][ip=%s][ifName=%s][MTU=%d][mac=%02X:%02X:%02X:%02X:%02X:%02X]\n",
         dev_name != nullptr ? dev_name : "", ip != nullptr ? ip : "", dev->connection_name, mtu, m[0], m[1], m[2],
         m[3], m[4], m[5]);
  printf("Setting %s device address...\n", dev->connection_name);
  // A null mode counts as static. The result is ignored on purpose: the adapter stays usable
  // without an address.
  if (address_mode == nullptr || strcmp(address_mode, "dhcp") != 0) ApplyAddress(dev, ip, netmask);
  // The media status: the link up.
  if (!RunIp({"ip", "link", "set", "dev", dev->adapter_id, "up"})) printf("WARNING: Unable to enable TAP adapter\n");
  return 0;
}

int vumotap_read(vumotap_dev* dev, uint8_t* buf, int size) {
  if (dev == nullptr || dev->fd < 0 || buf == nullptr || size <= 0) return -1;
  for (;;) {
    ssize_t n = read(dev->fd, buf, static_cast<size_t>(size));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    printf("read from tap failed: %d\n", errno);
    return -1;
  }
}

int vumotap_write(vumotap_dev* dev, const uint8_t* buf, int len) {
  if (dev == nullptr || dev->fd < 0 || buf == nullptr || len <= 0) return -1;
  for (;;) {
    ssize_t n = write(dev->fd, buf, static_cast<size_t>(len));
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

int vumotap_close(vumotap_dev* dev) {
  if (dev == nullptr || dev->fd < 0) return -1;
  int rc = close(dev->fd);
  // Cleared even when close reports an error, so a second call returns -1 and cannot close a
  // reused descriptor or free the names twice.
  dev->fd = -1;
  FreeNames(dev);
  return rc == 0 ? 0 : -1;
}

}  // extern "C"
