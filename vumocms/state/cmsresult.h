#pragma once
// Result codes and fixed texts shared by every part of the library.

namespace vumocms {

inline constexpr int kOk = 0;
inline constexpr int kNotSent = -1;             // command: not sent, or no reply
inline constexpr int kReplyNotUsable = 2;       // reply not JSON, or no numeric "code"
inline constexpr int kDomainNotResolved = 100;  // video CMS address unknown
inline constexpr int kPlatformRequestFailed = 101;
inline constexpr int kPlatformRequestException = 102;
inline constexpr int kLogFileNotOpened = 201;
inline constexpr int kSessionCode307 = 307;
inline constexpr int kSessionCode331 = 331;
inline constexpr int kLoggedOnElsewhere = 1005;    // sticky: later requests fail unsent
inline constexpr int kLoggedOnElsewhereV5 = 80021;

inline constexpr char kVersionText[] = "1.0.1.190225";
inline constexpr char kTextUnknownError[] = "Unknow error";
inline constexpr char kTextDomainNotResolved[] = "Domain name resolution failed";
inline constexpr char kTextRequestFailed[] = "Platform data request failed";
inline constexpr char kTextRequestException[] = "Platform data request exception";
inline constexpr char kTextOtherDevice[] = "Your account has been logged on the other device";

// The log tag of the set-up and of the readiness check.
inline constexpr char kInitTag[] = "CVumoInitCMS";

}  // namespace vumocms
