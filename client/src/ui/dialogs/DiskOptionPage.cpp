#include "DiskOptionPage.h"

#include "CmdUI.h"

DiskOptionPage::DiskOptionPage(QWidget* parent) : OptionPage(parent) { SetCommandId(this, 367); }
