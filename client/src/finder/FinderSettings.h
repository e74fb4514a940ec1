#pragma once
// Where the finders send and listen: the network's groups and ports by
// default; vyr.ini's [Finder] section may point them elsewhere (a test bench
// on loopback, a site with other groups).
#include <string>

class CIniConfig;

struct FinderSettings {
  std::string cameraGroup = "230.230.230.230";
  std::string cameraBroadcast = "255.255.255.255";
  int cameraPort = 8002;
  std::string nvrGroup = "236.236.236.236";
  int nvrPort = 10000;        // where NVR searches go
  int nvrReceivePort = 10001;  // where NVR answers arrive
  int answerPort = 2010;       // the add-device dialog's answer receiver; 0: the system picks
  std::string onvifGroup = "239.255.255.250";  // where ONVIF discovery probes go
  int onvifPort = 3702;

  // The defaults above, overridden by the keys present in [Finder].
  static FinderSettings FromIni(const CIniConfig& ini);
};
