// Recording, motion detection, video alarm, alarm input, alarm host and
// guard records.
#include <string>

#include "qxprecords.h"

namespace kxnet {

namespace {
constexpr const char* T = kQxpTerm;
const char* C(const CKxString& s) { return s; }

// "timestrategy=" (or another key) parsed into a schedule when present.
void ReadSchedule(const CKxString& reply, const char* key, QxpTimeStrategy& schedule) {
  CKxString value;
  if (QxpReadText(reply, key, T, value)) schedule.Parse(value);
}
}  // namespace

QxpDevrecordcfgRecord& QxpDevrecordcfgRecord::Parse(const CKxString& reply) {
  QxpReadIntZero(reply, "recordtime=", T, recordtime);
  QxpReadIntZero(reply, "diskreserve=", T, diskreserve);
  QxpReadIntZero(reply, "diskstrategy=", T, diskstrategy);
  QxpReadIntZero(reply, "filetime=", T, filetime);
  QxpReadIntZero(reply, "filestrategy=", T, filestrategy);
  QxpReadIntZero(reply, "rcrdchn=", T, rcrdchn);
  QxpReadIntZero(reply, "prerecorden=", T, prerecorden);
  QxpReadIntZero(reply, "recordstatus0=", T, recordstatus0);
  for (int i = 0;; ++i) {
    QxpDiskInfo disk;
    CKxString name;
    if (!QxpReadText(reply, QxpKey("diskname%d=", i), T, name) ||
        !QxpReadIntKeep(reply, QxpKey("disktotal%d=", i), T, disk.disktotal) ||
        !QxpReadIntKeep(reply, QxpKey("diskfree%d=", i), T, disk.diskfree))
      break;
    QxpCopyArray(disk.diskname, sizeof disk.diskname, name);
    disks.push_back(disk);
  }
  ReadSchedule(reply, "schedule=", schedule);
  return *this;
}

CKxString QxpDevrecordcfgRecord::Format() const {
  CKxString s;
  s.Format(
      "  -recordtime %d -diskreserve %d -diskstrategy %d -rcrdchn %d -prerecorden %d  -filetime %d "
      "-filestrategy %d  -schedule %s",
      recordtime, diskreserve, diskstrategy, rcrdchn, prerecorden, filetime, filestrategy, C(schedule.Format()));
  return s;
}

QxpMdmbcfgRecord& QxpMdmbcfgRecord::Parse(const CKxString& reply) {
  QxpReadIntZero(reply, "enable=", T, enable);
  QxpReadIntZero(reply, "thresh=", T, thresh);
  CKxString desc;
  QxpReadText(reply, "mbdesc=", T, desc);
  ReadSchedule(reply, "timestrategy=", timestrategy);
  // Rows end with a comma that stands after their first character; a comma
  // in the first place makes the rest one last row.
  const std::string& d = desc.str();
  const size_t gridCells = static_cast<size_t>(kRows * kColumns);
  std::string cells;
  bool anyRowEnded = false;
  for (size_t pos = 0; cells.size() < gridCells;) {
    size_t comma = d.find(',', pos);
    if (comma != std::string::npos && comma > pos) {
      cells.append(d, pos, comma - pos);
      anyRowEnded = true;
      pos = comma + 1;
      continue;
    }
    cells.append(d, pos, std::string::npos);
    break;
  }
  if (!anyRowEnded) return *this;
  // Characters beyond the grid's 396 cells are ignored.
  signed char* grid = &mbdesc[0][0];
  for (size_t i = 0; i < cells.size() && i < static_cast<size_t>(kRows * kColumns); ++i)
    grid[i] = static_cast<signed char>(cells[i] - '0');
  return *this;
}

CKxString QxpMdmbcfgRecord::Format() const {
  std::string grid;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) grid += std::to_string(mbdesc[r][c]);
    grid += ',';
  }
  CKxString s;
  s.Format("-enable %d -thresh %d -mbdesc %s -timestrategy %s;", enable, thresh, grid.c_str(),
           C(timestrategy.Format()));
  return s;
}

QxpVideoAlarmRecord& QxpVideoAlarmRecord::Parse(const CKxString& reply) {
  QxpReadIntKeep(reply, "enable=", T, enable);
  QxpReadIntKeep(reply, "thresh=", T, thresh);
  ReadSchedule(reply, "timestrategy=", timestrategy);
  return *this;
}

CKxString QxpVideoAlarmRecord::Format() const {
  CKxString s;
  s.Format(" -enable %d -thresh %d -timestrategy %s ", enable, thresh, C(timestrategy.Format()));
  return s;
}

QxpAlarmincfgRecord& QxpAlarmincfgRecord::Parse(const CKxString& reply) {
  QxpReadIntKeep(reply, "ai0en=", T, ai0en);
  QxpReadIntKeep(reply, "ai1en=", T, ai1en);
  QxpReadIntKeep(reply, "ai2en=", T, ai2en);
  QxpReadIntKeep(reply, "ai3en=", T, ai3en);
  ReadSchedule(reply, "timestrategy=", timestrategy0);
  return *this;
}

CKxString QxpAlarmincfgRecord::Format() const {
  CKxString s;
  s.Format("  -ai0en %d -ai1en %d -ai2en %d -ai3en %d -timestrategy %s ", ai0en, ai1en, ai2en, ai3en,
           C(timestrategy0.Format()));
  return s;
}

QxpAlarmhostRecord& QxpAlarmhostRecord::Parse(const CKxString& reply) {
  hostnum = 0;
  for (Host& h : hosts) h = Host();
  QxpReadIntZero(reply, "hostnum=", T, hostnum);
  // A count above the ten entries (or below 0) reads no host.
  if (hostnum >= 0 && hostnum <= kHosts) {
    for (int i = 0; i < hostnum; ++i) {
      QxpReadIntZero(reply, QxpKey("host-en-%d=", i), T, hosts[i].en);
      QxpReadText(reply, QxpKey("host-desc-%d=", i), T, hosts[i].desc);
    }
  }
  ReadSchedule(reply, "timestrategy=", timestrategy);
  return *this;
}

CKxString QxpAlarmhostRecord::Format() const {
  CKxString hostText;
  if (hostnum >= 0 && hostnum <= kHosts) {
    for (int i = 0; i < hostnum; ++i) {
      CKxString one;
      one.Format(" -host-desc-%d %s -host-en-%d %d", i, C(hosts[i].desc), i, hosts[i].en);
      hostText += one;
    }
  }
  CKxString s;
  s.Format("-hostnum %d -timestrategy %s %s", hostnum, C(timestrategy.Format()), C(hostText));
  return s;
}

QxpGuarderRecord& QxpGuarderRecord::Parse(const CKxString& reply) {
  enable = time = preset = 0;
  QxpReadIntZero(reply, "enable=", T, enable);
  QxpReadIntZero(reply, "time=", T, time);
  QxpReadIntZero(reply, "preset=", T, preset);
  return *this;
}

CKxString QxpGuarderRecord::Format() const {
  CKxString s;
  s.Format("-enable %d -time %d -preset %d", enable, time, preset);
  return s;
}

}  // namespace kxnet
