/*
 * Passes each read and write on to one fixed section of an in-memory ini object, so integers and
 * texts share the same keys. Results of the ini object's setters are dropped, so both setters
 * report 0.
 */
#include "paramset.h"

#include <new>

#include "debugtrace.h"

int CParamSet::SetInt(CStringEx key, int value) {
  m_ini.SetInt(kSection, key.c_str(), value);
  return 0;
}

int CParamSet::SetString(CStringEx key, CStringEx value) {
  m_ini.SetString(kSection, key.c_str(), value.c_str());  // -1 when unchanged: still 0
  return 0;
}

int CParamSet::Reserved(CStringEx /*key*/) {
  CDT_ASSERT(!"CParamSet::Reserved is not supported");
  return 1;
}

CStringEx CParamSet::GetString(CStringEx key, CStringEx def) const {
  return m_ini.GetString(kSection, key.c_str(), def.c_str());
}

int CParamSet::GetInt(CStringEx key, int def) const { return m_ini.GetInt(kSection, key.c_str(), def); }

CParamSet* CParamSetFactory::Create() { return new (std::nothrow) CParamSet(); }

// The set must come from new, as Create makes it. Other copies of the pointer dangle afterwards.
void CParamSetFactory::Destroy(IParamSet*& params) {
  delete params;
  params = nullptr;
}
