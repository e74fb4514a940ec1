/*
 * Wraps one stream in another: core calls go down to the wrapped stream, while its events come up
 * through OnEvent and leave with the adapter as their source. Subclasses let the base version do
 * the transfer, then copy, count or log the bytes that were really moved. Shared streams belong to
 * a counted object instead of to the adapters, and its lock guards both the count and the signal
 * connections.
 */
#include "streamadapters.h"

#include "debugtrace.h"

// ---- StreamAdapterInterface

StreamAdapterInterface::StreamAdapterInterface(StreamInterface* stream, bool owned)
    : stream_(stream), owned_(owned) {
  // OnEvent is virtual, so this connection reaches a subclass's override as well.
  if (stream_) stream_->SignalEvent.connect(this, &StreamAdapterInterface::OnEvent);
}

StreamAdapterInterface::~StreamAdapterInterface() {
  if (owned_) delete stream_;
}

StreamState StreamAdapterInterface::GetState() const { return stream_ ? stream_->GetState() : STREAM_CLOSED; }

StreamResult StreamAdapterInterface::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  return stream_ ? stream_->Read(buffer, buffer_len, read, error) : RESULT_ERROR;
}

StreamResult StreamAdapterInterface::Write(const void* data, size_t data_len, size_t* written, int* error) {
  return stream_ ? stream_->Write(data, data_len, written, error) : RESULT_ERROR;
}

void StreamAdapterInterface::Close() {
  if (stream_) stream_->Close();
}

bool StreamAdapterInterface::SetPosition(size_t position) { return stream_ && stream_->SetPosition(position); }
bool StreamAdapterInterface::GetPosition(size_t* position) const { return stream_ && stream_->GetPosition(position); }
bool StreamAdapterInterface::GetSize(size_t* size) const { return stream_ && stream_->GetSize(size); }
bool StreamAdapterInterface::GetReadableSize(size_t* size) const { return stream_ && stream_->GetReadableSize(size); }
bool StreamAdapterInterface::GetWritableSize(size_t* size) const { return stream_ && stream_->GetWritableSize(size); }
bool StreamAdapterInterface::Flush() { return stream_ && stream_->Flush(); }
bool StreamAdapterInterface::Reserve(size_t size) { return stream_ && stream_->Reserve(size); }

void StreamAdapterInterface::Attach(StreamInterface* stream, bool owned) {
  if (stream_) {
    stream_->SignalEvent.disconnect(this);
    if (owned_) delete stream_;
  }
  stream_ = stream;
  owned_ = owned;
  if (stream_) stream_->SignalEvent.connect(this, &StreamAdapterInterface::OnEvent);
}

StreamInterface* StreamAdapterInterface::Detach() {
  if (stream_) stream_->SignalEvent.disconnect(this);
  StreamInterface* stream = stream_;
  // With a null pointer the destructor and a later Attach have nothing to delete, even though the
  // owned flag is kept.
  stream_ = nullptr;
  return stream;
}

void StreamAdapterInterface::OnEvent(StreamInterface* /*stream*/, int events, int err) {
  SignalEvent(this, events, err);
}

// ---- StreamTap

StreamTap::StreamTap(StreamInterface* stream, StreamInterface* tap)
    : StreamAdapterInterface(stream, true), tap_result_(RESULT_SUCCESS), tap_error_(0) {
  SetTap(tap);
}

StreamTap::~StreamTap() = default;

void StreamTap::SetTap(StreamInterface* tap) {
  // Resetting to the tap already held would delete it and keep a dangling pointer.
  if (tap == tap_.get()) return;
  tap_.reset(tap);
}

StreamInterface* StreamTap::ReleaseTap() {
  return tap_.release();
}

StreamResult StreamTap::GetTapStatus(int* error) const {
  if (error) *error = tap_error_;
  return tap_result_;
}

void StreamTap::Copy(const void* data, size_t len) {
  // No tap (released): nothing to copy to.
  if (tap_result_ != RESULT_SUCCESS || !tap_) return;
  // WriteFully goes on after partial writes, so success means that the tap took the whole block.
  tap_result_ = tap_->WriteFully(data, len, nullptr, &tap_error_);
}

StreamResult StreamTap::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  size_t local;
  // The copy needs the count even when the caller asks for none.
  if (!read) read = &local;
  StreamResult res = StreamAdapterInterface::Read(buffer, buffer_len, read, error);
  if (res == RESULT_SUCCESS) Copy(buffer, *read);
  return res;
}

StreamResult StreamTap::Write(const void* data, size_t data_len, size_t* written, int* error) {
  size_t local;
  if (!written) written = &local;
  StreamResult res = StreamAdapterInterface::Write(data, data_len, written, error);
  // Only accepted bytes are copied: if 60 of 100 go through, the tap gets 60, and the other 40
  // follow when the caller writes them again.
  if (res == RESULT_SUCCESS) Copy(data, *written);
  return res;
}

// ---- StreamSegment

StreamSegment::StreamSegment(StreamInterface* stream) : StreamSegment(stream, kUnset) {}

StreamSegment::StreamSegment(StreamInterface* stream, size_t length)
    : StreamAdapterInterface(stream, true), start_(kUnset), pos_(0), length_(length) {
  size_t start;
  // A stream that cannot tell its position leaves start_ unset: reads are still forwarded, but
  // SetPosition and GetPosition fail.
  if (StreamAdapterInterface::GetPosition(&start)) start_ = start;
}

StreamResult StreamSegment::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (length_ != kUnset) {
    if (pos_ >= length_) return RESULT_END;
    // With a length of 100 and 90 bytes read, a request for 64 shrinks to 10; once those are read,
    // the next call gets RESULT_END.
    if (buffer_len > length_ - pos_) buffer_len = length_ - pos_;
  }
  size_t local;
  if (!read) read = &local;
  StreamResult res = StreamAdapterInterface::Read(buffer, buffer_len, read, error);
  if (res == RESULT_SUCCESS) pos_ += *read;
  return res;
}

bool StreamSegment::SetPosition(size_t position) {
  if (start_ == kUnset) return false;
  // The window's end itself is allowed, and a read there gives RESULT_END. Position 40 in a window
  // starting at 1000 becomes 1040 in the wrapped stream.
  if (length_ != kUnset && position > length_) return false;
  if (!StreamAdapterInterface::SetPosition(start_ + position)) return false;
  pos_ = position;
  return true;
}

bool StreamSegment::GetPosition(size_t* position) const {
  if (start_ == kUnset) return false;
  if (!StreamAdapterInterface::GetPosition(position)) return false;
  if (position) {
    CDT_ASSERT(*position >= start_);
    *position -= start_;
  }
  return true;
}

bool StreamSegment::GetSize(size_t* size) const {
  if (!StreamAdapterInterface::GetSize(size)) return false;
  if (size) {
    if (start_ != kUnset) {
      CDT_ASSERT(*size >= start_);
      *size -= start_;
    }
    // A stream of 5000 bytes with the window at 1000 has 4000 behind the start; a length of 100
    // cuts that to 100.
    if (length_ != kUnset && *size > length_) *size = length_;
  }
  return true;
}

bool StreamSegment::GetReadableSize(size_t* size) const {
  if (!StreamAdapterInterface::GetReadableSize(size)) return false;
  if (size && length_ != kUnset) {
    // The test keeps the unsigned subtraction from wrapping. With 90 of 100 bytes used, 500
    // readable bytes are reported as 10.
    size_t left = pos_ < length_ ? length_ - pos_ : 0;
    if (*size > left) *size = left;
  }
  return true;
}

// ---- SharedStreamCount / StreamReference

SharedStreamCount::~SharedStreamCount() = default;

void SharedStreamCount::AddRef() {
  CritSectionScope cs(&cs_);
  ++ref_count_;
}

void SharedStreamCount::Release() {
  int left;
  {
    CritSectionScope cs(&cs_);
    left = --ref_count_;
  }
  // Decided on the value taken under the lock, but done after leaving it, because the lock is a
  // member of the object being deleted.
  if (left == 0) {
    delete stream_;
    delete this;
  }
}

// The base is told not to own the stream, as the count deletes it; the count starts at 1 for this
// reference.
StreamReference::StreamReference(StreamInterface* stream)
    : StreamAdapterInterface(stream, false), count_(new SharedStreamCount(stream)) {}

StreamReference::StreamReference(SharedStreamCount* count)
    : StreamAdapterInterface(count->stream(), false), count_(count) {}

StreamReference::~StreamReference() {
  // Stop listening before the stream may go with our reference.
  {
    CritSectionScope cs(count_->lock());
    Detach();
  }
  // Called outside the block above, because it takes the lock again and may destroy it with the
  // count.
  count_->Release();
}

StreamReference* StreamReference::CloneReference() {
  CritSectionScope cs(count_->lock());
  // AddRef enters the same lock again, so its holder must be able to re-enter it. It stays held
  // through the construction because the new reference connects to the shared signal.
  count_->AddRef();
  return new StreamReference(count_);
}

StreamInterface* StreamReference::GetStream() { return count_->stream(); }

// ---- LoggingAdapter

LoggingAdapter::LoggingAdapter(StreamInterface* stream, int level, const std::string& label, bool hex_mode)
    : StreamAdapterInterface(stream, true), level_(level), hex_mode_(hex_mode) {
  SetLabel(label);
}

void LoggingAdapter::SetLabel(const std::string& label) { label_ = "[" + label + "]"; }

StreamResult LoggingAdapter::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  size_t local;
  if (!read) read = &local;
  StreamResult res = StreamAdapterInterface::Read(buffer, buffer_len, read, error);
  if (res == RESULT_SUCCESS) LogDataLines(level_, label_.c_str(), true, buffer, *read, hex_mode_, &lms_);
  return res;
}

StreamResult LoggingAdapter::Write(const void* data, size_t data_len, size_t* written, int* error) {
  size_t local;
  if (!written) written = &local;
  StreamResult res = StreamAdapterInterface::Write(data, data_len, written, error);
  if (res == RESULT_SUCCESS) LogDataLines(level_, label_.c_str(), false, data, *written, hex_mode_, &lms_);
  return res;
}

void LoggingAdapter::FlushUnprintable() {
  // A null buffer of length 0 goes through once per direction, with the same state that Read and
  // Write hand on between calls.
  LogDataLines(level_, label_.c_str(), false, nullptr, 0, hex_mode_, &lms_);
  LogDataLines(level_, label_.c_str(), true, nullptr, 0, hex_mode_, &lms_);
}

void LoggingAdapter::Close() {
  FlushUnprintable();
  VYR_LOG(level_) << label_ << " Closed locally";
  StreamAdapterInterface::Close();
}

void LoggingAdapter::OnEvent(StreamInterface* stream, int events, int err) {
  if (events & SE_OPEN) {
    VYR_LOG(level_) << label_ << " Open";
  } else if (events & SE_CLOSE) {
    FlushUnprintable();
    VYR_LOG(level_) << label_ << " Closed with error: " << err;
  }
  // Forwarded last, so the log line precedes whatever the slots do, and nothing here touches the
  // adapter afterwards.
  StreamAdapterInterface::OnEvent(stream, events, err);
}
