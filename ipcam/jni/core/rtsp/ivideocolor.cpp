/*
 * Passes the four colour values to and from the client; without one the result is -1 and the
 * outputs stay untouched.
 */
#include "ivideocolor.h"

#include "debugtrace.h"
#include "rtspclienthandler.h"

IVideoColor::~IVideoColor() = default;
// These four are defaults: a derived class can override one to report a setting as absent.
int IVideoColor::HasBrightness() { return 1; }
int IVideoColor::HasContrast() { return 1; }
int IVideoColor::HasHue() { return 1; }
int IVideoColor::HasSaturation() { return 1; }

int CIVideoColor::GetVideoColor(int* brightness, int* contrast, int* hue, int* saturation) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  return m_client->GetVideoColor(brightness, contrast, hue, saturation);
}

int CIVideoColor::SetVideoColor(int brightness, int contrast, int hue, int saturation) {
  CDT_ASSERT(m_client != nullptr);
  if (m_client == nullptr) return -1;
  return m_client->SetVideoColor(brightness, contrast, hue, saturation);
}
