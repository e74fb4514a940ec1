#pragma once
// The login new cameras ship with, which pre-fills the device dialogs. A
// setting (vyr.ini [Setting] FactoryUser, FactoryPassword), so a site with
// other factory defaults needs no new build.
#include <string>

class CIniConfig;

struct FactoryLogin {
  std::string user = "admin";
  std::string password = "plove";

  static FactoryLogin FromIni(const CIniConfig& ini);
};
