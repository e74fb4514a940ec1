#pragma once
// Days of the date pickers and the time texts of the lists. Any thread.
#include <QDate>
#include <cstdint>
#include <string>

namespace vyrdlg {

// A point in time inside the local calendar day (its noon, clear of daylight
// saving changes).
int64_t DayOf(const QDate& date);
// Local time as "%Y-%m-%d %H:%M:%S"; "" when it cannot be converted.
std::string LocalTimeText(int64_t t);

}  // namespace vyrdlg
