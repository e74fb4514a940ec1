#include "mp4collector.h"

MP4Collector::MP4Collector() : BaseThread(nullptr) {}

MP4Collector::~MP4Collector() { Stop(); }

int MP4Collector::Start() {
  if (mRunning.load()) return -1;
  mRunning = Thread::Start();
  return 0;
}

void MP4Collector::Stop() {
  // Drained even when the thread never started: a queued writer still holds
  // an unfinished file.
  while (QueuedCount() > 0) CloseOne();
  if (mRunning.load()) {
    BaseThread::Stop();
    mRunning = false;
  }
}

void MP4Collector::Push(MP4::CMP4Write** writer) {
  if (writer == nullptr || *writer == nullptr) return;
  {
    CAutoLock lock(&mQueueLock);
    mQueue.push_back(*writer);
    *writer = nullptr;
  }
  // Handled once the thread runs; a quitting thread drops it, and Stop
  // closes what stays queued.
  Post(this, kMsgCloseOne);
}

int MP4Collector::CloseOne() {
  MP4::CMP4Write* writer = nullptr;
  {
    CAutoLock lock(&mQueueLock);
    if (mQueue.empty()) return 0;
    writer = mQueue.front();
    mQueue.pop_front();
  }
  // Outside the lock: writing the index may take a while, and Push must not wait.
  if (writer->IsOpen()) writer->Close();
  delete writer;
  return 0;
}

size_t MP4Collector::QueuedCount() {
  CAutoLock lock(&mQueueLock);
  return mQueue.size();
}

void MP4Collector::OnMessage(Message* msg) {
  if (msg->id == kMsgCloseOne) {
    CloseOne();
    return;
  }
  BaseThread::OnMessage(msg);
}
