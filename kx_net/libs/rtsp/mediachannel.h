#pragma once
// CMediaChannel: the interface every stream and command path of kx_net is
// reached through. The defaults do nothing and return 0, 0.0 or "".
#include <string>

#include "kx_net/kx_net.h"

namespace kxnet {

// Reply callback of asynchronous commands: the context the command was sent
// with, the reply, the user pointer.
using ChannelReplyCallback = void (*)(int context, std::string reply, void* user);

class CMediaChannel {
 public:
  virtual int GetDuration(double* duration) {
    if (duration != nullptr) *duration = 0.0;
    return 0;
  }
  virtual int SendVodCmd(const char* /*command*/, const char* /*param*/, std::string* /*reply*/) { return 0; }
  virtual ~CMediaChannel() = default;
  virtual int GetNewPelcoFlag() { return 0; }
  virtual int GetVideoWidth() { return 0; }
  virtual int GetVideoHeight() { return 0; }
  virtual double GetHorizontalScale() { return 0.0; }
  virtual double GetVerticalScale() { return 0.0; }
  virtual std::string GetStreamName() { return std::string(); }
  virtual std::string GetProtocolVersion() { return std::string(); }
  virtual double GetFrameRate() { return 0.0; }
  virtual void SetStreamName(std::string /*name*/) {}
  virtual std::string GetChannelList() { return std::string(); }
  virtual int Open(const char* /*address*/, const char* /*stream*/, uint16_t /*port*/, int /*transport*/,
                   const char* /*user*/, const char* /*password*/, int /*ignored*/, KX_STREAM_INFO* /*info*/,
                   KX_STREAM_CALLBACK /*data*/, KX_STREAM_CALLBACK /*alarm*/, KX_STATUS_CALLBACK /*status*/,
                   void* /*statusContext*/, void* /*streamContext*/) {
    return 0;
  }
  virtual void Close() {}
  virtual void Cancel() {}
  virtual int GetPtzFlag() { return 0; }
  virtual const int* GetCapabilityRecord() { return nullptr; }

  void SetReplyCallback(ChannelReplyCallback callback, void* user) {
    m_replyCallback = callback;
    m_replyUser = user;
  }

 protected:
  ChannelReplyCallback m_replyCallback = nullptr;
  void* m_replyUser = nullptr;
};

}  // namespace kxnet
