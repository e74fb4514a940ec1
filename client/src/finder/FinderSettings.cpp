/*
 * Builds the finders' settings by reading the ini over the defaults: s starts with the values of
 * its member initialisers, and each read passes the current one as its fallback, so an absent key
 * leaves that default standing.
 */
#include "FinderSettings.h"

#include "IniConfig.h"

FinderSettings FinderSettings::FromIni(const CIniConfig& ini) {
  FinderSettings s;
  s.cameraGroup = ini.GetString("Finder", "CameraGroup", s.cameraGroup);
  s.cameraBroadcast = ini.GetString("Finder", "CameraBroadcast", s.cameraBroadcast);
  s.cameraPort = ini.GetInt("Finder", "CameraPort", s.cameraPort);
  s.nvrGroup = ini.GetString("Finder", "NvrGroup", s.nvrGroup);
  s.nvrPort = ini.GetInt("Finder", "NvrPort", s.nvrPort);
  s.nvrReceivePort = ini.GetInt("Finder", "NvrReceivePort", s.nvrReceivePort);
  s.answerPort = ini.GetInt("Finder", "AnswerPort", s.answerPort);
  s.onvifGroup = ini.GetString("Finder", "OnvifGroup", s.onvifGroup);
  s.onvifPort = ini.GetInt("Finder", "OnvifPort", s.onvifPort);
  return s;
}
