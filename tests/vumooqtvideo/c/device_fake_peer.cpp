// The loopback cloud device for the C caller: a device session on 127.0.0.1
// built from the library's codecs. Prints "port <tcp port>", then answers
// each line: "units" with "units <audio> <video> <bytes>" (the data units it
// received after authentication), "send" by sending a clear audio unit and a
// video frame in two fragments ("ok" or "none"). Ends when its standard
// input closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/fake_device.h"
#include "support/wait.h"

namespace {

// A clear AV unit: type word, then the 24-byte header with the fragment
// count and index; the payload follows.
std::string Av(uint32_t type, uint16_t count, uint16_t index, const std::string& payload) {
  std::string u = vumofake::Unit(type << 29, 20 + payload.size(), '\0');
  u[4] = char(type);
  u[7] = 1;  // key frame
  u[12] = char(count);
  u[13] = char(count >> 8);
  u[14] = char(index);
  u[15] = char(index >> 8);
  memcpy(u.data() + 24, payload.data(), payload.size());
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  vumofake::DeviceOptions options;
  options.device_id = argc > 1 ? argv[1] : "CDEVICE-1";
  vumofake::FakeDevice dev("127.0.0.1", options);
  printf("port %u\n", dev.port());
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    if (strncmp(line, "units", 5) == 0) {
      int audio = 0, video = 0;
      size_t bytes = 0;
      for (const std::string& u : dev.Units()) {
        uint8_t type = uint8_t(u[0]) >> 5;
        audio += type == 1;
        video += type == 2;
        bytes += u.size();
      }
      printf("units %d %d %zu\n", audio, video, bytes);
    } else if (strncmp(line, "send", 4) == 0) {
      bool sent = vyrtest::WaitUntil([&] { return dev.connected(); }) && dev.Send(Av(1, 0, 0, "pcm-bytes")) &&
                  dev.Send(Av(2, 2, 1, std::string(1024, 'v'))) && dev.Send(Av(2, 2, 2, std::string(300, 'w')));
      printf("%s\n", sent ? "ok" : "none");
    }
    fflush(stdout);
  }
  return 0;
}
