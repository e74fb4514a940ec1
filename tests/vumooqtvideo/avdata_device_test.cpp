// The data channel over the real pool: lib_vumo_init, a loopback device
// found on the LAN list, audio and video out, frames back, close, deint.
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_device.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "vumo_avdata.h"
#include "vumo_infopool.h"
#include "vumo_os.h"
#include "vumo_settings.h"
#include "vumooqtvideo.h"

namespace {

using vumofake::DeviceOptions;
using vumofake::FakeDevice;

using procusage::Threads;

// The pool's record of the connection, with the key the device itself holds.
std::string g_key;
// Lets the pool fill in the connection record and then replaces its key with the device's,
// zero-padded to the field size. g_key must be set before this runs and must not be longer than
// security_key. A failed pool query is passed on as -1.
int DeviceQuery(const void* record, vumo_oqtconn_pub_t* out) {
  if (vumo_unit_pool_query(record, out) != 0) return -1;
  memset(out->security_key, 0, sizeof out->security_key);
  memcpy(out->security_key, g_key.data(), g_key.size());
  return 0;
}

std::mutex g_lock;
std::vector<std::pair<uint32_t, std::string>> g_frames;
// Copies the bytes under the lock, so a recorded frame does not depend on how long the caller's
// buffer lives; readers of g_frames take the same lock.
void OnAv(const vumovideo_devkey*, uint32_t type, const void* frame) {
  const auto* f = static_cast<const vumo_av_frame*>(frame);
  std::lock_guard<std::mutex> l(g_lock);
  g_frames.emplace_back(type, std::string(reinterpret_cast<const char*>(f->data), f->length));
}

TEST(AvDataDevice, InitTrafficCloseDeintEndsClean) {
  vyrtest::TempDir dir("vumo-av");
  // Both baselines are taken before the library starts, so the last check can tell whether
  // shutting down gave back what it used.
  const int threads = Threads();
  const int fds = procusage::OpenDescriptors();
  lib_vumo_set_mode(1);
  vumovideo_userinfo user{};
  strcpy(user.user_id, "user-1");
  vumovideo_setuserinfo(&user);
  ASSERT_EQ(lib_vumo_init(dir.path().c_str()), 0);
  vumovideo_setavdatacallback(OnAv);
  {
    // The inner scope destroys the fake device before the final count, so nothing it holds is
    // charged to the library.
    DeviceOptions options;
    options.device_id = "AVDEV-1";
    g_key = options.key;
    FakeDevice dev("127.0.0.2", options);
    searchdevice_info info{};
    strcpy(info.device_id, "AVDEV-1");
    strcpy(info.ip, "127.0.0.2");
    info.p2pport = dev.port();
    strcpy(info.sn, "0.0.9");
    // Hands the library a search result directly, as if the device had been found on the LAN; the
    // sends below rely on this entry for address and port.
    vumooqtlocalsearch_adv_callback(0, &info);

    vumovideo_devkey key{};
    strcpy(key.device_id, "AVDEV-1");
    // Fifteen characters and the NUL make sixteen bytes.
    strcpy(key.device_suffix, "extra-16-bytes!");
    std::string audio = "abc", video(5000, 'v');
    vumo_av_frame a{1, 2, 3, 0, 9, 0, 0, 3, reinterpret_cast<uint8_t*>(audio.data())};
    ASSERT_EQ(vumovideo_data_send(&key, VUMO_MSG_AUDIO, &a), 0);
    vumo_av_frame v{2, 0, 0, 1, 0, 0, 0, 5000, reinterpret_cast<uint8_t*>(video.data())};
    ASSERT_EQ(vumovideo_data_send(&key, VUMO_MSG_VIDEO, &v), 0);
    EXPECT_EQ(vumovideo_conn_status(&key), 0);
    // One unit carries the audio, so the 5000 video bytes are expected to arrive in at least five
    // fragments.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.Units().size() >= 6; })) << dev.Units().size();

    // What the device got decrypts with the device's own key.
    uint8_t record[VUMO_POOL_RECORD_SIZE] = {};
    memcpy(record, key.device_id, sizeof key.device_id);
    // The pool record holds the suffix at offset 49, behind the device id; the query finds the
    // connection by both.
    memcpy(record + 49, key.device_suffix, sizeof key.device_suffix);
    vumo_unit_keys keys{};
    keys.device_record = record;
    keys.query = DeviceQuery;
    ASSERT_EQ(vumovideomakekey(&keys), 0);
    std::string joined;
    std::vector<std::string> units = dev.Units();
    for (const std::string& u : units) {
      // The top three bits of the first byte are the unit type: 0x20 >> 5 is 1, audio.
      SCOPED_TRACE("type " + std::to_string(uint8_t(u[0]) >> 5) + " size " + std::to_string(u.size()) + " flag " +
                   std::to_string(uint8_t(u.size() > 16 ? u[16] : 0)));
      vumo_av_frame f;
      ASSERT_TRUE(vumovideo_decrypt_av_data(&keys, reinterpret_cast<const uint8_t*>(u.data()), uint32_t(u.size()),
                                            &f));
      std::string bytes(reinterpret_cast<char*>(f.data), f.length);
      // Each decrypted frame brings its own buffer, which has to be freed once its bytes are
      // copied.
      vumofree(f.data);
      if (vumo_unit_type(reinterpret_cast<const uint8_t*>(u.data())) == 1)
        EXPECT_EQ(bytes, audio);
      else
        joined += bytes;
    }
    // Joining the fragments in arrival order must give back the exact video, so this checks order
    // and completeness as well as the key.
    EXPECT_EQ(joined, video);
    vumovideo_releasekey(&keys);

    // Frames from the device reach the callback, fragments joined.
    // A clear whole audio unit: the type word, a zero header, 7 bytes.
    std::string unit(24 + 7, 'q');
    // Clears the 24 header bytes and leaves seven 'q' as payload. Byte 0 then gets type 1 and byte
    // 3 the whole size, 24 + 7 = 31.
    memset(unit.data(), 0, 24);
    unit[0] = 0x20;
    unit[3] = char(unit.size());
    ASSERT_TRUE(dev.Send(unit));
    ASSERT_TRUE(vyrtest::WaitUntil([] {
      std::lock_guard<std::mutex> l(g_lock);
      return g_frames.size() == 1;
    }));
    {
      std::lock_guard<std::mutex> l(g_lock);
      EXPECT_EQ(g_frames[0].first, VUMO_MSG_AUDIO);
      EXPECT_EQ(g_frames[0].second.size(), 7u);
    }
    vumovideo_conninfo conninfo;
    EXPECT_EQ(vumovideo_getconninfo(&key, &conninfo), 0);
    EXPECT_EQ(vumovideo_close(&key), 0);
  }
  // The callback is removed before shutdown, so no late frame is delivered to OnAv.
  vumovideo_setavdatacallback(nullptr);
  EXPECT_EQ(lib_vumo_deint(), 0);
  lib_vumo_set_mode(0);
  // Polls because threads and descriptors may take a moment to go; fewer than at the start is also
  // accepted.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return Threads() <= threads && procusage::OpenDescriptors() <= fds; }))
      << Threads() << "/" << threads << " " << procusage::OpenDescriptors() << "/" << fds;
}

}  // namespace
