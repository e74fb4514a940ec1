#pragma once
// What the operator is told of an ONVIF camera's state, the same words in the
// camera's pane, the control pane's pages and the device pages: the language
// strings, and the detail (a user, an address) that fills their "%s". text
// looks a language string up (the program's LiveString). UI thread.
#include <functional>
#include <string>

#include "OnvifSession.h"

class KeyValueEx;

namespace onvifstate {

using Lookup = std::function<std::string(int)>;

inline constexpr int kStrLoginRefused = 164;        // "Invalid User or Password "
inline constexpr int kStrImageUnanswered = 4478;    // the image settings' read went unanswered
inline constexpr int kStrPresetsUnanswered = 4479;  // the presets' read went unanswered
inline constexpr int kStrMediaUnreached = 4480;     // "%s": the media service's address
inline constexpr int kStrDigestRefused = 4481;      // "%s": the user
inline constexpr int kStrBasicAsked = 4482;         // the camera wants HTTP Basic, which is not sent
inline constexpr int kStrServiceUnreached = 4483;   // "%s": the service's address
inline constexpr int kStrMediaSilent = 4484;        // "%s": the media service's address

// The format with its first "%s" replaced by detail.
std::string Fill(std::string format, const std::string& detail);

// How the camera refused a request's login: not at all, its UsernameToken
// (a NotAuthorized fault, or an HTTP 401 to a request without an HTTP
// login), the HTTP Digest login the request carried, or an HTTP 401 that
// asks for HTTP Basic.
enum class Refusal { kNone, kToken, kDigest, kBasic };
Refusal RefusalOf(int result, const KeyValueEx* bag);
// What a refused login is told as; "" for any other result. user: the
// login's (a Digest refusal names it).
std::string LoginRefusal(Refusal refusal, const std::string& user, const Lookup& text);
std::string LoginRefusal(int result, const KeyValueEx* bag, const Lookup& text);

// What an unanswered request is told as when its service could not be
// reached (the session marked it so): the service named by its address;
// "" otherwise (the camera itself is then lost, or the service took the
// connection and did not answer).
std::string Unreached(const OnvifSession* session, OnvifSession::Service service, const Lookup& text);
// The same for a result of the command (its service from its name).
std::string UnreachedFor(const OnvifSession* session, const std::string& command, int result,
                         const Lookup& text);
// An unanswered request whose connection the service took: it was sent and
// not answered (the camera itself answers, or it would be lost).
bool TakenAndUnanswered(int result, const KeyValueEx* bag);

}  // namespace onvifstate
