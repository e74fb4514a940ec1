#include "asyncwritestream.h"

#include "thread.h"

namespace {
constexpr uint32_t kMsgWrite = 0;
constexpr uint32_t kMsgSync = 1;  // the destructor's rendezvous with the write thread
}  // namespace

AsyncWriteStream::AsyncWriteStream(StreamInterface* stream, Thread* write_thread)
    : stream_(stream), write_thread_(write_thread), state_(stream ? stream->GetState() : STREAM_CLOSED) {}

AsyncWriteStream::~AsyncWriteStream() {
  write_thread_->Clear(this, kMsgWrite, kAnyId);
  // A drain may be running on the write thread right now (its message already
  // taken off the queue): a send is served only after it, so once it returns
  // the write thread no longer touches this object.
  if (write_thread_->started() && !write_thread_->IsCurrent()) write_thread_->Send(this, kMsgSync);
  WritePending();
  CritSectionScope cs(&crit_stream_);
  stream_.reset();
}

StreamState AsyncWriteStream::GetState() const { return state_.load(); }

StreamResult AsyncWriteStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  CritSectionScope cs(&crit_stream_);
  return stream_->Read(buffer, buffer_len, read, error);
}

StreamResult AsyncWriteStream::Write(const void* data, size_t data_len, size_t* written, int* /*error*/) {
  if (state_ == STREAM_CLOSED) return RESULT_ERROR;
  bool was_empty;
  {
    CritSectionScope cs(&crit_buffer_);
    was_empty = buffer_.size() == 0;
    buffer_.Append(data, data_len);
  }
  // Posted outside the buffer lock; one message drains all that gathered.
  if (was_empty) write_thread_->Post(this, kMsgWrite);
  if (written) *written = data_len;
  return RESULT_SUCCESS;
}

void AsyncWriteStream::Close() {
  if (state_ == STREAM_CLOSED) return;
  write_thread_->Clear(this, kMsgWrite, kAnyId);
  WritePending();
  {
    CritSectionScope cs(&crit_stream_);
    stream_->Close();
  }
  state_ = STREAM_CLOSED;
}

bool AsyncWriteStream::GetPosition(size_t* position) const {
  CritSectionScope cs(&crit_stream_);
  return stream_->GetPosition(position);
}

bool AsyncWriteStream::Flush() {
  if (state_ == STREAM_CLOSED) return false;
  WritePending();
  CritSectionScope cs(&crit_stream_);
  return stream_->Flush();
}

void AsyncWriteStream::OnMessage(Message* /*msg*/) { WritePending(); }

void AsyncWriteStream::WritePending() {
  // The stream lock is taken before the batch is taken, so two drains (the
  // write thread's and a Close or Flush elsewhere) write their batches in the
  // order they took them. Writers only ever take the buffer lock, which is
  // held just for the swap, so they never wait for the wrapped stream.
  CritSectionScope stream_lock(&crit_stream_);
  Buffer to_write;
  {
    CritSectionScope cs(&crit_buffer_);
    buffer_.MoveTo(&to_write);
  }
  if (to_write.size() == 0) return;
  stream_->WriteFully(to_write.data(), to_write.size(), nullptr, nullptr);
}
