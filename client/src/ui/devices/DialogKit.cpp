#include "DialogKit.h"

#include "livehost.h"

namespace devdlg {
QString Text(int id) { return QString::fromStdString(LiveString(id)); }
QString FromLocal(const std::string& s) { return QString::fromStdString(s); }
std::string ToLocal(const QString& s) { return s.toStdString(); }
}  // namespace devdlg
