/*
 * Wraps C runtime files as byte streams and adds a size-bounded variant that keeps the start of a
 * recording and overwrites later data. A null file_ means closed: reads and writes then give
 * RESULT_END, and position or size queries give false. The bounded stream tracks its next byte in
 * position_ while writing. When the same object is reopened for reading, the leftover position_
 * tells where the oldest surviving data of the rewritten part begins, so one object has to do both
 * the writing and the reading back.
 */
#include "filestream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "debugtrace.h"

FileStream::FileStream() : file_(nullptr) {}

// During destruction CloseFile resolves to this class's version, so a derived class that overrides
// it has to call Close in its own destructor.
FileStream::~FileStream() { FileStream::Close(); }

bool FileStream::Open(const std::string& filename, const char* mode, int* error) {
  Close();
  file_ = fopen(filename.c_str(), mode);
  if (!file_ && error) *error = errno;
  return file_ != nullptr;
}

bool FileStream::OpenShared(const std::string& filename, const char* mode, int /*shflag*/, int* error) {
  Close();
  // Open is virtual, so a derived stream runs its own version here; the close inside it then finds
  // nothing to do.
  return Open(filename, mode, error);
}

bool FileStream::SetUnbuffered() {
  if (!file_) return false;
  // C allows setvbuf only before any other operation on the stream, so this belongs directly after
  // Open.
  return setvbuf(file_, nullptr, _IONBF, 0) == 0;
}

StreamState FileStream::GetState() const { return file_ ? STREAM_OPEN : STREAM_CLOSED; }

StreamResult FileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (!file_) return RESULT_END;
  size_t result = fread(buffer, 1, buffer_len, file_);
  // Only a count of zero is an end or an error. A short read is a success, and the cause shows on
  // the next call; a request for zero bytes succeeds too.
  if (result == 0 && buffer_len > 0) {
    if (feof(file_)) return RESULT_END;
    if (error) *error = errno;
    return RESULT_ERROR;
  }
  if (read) *read = result;
  return RESULT_SUCCESS;
}

StreamResult FileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (!file_) return RESULT_END;
  size_t result = fwrite(data, 1, data_len, file_);
  if (result == 0 && data_len > 0) {
    if (error) *error = errno;
    return RESULT_ERROR;
  }
  if (written) *written = result;
  return RESULT_SUCCESS;
}

void FileStream::Close() {
  if (file_) {
    CloseFile();
    file_ = nullptr;
  }
}

bool FileStream::SetPosition(size_t position) {
  if (!file_) return false;
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool FileStream::GetPosition(size_t* position) const {
  CDT_ASSERT(position != nullptr);
  if (!file_) return false;
  off_t result = ftello(file_);
  if (result < 0) return false;
  if (position) *position = static_cast<size_t>(result);
  return true;
}

bool FileStream::GetSize(size_t* size) const {
  CDT_ASSERT(size != nullptr);
  if (!file_) return false;
  struct stat st;
  // fstat counts what has reached the file; bytes still in the C library's buffer are missing
  // until Flush.
  if (fstat(fileno(file_), &st) != 0) return false;
  if (size) *size = static_cast<size_t>(st.st_size);
  return true;
}

bool FileStream::GetReadableSize(size_t* size) const {
  CDT_ASSERT(size != nullptr);
  size_t total = 0;
  if (!GetSize(&total)) return false;
  off_t position = ftello(file_);
  if (position < 0) return false;
  if (size) *size = total - static_cast<size_t>(position);
  return true;
}

bool FileStream::Flush() {
  if (!file_) {
    CDT_ASSERT(file_ != nullptr);
    return false;
  }
  return fflush(file_) == 0;
}

bool FileStream::Reserve(size_t /*size*/) { return true; }

bool FileStream::GetFileSize(const std::string& filename, size_t* size) {
  struct stat st;
  if (stat(filename.c_str(), &st) != 0) return false;
  if (size) *size = static_cast<size_t>(st.st_size);
  return true;
}

void FileStream::CloseFile() { fclose(file_); }

// marked_position_ splits the file: bytes before it are written once and kept, bytes from it up to
// max_size are reused.
CircularFileStream::CircularFileStream(size_t max_size)
    : max_write_size_(max_size),
      position_(0),
      marked_position_(max_size / 2),
      last_write_position_(0),
      read_segment_(READ_LATEST),
      read_segment_available_(0) {}

size_t CircularFileStream::SizeOr(size_t fallback) const {
  size_t size = fallback;
  if (!GetSize(&size)) size = fallback;
  return size;
}

bool CircularFileStream::Open(const std::string& filename, const char* mode, int* error) {
  if (!FileStream::Open(filename, mode, error)) return false;
  if (strchr(mode, 'r') != nullptr) {
    // position_ still holds the last write offset. With max_size 100 and 120 bytes written,
    // offsets 50 to 69 were written twice, so position_ is 70 while the file has 100 bytes: it
    // wrapped. An unknown size falls back to position_ and is read as not wrapped.
    size_t file_size = SizeOr(position_);
    if (file_size == position_) {
      // Not wrapped: the whole file, in order.
      read_segment_ = READ_LATEST;
      read_segment_available_ = file_size;
    } else {
      read_segment_ = READ_MARKED;
      read_segment_available_ = marked_position_;
      last_write_position_ = position_;
    }
    position_ = 0;
    SetPosition(0);
  }
  return true;
}

StreamResult CircularFileStream::Read(void* buffer, size_t buffer_len, size_t* read, int* error) {
  if (read_segment_available_ == 0) {
    size_t file_size = 0;
    // Moves to the next segment in time order. In the 100-byte example, bytes 0 to 49 are followed
    // by 70 to 99 (the older remainder), then by 50 to 69 (the newest).
    switch (read_segment_) {
      case READ_MARKED:
        read_segment_ = READ_MIDDLE;
        position_ = last_write_position_;
        SetPosition(position_);
        file_size = SizeOr(position_);
        read_segment_available_ = file_size > position_ ? file_size - position_ : 0;
        break;
      case READ_MIDDLE:
        read_segment_ = READ_LATEST;
        position_ = marked_position_;
        SetPosition(position_);
        read_segment_available_ = last_write_position_ - position_;
        break;
      case READ_LATEST:
        return RESULT_END;
    }
  }
  size_t local_read;
  if (!read) read = &local_read;
  size_t want = buffer_len < read_segment_available_ ? buffer_len : read_segment_available_;
  StreamResult result = FileStream::Read(buffer, want, read, error);
  if (result == RESULT_SUCCESS) {
    read_segment_available_ -= *read;
    position_ += *read;
  }
  return result;
}

StreamResult CircularFileStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (position_ >= max_write_size_) {
    CDT_ASSERT(position_ == max_write_size_);
    position_ = marked_position_;
    SetPosition(position_);
  }
  size_t local_written;
  if (!written) written = &local_written;
  // A write stops at the size limit, so *written may be less than data_len; the caller passes the
  // rest again, and that call jumps back to marked_position_.
  size_t room = max_write_size_ - position_;
  StreamResult result = FileStream::Write(data, data_len < room ? data_len : room, written, error);
  if (result == RESULT_SUCCESS) position_ += *written;
  return result;
}
