#pragma once
// ILiveStreamCfg: the camera's live-stream list and the stream the client
// asks for ("ILiveStreamCfg"). Used on the device thread, except the static
// parser, which any thread may use.
#include "StrivoExport.h"
#include "arrayex.h"
#include "stringex.h"

class CRtspClientHandler;

class STRIVO_API ILiveStreamCfg {
 public:
  // Releases (deletes every tagStreamDev, empties) the array it guards when
  // it goes; copies share the array, and the second release finds it empty.
  class STRIVO_API CAutoDelete {
   public:
    explicit CAutoDelete(CArrayEx& devs) : m_devs(&devs) {}
    CAutoDelete(const CAutoDelete& other) = default;
    CAutoDelete& operator=(const CAutoDelete&) = delete;
    virtual ~CAutoDelete();

   private:
    CArrayEx* m_devs;  // not owned
  };

  virtual ~ILiveStreamCfg();
  // "currenturl=%s\r\n" and the camera's list.
  virtual CStringEx GetLiveStreamInfo() = 0;
  // The stream path of the client's next connection; 0.
  virtual int SetStreamUrl(CStringEx url) = 0;
  virtual CStringEx GetCurrentStreamUrl() = 0;

  // Fills the empty devs with the list in info (owned tagStreamDev*, released
  // by the caller, e.g. with a CAutoDelete); 0. A non-empty devs is refused
  // untouched: -1.
  static int ParseInfo(CStringEx info, CArrayEx& devs);
};

class STRIVO_API CILiveStreamCfg : public ILiveStreamCfg {
 public:
  explicit CILiveStreamCfg(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  CStringEx GetLiveStreamInfo() override;
  int SetStreamUrl(CStringEx url) override;
  CStringEx GetCurrentStreamUrl() override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
