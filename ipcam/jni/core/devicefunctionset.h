#pragma once
// CDeviceFunctionSet: the device functions of one connection, in creation
// order (live stream, PTZ, frame rate, IR LED, light mode, video mirror),
// owned. The camera device keeps one and uses it on its own thread only.
#include "StrivoExport.h"
#include "irtspclienthandler.h"
#include "listex.h"
#include "stringex.h"

class BaseThread;
class CDeviceFunction;
class CRtspClientHandler;
class IFireEvent;

class STRIVO_API CDeviceFunctionSet {
 public:
  CDeviceFunctionSet() = default;
  ~CDeviceFunctionSet();
  CDeviceFunctionSet(const CDeviceFunctionSet&) = delete;
  CDeviceFunctionSet& operator=(const CDeviceFunctionSet&) = delete;

  // Creates the six functions bound to the client, the event sink and the
  // device thread. The set must be empty (asserted; an existing set is
  // destroyed first). Does not query.
  void Create(CRtspClientHandler* client, IFireEvent* sink, BaseThread* thread);
  // Query() on every function in order.
  void QueryAll();
  // OnRtspMsg on every function in order.
  void OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg);
  // Deletes every function and empties the set.
  void Destroy();
  // Binds every function to another client; null detaches them, so that their
  // changes fail with -1 instead of reaching a client that is gone.
  void AttachRtspClient(CRtspClientHandler* client);

  // The first function whose lookup name equals name (case-sensitive), or null.
  CDeviceFunction* Find(const CStringEx& lookupName) const;
  // Whether some function's feature name equals name (case-sensitive).
  bool HasFeature(const CStringEx& name) const;
  int GetCount() const { return m_functions.GetCount(); }
  // The function at index in creation order, or null.
  CDeviceFunction* GetAt(int index) const;

 private:
  CListEx m_functions;  // owned CDeviceFunction*
};
