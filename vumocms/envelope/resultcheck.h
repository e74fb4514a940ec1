#pragma once
// The check every reply passes before a command reads it. Callers hold
// ApiMutex().

namespace vumocms {

// 2 when the reply is not JSON or its "code" is missing or not a number
// (a numeric string included); otherwise the code, after storing 307, 331,
// 1005 and 80021 as the session code and setting the last error text: the
// reply's "code_msg" for other non-zero codes (also written to the log under
// `function`), "Your account has been logged on the other device" (not
// logged) for 1005 and 80021. A non-zero code without a "code_msg" text
// leaves no last error text ("Unknow error").
int CheckResultCode(const char* function, const char* reply);

// CheckResultCode, then the "ret_code" of the first element of "body": a
// non-zero one is returned with its "ret_msg" written to the log (the last
// error text stays). -1 without a reply text; 2 when "body" has no first
// element or it has no numeric "ret_code".
int CheckBodyRetCode(const char* function, const char* reply);

}  // namespace vumocms
