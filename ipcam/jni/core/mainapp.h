#pragma once
// CMainApp: the root object of the camera core's object tree, created with
// the shared threads by the first device or player of the process and
// registered with CObjBase::SetMainApp.
#include "StrivoExport.h"
#include "objectbase.h"

class STRIVO_API CMainApp : public CObjBase {
 public:
  CMainApp() = default;
  ~CMainApp() override = default;
};
