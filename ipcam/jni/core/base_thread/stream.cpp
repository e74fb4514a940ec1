/*
 * Supplies the shared parts of the byte streams: events posted to a thread and emitted there,
 * loops that turn partial reads and writes into whole ones, a stream that discards its input, and
 * a pump between two streams. The loops rest on the virtual Read and Write and stop at the first
 * result other than success. A posted event travels as a heap object through the thread's queue to
 * OnMessage, which emits and frees it.
 */
#include "stream.h"

#include <cstring>

#include "debugtrace.h"
#include "thread.h"

StreamInterface::StreamInterface() = default;
StreamInterface::~StreamInterface() = default;

void StreamInterface::PostEvent(Thread* thread, int events, int err) {
  if (!thread) return;
  auto* data = new StreamEventData(events, err);
  // A refused post leaves the payload with this method; an accepted one passes it on to OnMessage.
  if (!thread->Post(this, MSG_STREAM_EVENT, data)) delete data;
}

void StreamInterface::PostEvent(int events, int err) { PostEvent(ThreadManager::Instance()->CurrentThread(), events, err); }

void StreamInterface::OnMessage(Message* msg) {
  if (msg->id != MSG_STREAM_EVENT) return;
  auto* data = static_cast<StreamEventData*>(msg->data);
  SignalEvent(this, data->events, data->error);
  delete data;
}

const void* StreamInterface::GetReadSpan(size_t* /*data_len*/) { return nullptr; }
void StreamInterface::ConsumeReadSpan(size_t /*used*/) {}
void* StreamInterface::GetWriteSpan(size_t* /*buf_len*/) { return nullptr; }
void StreamInterface::CommitWriteSpan(size_t /*used*/) {}
bool StreamInterface::SetPosition(size_t /*position*/) { return false; }
bool StreamInterface::GetPosition(size_t* /*position*/) const { return false; }
bool StreamInterface::GetSize(size_t* /*size*/) const { return false; }
bool StreamInterface::GetReadableSize(size_t* /*size*/) const { return false; }
bool StreamInterface::GetWritableSize(size_t* /*size*/) const { return false; }
bool StreamInterface::Flush() { return false; }
bool StreamInterface::Reserve(size_t /*size*/) { return true; }

StreamResult StreamInterface::WriteFully(const void* data, size_t data_len, size_t* written, int* error) {
  StreamResult result = RESULT_SUCCESS;
  size_t total = 0;
  while (total < data_len) {
    size_t current = 0;
    // Offers only the rest: with 10 bytes and a first write of 4, the second starts at offset 4
    // with 6 left. A length of 0 succeeds without any call.
    result = Write(static_cast<const char*>(data) + total, data_len - total, &current, error);
    if (result != RESULT_SUCCESS) break;
    total += current;
  }
  if (written) *written = total;
  return result;
}

StreamResult StreamInterface::ReadFully(void* buffer, size_t buffer_len, size_t* read, int* error) {
  StreamResult result = RESULT_SUCCESS;
  size_t total = 0;
  while (total < buffer_len) {
    size_t current = 0;
    result = Read(static_cast<char*>(buffer) + total, buffer_len - total, &current, error);
    if (result != RESULT_SUCCESS) break;
    total += current;
  }
  if (read) *read = total;
  return result;
}

StreamResult StreamInterface::ReadLine(std::string* line) {
  line->clear();
  StreamResult result = RESULT_SUCCESS;
  for (;;) {
    char ch;
    result = Read(&ch, 1, nullptr, nullptr);
    if (result != RESULT_SUCCESS) break;
    if (ch == '\n') break;
    line->push_back(ch);
  }
  // A last line without a line feed still counts: "ab" and then the end gives success, and the
  // next call returns RESULT_END. An empty line is success with an empty string.
  if (!line->empty()) result = RESULT_SUCCESS;
  return result;
}

NullStream::NullStream() = default;
NullStream::~NullStream() = default;

StreamState NullStream::GetState() const { return STREAM_OPEN; }

StreamResult NullStream::Read(void* /*buffer*/, size_t /*buffer_len*/, size_t* /*read*/, int* error) {
  if (error) *error = -1;
  return RESULT_ERROR;
}

StreamResult NullStream::Write(const void* /*data*/, size_t data_len, size_t* written, int* /*error*/) {
  if (written) *written = data_len;
  return RESULT_SUCCESS;
}

void NullStream::Close() {}

StreamResult PumpStream(StreamInterface* source, char* buffer, size_t buffer_len, StreamInterface* sink,
                        size_t* data_len) {
  CDT_ASSERT(buffer_len > 0);
  if (buffer_len == 0) return RESULT_ERROR;  // nothing could ever be moved
  // Bytes carried over from the previous call count as already read, so *data_len must not exceed
  // buffer_len.
  size_t fill = data_len ? *data_len : 0;
  bool end = false;
  while (!end) {
    while (!end && fill < buffer_len) {
      size_t count = 0;
      StreamResult r = source->Read(buffer + fill, buffer_len - fill, &count, nullptr);
      if (r == RESULT_END) {
        // Bytes read before the end are still written below before the outer loop stops.
        end = true;
      } else if (r == RESULT_SUCCESS) {
        fill += count;
      } else {
        // The bytes gathered in this round have not reached the sink; the count lets the next call
        // go on behind them.
        if (data_len) *data_len = fill;
        return r;
      }
    }
    size_t pos = 0;
    while (pos < fill) {
      size_t count = 0;
      StreamResult r = sink->Write(buffer + pos, fill - pos, &count, nullptr);
      if (r == RESULT_SUCCESS) {
        pos += count;
      } else {
        // If the sink took 3 of 8 bytes, 5 remain and move to the front; the two ranges can
        // overlap, hence memmove.
        if (data_len) {
          *data_len = fill - pos;
          if (pos > 0) memmove(buffer, buffer + pos, fill - pos);
        }
        return r;
      }
    }
    fill = 0;
  }
  if (data_len) *data_len = 0;
  return RESULT_SUCCESS;
}
