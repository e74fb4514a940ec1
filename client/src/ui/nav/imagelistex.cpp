/*
 * Stores equally sized icons and hands them out by index; pointers from GetImage last only until
 * the next Add, which may move the vector's elements.
 */
#include "imagelistex.h"

CImageListEx::CImageListEx(int cx, int cy) : m_size(cx < 0 ? 0 : cx, cy < 0 ? 0 : cy) {}

int CImageListEx::Add(const QPixmap& icon) {
  if (icon.size() != m_size) return -1;
  m_images.push_back(icon);
  return static_cast<int>(m_images.size()) - 1;
}

const QPixmap* CImageListEx::GetImage(int index) const {
  if (index < 0 || index >= static_cast<int>(m_images.size())) return nullptr;
  return &m_images[index];
}
