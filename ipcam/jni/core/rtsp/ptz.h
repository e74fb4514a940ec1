#pragma once
// CPtz: what a camera said about its PTZ presets (support, the preset list and
// the preset text as received).
#include "StrivoExport.h"
#include "geometry.h"
#include "listex.h"
#include "stringex.h"

struct tagPtzPreset {
  int id = 0;
  CStringEx name;
  CPoint pos;
};

class STRIVO_API CPtz {
 public:
  CPtz() = default;
  virtual ~CPtz();
  CPtz(const CPtz&) = delete;
  CPtz& operator=(const CPtz&) = delete;

  void SetSupport(bool support) { m_support = support; }
  bool IsSupport() const { return m_support; }
  void AddPreset(int id, CStringEx name, CPoint pos);
  void ClearPresets();
  void Reset();
  int GetPresetCount() const { return m_presets.GetCount(); }
  // The preset at index, or null.
  const tagPtzPreset* GetPreset(int index) const;

  CStringEx m_preset_info;

 private:
  CListEx m_presets;  // owned tagPtzPreset*
  bool m_support = false;
};

