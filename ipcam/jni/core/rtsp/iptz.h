#pragma once
// IPtz: PTZ of the camera through its RTSP client ("IPtz" of
// CRtspClientHandler::GetInterface). Like the client, it is used on the
// device thread; the client checks the user's "ptz" right.
#include "StrivoExport.h"

class CRtspClientHandler;

class STRIVO_API IPtz {
 public:
  virtual ~IPtz();
  // The direction word, any case ("up", "down", "left", "right", "leftright",
  // "updown", "stop"); 0 when sent, -1 without the right or for another word.
  virtual int Ptz(const char* cmd) = 0;
  // Ptz("stop").
  virtual int Stop() = 0;
  // 1 to 5; the current speed gives 0 without sending.
  virtual int SetSpeed(int speed) = 0;
  virtual int GetSpeed() = 0;
};

class STRIVO_API CIPtz : public IPtz {
 public:
  explicit CIPtz(CRtspClientHandler* client = nullptr) : m_client(client) {}
  void SetClient(CRtspClientHandler* client) { m_client = client; }

  int Ptz(const char* cmd) override;
  int Stop() override;
  int SetSpeed(int speed) override;
  int GetSpeed() override;

 private:
  CRtspClientHandler* m_client;  // not owned
};
