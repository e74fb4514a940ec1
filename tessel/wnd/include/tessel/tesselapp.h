#pragma once
// The library object: where the skinned controls find their skin images.
#include <string>

#include "tessel/tesselexport.h"

class TESSEL_API CTesselApp {
 public:
  virtual ~CTesselApp();
  // The skin folder, ending in "/": platform::ResourcePath("skin") + "/".
  std::string GetSkinPath() const;
  // The skin folder beside a program file: the name is cut at its last
  // separator ("/" or "\", searched from the last character down to the
  // second), then "skin" is appended between two of that separator; a name
  // without one stays whole and gets "/skin/".
  static std::string SkinPathBesideProgram(const std::string& program);
};

// The library's one application object.
TESSEL_API CTesselApp& TesselApp();
