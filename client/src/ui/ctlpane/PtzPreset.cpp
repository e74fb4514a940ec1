/*
 * Runs the preset page for two kinds of camera. For an ONVIF camera the reads form a chain:
 * AskOnvif requests the profiles, OnOnvifResult picks one and requests its presets, and their
 * reply fills the list. For other cameras a button sends a text command through the base page.
 * mPresets and mOnvifTokens must be cleared and filled together, since a row's number is its
 * token's place in mOnvifTokens.
 */
#include "PtzPreset.h"

#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "KeyValueEx.h"
#include "LangMan.h"
#include "OnvifSession.h"
#include "OnvifStateText.h"
#include "QivTextProtocol.h"
#include "checkcombobox.h"
#include "livehost.h"
#include "soapStub.h"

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
  // The signal also comes with a null row when the list is cleared; the ID field then keeps its
  // text.
  connect(mList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* row) {
    if (row) mId->setText(QString::fromStdString(ctlpane::LeadingNumber(row->text(0))));
  });
  LiveLang().TranslateWindow(this, std::to_string(kTemplateId));
  mNumbers = ctlpane::MakeNumberedList(this, 1145, QRect(13, 14, 115, 24), 209, PresetList::kMaxPreset);
  mNote = new QLabel(this);
  mNote->setObjectName(QStringLiteral("note"));
  mNote->setGeometry(13, 212, 170, 28);  // no lower than the image page's note
  mNote->setWordWrap(true);
}

PtzPreset::~PtzPreset() = default;

QString PtzPreset::Note() const { return mNote->text(); }

void PtzPreset::ShowNote(const std::string& text) {
  // The tip has what a narrow page cuts (an address).
  mNote->setText(QString::fromStdString(text));
  mNote->setToolTip(mNote->text());
}

// mOnvifPtz is left alone here. After unanswered profiles it is still kUnknown, so the buttons
// raise an alert; after unanswered presets it is kOffered, so a new preset can still be stored
// although the list is empty.
void PtzPreset::OnvifReadUnanswered(const std::string& command, int result) {
  // An empty list is not the camera's list: the note says why it is empty.
  mPresets.clear();
  mOnvifTokens.clear();
  ClearPresets();
  const std::string unreached = onvifstate::UnreachedFor(mOnvif.Session(), command, result, LiveString);
  ShowNote(unreached.empty() ? LiveString(onvifstate::kStrPresetsUnanswered) : unreached);
  mOnvif.AskAgainLater();
}

void PtzPreset::OnButton(int id) {
  // The kind is determined anew at each click, because the getter may by then return another
  // camera.
  if (ctlpane::KindOf(mCamera ? mCamera() : nullptr) == ctlpane::CameraKind::kOnvif) {
    OnvifButton(id);
    return;
  }
  const std::string number = mId->text().toStdString();
  switch (id) {
    case 1002:
      // The list counts from 0 and the command from 1: index 6 is sent as "-data2 7".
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

void PtzPreset::SubmitOnvif(const char* command, KeyValueEx& bag) { mOnvif.Submit(command, bag); }

// The link is bound first because AskOnvif submits its request through it at once.
void PtzPreset::AttachOnvif(PaneCamera* camera) {
  mOnvif.Attach(camera);
  AskOnvif();
}

void PtzPreset::DetachOnvif() {
  mOnvif.Attach(nullptr);
  ShowNote("");
}

void PtzPreset::AskOnvif() {
  // The presets of the camera shown before, or of the camera before it went
  // away, are not its presets now.
  ShowNote("");
  // Until the profiles are answered, kUnknown makes OnvifButton refuse with an alert instead of
  // sending an empty profile token.
  mOnvifPtz = Ptz::kUnknown;
  mProfileToken.clear();
  mOnvifTokens.clear();
  mPresets.clear();
  ClearPresets();
  KeyValueEx bag;
  SubmitOnvif("GetProfiles", bag);
}

// Needs the mProfileToken that the GetProfiles reply supplied. It runs after that reply and again
// after a successful SetPreset or RemovePreset.
void PtzPreset::AskOnvifPresets() {
  KeyValueEx bag;
  bag.SetString("ProfileToken", mProfileToken);
  SubmitOnvif("GetPresets", bag);
}

void PtzPreset::OnvifButton(int id) {
  if (!ctlpane::CheckRight("Auth.PtzControl")) return;
  if (mOnvifPtz != Ptz::kOffered) {
    LiveShowDesktopAlert(LiveString(mOnvifPtz == Ptz::kNone ? ctlpane::kStrNoPtz : ctlpane::kStrNotAnswered));
    return;
  }
  // The ID is a row's place in the camera's list.
  const int row = mId->text().isEmpty() ? 0 : mId->text().toInt();
  // Text that is no number becomes row 0. With five tokens, row 3 yields mOnvifTokens[2], while
  // rows 0 and 6 yield an empty token, which the cases below treat as no row.
  const std::string token =
      row >= 1 && row <= static_cast<int>(mOnvifTokens.size()) ? mOnvifTokens[static_cast<size_t>(row - 1)] : "";
  const std::string title = mTitle->text().trimmed().toStdString();
  KeyValueEx bag;
  bag.SetString("ProfileToken", mProfileToken);
  switch (id) {
    case 1002: {
      // A new preset, named by the title or else by the number chosen.
      std::string name = title;
      // With no title and nothing chosen, the name stays empty and is sent that way.
      if (name.empty() && mNumbers->currentIndex() >= 0) name = mNumbers->currentText().toStdString();
      bag.SetString("PresetName", name);
      SubmitOnvif("SetPreset", bag);
      break;
    }
    case 1003:
    case 1004:
      if (token.empty()) return;  // no such row: nothing to go to or remove
      bag.SetString("PresetToken", token);
      SubmitOnvif(id == 1003 ? "GotoPreset" : "RemovePreset", bag);
      break;
    case 3058:
      // The row's preset takes the position now (and the title when one is
      // typed); without a row, a new preset.
      bag.SetString("PresetToken", token);
      bag.SetString("PresetName", title);
      SubmitOnvif("SetPreset", bag);
      break;
    default:
      break;
  }
}

// Handles the replies in a fixed order: unanswered reads, refused reads, refused changes, then
// successes. The first three return early, so the casts of the response further down are reached
// with result 0 only.
void PtzPreset::OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) {
  if (!mOnvif.Accept(bag, result)) return;
  // GotoPreset counts as a change so that its failure is reported to the user; its success does
  // not reload the list, as nothing in it has changed.
  const bool change = command == "SetPreset" || command == "RemovePreset" || command == "GotoPreset";
  if ((command == "GetProfiles" || command == "GetPresets") && OnvifSession::NoAnswer(result))
    return OnvifReadUnanswered(command, result);
  if (result != 0 && !change) {
    // A refused login or certificate is said where the list would be.
    std::string why = onvifstate::LoginRefusal(result, bag, LiveString);
    if (why.empty()) why = ctlpane::CertificateRefusal(result, bag);
    // With neither text available, the note keeps what it said.
    if (!why.empty()) ShowNote(why);
    return;
  }
  if (result != 0) {
    // What the user asked for did not happen: the camera's reason.
    if (change) {
      std::string reason = bag->GetString("__OnvifFaultString", "");
      if (reason.empty()) reason = bag->GetString("__OnvifFaultCode", "");
      std::string text = LiveString(ctlpane::kStrRefused);
      // The reason is spliced in, not used as a format, so percent signs in it stay literal. A
      // translation without "%s" is shown unchanged.
      if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, reason);
      LiveShowDesktopAlert(text);
    }
    return;
  }
  if (command == "GetProfiles" && response) {
    auto* r = static_cast<_trt__GetProfilesResponse*>(response);
    // Without a camera the main stream is assumed.
    const int chosen = ctlpane::ChoosePtzProfile(r, mCamera && mCamera() ? mCamera()->ShowsMainStream() : true);
    mOnvifPtz = chosen < 0 ? Ptz::kNone : Ptz::kOffered;
    // No suitable profile ends the chain here: the list stays empty and the buttons answer with
    // the no-PTZ text.
    if (chosen < 0) return;
    mProfileToken = r->Profiles[static_cast<size_t>(chosen)]->token;
    AskOnvifPresets();
  } else if (command == "GetPresets" && response) {
    ShowNote("");
    mOnvif.Answered();
    mPresets.clear();
    mOnvifTokens.clear();
    for (const tt__PTZPreset* p : static_cast<_tptz__GetPresetsResponse*>(response)->Preset) {
      // An entry without a token cannot be addressed later, so it takes no number. If the second
      // of three lacks one, the other two become rows 1 and 2, matching tokens [0] and [1]. A
      // preset without a name shows its token instead.
      if (!p || !p->token) continue;
      mOnvifTokens.push_back(*p->token);
      mPresets.push_back({static_cast<int>(mOnvifTokens.size()), p->Name && !p->Name->empty() ? *p->Name : *p->token});
    }
    ShowPresets();
  } else if (command == "SetPreset" || command == "RemovePreset") {
    // The list follows each change the camera took.
    AskOnvifPresets();
  }
}
