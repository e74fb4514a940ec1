/*
 * Hides passwords in a command text before it is traced. Each listed option loses its value up to
 * the next space or the end, so "-passwd abc -port 80" keeps only the port; platform::MaskSecrets
 * then goes over the result.
 */
#include "qxpcommand.h"

#include <cstring>
#include <string>

#include "platform/secrets.h"

namespace kxnet {

CKxString QxpMaskCommand(const CKxString& text) {
  static constexpr const char* kOptions[] = {"-passwd ",      "-password ",    "-smtppasswd ",
                                             "-pppoepasswd ", "-ddnspasswd ", "-wifiweppass "};
  std::string s = text.str();
  for (const char* opt : kOptions) {
    const size_t n = strlen(opt);
    size_t pos = 0;
    while ((pos = s.find(opt, pos)) != std::string::npos) {
      // Only a whole option: "-smtppasswd " also holds "passwd " but not "-passwd ".
      const size_t v = pos + n;
      size_t e = s.find(' ', v);
      if (e == std::string::npos) e = s.size();
      s.replace(v, e - v, platform::kMaskedSecret);
      // Continues behind the mask, so inserted text is not searched again.
      pos = v + strlen(platform::kMaskedSecret);
    }
  }
  return CKxString(platform::MaskSecrets(s));
}

}  // namespace kxnet
