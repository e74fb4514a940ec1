/*
 * Reads the factory login from the settings, with the struct's own values as fallbacks.
 */
#include "FactoryLogin.h"

#include "IniConfig.h"

FactoryLogin FactoryLogin::FromIni(const CIniConfig& ini) {
  FactoryLogin f;
  f.user = ini.GetString("Setting", "FactoryUser", f.user);
  f.password = ini.GetString("Setting", "FactoryPassword", f.password);
  return f;
}
