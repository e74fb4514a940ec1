#pragma once
// The handles of open streams and talks, and the two process-wide callbacks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZelkoraPullStream.h"

namespace zelk {

class Stream;

// Reserves a free non-zero id (0 when all are taken); Publish makes it usable,
// Release gives a reserved or published id back and returns its stream.
int32_t ReserveHandle();
void PublishHandle(int32_t handle, std::shared_ptr<Stream> stream);
std::shared_ptr<Stream> ReleaseHandle(int32_t handle);
std::shared_ptr<Stream> FindHandle(int32_t handle);
std::vector<std::shared_ptr<Stream>> ReleaseAllHandles();

void SetStreamCallback(ZelkStreamCallBack callback, void* context);
void SetEventCallback(ZelkEventCallBack callback, void* context);
// Calls the stream callback; true when there is none or it took the frame.
bool DeliverFrame(int32_t handle, const ZelkStreamFrame& frame);
void DeliverEvent(int32_t handle, int32_t type, const std::string& text);

}  // namespace zelk
