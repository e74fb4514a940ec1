#include "thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <optional>

#include "debugtrace.h"
#include "socketserver.h"
#include "timeutils.h"

namespace {

}  // namespace

// The calling system thread's current Thread. A Thread adopted for a system
// thread (not owned) is released and deleted when that system thread ends.
struct CurrentThreadSlot {
  Thread* current = nullptr;
  ~CurrentThreadSlot() {
    Thread* thread = current;
    if (thread && !thread->owned_) {
      thread->ReleaseCurrentThread();
      delete thread;
    }
  }
};

namespace {

thread_local CurrentThreadSlot t_slot;

std::mutex& ManagerLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
ThreadManager* g_manager = nullptr;  // guarded by ManagerLock()

uint32_t SystemThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace

ThreadManager* ThreadManager::Instance() {
  ThreadManager* created = nullptr;
  {
    std::lock_guard<std::mutex> lock(ManagerLock());
    if (g_manager) return g_manager;
    created = g_manager = new ThreadManager;
  }
  created->AdoptCallingThread();
  return created;
}

void ThreadManager::RemoveStaticInstance() {
  CDT_TRACE(6)("%s", "ThreadManager::RemoveStaticInstance");
  ThreadManager* doomed;
  {
    std::lock_guard<std::mutex> lock(ManagerLock());
    doomed = g_manager;
    g_manager = nullptr;
  }
  delete doomed;
}

ThreadManager::~ThreadManager() { ReleaseCallingThread(); }

Thread* ThreadManager::CurrentThread() { return t_slot.current; }

void ThreadManager::SetCurrentThread(Thread* thread) { t_slot.current = thread; }

Thread* ThreadManager::AdoptCallingThread() {
  Thread* thread = CurrentThread();
  if (!thread) {
    thread = new Thread;
    thread->AdoptCurrentThread(this);
  }
  return thread;
}

void ThreadManager::ReleaseCallingThread() {
  Thread* thread = CurrentThread();
  if (thread && !thread->owned_) {
    thread->ReleaseCurrentThread();
    delete thread;
  }
}

Thread* Thread::Current() { return ThreadManager::Instance()->CurrentThread(); }

Thread::Thread(SocketServer* ss)
    : MessageQueue(ss), priority_(PRIORITY_NORMAL), started_(false), thread_id_(0), owned_(true) {
  SetName("Thread", this);
}

Thread::~Thread() {
  Stop();
  // Out of the registry before the members go, so no ClearHandler reaches a
  // half-destroyed Thread; then every waiting sender is released.
  UnregisterQueue();
  Clear(nullptr);
}

bool Thread::IsCurrentThread() const { return t_slot.current == this; }

bool Thread::SetName(const std::string& name, const void* obj) {
  if (started_) return false;
  name_ = name;
  if (obj) {
    char buf[32];
    snprintf(buf, sizeof buf, " 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(obj));
    name_ += buf;
  }
  return true;
}

bool Thread::ApplyPriority(uint32_t tid, ThreadPriority priority) {
  // The nice value of the system thread; raising it needs privileges, so only
  // idle and normal can be relied on.
  int nice_value;
  switch (priority) {
    case PRIORITY_IDLE: nice_value = 19; break;
    case PRIORITY_NORMAL: nice_value = 0; break;
    case PRIORITY_ABOVE_NORMAL: nice_value = -5; break;
    case PRIORITY_HIGH: nice_value = -10; break;
    default: return false;
  }
  return setpriority(PRIO_PROCESS, tid, nice_value) == 0;
}

bool Thread::SetPriority(ThreadPriority priority) {
  if (started_ && owned_ && thread_id_ != 0) {
    if (!ApplyPriority(thread_id_, priority)) return false;
  }
  priority_ = priority;
  return true;
}

bool Thread::Start(Runnable* runnable) {
  CDT_ASSERT(owned_);
  if (!owned_) return false;
  CDT_ASSERT(!started_);
  if (started_) return false;

  Restart();
  ThreadManager::Instance();
  {
    CritSectionScope cs(&crit_);
    loop_ended_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    gate_open_ = false;
  }
  runnable_ = runnable;
  thread_id_ = 0;
  // Hooks on the new thread may test started() (timers, sends).
  started_ = true;
  if (pthread_create(&thread_, nullptr, PreRun, this) != 0) {
    started_ = false;
    return false;
  }
  // Start gate: the new thread publishes its id and waits until its priority
  // is in place, so none of its code runs at the wrong priority.
  std::unique_lock<std::mutex> lock(gate_mutex_);
  gate_cv_.wait(lock, [this] { return thread_id_.load() != 0; });
  if (priority_ != PRIORITY_NORMAL) ApplyPriority(thread_id_, priority_);  // result ignored
  gate_open_ = true;
  gate_cv_.notify_all();
  return true;
}

void* Thread::PreRun(void* pv) {
  Thread* thread = static_cast<Thread*>(pv);
  t_slot.current = thread;
  {
    std::unique_lock<std::mutex> lock(thread->gate_mutex_);
    thread->thread_id_ = SystemThreadId();
    thread->gate_cv_.notify_all();
    thread->gate_cv_.wait(lock, [thread] { return thread->gate_open_; });
  }
  // Debuggers see the name (the system keeps 15 bytes of it).
  pthread_setname_np(pthread_self(), thread->name_.substr(0, 15).c_str());
  if (thread->runnable_) {
    thread->runnable_->Run(thread);
  } else {
    thread->InitInstance();
    thread->Run();
    thread->ExitInstance();
  }
  thread->ReleaseSends();
  return nullptr;
}

void Thread::ReleaseSends() {
  CritSectionScope cs(&crit_);
  loop_ended_ = true;
  for (_SendMessage& smsg : sendlist_) {
    *smsg.ready = true;
    smsg.thread->socketserver()->WakeUp();
  }
  sendlist_.clear();
}

int Thread::InitInstance() { return 0; }
bool Thread::Run() { return PumpMessages(-1); }
int Thread::ExitInstance() { return 0; }

bool Thread::PumpMessages(int limit_ms) {
  uint32_t end = limit_ms == -1 ? 0 : TimeAfterMs(limit_ms);
  int next = limit_ms;
  for (;;) {
    Message msg;
    if (!Get(&msg, next)) return !IsQuitting();
    Dispatch(&msg);
    if (limit_ms != -1) {
      next = TimeDiffMs(end, TimeNowMs());
      if (next < 0) return true;
    }
  }
}

void Thread::Stop() {
  MessageQueue::Quit();
  Join();
}

void Thread::Join() {
  if (!started_) return;
  CDT_ASSERT(!IsCurrentThread());
  if (owned_ && !IsCurrentThread()) {
    pthread_join(thread_, nullptr);
    thread_id_ = 0;
    started_ = false;
  }
}

bool Thread::Send(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  if (fStop_) return false;

  Message msg;
  msg.handler = phandler;
  msg.id = id;
  msg.data = pdata;
  if (IsCurrentThread()) {
    phandler->OnMessage(&msg);
    return true;
  }

  // A temporary Thread only when the calling system thread has none.
  std::optional<AutoThread> temporary;
  if (!ThreadManager::Instance()->CurrentThread()) temporary.emplace();
  Thread* current_thread = ThreadManager::Instance()->CurrentThread();
  CDT_ASSERT(current_thread != nullptr);

  bool ready = false;
  bool ran = false;
  EnsureActive();
  {
    CritSectionScope cs(&crit_);
    // Tested under the lock the loop's end is marked under, so a send racing
    // a stop is either served or refused, never left waiting.
    if (fStop_ || loop_ended_) return false;
    _SendMessage smsg;
    smsg.thread = current_thread;
    smsg.msg = msg;
    smsg.ready = &ready;
    smsg.ran = &ran;
    sendlist_.push_back(smsg);
  }
  ss_->WakeUp();

  bool waited = false;
  crit_.Lock();
  while (!ready) {
    crit_.UnLock();
    current_thread->ReceiveSends();
    current_thread->socketserver()->Wait(-1, false);
    waited = true;
    crit_.Lock();
  }
  crit_.UnLock();

  // The wait may have swallowed a wake-up meant for the caller's own messages.
  if (waited) current_thread->socketserver()->WakeUp();
  return ran;
}

void Thread::ReceiveSends() {
  crit_.Lock();
  while (!sendlist_.empty()) {
    _SendMessage smsg = sendlist_.front();
    sendlist_.pop_front();
    crit_.UnLock();
    smsg.msg.handler->OnMessage(&smsg.msg);
    crit_.Lock();
    *smsg.ran = true;
    *smsg.ready = true;
    // Under our lock: the sender cannot return (and drop its server) before it.
    smsg.thread->socketserver()->WakeUp();
  }
  crit_.UnLock();
}

void Thread::Clear(MessageHandler* phandler, uint32_t id, uint32_t key, MessageList* removed) {
  MessageList local;
  {
    CritSectionScope cs(&crit_);
    // Released senders keep their payloads: Send reports false and the caller
    // still owns the data.
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if (Matches(it->msg, phandler, id, key)) {
        *it->ready = true;
        it->thread->socketserver()->WakeUp();
        it = sendlist_.erase(it);
      } else {
        ++it;
      }
    }
    ClearLocked(phandler, id, key, removed ? removed : &local);
  }
  DeletePayloads(&local);
}

bool Thread::AdoptCurrentThread(ThreadManager* manager) {
  if (started_) return false;
  thread_ = pthread_self();
  thread_id_ = SystemThreadId();
  owned_ = false;
  started_ = true;
  manager->SetCurrentThread(this);
  return true;
}

void Thread::ReleaseCurrentThread() {
  t_slot.current = nullptr;
  started_ = false;
  thread_id_ = 0;
}

AutoThread::AutoThread(SocketServer* ss) : Thread(ss) {
  if (!ThreadManager::Instance()->CurrentThread()) ThreadManager::Instance()->SetCurrentThread(this);
}

AutoThread::~AutoThread() {
  Stop();
  if (t_slot.current == this) t_slot.current = nullptr;
}
