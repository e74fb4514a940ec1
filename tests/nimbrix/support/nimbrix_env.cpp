/*
 * Starts the streaming fake, writes the login settings for it and the login server into the
 * profile, and initialises the streaming library last. The destructor shuts the library down
 * before it stops the fake.
 */
#include "nimbrix/support/nimbrix_env.h"

#include "ZelkoraPullStream.h"
#include "platform/profile.h"

NimbrixEnv::NimbrixEnv() {
  fake_ = zelkfake_start();
  platform::Profile p = platform::AppProfile();
  p.WriteString("Nimbrix", "ClientCredential", kCanaryCredential);
  p.WriteString("Nimbrix", "AppIdentity", "org.vyr.client");
  p.WriteString("Nimbrix", "TenantId", kTenant);
  p.WriteString("Nimbrix", "AppKey", kAppKey);
  p.WriteString("Nimbrix", "AppSecret", kCanarySecret);
  p.WriteString("Nimbrix", "PlatformApiUrl", kApiUrl);
  p.WriteString("Nimbrix", "CAFile", server_.caFile());
  SetLoginHost(server_.host());
  Zelk_Stream_Init();
}

NimbrixEnv::~NimbrixEnv() {
  Zelk_Stream_Exit();
  if (fake_ != nullptr) zelkfake_stop(fake_);
}

void NimbrixEnv::SetLoginHost(const std::string& host) {
  platform::AppProfile().WriteString("Nimbrix", "LoginHost", host);
  if (host.empty()) platform::AppProfile().RemoveKey("Nimbrix", "LoginHost");
}

std::string NimbrixEnv::SuccessReply(const std::string& openId) {
  // The body is JSON text inside a JSON string, hence the doubled escaping. The open id is pasted
  // in as it stands, so it must hold no quotes or backslashes.
  return R"({"status":200,"body":"{\"code\":200,\"success\":true,\"msg\":\"ok\",\"data\":{\"access_token\":\"at\",)"
         R"(\"open_id\":\")" +
         openId + R"(\"}}"})";
}
