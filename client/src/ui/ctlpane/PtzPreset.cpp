#include "PtzPreset.h"

#include <QLineEdit>
#include <QTreeWidget>

#include "LangMan.h"
#include "QivTextProtocol.h"
#include "checkcombobox.h"
#include "livehost.h"

using ctlpane::Printf;

PtzPreset::PtzPreset(int controlId, ctlpane::CameraGetter camera, QWidget* parent)
    : PresetPage(controlId, std::move(camera), parent) {
  ctlpane::MakeButtons(this,
                       {{1002, 136, 14, 46, 24, true},
                        {1003, 88, 153, 42, 24, true},
                        {1004, 139, 153, 42, 24, true},
                        {3058, 139, 184, 42, 24, true}},
                       [this](int id) { OnButton(id); });
  ctlpane::MakeLabel(this, 3063, QRect(13, 153, 22, 24));
  mId = ctlpane::MakeNumberEdit(this, 1101, QRect(37, 153, 46, 24));
  ctlpane::MakeLabel(this, 3064, QRect(13, 184, 30, 24));
  mTitle = ctlpane::MakeTitleEdit(this, 1102, QRect(45, 184, 88, 24));
  mList = new QTreeWidget(this);
  mList->setObjectName(QStringLiteral("3057"));
  mList->setGeometry(13, 45, 170, 100);
  mList->setColumnCount(1);
  mList->setHeaderLabels({QString()});
  mList->setColumnWidth(0, 180);
  mList->setRootIsDecorated(false);
  mList->setSelectionBehavior(QAbstractItemView::SelectRows);
  connect(mList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
    if (row) mId->setText(QString::fromStdString(ctlpane::LeadingNumber(row->text(0))));
  });
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mNumbers = ctlpane::MakeNumberedList(this, 1145, QRect(13, 14, 115, 24), 209, PresetList::kMaxPreset);
}

void PtzPreset::OnButton(int id) {
  const std::string number = mId->text().toStdString();
  switch (id) {
    case 1002:
      Send(Printf("pelcod20ctrl -type 2 -cmd 1 -data2 %d", mNumbers->currentIndex() + 1));
      break;
    case 1003:
      Send(Printf("pelcod20ctrl -type 2 -cmd 2 -data2 %s", number.c_str()));
      break;
    case 1004:
      Send(Printf("pelcod20ctrl -type 2 -cmd 3 -data2 %s", number.c_str()));
      Send("pelcod20ctrl -type 9 -cmd 17 -data2 0");
      break;
    case 3058: {
      const CStringEx title = AnsiToUtf8(mTitle->text().toStdString().c_str());
      Send(Printf("pelcod20ctrl -type 14 -cmd 7 -packet \"%s-%s\"", number.c_str(), title.c_str()));
      break;
    }
    default:
      break;
  }
}

void PtzPreset::ClearPresets() { mList->clear(); }

void PtzPreset::ShowPresets() {
  mList->clear();
  for (const PresetEntry& e : mPresets) mList->addTopLevelItem(new QTreeWidgetItem(QStringList{RowText(e)}));
}
