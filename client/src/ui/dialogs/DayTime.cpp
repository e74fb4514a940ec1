/*
 * Converts between calendar days, epoch seconds and list texts; localtime_r fills a caller-owned
 * struct, so concurrent calls do not share a buffer.
 */
#include "DayTime.h"

#include <QDateTime>
#include <QTime>
#include <ctime>

namespace vyrdlg {

int64_t DayOf(const QDate& date) { return QDateTime(date, QTime(12, 0)).toSecsSinceEpoch(); }

std::string LocalTimeText(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return "";
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) ? text : "";
}

}  // namespace vyrdlg
