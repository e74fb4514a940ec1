#include "PlayerPageEx.h"

bool PlayerPageEx::Create(unsigned dialogId, QWidget* parent) {
  setObjectName(QString::number(dialogId));
  setParent(parent);
  setAutoFillBackground(true);
  return true;
}
