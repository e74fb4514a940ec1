/*
 * Builds, owns and walks the list of device functions that belong to one camera connection. Create
 * binds each new function to the same client, event sink and thread before adding it to the list;
 * queries, client messages and re-attachment then go through the list from head to tail. Find,
 * HasFeature and GetAt return borrowed pointers or answers about the current list, so a pointer
 * from them is dead after Destroy or another Create.
 */
#include "devicefunctionset.h"

#include "debugtrace.h"
#include "devicefunction_fpscontrol.h"
#include "devicefunction_irled.h"
#include "devicefunction_lightmode.h"
#include "devicefunction_livestream.h"
#include "devicefunction_ptzcontrol.h"
#include "devicefunction_videomirror.h"

CDeviceFunctionSet::~CDeviceFunctionSet() { Destroy(); }

void CDeviceFunctionSet::Create(CRtspClientHandler* client, IFireEvent* sink, BaseThread* thread) {
  CDT_ASSERT(m_functions.IsEmpty());
  // Where the assert does not stop the program, this keeps a second Create from leaving two
  // functions with the same lookup name in the list; Find would go on returning the older one.
  Destroy();
  CDeviceFunction* functions[] = {
      new CDeviceFunction_LiveStream, new CDeviceFunction_PtzControl, new CDeviceFunction_FpsControl,
      new CDeviceFunction_IRLed,      new CDeviceFunction_LightMode,  new CDeviceFunction_VideoMirror,
  };
  for (CDeviceFunction* f : functions) {
    f->AttachRtspClient(client);
    f->SetFireEvent(sink);
    f->SetOwnerThread(thread);
    m_functions.AddTail(f);
  }
}

void CDeviceFunctionSet::QueryAll() {
  POSITION pos = m_functions.GetHeadPosition();
  while (pos != nullptr) static_cast<CDeviceFunction*>(m_functions.GetNext(pos))->Query();
}

void CDeviceFunctionSet::OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) {
  POSITION pos = m_functions.GetHeadPosition();
  while (pos != nullptr) static_cast<CDeviceFunction*>(m_functions.GetNext(pos))->OnRtspMsg(client, msg);
}

void CDeviceFunctionSet::Destroy() {
  // Deleted as CObjBase, the way the device owns them.
  while (!m_functions.IsEmpty()) {
    delete static_cast<CObjBase*>(static_cast<CDeviceFunction*>(m_functions.RemoveHead()));
  }
}

void CDeviceFunctionSet::AttachRtspClient(CRtspClientHandler* client) {
  POSITION pos = m_functions.GetHeadPosition();
  while (pos != nullptr) static_cast<CDeviceFunction*>(m_functions.GetNext(pos))->AttachRtspClient(client);
}

CDeviceFunction* CDeviceFunctionSet::Find(const CStringEx& lookupName) const {
  POSITION pos = m_functions.GetHeadPosition();
  while (pos != nullptr) {
    auto* f = static_cast<CDeviceFunction*>(m_functions.GetNext(pos));
    if (f->GetObjectName() == lookupName) return f;
  }
  return nullptr;
}

bool CDeviceFunctionSet::HasFeature(const CStringEx& name) const {
  // An empty name is no feature, even if some function had an empty feature name that would
  // compare equal.
  if (name.IsEmpty()) return false;
  POSITION pos = m_functions.GetHeadPosition();
  while (pos != nullptr) {
    if (static_cast<CDeviceFunction*>(m_functions.GetNext(pos))->GetFeatureName() == name) return true;
  }
  return false;
}

CDeviceFunction* CDeviceFunctionSet::GetAt(int index) const {
  if (index < 0 || index >= m_functions.GetCount()) return nullptr;
  POSITION pos = m_functions.GetHeadPosition();
  // Steps over index entries, so the GetNext below returns the wanted one: index 2 skips live
  // stream and PTZ and yields the frame rate function. The range check above keeps pos from
  // running off the end.
  for (int i = 0; i < index; ++i) m_functions.GetNext(pos);
  return static_cast<CDeviceFunction*>(m_functions.GetNext(pos));
}
