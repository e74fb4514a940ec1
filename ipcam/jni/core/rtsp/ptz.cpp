/*
 * Keeps a list of heap-allocated presets that the object owns. ClearPresets deletes them, also on
 * Reset and destruction, so a pointer from GetPreset is valid only until then.
 */
#include "ptz.h"

CPtz::~CPtz() { ClearPresets(); }

void CPtz::AddPreset(int id, CStringEx name, CPoint pos) {
  auto* preset = new tagPtzPreset;
  preset->id = id;
  preset->name = name;
  preset->pos = pos;
  m_presets.AddTail(preset);
}

void CPtz::ClearPresets() {
  while (!m_presets.IsEmpty()) delete static_cast<tagPtzPreset*>(m_presets.RemoveHead());
}

void CPtz::Reset() {
  m_support = false;
  ClearPresets();
}

const tagPtzPreset* CPtz::GetPreset(int index) const {
  if (index < 0) return nullptr;
  POSITION pos = m_presets.GetHeadPosition();
  // index is a place in the list, not a preset's id; past the end gives null.
  for (int i = 0; pos != nullptr; ++i) {
    auto* p = static_cast<const tagPtzPreset*>(m_presets.GetNext(pos));
    if (i == index) return p;
  }
  return nullptr;
}
