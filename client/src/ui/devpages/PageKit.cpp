/*
 * Gives the device pages their numbered controls, text lookups, reply parsing and access to the
 * selected camera. A control's id is kept as its object name, which is how it can be found later.
 * The one piece of state that changes is the camera source behind Source(): SelectedCamera returns
 * null until SetSelectedCameraSource has supplied a function, and UsableSelectedDevice builds on
 * that.
 */
#include "PageKit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QTreeWidget>

#include "LangMan.h"
#include "PaneCamera.h"
#include "QivTextProtocol.h"
#include "livehost.h"

namespace devpage {
namespace {
// A local static is created on first use, so the source can be set or read at any point of
// start-up.
std::function<PaneCamera*()>& Source() {
  static std::function<PaneCamera*()> source;
  return source;
}
}  // namespace

QString Text(int id) { return QString::fromStdString(LiveString(id)); }

QString EntryText(unsigned section, int control, int index, const char* fallback) {
  // Control 1123 with index 2 looks up the key "1123.2". An empty text counts as no entry.
  const std::string text =
      LiveLang().GetSectionString(std::to_string(section), std::to_string(control) + "." + std::to_string(index));
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

QLabel* Label(int id, const char* text) { return Named(new QLabel(QString::fromUtf8(text)), id); }

QPushButton* Button(int id, const char* text) { return Named(new QPushButton(QString::fromUtf8(text)), id); }

QLineEdit* Edit(int id, bool readOnly) {
  auto* edit = Named(new QLineEdit, id);
  edit->setReadOnly(readOnly);
  return edit;
}

std::string ToDevice(const QString& text) { return AnsiToUtf8(text.toStdString().c_str()).c_str(); }
QString FromDevice(const std::string& text) { return QString::fromStdString(Utf8ToAnsi(text.c_str()).c_str()); }

bool RawValue(const std::string& reply, const char* marker, std::string* value) {
  // Finds the first occurrence, so the marker should include the "=": in "nameen=1;name=Gate;" the
  // marker "name=" skips "nameen=" and yields "Gate". On false, value is left untouched.
  const size_t at = reply.find(marker);
  if (at == std::string::npos) return false;
  const size_t from = at + std::char_traits<char>::length(marker);
  const size_t end = reply.find(';', from);
  if (end == std::string::npos) return false;
  *value = reply.substr(from, end - from);
  return true;
}

bool ListReply(const CStringEx& command, const CStringEx& reply, const char* word, QivProtocol* p) {
  // p is filled even when the result is false, so the caller can still look at a set reply or a
  // failure.
  p->Parse(command, reply);
  return p->mCommandName == word && p->mIsList && p->mSuccess;
}

namespace {
const QRegularExpression& DottedQuad() {
  static const QRegularExpression re(QStringLiteral(
      "^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
  return re;
}
}  // namespace

QLineEdit* IpEdit(int id) {
  auto* edit = Named(new QLineEdit, id);
  // A partly typed address is intermediate, a whole one acceptable.
  edit->setValidator(new QRegularExpressionValidator(DottedQuad(), edit));
  edit->setMaxLength(15);
  return edit;
}

void SetIp(QLineEdit* edit, const QString& text) {
  // setText does not consult the validator, so the text is checked here.
  edit->setText(DottedQuad().match(text).hasMatch() ? text : QString());
}

QComboBox* Combo(int id) { return Named(new QComboBox, id); }

void ChooseOrNone(QComboBox* combo, int index) {
  // Index -1 leaves the box with no current entry.
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

void SetUpLogList(QTreeWidget* list, std::initializer_list<Column> columns) {
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->header()->setSectionsMovable(true);
  // Otherwise the last column would grow to fill the list and ignore its given width.
  list->header()->setStretchLastSection(false);
  // The selection keeps its colour while the list is not focused.
  QPalette palette = list->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  list->setPalette(palette);
  list->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d4d4d4; border-bottom: 1px solid #d4d4d4; }"));
  QStringList titles;
  for (const Column& c : columns) titles << QString::fromUtf8(c.title);
  list->setHeaderLabels(titles);
  int i = 0;
  // The widths come after the labels because setting the labels creates the columns.
  for (const Column& c : columns) list->setColumnWidth(i++, c.width);
}

void AddLogPeriod(QGridLayout* grid, int row) {
  // Read once, so both dates agree even if midnight passes meanwhile.
  const QDate today = QDate::currentDate();
  grid->addWidget(new QLabel(QStringLiteral("从")), row, 0);
  auto* fromDate = Named(new QDateEdit(today), 1121);
  auto* fromTime = Named(new QTimeEdit(QTime(0, 0, 0)), 1122);
  grid->addWidget(new QLabel(QStringLiteral("到")), row, 3);
  auto* toDate = Named(new QDateEdit(today), 1123);
  auto* toTime = Named(new QTimeEdit(QTime(23, 59, 59)), 1124);
  for (QDateEdit* date : {fromDate, toDate}) date->setCalendarPopup(true);
  for (QTimeEdit* time : {fromTime, toTime}) time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  grid->addWidget(fromDate, row, 1);
  grid->addWidget(fromTime, row, 2);
  grid->addWidget(toDate, row, 4);
  grid->addWidget(toTime, row, 5);
}

void SetSelectedCameraSource(std::function<PaneCamera*()> source) { Source() = std::move(source); }

// The source is asked on each call and nothing is cached, so the answer follows the current
// selection.
PaneCamera* SelectedCamera() { return Source() ? Source()() : nullptr; }

CameraDevice* UsableSelectedDevice(PaneCamera** camera) {
  PaneCamera* item = SelectedCamera();
  // Set before the checks: the caller gets the item even when the result is null because the
  // camera is not usable.
  if (camera) *camera = item;
  if (!item || !item->IsShownInPane()) return nullptr;
  return item->GetActiveDevice();
}
}  // namespace devpage
