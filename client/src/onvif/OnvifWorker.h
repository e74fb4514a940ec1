#pragma once
// The work of one listener: its queued requests, run one job at a time, each
// on a thread of its own, and beside them the Stop of a running move.
// Everything here belongs to the UI thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "KeyValueEx.h"
#include "OnvifCallStop.h"
#include "OnvifSentGate.h"
#include "OnvifTls.h"
#include "platform/winmsg.h"

class OnvifMan;
class OnvifListener;
class OnvifWorker;

// The request a job runs: its worker, its bag and, while the listener is
// called, the operation's response. Owned by the job's pool thread, which
// reads only the copies below and never the worker itself.
struct OnvifJob : public platform::MessagePayload {
  OnvifWorker* worker = nullptr;  // UI thread only
  uint32_t workerId = 0;
  int lane = 0;  // OnvifWorker::Lane
  uint64_t listenerKey = 0;  // the listener's address, the manager's key of the worker
  std::unique_ptr<KeyValueEx> bag;
  int timeoutSec = 0;
  int pullHoldSec = 0;  // how long a PullMessages asks the camera to hold it
  HWND window = 0;          // the manager's, where the result and the end go
  void* response = nullptr;  // set while the result is handed over
  // Ends the job's call from the UI thread; shared with the worker.
  std::shared_ptr<OnvifCallStop> stop = std::make_shared<OnvifCallStop>();
  // A move's: opened once its request is out. A Stop's: the gate of the move
  // it stops, waited on before it connects.
  std::shared_ptr<OnvifSentGate> sent, after;
  // A Stop's: the call of the move it stops, whose answer it looks for once
  // its own is in.
  std::shared_ptr<OnvifCallStop> moveCall;
  OnvifTlsSettings tls;
};

class OnvifWorker {
 public:
  // Where a job runs: the listener's requests one after the other, or beside
  // them a Stop of the move that runs there.
  enum Lane : int { kMainLane = 0, kStopLane = 1 };

  OnvifWorker(OnvifMan* manager, OnvifListener* listener, uint32_t id);
  // Deletes every queued bag.
  virtual ~OnvifWorker() = default;

  // -1 when cancelled (the bag keeps its content); else takes the bag's
  // content, queues it, starts it when idle, 0. A Stop (FocusStop) while a
  // move (focus move) runs starts at once beside it, reaching the camera
  // right after that move's request rather than after its answer, and drops
  // the moves of that kind still queued, which would move again after it.
  int Enqueue(KeyValueEx& bag);
  // Starts the first queued request when no job runs.
  void StartNext();
  // No result is delivered from now on and nothing queued starts. A running
  // request that the camera holds on purpose (a pull waiting for events)
  // ends at once; any other runs to its end, so that what it asks of the
  // camera is done.
  void Cancel();
  // Ends the running request's call at once, whatever it is (the program
  // closes).
  void StopCall();
  bool Cancelled() const { return mCancelled; }
  bool Running() const { return mRunning || mStopRunning; }
  // The job of that lane has ended. A move's end sends its Stop again when
  // the Stop was answered before the move: a camera that works on requests
  // in parallel may have stopped before it moved, and would then move for
  // the move's whole time-out.
  void SetIdle(int lane);
  // The job of that lane has handed its result over (UI thread).
  void Answered(int lane, const KeyValueEx* bag);
  // A Stop sent again by the worker itself: its result reaches no listener.
  static bool IsStopAgain(const KeyValueEx& bag);
  // Bag key: a Stop's answer came in before any of its move's.
  static constexpr const char* kStopFirstKey = "__OnvifStopFirst";
  // The move a command stops ("ContinuousMove" for "Stop", "FocusMove" for
  // "FocusStop"), else null.
  static const char* MoveStoppedBy(const std::string& command);
  // Whether a camera holds this command until it has something to say.
  static bool IsHeldByCamera(const std::string& command);
  bool HasQueued() const { return !mQueue.empty(); }
  OnvifListener* Listener() const { return mListener; }
  // False when the listener at its address is not the one it was made for.
  bool Serves(const OnvifListener* listener) const;
  OnvifMan* Manager() const { return mManager; }
  uint32_t Id() const { return mId; }

  // The operations, run on the job's pool thread: picks the operation named
  // by "__OnvifCommand", sends it to "__OnvifUrl" and hands the result over
  // (ReturnResult). False when no operation has that name: nothing was sent.
  static bool Dispatch(OnvifJob* job);
  // Stamps the bag with the worker's id and the result and hands both to the
  // UI thread, returning after the listener has been called.
  static void ReturnResult(OnvifJob* job, int result, void* response);
  // The body of a job's thread: runs the job, then tells the manager.
  static void JobProc(OnvifJob* job);
  // Tests: called on each job's thread as its last step, after the manager
  // was told of its end. Set it only while no job runs.
  static void SetJobEndHook(void (*hook)());

 private:
  void Start(std::unique_ptr<KeyValueEx> bag, Lane lane);
  void DropQueued(const char* command);

  OnvifMan* const mManager;
  OnvifListener* const mListener;
  const uint32_t mId;
  const uint64_t mListenerSerial;
  bool mCancelled = false;
  bool mRunning = false;
  // The running job's stop, and whether the camera holds its request; its
  // command, and the gate a Stop beside it waits on.
  std::shared_ptr<OnvifCallStop> mRunningStop;
  bool mRunningHeld = false;
  std::string mRunningCommand;
  std::shared_ptr<OnvifSentGate> mRunningSent;
  // The Stop running beside the main lane's move.
  bool mStopRunning = false;
  std::shared_ptr<OnvifCallStop> mStopLaneStop;
  // The running Stop's request, whether the move beside it has answered,
  // and whether that Stop goes again once the move has.
  std::unique_ptr<KeyValueEx> mStopBag;
  bool mMoveAnswered = false;
  bool mStopAgain = false;
  std::deque<std::unique_ptr<KeyValueEx>> mQueue;
};
