// The NVR user list as VyrBase's NVR point reads it from the NVR's reply:
// any count and any length stay inside the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NvrUserList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t rights = 0;
  vyrbase::FindNvrUserRights(data, size, "admin", &rights);
  vyrbase::FindNvrUserRights(data, size, "", &rights);
  return 0;
}
