// Device functions against a real RTSP client and an in-memory camera: names
// and creation order, query and set texts, message ids, the device thread,
// rights, a detached sender, reply handling and the cached values.
#include "devicefunction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "basethread.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "devicefunction_fpscontrol.h"
#include "devicefunction_irled.h"
#include "devicefunction_lightmode.h"
#include "devicefunction_livestream.h"
#include "devicefunction_ptzcontrol.h"
#include "devicefunction_videomirror.h"
#include "devicefunctionset.h"
#include "rtsp_script_camera.h"
#include "rtspclienthandler.h"

namespace {

// The device thread: object messages go to the object their payload names.
class DeviceThread : public BaseThread {
 public:
  // Stops the loop while this is still a DeviceThread; once the derived part is gone, the
  // OnMessage override below could no longer be called.
  ~DeviceThread() override { Stop(); }
  void OnMessage(Message* msg) override {
    BaseThread::OnMessage(msg);
    // Smaller ids are left to BaseThread. From this id on the payload names an object, and that
    // object's OnObjectMessage runs on this thread.
    if (msg->id >= kFirstObjectMessage) DispatchObjectMessage(msg);
  }
};

// Runs a function on the device thread and waits.
class Runner : public CObjBase {
 public:
  struct Data : ObjectMessageData {
    using ObjectMessageData::ObjectMessageData;
    std::function<void()> fn;
  };
  // The cast holds because Run is what sends messages to a Runner, and it always sends a Data.
  void OnObjectMessage(Message* msg) override { static_cast<Data*>(msg->data)->fn(); }
  bool Run(BaseThread& thread, std::function<void()> fn) {
    auto* data = new Data(this);
    data->fn = std::move(fn);
    // The send returns after the function has run, so callers may capture locals by reference and
    // the data can be deleted right after. The id only has to be high enough to be dispatched to
    // the object, since OnObjectMessage ignores it.
    if (thread.SendThreadMessage(2000, data) != 0) return false;
    delete data;
    return true;
  }
};

// Forwards to the client and notes the thread each send ran on.
class ThreadNotingCommand : public IDeviceCommand {
 public:
  // The next command is borrowed, so it must outlive this wrapper.
  explicit ThreadNotingCommand(IDeviceCommand* next) : next_(next) {}
  int SendGetRequest(IDeviceCommandAckListener* listener, CStringEx text) override {
    Note();
    return next_->SendGetRequest(listener, text);
  }
  int SendSetRequest(IDeviceCommandAckListener* listener, CStringEx text) override {
    Note();
    return next_->SendSetRequest(listener, text);
  }
  // Hands out a copy taken under the lock, because sends are noted on the device thread while the
  // test reads here.
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
  }
  IDeviceCommand* next_;
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

class EventSink : public IFireEvent {
 public:
  void FireEvent(CStringEx text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(text.c_str());
  }
  // A copy for the same reason: the sink may be fired from another thread than the one that reads
  // it.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A client logged in to the in-memory camera (rights from `action`), the six
// functions bound to it, and the device thread. The client is used on the
// test's thread only while the device thread is idle.
class DeviceFunctionTest : public ::testing::Test {
 protected:
  // Everything the session needs, the callback, the server, the path and the prepared rights
  // reply, is set before Play and StartSession. Pump then exchanges messages with the camera on
  // the calling thread, so this has to run before the device thread is busy.
  void Login(const char* action = "cmd=action\r\nuserlevel=Admin\r\nptz=1\r\nvideocfg=1\r\n") {
    cam.handler = client.get();
    cam.paramBodies["action"] = action;
    client->SetServer("127.0.0.1", 554);
    client->SetCallback(&cam);
    client->SetStreamPath("media=0/channel=1&level=0");
    client->Play();
    client->StartSession("user", "pw");
    cam.Pump();
  }
  void CreateFunctions() {
    // The functions are bound to the thread before it starts, so its loop does not see a
    // half-built set. A test that needs the thread not running calls Create itself.
    functions.Create(client.get(), &sink, &thread);
    ASSERT_TRUE(thread.Start());
  }
  template <class F>
  F* Get() {
    // The cast relies on each class registering under its own kLookupName. The result is null when
    // the set holds no such function.
    return static_cast<F*>(functions.Find(F::kLookupName));
  }
  // The body of the newest request when it is a SET_PARAMETER newer than `before`.
  std::string NewSetBody(size_t before) {
    // A wrong number of requests comes back as text such as "<0 sent>", so the failing comparison
    // says what happened. Take the count just before the call under test.
    if (cam.requests.size() != before + 1) return "<" + std::to_string(cam.requests.size() - before) + " sent>";
    const auto& r = cam.requests.back();
    return r.method == "SET_PARAMETER" ? r.body : "<" + r.method + ">";
  }

  std::unique_ptr<CRtspClientHandler> client = std::make_unique<CRtspClientHandler>();
  ScriptCamera cam;
  EventSink sink;
  DeviceThread thread;
  CDeviceFunctionSet functions;  // destroyed before the thread and the client
};

TEST_F(DeviceFunctionTest, CreationOrderNamesAndQueries) {
  Login();
  CreateFunctions();
  struct Row {
    const char* lookup;
    const char* feature;
    const char* query;  // null: sends nothing
  };
  // FpsControl has nothing to ask, so six functions make only five queries.
  const Row rows[] = {
      {"CDeviceFunction_LiveStream", "LiveStream", "cmd=livestreaminfo\r\n"},
      {"CDeviceFunction_PtzControl", "PtzControl", "cmd=ptzspeed\r\n"},
      {"CDeviceFunction_FpsControl", "FpsControl", nullptr},
      {"CDeviceFunction_IRLed", "IRLed", "cmd=irled\r\n"},
      {"CDeviceFunction_LightMode", "LightMode", "cmd=lightmode\r\n"},
      {"CDeviceFunction_VideoMirror", "VideoMirror", "cmd=videomirror\r\n"},
  };
  ASSERT_EQ(functions.GetCount(), 6);
  EXPECT_EQ(functions.GetAt(6), nullptr);
  EXPECT_EQ(functions.GetAt(-1), nullptr);
  for (int i = 0; i < 6; ++i) {
    CDeviceFunction* f = functions.GetAt(i);
    EXPECT_STREQ(f->GetObjectName().c_str(), rows[i].lookup);
    EXPECT_STREQ(f->GetFeatureName().c_str(), rows[i].feature);
    EXPECT_EQ(f->GetOwnerThread(), &thread);
  }

  size_t before = cam.requests.size();
  functions.QueryAll();
  std::vector<std::string> sent;
  // Starts at the earlier count to leave out the requests of the login.
  for (size_t i = before; i < cam.requests.size(); ++i) {
    EXPECT_EQ(cam.requests[i].method, "GET_PARAMETER");
    sent.push_back(cam.requests[i].body);
  }
  std::vector<std::string> want;
  for (const auto& r : rows) {
    if (r.query != nullptr) want.push_back(r.query);
  }
  EXPECT_EQ(sent, want);
  // Nothing has been pumped yet, so each of the five queries still waits for its reply.
  EXPECT_EQ(client->GetPendingCommandCount(), 5);
  cam.Pump();  // every reply reaches its function; none is traced as unhandled
  EXPECT_EQ(client->GetPendingCommandCount(), 0);
}

TEST_F(DeviceFunctionTest, LookUpIsExactAndFeatureNamesAreCaseSensitive) {
  Login();
  CreateFunctions();
  struct Find {
    const char* name;
    const char* found;  // lookup name of the result, null for none
  };
  // Find takes the full lookup name, while HasFeature further down takes the short feature name;
  // neither accepts the other's form or a different case.
  const Find finds[] = {
      {"CDeviceFunction_IRLed", "CDeviceFunction_IRLed"},
      {"IRLed", nullptr},
      {"cdevicefunction_irled", nullptr},
      {"CDeviceFunction_VideoMirror", "CDeviceFunction_VideoMirror"},
      {"", nullptr},
  };
  for (const auto& f : finds) {
    CDeviceFunction* got = functions.Find(f.name);
    if (f.found == nullptr) {
      EXPECT_EQ(got, nullptr) << f.name;
    } else {
      ASSERT_NE(got, nullptr) << f.name;
      EXPECT_STREQ(got->GetObjectName().c_str(), f.found);
    }
  }
  struct Has {
    const char* name;
    bool has;
  };
  const Has has[] = {{"PtzControl", true}, {"ptzcontrol", false}, {"", false},
                     {"LiveStream", true}, {"FpsControl", true},  {"CDeviceFunction_IRLed", false}};
  for (const auto& h : has) EXPECT_EQ(functions.HasFeature(h.name), h.has) << h.name;
  functions.Destroy();
  // After Destroy both look-ups come back empty instead of pointing at functions that are gone.
  EXPECT_FALSE(functions.HasFeature("PtzControl"));
  EXPECT_EQ(functions.Find("CDeviceFunction_IRLed"), nullptr);
}

TEST_F(DeviceFunctionTest, SetsSendTheirTextOnTheDeviceThreadAndReturnBeforeTheReply) {
  Login();
  CreateFunctions();
  ThreadNotingCommand noting(client.get());
  // Puts the noting wrapper between every function and the client, so the thread of each send is
  // recorded while the request still reaches the camera.
  for (int i = 0; i < functions.GetCount(); ++i) functions.GetAt(i)->SetDeviceCommand(&noting);
  cam.autoReply = false;  // no camera answer: the set must not wait for one

  struct Case {
    const char* what;
    std::function<int()> set;
    const char* text;
  };
  // The paired flags differ on purpose: SetIRLed(true, false) must give automode=1 and open=0, so
  // swapped arguments would show.
  const Case cases[] = {
      {"fps", [&] { return Get<CDeviceFunction_FpsControl>()->SetFps(25); }, "cmd=fps\r\nfps=25\r\n"},
      {"irled", [&] { return Get<CDeviceFunction_IRLed>()->SetIRLed(true, false); },
       "cmd=irled\r\nautomode=1\r\nopen=0\r\n"},
      {"irled off", [&] { return Get<CDeviceFunction_IRLed>()->SetIRLed(false, true); },
       "cmd=irled\r\nautomode=0\r\nopen=1\r\n"},
      {"lightmode", [&] { return Get<CDeviceFunction_LightMode>()->SetMode(2); }, "cmd=lightmode\r\nmode=2\r\n"},
      {"move", [&] { return Get<CDeviceFunction_PtzControl>()->Move("leftright"); }, "cmd=ptz\r\ndir=leftright\r\n"},
      // No range check on this path: the camera judges the value.
      {"speed", [&] { return Get<CDeviceFunction_PtzControl>()->SetSpeed(9); }, "cmd=ptzspeed\r\nptzspeed=9\r\n"},
      {"mirror", [&] { return Get<CDeviceFunction_VideoMirror>()->SetMirror(false, true); },
       "cmd=videomirror\r\nhmirror=0\r\nvmirror=1\r\n"},
  };
  for (const auto& c : cases) {
    size_t before = cam.requests.size();
    EXPECT_EQ(c.set(), 0) << c.what;
    // The request can be checked at once because the set returns only after the device thread has
    // sent it, though not yet answered.
    EXPECT_EQ(NewSetBody(before), c.text) << c.what;
  }
  std::vector<std::thread::id> threads = noting.Threads();
  // One noted send per case; without this check the loop below would also pass on an empty list.
  ASSERT_EQ(threads.size(), std::size(cases));
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(DeviceFunctionTest, MessageIdsArePerFunction) {
  Login();
  CreateFunctions();
  struct Case {
    const char* what;
    CDeviceFunction* owner;
    uint32_t id;
    std::function<ObjectMessageData_DeviceFunction*(CObjBase*)> make;
    const char* text;  // null: ignored, nothing sent
  };
  // Each factory makes the payload for one kind of set, addressed to the object it is given, with
  // a value that can be recognised in the request text.
  auto fps = [](CObjBase* o) {
    auto* d = new ObjectMessageData_SetFps(o);
    d->fps = 12;
    return d;
  };
  auto mode = [](CObjBase* o) {
    auto* d = new ObjectMessageData_SetMode(o);
    d->mode = 1;
    return d;
  };
  auto move = [](CObjBase* o) {
    auto* d = new ObjectMessageData_Move(o);
    d->dir = "up";
    return d;
  };
  auto speed = [](CObjBase* o) {
    auto* d = new ObjectMessageData_SetSpeed(o);
    d->speed = 4;
    return d;
  };
  // Ids have a meaning only within one function: 1024 is the frame rate for FpsControl and a move
  // for PtzControl, but nothing for LightMode, whose set is 1025.
  const Case cases[] = {
      {"fps 1024", Get<CDeviceFunction_FpsControl>(), 1024, fps, "cmd=fps\r\nfps=12\r\n"},
      {"fps 1025", Get<CDeviceFunction_FpsControl>(), 1025, fps, nullptr},
      {"lightmode 1025", Get<CDeviceFunction_LightMode>(), 1025, mode, "cmd=lightmode\r\nmode=1\r\n"},
      {"lightmode 1024", Get<CDeviceFunction_LightMode>(), 1024, mode, nullptr},
      {"ptz 1024", Get<CDeviceFunction_PtzControl>(), 1024, move, "cmd=ptz\r\ndir=up\r\n"},
      {"ptz 1025", Get<CDeviceFunction_PtzControl>(), 1025, speed, "cmd=ptzspeed\r\nptzspeed=4\r\n"},
      {"ptz 1026", Get<CDeviceFunction_PtzControl>(), 1026, move, nullptr},
  };
  for (const auto& c : cases) {
    size_t before = cam.requests.size();
    ObjectMessageData_DeviceFunction* data = c.make(static_cast<CObjBase*>(c.owner));
    // A return of 0 only says that the message was delivered. Whether the function acted on it is
    // in data->result, which is why an unknown id gives 0 here and -1 there.
    ASSERT_EQ(thread.SendObjectMessage(c.id, data), 0) << c.what;
    if (c.text == nullptr) {
      EXPECT_EQ(data->result, -1) << c.what;
      EXPECT_EQ(cam.requests.size(), before) << c.what;
    } else {
      EXPECT_EQ(data->result, 0) << c.what;
      EXPECT_EQ(NewSetBody(before), c.text) << c.what;
    }
    // The payload stays the sender's after a synchronous send, since its result has to be read
    // first.
    delete data;
  }
}

TEST_F(DeviceFunctionTest, SetsNeedTheSameRightsAsTheClientsSetters) {
  struct Rights {
    const char* action;  // null: the camera never reports rights
    bool ptz, videocfg, ready;
  };
  // A right missing from the report counts as refused: the third row leaves out videocfg and
  // expects false. With no report at all, both rights are refused.
  const Rights rights[] = {
      {"cmd=action\r\nptz=1\r\nvideocfg=1\r\n", true, true, true},
      {"cmd=action\r\nptz=0\r\nvideocfg=1\r\n", false, true, true},
      {"cmd=action\r\nptz=1\r\n", true, false, true},
      {nullptr, false, false, false},
  };
  for (const auto& r : rights) {
    SCOPED_TRACE(r.action != nullptr ? r.action : "no rights report");
    // Declared before the client, the camera and the set, so it is destroyed after them and
    // outlives the functions that post to it.
    DeviceThread t;
    ASSERT_TRUE(t.Start());
    CRtspClientHandler c;
    ScriptCamera sc;
    sc.handler = &c;
    c.SetCallback(&sc);
    c.SetServer("127.0.0.1", 554);
    c.SetStreamPath("media=0");
    if (r.action != nullptr) {
      sc.paramBodies["action"] = r.action;
    } else {
      sc.script = [](const ScriptCamera::Request& q) -> std::optional<std::string> {
        if (q.cmd == "action") return std::string();  // never answered
        // Requests other than the rights query get no scripted answer and are left to the camera's
        // usual handling.
        return std::nullopt;
      };
    }
    // A command camera is ready once PLAY is answered, rights or not.
    if (r.ready) c.Play();
    c.StartSession("user", "pw");
    sc.Pump();
    // Makes sure the row reached the state it describes, so a refusal below is due to the rights
    // and not to a broken login.
    ASSERT_EQ(c.IsAuthReady() != 0, r.ready);
    CDeviceFunctionSet set;
    set.Create(&c, &sink, &t);
    auto sends = [&](std::function<int()> call) {
      size_t n = sc.requests.size();
      int ret = call();
      // Ties the return value to the traffic: 0 goes with exactly one new request, and a failure
      // with none.
      EXPECT_EQ(ret == 0, sc.requests.size() == n + 1);
      return ret == 0;
    };
    auto* ptz = static_cast<CDeviceFunction_PtzControl*>(set.Find(CDeviceFunction_PtzControl::kLookupName));
    auto* led = static_cast<CDeviceFunction_IRLed*>(set.Find(CDeviceFunction_IRLed::kLookupName));
    auto* mirror = static_cast<CDeviceFunction_VideoMirror*>(set.Find(CDeviceFunction_VideoMirror::kLookupName));
    auto* light = static_cast<CDeviceFunction_LightMode*>(set.Find(CDeviceFunction_LightMode::kLookupName));
    auto* fps = static_cast<CDeviceFunction_FpsControl*>(set.Find(CDeviceFunction_FpsControl::kLookupName));
    EXPECT_EQ(sends([&] { return ptz->Move("up"); }), r.ptz);
    EXPECT_EQ(sends([&] { return ptz->SetSpeed(2); }), r.ptz);
    EXPECT_EQ(sends([&] { return led->SetIRLed(true, true); }), r.videocfg);
    EXPECT_EQ(sends([&] { return mirror->SetMirror(true, false); }), r.videocfg);
    // Light mode needs a ready session but neither right, so it still goes out in the rows where
    // ptz or videocfg is refused.
    EXPECT_EQ(sends([&] { return light->SetMode(1); }), r.ready);
    EXPECT_EQ(sends([&] { return fps->SetFps(10); }), true);  // the client's gate only
    set.Destroy();
  }
}

TEST_F(DeviceFunctionTest, SetsFailWhenTheDeviceThreadDoesNotRunOrTheClientIsGone) {
  Login();
  // Calls Create directly, because CreateFunctions would also start the thread.
  functions.Create(client.get(), &sink, &thread);
  auto* fps = Get<CDeviceFunction_FpsControl>();
  auto* led = Get<CDeviceFunction_IRLed>();
  auto* light = Get<CDeviceFunction_LightMode>();
  size_t before = cam.requests.size();
  // Never started.
  EXPECT_EQ(fps->SetFps(25), -1);
  EXPECT_EQ(light->SetMode(1), -1);

  ASSERT_TRUE(thread.Start());
  // Shows that the same function works once the thread runs, so the failures above came from the
  // thread alone.
  EXPECT_EQ(fps->SetFps(25), 0);
  before = cam.requests.size();

  // The channel went with its client: the functions are detached.
  functions.AttachRtspClient(nullptr);
  // Reset only after the detach; in the other order the functions would hold a pointer to a
  // deleted client.
  client.reset();
  {
    BaseTraceCapture capture;
    // The device thread still runs here, so this -1 comes from the missing sender.
    EXPECT_EQ(fps->SetFps(30), -1);
    EXPECT_EQ(led->SetIRLed(true, true), -1);
    EXPECT_EQ(Get<CDeviceFunction_PtzControl>()->Move("up"), -1);
    bool traced = false;
    for (const auto& l : capture.Take()) traced |= l == "3|skip CDeviceFunction_FpsControl,no command sender,req=[cmd=fps\r\nfps=30\r\n]";
    EXPECT_TRUE(traced);
  }
  EXPECT_EQ(cam.requests.size(), before);

  // Stopped.
  thread.Stop();
  // With the loop ended the set has to return at once instead of waiting for a thread that will
  // not answer.
  EXPECT_EQ(fps->SetFps(25), -1);
  EXPECT_EQ(led->SetIRLed(false, false), -1);
  EXPECT_EQ(cam.requests.size(), before);
}

TEST_F(DeviceFunctionTest, CachedValuesChangeOnlyThroughTheDevice) {
  Login();
  CreateFunctions();
  auto* ptz = Get<CDeviceFunction_PtzControl>();
  auto* led = Get<CDeviceFunction_IRLed>();
  auto* light = Get<CDeviceFunction_LightMode>();
  auto* mirror = Get<CDeviceFunction_VideoMirror>();
  // Both start as true so that the false read below proves GetMirror wrote them.
  bool h = true, v = true;
  // The speed starts at 1, unlike the other cached values, which start at 0 or false.
  EXPECT_EQ(ptz->GetSpeed(), 1);
  EXPECT_EQ(light->GetMode(), 0);
  EXPECT_FALSE(led->GetAutoMode());
  EXPECT_FALSE(led->IsOpen());
  EXPECT_EQ(mirror->GetMirror(&h, &v), 0);
  EXPECT_FALSE(h);
  EXPECT_FALSE(v);
  // Either result may be left out by passing null.
  EXPECT_EQ(mirror->GetMirror(nullptr, nullptr), 0);

  // The camera's answer to a set request is only traced; the cache waits for
  // the camera's next report.
  {
    BaseTraceCapture capture;
    ASSERT_EQ(led->SetIRLed(true, true), 0);
    // The reply is pumped on the device thread, where the client is used once the functions run.
    // Run waits, so the temporary Runner lives long enough.
    ASSERT_TRUE(Runner().Run(thread, [&] { cam.Pump(); }));
    EXPECT_FALSE(led->GetAutoMode());
    EXPECT_FALSE(led->IsOpen());
    bool traced = false;
    for (const auto& l : capture.Take()) {
      // The trace must start with this prefix and end its request with this body; the header lines
      // between them are not compared.
      traced |= l.rfind("3|todo:CDeviceFunction::OnSetRequestAck,req=[SET_PARAMETER", 0) == 0 &&
                l.find("cmd=irled\r\nautomode=1\r\nopen=1\r\n]") != std::string::npos;
    }
    EXPECT_TRUE(traced);
  }
  // Stands in for the camera's report. The two flags differ, so a mix-up of automode and open
  // would show.
  led->UpdateState(true, false);
  EXPECT_TRUE(led->GetAutoMode());
  EXPECT_FALSE(led->IsOpen());
  ptz->UpdateSpeed(4);
  EXPECT_EQ(ptz->GetSpeed(), 4);
  light->UpdateMode(2);
  EXPECT_EQ(light->GetMode(), 2);
  mirror->UpdateMirror(true, false);
  mirror->GetMirror(&h, &v);
  EXPECT_TRUE(h);
  EXPECT_FALSE(v);
}

TEST_F(DeviceFunctionTest, LiveStreamReplyBecomesTheHostEvent) {
  Login();
  const std::string list = "cmd=livestreaminfo\r\ndevcount=1\r\ndev0_name=main\r\n";
  // Has to be in place before Query, since the camera answers from this table.
  cam.paramBodies["livestreaminfo"] = list;
  CreateFunctions();
  Get<CDeviceFunction_LiveStream>()->Query();
  // Query and Pump both run on the test's thread while the device thread is idle, so the event is
  // in the sink when Pump returns.
  cam.Pump();
  std::vector<std::string> events = sink.Events();
  ASSERT_EQ(events.size(), 1u);
  const std::string head = "event=EVT_LiveStreamInfoReady\r\nRTSP/1.0 200 OK\r\n";
  EXPECT_EQ(events[0].rfind(head, 0), 0u) << events[0];
  // The event is its own name line, then the whole reply with status line and headers, then the
  // body unchanged. Only the start and the end are compared.
  EXPECT_EQ(events[0].substr(events[0].size() - list.size()), list);
}

TEST_F(DeviceFunctionTest, WithoutSenderOrSinkNothingHappens) {
  // Built outside a set, these functions have no sender, no sink and no owner thread.
  CDeviceFunction_IRLed led;
  CDeviceFunction_LiveStream live;
  long asserts = CdtAssertCount();
  EXPECT_EQ(led.SendGetRequest("cmd=irled\r\n"), -1);
  led.Query();
  live.FireEvent("event=EVT_X\r\n");
  EXPECT_EQ(led.SetIRLed(true, true), -1);  // no thread either
  // Checks only that some of these calls assert, not how many, and compares with the earlier count
  // because the counter is process-wide.
  EXPECT_GT(CdtAssertCount(), asserts);
}

// Host threads set and read while the device updates the cache.
TEST_F(DeviceFunctionTest, ConcurrentSetsAndReads) {
  Login();
  CreateFunctions();
  auto* led = Get<CDeviceFunction_IRLed>();
  auto* ptz = Get<CDeviceFunction_PtzControl>();
  const int before = cam.Count("SET_PARAMETER");
  // Host threads only count their failures; the expectation is made on the test's thread after
  // they are joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 3; ++t) {
    // The index is captured by value, since the loop changes it while the threads run.
    hosts.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (led->SetIRLed((i & 1) != 0, t == 0) != 0) ++failures;
        // Runs through the speeds 1 to 5: i = 4 gives 5 and i = 5 gives 1 again.
        if (ptz->SetSpeed(1 + i % 5) != 0) ++failures;
        (void)led->IsOpen();
        (void)ptz->GetSpeed();
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    // Updates go through the device thread, so they fall between the sets it is handling while the
    // hosts read the cache from outside.
    ASSERT_TRUE(Runner().Run(thread, [&, i] {
      led->UpdateState(true, (i & 1) != 0);
      ptz->UpdateSpeed(i % 5 + 1);
    }));
  }
  for (auto& h : hosts) h.join();
  EXPECT_EQ(failures.load(), 0);
  // Stopped after the joins, because a set made later would fail, and before the count, so nothing
  // adds requests while they are read.
  thread.Stop();
  // Three threads with 50 rounds of two sets each make 300 requests, none lost or sent twice.
  EXPECT_EQ(cam.Count("SET_PARAMETER") - before, 300);
}

}  // namespace
