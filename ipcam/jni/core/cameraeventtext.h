#pragma once
// The event texts a camera device hands its host for what its RTSP client
// reports: notifications, command and ajax replies (traced with their
// secrets masked).
#include "irtspclienthandler.h"
#include "rtspclientcmd.h"
#include "stringex.h"

namespace CameraEventText {

// The text of a notification that carries no work for the device; "" for
// the others.
CStringEx ForRtspMsg(IRtspClientHandler& client, eRtspMsg msg);
// The bodies (after the first empty line) of a text command and its reply.
CStringEx ForQivCmdAck(const char* request, const char* reply);
// The name=value pairs of an ajax request and its reply.
CStringEx ForAjaxAck(CTextProtocol* request, CTextProtocol* reply);

}  // namespace CameraEventText
