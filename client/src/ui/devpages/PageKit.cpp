#include "PageKit.h"

#include <QLabel>
#include <QLineEdit>

#include "QivTextProtocol.h"
#include "PaneCamera.h"
#include "livehost.h"

namespace devpage {
namespace {
std::function<PaneCamera*()>& Source() {
  static std::function<PaneCamera*()> source;
  return source;
}
}  // namespace

QString Text(int id) { return QString::fromStdString(LiveString(id)); }

QLabel* Label(int id, const char* text) { return Named(new QLabel(QString::fromUtf8(text)), id); }

QLineEdit* Edit(int id, bool readOnly) {
  auto* edit = Named(new QLineEdit, id);
  edit->setReadOnly(readOnly);
  return edit;
}

std::string ToDevice(const QString& text) { return AnsiToUtf8(text.toStdString().c_str()).c_str(); }
QString FromDevice(const std::string& text) { return QString::fromStdString(Utf8ToAnsi(text.c_str()).c_str()); }

bool RawValue(const std::string& reply, const char* marker, std::string* value) {
  const size_t at = reply.find(marker);
  if (at == std::string::npos) return false;
  const size_t from = at + std::char_traits<char>::length(marker);
  const size_t end = reply.find(';', from);
  if (end == std::string::npos) return false;
  *value = reply.substr(from, end - from);
  return true;
}

void SetSelectedCameraSource(std::function<PaneCamera*()> source) { Source() = std::move(source); }

PaneCamera* SelectedCamera() { return Source() ? Source()() : nullptr; }

CameraDevice* UsableSelectedDevice(PaneCamera** camera) {
  PaneCamera* item = SelectedCamera();
  if (camera) *camera = item;
  if (!item || !item->IsShownInPane()) return nullptr;
  return item->GetActiveDevice();
}
}  // namespace devpage
