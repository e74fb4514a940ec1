// The exported interface: the order of its checks (registry, out pointer,
// handle), the codes each family gives, forwarding to the session, the
// login clean-up, the version and the ordinal table. Sessions are stand-ins
// installed through the registries' factories.
#include "kx_net/kx_net.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/netif.h"
#include "sessionfactory.h"
#include "support/trace_receiver.h"

namespace {

// Drives the exported functions against fake sessions and checks the codes, out variables and
// traces that come back. The fixture installs factories whose sessions write operation names into
// a shared CallLog and return kForwarded, a value that marks a result as coming from the session
// and not from the export layer. One table of handle calls is replayed before Init, with an
// unknown handle, after login and after logout, so a new export needs one new row. Sessions and
// factories belong to the fixture, whose TearDown releases them in order. The ordinal table tests
// use no fixture, and one of them loads the shared library by path.
constexpr int kForwarded = 7;  // what the stand-in sessions return

// Held by shared_ptr in the fixture and in the fakes, so the log outlives the sessions and a
// destructor can still count itself after the library has dropped the session.
struct CallLog {
  std::vector<std::string> calls;
  int destroyed = 0;
};

// Camera session whose Login can succeed, fail with a chosen code or throw. The other operations
// record their name and return 7, and write nothing to their out parameters, so a test sees just
// what the export layer does.
class FakeCamera : public kxnet::CDevice {
 public:
  explicit FakeCamera(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
  // The factory keeps no reference of its own, so this count rises when the library lets go of its
  // last one. Tests read it to prove that a failed login, a logout or a DeInit really frees the
  // session.
  ~FakeCamera() override { ++m_log->destroyed; }
  int loginResult = 0;
  bool throwOnLogin = false;

  // Checks run before logging: a throwing or refused login leaves no entry in the log. Null login
  // data passes through and gives loginResult.
  int Login(const KX_LOGIN_INFO* info) override {
    if (throwOnLogin) throw std::runtime_error("login");
    if (info != nullptr && info->connectMode != 0) return -22;
    return Log("Login", loginResult);
  }
  int CancelLogin() override { return Log("CancelLogin"); }
  int StartStream(KX_HANDLE*, const char*, int, KX_STREAM_INFO*, KX_STREAM_CALLBACK, KX_STREAM_CALLBACK,
                  void*) override {
    return Log("StartStream");
  }
  int StopStream(KX_HANDLE) override { return Log("StopStream"); }
  int SetServerConfig(const char*, int, void*, int) override { return Log("SetServerConfig"); }
  int GetServerConfig(const char*, int, void*, int*) override { return Log("GetServerConfig"); }
  int PTZControl(int, KX_PTZ_PARAM*) override { return Log("PTZControl"); }
  int PTZDirectTo(int, int, int, int, int, int, int) override { return Log("PTZDirectTo"); }
  int VodPause(KX_HANDLE, int) override { return Log("VodPause"); }
  int VodGetDuration(KX_HANDLE, double*) override { return Log("VodGetDuration"); }
  int VodGetPlayPos(KX_HANDLE, double*) override { return Log("VodGetPlayPos"); }
  int VodSetPlayPos(KX_HANDLE, double) override { return Log("VodSetPlayPos"); }
  int VodSetSpeed(KX_HANDLE, int) override { return Log("VodSetSpeed"); }

 private:
  // Records first, then returns the given result. The default suits forwarded calls; Login passes
  // its own result because a login that returned 7 would not count as a success.
  int Log(const char* name, int result = kForwarded) {
    m_log->calls.push_back(name);
    return result;
  }
  std::shared_ptr<CallLog> m_log;
};

// NVR counterpart of FakeCamera, without failure switches. VodPause and VodPlay log different
// names, which is how the table tells NVR_VOD_Pause with 1 from the same export with 0.
class FakeNvrSession : public kxnet::CNvr {
 public:
  explicit FakeNvrSession(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
  ~FakeNvrSession() override { ++m_log->destroyed; }
  // Returns 0 and not kForwarded, since the tests need this login to succeed and register a
  // handle.
  int Login(const NVR_LOGIN_INFO*) override { return Log("Login", 0); }
  int CancelLogin() override { return Log("CancelLogin"); }
  int GetNvrConfig(int, void*, int, void*, int, int*) override { return Log("GetNvrConfig"); }
  int SetNvrConfig(int, void*, int, void*, int, int*) override { return Log("SetNvrConfig"); }
  int StartStream(KX_HANDLE*, uint16_t, const char*, int, KX_STREAM_INFO*, KX_STREAM_CALLBACK,
                  KX_STREAM_CALLBACK, void*) override {
    return Log("StartStream");
  }
  int StopStream(KX_HANDLE) override { return Log("StopStream"); }
  int VodPause(KX_HANDLE) override { return Log("VodPause"); }
  int VodPlay(KX_HANDLE) override { return Log("VodPlay"); }
  int VodGetPlayPos(KX_HANDLE, double*) override { return Log("VodGetPlayPos"); }
  int VodSetPlayPos(KX_HANDLE, double) override { return Log("VodSetPlayPos"); }
  int VodSetSpeed(KX_HANDLE, int) override { return Log("VodSetSpeed"); }
  int VodSetBackSpeed(KX_HANDLE, int) override { return Log("VodSetBackSpeed"); }

 private:
  int Log(const char* name, int result = kForwarded) {
    m_log->calls.push_back(name);
    return result;
  }
  std::shared_ptr<CallLog> m_log;
};

// Installs both fake factories before a test and takes them away afterwards. The registries are
// not created here: each test calls Init itself, because the state before Init is part of what is
// tested.
class ExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    log = std::make_shared<CallLog>();
    // The lambda reads the two switches when a session is created, so a test must set them before
    // it calls KX_NET_Login. Changing them later does not touch sessions that already exist.
    kxnet::SetCameraSessionFactory([this]() -> std::shared_ptr<kxnet::CDevice> {
      auto s = std::make_shared<FakeCamera>(log);
      s->loginResult = cameraLoginResult;
      s->throwOnLogin = cameraThrows;
      return s;
    });
    kxnet::SetNvrSessionFactory(
        [this]() -> std::shared_ptr<kxnet::CNvr> { return std::make_shared<FakeNvrSession>(log); });
  }
  void TearDown() override {
    // The registries go first, so sessions left by a test are released while the fixture is whole.
    // The factories must be cleared as well, because they capture this and would otherwise point
    // to a destroyed fixture.
    KX_NET_DeInit();
    NVR_NET_DeInit();
    kxnet::SetCameraSessionFactory(nullptr);
    kxnet::SetNvrSessionFactory(nullptr);
  }

  std::shared_ptr<CallLog> log;
  // Copied into the next camera session: 0 lets the login succeed, while -12, for instance, makes
  // it fail with that code.
  int cameraLoginResult = 0;
  bool cameraThrows = false;
  // Zero-initialised, so connectMode is 0 and the fake camera accepts the login.
  KX_LOGIN_INFO cameraInfo{};
  NVR_LOGIN_INFO nvrInfo{};
};

// Every handle export of both families, called with one handle.
struct HandleCall {
  // Appears in failure messages and also drives IsNvrCall, so the text must keep its family
  // prefix; a suffix such as "(1)" does no harm.
  const char* name;
  std::function<int(KX_HANDLE)> call;
  // The code depends on the export and not just on its prefix: NVR_NET_StopStream gives -1001
  // without a registry, but NVR_NET_CancelLogin gives -1.
  int noRegistry;   // before Init
  // Often equal to noRegistry. The two logouts differ: KX_NET_Logout goes from -1 to -2, and
  // NVR_NET_Logout from -1001 to -2.
  int unknown;      // unknown handle after Init
  const char* forwardedTo;  // the session operation, or null when not forwarded
};

// The arguments are static because the lambdas capture nothing and run after this function has
// returned. Locals with automatic storage would be gone by then.
std::vector<HandleCall> HandleCalls() {
  static KX_PTZ_PARAM ptz{16, 1, 2, 3};
  static char buf[64];
  static int len = 64;
  static double d = 0;
  static KX_HANDLE stream = 0;
  return {
      {"KX_NET_Logout", [](KX_HANDLE h) { return KX_NET_Logout(h); }, -1, -2, nullptr},
      {"KX_NET_StartStream",
       [](KX_HANDLE h) { return KX_NET_StartStream(&stream, h, "ch", 0, nullptr, nullptr, nullptr, nullptr); },
       -1, -1, "StartStream"},
      {"KX_NET_StopStream", [](KX_HANDLE h) { return KX_NET_StopStream(h, 5); }, -1, -1, "StopStream"},
      {"KX_NET_SetServerConfig", [](KX_HANDLE h) { return KX_NET_SetServerConfig(h, "", 1, buf, 4); }, -1,
       -1, "SetServerConfig"},
      {"KX_NET_GetServerConfig", [](KX_HANDLE h) { return KX_NET_GetServerConfig(h, "", 1, buf, &len); }, -1,
       -1, "GetServerConfig"},
      {"KX_NET_PTZControl", [](KX_HANDLE h) { return KX_NET_PTZControl(h, 1, &ptz, 16); }, -1, -1,
       "PTZControl"},
      {"KX_NET_PTZ_DirectTo", [](KX_HANDLE h) { return KX_NET_PTZ_DirectTo(h, 1, 2, 3, 4, 5, 6, 7); }, -1, -1,
       "PTZDirectTo"},
      {"KX_NET_StartTalk", [](KX_HANDLE h) { return KX_NET_StartTalk(h, nullptr, nullptr); }, -1, -1, nullptr},
      {"KX_NET_StopTalk", [](KX_HANDLE h) { return KX_NET_StopTalk(h); }, -1, -1, nullptr},
      {"KX_VOD_Pause", [](KX_HANDLE h) { return KX_VOD_Pause(h, 5, 1); }, -1, -1, "VodPause"},
      {"KX_VOD_GetDuration", [](KX_HANDLE h) { return KX_VOD_GetDuration(h, 5, &d); }, -1, -1,
       "VodGetDuration"},
      {"KX_VOD_GetPlayPos", [](KX_HANDLE h) { return KX_VOD_GetPlayPos(h, 5, &d); }, -1, -1, "VodGetPlayPos"},
      {"KX_VOD_SetPlayPos", [](KX_HANDLE h) { return KX_VOD_SetPlayPos(h, 5, 1.5); }, -1, -1, "VodSetPlayPos"},
      {"KX_VOD_SetSpeed", [](KX_HANDLE h) { return KX_VOD_SetSpeed(h, 5, 2); }, -1, -1, "VodSetSpeed"},
      {"KX_NET_CancelLogin", [](KX_HANDLE h) { return KX_NET_CancelLogin(h); }, -1, -1, "CancelLogin"},
      {"NVR_NET_CancelLogin", [](KX_HANDLE h) { return NVR_NET_CancelLogin(h); }, -1, -1, "CancelLogin"},
      {"NVR_NET_GetNvrConfig",
       [](KX_HANDLE h) { return NVR_NET_GetNvrConfig(h, 0x50000001, nullptr, 0, buf, 64, &len); }, -1, -1,
       "GetNvrConfig"},
      {"NVR_NET_SetNvrConfig",
       [](KX_HANDLE h) { return NVR_NET_SetNvrConfig(h, 0x60000037, nullptr, 0, nullptr, 0, nullptr); }, -1,
       -1, "SetNvrConfig"},
      {"NVR_NET_Logout", [](KX_HANDLE h) { return NVR_NET_Logout(h); }, -1001, -2, nullptr},
      {"NVR_NET_StartStream",
       [](KX_HANDLE h) {
         return NVR_NET_StartStream(&stream, h, "ch", 554, 0, nullptr, nullptr, nullptr, nullptr);
       },
       -1001, -1001, "StartStream"},
      {"NVR_NET_StopStream", [](KX_HANDLE h) { return NVR_NET_StopStream(h, 5); }, -1001, -1001, "StopStream"},
      {"NVR_VOD_GetPlayPos", [](KX_HANDLE h) { return NVR_VOD_GetPlayPos(h, 5, &d); }, -1001, -1001,
       "VodGetPlayPos"},
      {"NVR_VOD_Pause(1)", [](KX_HANDLE h) { return NVR_VOD_Pause(h, 5, 1); }, -1001, -1001, "VodPause"},
      {"NVR_VOD_Pause(0)", [](KX_HANDLE h) { return NVR_VOD_Pause(h, 5, 0); }, -1001, -1001, "VodPlay"},
      {"NVR_VOD_SetBackSpeed", [](KX_HANDLE h) { return NVR_VOD_SetBackSpeed(h, 5, 3); }, -1001, -1001,
       "VodSetBackSpeed"},
      {"NVR_VOD_SetPlayPos", [](KX_HANDLE h) { return NVR_VOD_SetPlayPos(h, 5, 9.5); }, -1001, -1001,
       "VodSetPlayPos"},
      {"NVR_VOD_SetSpeed", [](KX_HANDLE h) { return NVR_VOD_SetSpeed(h, 5, 7); }, -1001, -1001, "VodSetSpeed"},
  };
}

// Compares the first four characters to choose which family's handle a row needs. A camera handle
// passed to an NVR export would be looked up in the wrong registry.
bool IsNvrCall(const HandleCall& c) { return strncmp(c.name, "NVR_", 4) == 0; }

// Runs the whole table twice with a handle that was never issued: first with no registries, then
// with empty ones. The receiver is created first so that it catches traces from both rounds.
TEST_F(ExportsTest, CodesBeforeInitAndForUnknownHandles) {
  TraceReceiver viewer;
  for (const HandleCall& c : HandleCalls()) EXPECT_EQ(c.call(12345), c.noRegistry) << c.name;
  KX_NET_Init();
  NVR_NET_Init();
  for (const HandleCall& c : HandleCalls()) EXPECT_EQ(c.call(12345), c.unknown) << c.name;
  // No session was ever created, so an entry here would mean that a call got past the handle
  // check.
  EXPECT_TRUE(log->calls.empty());
  // Nothing but the Init line was traced by these calls.
  for (const std::string& line : viewer.Lines()) EXPECT_EQ(line.find("网络SDK未初始化"), std::string::npos);
}

// Follows two sessions through their life: login, one forwarded call per row, logout, and then the
// same table again with the retired handles.
TEST_F(ExportsTest, HandleCallsForwardToTheirSession) {
  KX_NET_Init();
  NVR_NET_Init();
  KX_HANDLE camera = 0, nvr = 0;
  ASSERT_EQ(KX_NET_Login(&camera, &cameraInfo), 0);
  ASSERT_EQ(NVR_NET_Login(&nvr, &nvrInfo), 0);
  // A successful login must hand out a nonzero handle, because 0 is what a failed login leaves in
  // the variable.
  ASSERT_NE(camera, 0u);
  ASSERT_NE(nvr, 0u);
  for (const HandleCall& c : HandleCalls()) {
    // Skipping the rows that are not forwarded also keeps both logouts out of the loop. They would
    // remove the sessions that later rows still need.
    if (c.forwardedTo == nullptr) continue;
    // Cleared for each row, so the size check below proves exactly one session operation per
    // export. CancelLogin rows are harmless here, as they leave the session registered.
    log->calls.clear();
    EXPECT_EQ(c.call(IsNvrCall(c) ? nvr : camera), kForwarded) << c.name;
    ASSERT_EQ(log->calls.size(), 1u) << c.name;
    EXPECT_EQ(log->calls[0], c.forwardedTo) << c.name;
  }
  log->calls.clear();
  EXPECT_EQ(NVR_NET_Logout(nvr), 0);
  EXPECT_EQ(log->calls, std::vector<std::string>{"CancelLogin"});  // cancel first, then removal
  EXPECT_EQ(KX_NET_Logout(camera), 0);
  // Both sessions are already gone after the logouts, before TearDown calls DeInit.
  EXPECT_EQ(log->destroyed, 2);
  // The registries still exist, so a retired handle must give the code of an unknown one, -2 for a
  // second logout included.
  for (const HandleCall& c : HandleCalls()) EXPECT_EQ(c.call(IsNvrCall(c) ? nvr : camera), c.unknown) << c.name;
}

// Separates the checks by their codes. Without a registry a null pointer still gives -1 or -1001;
// with one, handle 999 is unknown as well, yet the answer is -2, so the pointer was looked at
// before the handle.
TEST_F(ExportsTest, MarkedOutPointersAreCheckedBeforeTheHandle) {
  EXPECT_EQ(KX_VOD_GetPlayPos(1, 1, nullptr), -1);  // no registry comes first
  EXPECT_EQ(NVR_VOD_GetPlayPos(1, 1, nullptr), -1001);
  KX_NET_Init();
  NVR_NET_Init();
  EXPECT_EQ(KX_VOD_GetPlayPos(999, 1, nullptr), -2);
  EXPECT_EQ(KX_VOD_GetDuration(999, 1, nullptr), -2);
  EXPECT_EQ(NVR_VOD_GetPlayPos(999, 1, nullptr), -2);
  EXPECT_EQ(KX_NET_Login(nullptr, &cameraInfo), -2);
  EXPECT_EQ(NVR_NET_Login(nullptr, &nvrInfo), -2);
  EXPECT_TRUE(log->calls.empty());
}

// Login checks in another order than the position readers: a null out pointer gives -2 even
// without a registry. With a valid pointer the result is -1 for both families, and the preset 77
// shows that the variable was not written.
TEST_F(ExportsTest, LoginBeforeInitTracesAndLeavesTheOutVariable) {
  TraceReceiver viewer;
  KX_HANDLE h = 77;
  EXPECT_EQ(KX_NET_Login(nullptr, &cameraInfo), -2);
  EXPECT_EQ(KX_NET_Login(&h, &cameraInfo), -1);
  EXPECT_EQ(h, 77u);
  EXPECT_EQ(NVR_NET_Login(&h, &nvrInfo), -1);
  EXPECT_EQ(h, 77u);
  std::string line = viewer.WaitForLine("网络SDK未初始化", 5000);
  ASSERT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 16);
  EXPECT_TRUE(log->calls.empty());
}

// Walks through the ways a login can fail. Once a session exists, failure must destroy it and set
// the out variable to 0; if none could be made, the variable keeps its value.
TEST_F(ExportsTest, FailedOrThrowingLoginsLeaveNoSession) {
  KX_NET_Init();
  KX_HANDLE h = 77;
  cameraLoginResult = -12;
  // The session's own code reaches the caller unchanged, while 77 becomes 0 and the destroyed
  // count becomes 1.
  EXPECT_EQ(KX_NET_Login(&h, &cameraInfo), -12);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(log->destroyed, 1);
  cameraLoginResult = 0;
  cameraThrows = true;
  h = 77;
  // The exception must not cross the C interface; it arrives as -1, with the same clean-up as for
  // an ordinary failure.
  EXPECT_EQ(KX_NET_Login(&h, &cameraInfo), -1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(log->destroyed, 2);
  // A factory that makes nothing: 4.
  kxnet::SetCameraSessionFactory([] { return std::shared_ptr<kxnet::CDevice>(); });
  h = 77;
  EXPECT_EQ(KX_NET_Login(&h, &cameraInfo), 4);
  EXPECT_EQ(h, 77u);
  // The library's own sessions: connectMode 1 gives -22 and registers nothing.
  kxnet::SetCameraSessionFactory(nullptr);
  kxnet::SetNvrSessionFactory(nullptr);
  // Needed only now, because the earlier steps use the camera registry alone.
  NVR_NET_Init();
  cameraInfo.connectMode = 1;
  nvrInfo.connectMode = 1;
  // The variable still holds 77 from the step before, so the 0 that follows was written by this
  // call.
  EXPECT_EQ(KX_NET_Login(&h, &cameraInfo), -22);
  EXPECT_EQ(h, 0u);
  h = 77;
  EXPECT_EQ(NVR_NET_Login(&h, &nvrInfo), -22);
  EXPECT_EQ(h, 0u);
  // Null login data has its own code, -3, apart from the -2 for a null out pointer.
  EXPECT_EQ(KX_NET_Login(&h, nullptr), -3);
  EXPECT_EQ(NVR_NET_Login(&h, nullptr), -3);
}

// Logs in once before and once after a second Init. If that Init replaced the registry, the first
// handle would stop working.
TEST_F(ExportsTest, SecondInitKeepsTheRegistryAndDeInitDeletesSessions) {
  TraceReceiver viewer;
  EXPECT_EQ(KX_NET_Init(), 0);
  ASSERT_NE(viewer.WaitForLine("$$@@KX_NET_Init", 5000), "");
  KX_HANDLE a = 0, b = 0;
  ASSERT_EQ(KX_NET_Login(&a, &cameraInfo), 0);
  EXPECT_EQ(KX_NET_Init(), 0);
  ASSERT_EQ(KX_NET_Login(&b, &cameraInfo), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(KX_NET_CancelLogin(a), kForwarded);  // still registered
  EXPECT_EQ(KX_NET_DeInit(), 0);
  // Waiting for the DeInit line gives a second Init trace time to arrive before the lines are
  // counted.
  ASSERT_NE(viewer.WaitForLine("KX_NET_DeInit", 5000), "");
  int inits = 0;
  for (const std::string& l : viewer.Lines())
    if (l.find("$$@@KX_NET_Init") != std::string::npos) ++inits;
  EXPECT_EQ(inits, 1);
  // Neither session was logged out, so DeInit itself released both.
  EXPECT_EQ(log->destroyed, 2);
  EXPECT_EQ(KX_NET_CancelLogin(a), -1);
  EXPECT_EQ(KX_NET_DeInit(), 0);  // twice: still 0
  EXPECT_EQ(NVR_NET_DeInit(), 0);
}

// Covers exports that need neither Init nor a handle.
TEST_F(ExportsTest, VersionTextAndSearchWithoutSessions) {
  char buf[64];
  // The fill makes the written length visible: 41 characters and a terminator occupy indexes 0 to
  // 41, so index 42 must still hold '#'.
  memset(buf, '#', sizeof buf);
  // The text is written although the result is -1, so callers cannot take this code as a sign of
  // an empty buffer.
  EXPECT_EQ(KX_NET_GetVersion(buf), -1);
  EXPECT_EQ(KX_NET_GetVersion(nullptr), -1);
  std::string v(buf);
  EXPECT_EQ(v.size(), 41u);
  EXPECT_EQ(v.rfind("1.0 (Build Version: ", 0), 0u);
  EXPECT_EQ(v.back(), ')');
  EXPECT_EQ(buf[42], '#');
  // Without a local address nothing is searched (and nothing is sent).
  platform::SetAdapterSource([](std::vector<platform::Adapter>* out) {
    out->clear();
    return 0;
  });
  EXPECT_EQ(KX_NET_StartSearchDevice(nullptr, nullptr), 0);
  EXPECT_EQ(KX_NET_StopSearchDevice(), 0);
  EXPECT_EQ(NVR_NET_StartSearch(nullptr, nullptr), 0);
  EXPECT_EQ(NVR_NET_StopSearch(), 0);
  // Puts the default source back, since the empty one would otherwise stay in force for later
  // tests in the process.
  platform::SetAdapterSource(nullptr);
  // The worker is made on first use; a null request is refused after that.
  EXPECT_EQ(KX_NET_ServerConfigAsync(nullptr), -2);
}

// Position is meaning here: index i names ordinal i + 1, so a new export must not shift existing
// entries. Too many names would not compile, and too few would leave null entries that the
// comparisons catch.
const char* const kOrdinalNames[KX_NET_ORDINAL_COUNT] = {
    "KX_NET_Init", "KX_NET_DeInit", "KX_NET_Login", "KX_NET_Logout", "KX_NET_StartStream",
    "KX_NET_StopStream", "KX_NET_SetServerConfig", "KX_NET_GetServerConfig", "KX_NET_PTZControl",
    "KX_NET_PTZ_DirectTo", "KX_NET_StartSearchDevice", "KX_NET_StopSearchDevice", "KX_NET_StartTalk",
    "KX_NET_StopTalk", "KX_NET_GetVersion", "KX_VOD_Pause", "KX_VOD_GetDuration", "KX_VOD_GetPlayPos",
    "KX_VOD_SetPlayPos", "KX_VOD_SetSpeed", "KX_NET_CancelLogin", "KX_NET_ServerConfigAsync",
    "NVR_NET_CancelLogin", "NVR_NET_DeInit", "NVR_NET_GetNvrConfig", "NVR_NET_Init", "NVR_NET_Login",
    "NVR_NET_Logout", "NVR_NET_SetNvrConfig", "NVR_NET_StartSearch", "NVR_NET_StartStream",
    "NVR_NET_StopSearch", "NVR_NET_StopStream", "NVR_VOD_GetPlayPos", "NVR_VOD_Pause",
    "NVR_VOD_SetBackSpeed", "NVR_VOD_SetPlayPos", "NVR_VOD_SetSpeed"};

// Numbers and names are compared for the full table, function pointers at three places: indexes 0,
// 7 and 37, which are ordinals 1, 8 and 38.
TEST(OrdinalTableTest, OrdinalsNamesAndFunctions) {
  for (int i = 0; i < KX_NET_ORDINAL_COUNT; ++i) {
    EXPECT_EQ(KX_NET_OrdinalTable[i].ordinal, i + 1);
    EXPECT_STREQ(KX_NET_OrdinalTable[i].name, kOrdinalNames[i]);
  }
  EXPECT_EQ(KX_NET_OrdinalTable[0].proc, reinterpret_cast<void (*)(void)>(&KX_NET_Init));
  EXPECT_EQ(KX_NET_OrdinalTable[7].proc, reinterpret_cast<void (*)(void)>(&KX_NET_GetServerConfig));
  EXPECT_EQ(KX_NET_OrdinalTable[37].proc, reinterpret_cast<void (*)(void)>(&NVR_VOD_SetSpeed));
}

// Checks the built library as a loader sees it. Each name must resolve, and the pointer in the
// loaded table must equal the symbol found by name.
TEST(OrdinalTableTest, SharedLibraryExportsEveryNameAndTheTable) {
  const char* bin = getenv("VYR_BINARY_DIR");
  ASSERT_NE(bin, nullptr) << "run through ctest (VYR_BINARY_DIR names the build tree)";
  std::string lib = std::string(bin) + "/kx_net/libkx_net.so";
  // RTLD_NOW resolves the library's functions at load, so an undefined one fails here and not at a
  // later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* table = static_cast<const KX_NET_ORDINAL*>(dlsym(handle, "KX_NET_OrdinalTable"));
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < KX_NET_ORDINAL_COUNT; ++i) {
    void* sym = dlsym(handle, kOrdinalNames[i]);
    ASSERT_NE(sym, nullptr) << kOrdinalNames[i];
    EXPECT_EQ(reinterpret_cast<void*>(table[i].proc), sym) << kOrdinalNames[i];
  }
  // Internals stay hidden.
  EXPECT_EQ(dlsym(handle, "_ZN5kxnet9CKxString6FormatEPKcz"), nullptr);
  // Binding by ordinal, as the callers do: 1 is KX_NET_Init.
  auto init = reinterpret_cast<int (*)(void)>(table[0].proc);
  auto deinit = reinterpret_cast<int (*)(void)>(table[1].proc);
  EXPECT_EQ(init(), 0);
  // DeInit runs before dlclose, so the library shuts down while its code is still mapped.
  EXPECT_EQ(deinit(), 0);
  dlclose(handle);
}

}  // namespace
