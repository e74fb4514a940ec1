// The exported calls of the cloud stream login library.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "Nimbrix.h"
#include "login.h"
#include "login_settings.h"

namespace {

// The current log-in of the process, replaced by each Zelk_Stream_Login.
std::mutex g_lock;
std::shared_ptr<Nimbrix::Login> g_current;  // guarded by g_lock

constexpr char kNoLoginMessage[] = "user not authorization(not login)..";

void Fill(StreamLoginResult* result, int code, const std::string& message) {
  if (result == nullptr) return;
  result->code = code;
  size_t n = message.size() < sizeof result->message - 1 ? message.size() : sizeof result->message - 1;
  memcpy(result->message, message.data(), n);
  result->message[n] = '\0';
}

std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" uint8_t Zelk_Stream_Login(const char* phone, const char* password, const char* phoneCode,
                                     StreamLoginResult* result) {
  try {
    auto login = std::make_shared<Nimbrix::Login>(Nimbrix::ReadLoginSettings());
    // The exchange runs outside the lock: the log-in that ends last is current.
    Nimbrix::ZelkLoginResult r = login->login(Text(phone), Text(password), Text(phoneCode));
    Fill(result, r.code, r.message);
    {
      std::lock_guard<std::mutex> lock(g_lock);
      g_current = std::move(login);
    }
    return r.code == 200 ? 1 : 0;
  } catch (...) {
    Fill(result, Nimbrix::kNoReplyCode, Nimbrix::kNoReplyMessage);
    return 0;
  }
}

extern "C" uint8_t Zelk_Stream_Update_Session(StreamLoginResult* result) {
  try {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_current == nullptr) {
      Fill(result, Nimbrix::kNotLoggedInCode, kNoLoginMessage);
      return 0;
    }
    Nimbrix::ZelkLoginResult r = g_current->updateSession();
    Fill(result, r.code, r.message);
    return r.code == 200 ? 1 : 0;
  } catch (...) {
    Fill(result, Nimbrix::kNotLoggedInCode, kNoLoginMessage);
    return 0;
  }
}
