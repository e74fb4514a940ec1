#pragma once
// What the program knows of one ONVIF camera after opening it: the address of
// each of its services (GetServices, else GetCapabilities; the device
// service's address where it advertises none) and how far its clock is from
// the PC's. Every request of the camera's requesters (the camera item, its
// panes and pages) goes through it: to its service's address, with the
// camera's login and a token created at the camera's time. Requests made
// before the camera has answered are held and sent, in order, once it has.
// A camera refuses a token made too far from its clock as it refuses a wrong
// password: a refused request has the camera's clock read again and goes
// once more at the new time when the clock moved. GetProfiles asked while one
// is out is answered by that one, to every asker. A camera that does not
// answer its opening (off, booting, unreachable) is opened again, less and
// less often, by the session's own timer, while held requests wait. A
// request of a ready camera that goes unanswered fails that request only:
// the device service is asked for the camera's clock, and only when that goes
// unanswered too is the camera lost and opened again the same way (lost again
// soon after, it waits longer each time). A service whose address cannot be
// reached while the device answers is marked so: its requests fail at once
// until its wait (growing with each failure) is over, while the others work
// on. Its users are told when it becomes ready and when it is lost. The
// request time-out starts at the manager's and grows for a camera that
// answers slowly, up to kTimeoutCapSec. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KeyValueEx.h"
#include "OnvifBackoff.h"
#include "OnvifListener.h"
#include "platform/winmsg.h"

class _tds__GetServicesResponse;
class _tds__GetCapabilitiesResponse;

class OnvifSession : public OnvifListener, public std::enable_shared_from_this<OnvifSession> {
 public:
  enum class Service { kDevice, kMedia, kPtz, kImaging, kAnalytics, kEvents };
  // The bag key of the camera's clock offset (seconds) the worker creates the
  // token's time with.
  static constexpr const char* kClockOffsetKey = "__OnvifClockOffset";
  // Below this a clock read again is taken as the same clock: the camera
  // answers in whole seconds and the answer takes its time.
  static constexpr int64_t kClockMovedSec = 2;
  // A refusal this soon after the clock was read again is the login's, not
  // the clock's: it is handed over without another read.
  static constexpr uint64_t kClockFreshMs = 10000;
  // The waits between openings the camera did not answer: doubled from the
  // first to the last, so that a camera back is in use within a minute.
  static constexpr uint64_t kReopenFirstMs = 1000;
  static constexpr uint64_t kReopenMaxMs = 30000;
  // Ready this long, a camera lost again has a new fault: its reopens start
  // from the first wait again.
  static constexpr uint64_t kStableMs = 60000;
  // A service that cannot be reached is tried again after these waits.
  static constexpr uint64_t kUnreachedFirstMs = 2000;
  static constexpr uint64_t kUnreachedMaxMs = 60000;
  // The longest a camera's request may take, however slowly it answers.
  static constexpr int kTimeoutCapSec = 30;
  // Bag keys: the request time-out the worker uses (seconds; absent: the
  // manager's), and what the worker tells of the call: how long it took, and
  // whether its connection (and TLS) was made, so the request was sent.
  static constexpr const char* kTimeoutKey = "__OnvifTimeoutSec";
  static constexpr const char* kElapsedKey = "__OnvifElapsedMs";
  static constexpr const char* kConnectedKey = "__OnvifConnected";
  // A result the session gave at once, without a try: the service's address
  // could not be reached and its wait is not over.
  static constexpr const char* kNotTriedKey = "__OnvifNotTried";
  // Bag key of the login beside the UsernameToken: kAuthDigest once the
  // camera asked for HTTP Digest, with its challenge under "__OnvifDigest*".
  static constexpr const char* kAuthKey = "__OnvifAuth";
  static constexpr const char* kAuthDigest = "digest";
  // Bag key of the HTTP login a refusal asked for: kAuthBasic for an HTTP
  // 401 whose challenge is Basic (never answered: the password would go in
  // the clear).
  static constexpr const char* kAuthAskedKey = "__OnvifAuthAsked";
  static constexpr const char* kAuthBasic = "basic";
  // The camera asked for HTTP Digest: every request carries it from then on.
  bool UsesDigest() const { return !mDigest.empty(); }
  // What the session's users are told.
  enum class Change {
    kReady,  // the camera answered an opening: requests go out
    kLost,   // the camera stopped answering, or did not answer its opening:
             // requests wait for it (told once until it is ready)
  };
  using Watcher = std::function<void(Change)>;

  OnvifSession(std::string deviceUrl, std::string user, std::string password);
  // Drops what it holds and its own outstanding requests.
  ~OnvifSession() override;
  OnvifSession(const OnvifSession&) = delete;
  OnvifSession& operator=(const OnvifSession&) = delete;

  // Asks the camera for its clock and its services; with setClock, sets the
  // camera's clock to the PC's UTC time and zone first. Held requests wait
  // for the answers. Without a manager the session is ready at once.
  void Open(bool setClock);
  bool Ready() const { return mReady; }
  // An opening got no answer from the camera, or the ready camera stopped
  // answering, and it has not answered since: it is opened again, less and
  // less often.
  bool Unanswered() const { return mUnanswered; }
  // Opens the camera again when an unanswered opening's wait is over. The
  // session's own timer calls it; calling it more often does no harm.
  void Tick();
  // Tells fn of each change from now on, after the event that made it (a
  // posted message: never from inside a call into the session), until the
  // owner unwatches; one watcher per owner (a second replaces the first).
  void Watch(const void* owner, Watcher fn);
  void Unwatch(const void* owner);
  // A result that never came from the camera: nothing listens at the
  // address, the connection broke or timed out.
  static bool NoAnswer(int result);
  const std::string& DeviceUrl() const { return mDeviceUrl; }
  // The service's address; the device service's when none was advertised.
  std::string Address(Service service) const;
  // False only when the camera listed its services and this one is not
  // among them.
  bool Offers(Service service) const;
  static Service ServiceOf(const std::string& command);
  // The camera's UTC time minus the PC's, in seconds.
  int64_t ClockOffsetSec() const { return mClockOffsetSec; }
  void SetClockOffsetSec(int64_t offset) { mClockOffsetSec = offset; }
  // The request time-out the camera's requests get; 0: the manager's.
  int TimeoutSec() const { return mTimeoutSec; }
  // The service's address was not reached while the camera answered, and
  // nothing has reached it since.
  bool Unreached(Service service) const { return mReach[Index(service)].Failing(); }

  // As OnvifRequestNode::Submit, to the command's service (Submit) or to url
  // (SubmitTo, for a subscription's own address), with "user", "password"
  // and the clock offset added. Held (0) until the session is ready and while
  // the clock is read again; -1 without a manager or when the manager
  // refuses. A GetProfiles goes out as the session's own request, unless one
  // is out already: its answer reaches every listener that asked meanwhile,
  // each with its own bag.
  int Submit(OnvifListener* listener, const std::string& command, KeyValueEx& bag);
  int SubmitTo(OnvifListener* listener, const std::string& url, const std::string& command, KeyValueEx& bag);
  // Runs fn once the session is ready (now when it is), unless the listener
  // cancels first.
  void WhenReady(OnvifListener* listener, std::function<void()> fn);
  // Drops the listener's held requests and cancels its outstanding ones.
  void Cancel(OnvifListener* listener);
  // Drops the listener's held requests only (its shared and refused ones
  // included).
  void Forget(OnvifListener* listener);

  // A result of a request this session sent for the listener, first thing in
  // its OnOnvifResult: true when the session takes a refused login over
  // (the listener then does nothing with it). The camera's clock is read
  // again (once for all the refusals that come meanwhile) and the request
  // sent once more when the clock moved since it went out; otherwise, and
  // when the request sent again is refused too, the listener gets the
  // refusal after all, later, with a null response. False for any other
  // result, another session's, and a refusal soon after a clock read. A
  // request of this session that got no answer (NoAnswer) has the device
  // service asked, which loses a ready camera when it goes unanswered too;
  // the listener still gets that result (false).
  bool TakeRefused(OnvifListener* listener, KeyValueEx* bag, int result);
  // The camera may have started again (its subscription is gone): its clock
  // is read again; requests wait for the answer. Nothing while the session
  // opens, while a read is out or soon after one.
  void ReadClockAgain();

  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;

  // Fills the addresses from a reply; false when it names none.
  bool LearnServices(const _tds__GetServicesResponse* reply);
  bool LearnCapabilities(const _tds__GetCapabilitiesResponse* reply);

 private:
  struct Held {
    OnvifListener* listener;
    std::function<void()> run;
  };
  // A request's bag kept for the listener: one refused, or one that asked
  // for the shared GetProfiles.
  struct Kept {
    OnvifListener* listener;
    std::shared_ptr<KeyValueEx> bag;
    int result;
  };
  // The session's message window: its reopening timer and the posted
  // changes for its watchers.
  class Window : public platform::IWindowHandler {
   public:
    explicit Window(OnvifSession& session) : mSession(session) {}
    int64_t OnWindowMessage(platform::WindowMessage& msg) override;

   private:
    OnvifSession& mSession;
  };
  enum : uint32_t { kTimerReopen = 1, kMsgChange = platform::WM_USER + 1, kMsgNotTried = platform::WM_USER + 2 };
  static size_t Index(Service s) { return static_cast<size_t>(s); }
  bool Holding() const { return !mReady || mClockReading; }
  void Lose();
  // What a result of this session's tells of the camera: its answer time,
  // whether the service's address was reached, whether the camera still is.
  void Learn(const KeyValueEx& bag, int result, bool own);
  void LearnTiming(const KeyValueEx& bag, int result, bool own);
  void Probe();
  void OnProbe(int result);
  // A request to a service marked unreached whose wait is not over: failed
  // at once, told from the window's queue.
  bool FailUntried(OnvifListener* listener, const std::string& url, const std::string& command, KeyValueEx& bag);
  void TellUntried();
  void Tell(Change change);
  void TellNow();
  void ArmTimer();
  int SubmitNow(OnvifListener* listener, const std::string& url, const std::string& command, KeyValueEx& bag);
  int SubmitShared(OnvifListener* listener, const std::string& command, KeyValueEx& bag);
  void SubmitOwn(const char* command, KeyValueEx& bag);
  void StartOpen();
  void OpenUnanswered();
  void SetCameraClock();
  void MaybeReady();
  void RunHeld();
  void StartClockRead();
  void OnClockReadAgain(int result, void* response);
  void Resend(Kept& refused);
  void HandBack(Kept& refused);
  void ShareProfiles(KeyValueEx* bag, int result, void* response);

  const std::string mDeviceUrl, mUser, mPassword;
  std::string mAddress[6];  // by Service; empty: not advertised
  bool mListed = false;     // the camera listed its services
  int64_t mClockOffsetSec = 0;
  int mOpen = 0;  // the open the session's own results belong to
  bool mReady = true;
  bool mClockDone = true, mServicesDone = true, mSetClock = false;
  bool mUnanswered = false;
  bool mReopenDue = false;           // an opening waits for mReopen
  bool mServicesUnanswered = false;  // GetServices went unanswered this opening
  OnvifBackoff mReopen{kReopenFirstMs, kReopenMaxMs};
  uint64_t mReadyMs = 0;     // NowMs when it became ready
  bool mClockSet = false;    // the clock was set at an opening
  bool mProbing = false;     // the device service is asked whether the camera answers
  int mProbe = 0;            // the probe its answer belongs to
  int mTimeoutSec = 0;       // 0: the manager's
  OnvifBackoff mReach[6] = {{kUnreachedFirstMs, kUnreachedMaxMs}, {kUnreachedFirstMs, kUnreachedMaxMs},
                            {kUnreachedFirstMs, kUnreachedMaxMs}, {kUnreachedFirstMs, kUnreachedMaxMs},
                            {kUnreachedFirstMs, kUnreachedMaxMs}, {kUnreachedFirstMs, kUnreachedMaxMs}};
  std::vector<Kept> mUntried;  // failed at once, not told yet
  std::vector<Kept> mTelling;  // of those, the ones being told now
  // The camera's last HTTP Digest challenge (bag keys and texts) and the
  // nonce count its next request uses; empty: it never asked.
  std::vector<std::pair<std::string, std::string>> mDigest;
  int mDigestNc = 1;
  Window mWindowHandler{*this};
  platform::WindowHandle mWnd = 0;
  struct Watching {
    const void* owner;
    Watcher fn;
  };
  std::vector<Watching> mWatchers;
  std::vector<Change> mChanges;  // posted to the window, not told yet
  std::vector<Held> mHeld;
  const int32_t mSerial;        // tells this session's requests from another's
  bool mClockReading = false;   // a clock read again is out
  int mClockRead = 0;           // the read its answer belongs to
  // NowMs of the last clock read again; 0: none yet. The open's read does
  // not count: a camera may move its clock right after it (a restart, its
  // time server), and its first refusals must have the clock read.
  uint64_t mClockReadMs = 0;
  std::vector<Kept> mRefused;   // waiting for the clock read again
  std::vector<Kept> mAskers;    // of the shared GetProfiles
  bool mProfilesOut = false;    // the shared GetProfiles is out or held
};
