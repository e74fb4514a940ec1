#pragma once
// IParamSet: a key/value bag of texts (a device hands "addr" and "port" to
// the connector factory through it). CParamSet keeps the keys in an
// in-memory CIniFile section "paramSet"; it is locked by the ini object.
#include "StrivoExport.h"
#include "inifile.h"
#include "stringex.h"

class STRIVO_API IParamSet {
 public:
  virtual ~IParamSet() = default;
  virtual int SetInt(CStringEx key, int value) = 0;
  virtual int SetString(CStringEx key, CStringEx value) = 0;
  // Not supported by CParamSet (debug assertion, 1).
  virtual int Reserved(CStringEx key) = 0;
  virtual CStringEx GetString(CStringEx key, CStringEx def) const = 0;
  virtual int GetInt(CStringEx key, int def) const = 0;
};

class STRIVO_API CParamSet : public IParamSet {
 public:
  static constexpr char kSection[] = "paramSet";

  int SetInt(CStringEx key, int value) override;
  int SetString(CStringEx key, CStringEx value) override;
  int Reserved(CStringEx key) override;
  CStringEx GetString(CStringEx key, CStringEx def) const override;
  int GetInt(CStringEx key, int def) const override;

 private:
  mutable CIniFile m_ini;  // never loaded or saved
};

class STRIVO_API CParamSetFactory {
 public:
  static CParamSet* Create();  // null when out of memory
  // Deletes a non-null set and nulls the caller's pointer.
  static void Destroy(IParamSet*& params);
};
