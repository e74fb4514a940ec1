/*
 * Makes small video clips with the ffmpeg tool and turns files into bytes, access units and planes
 * for tests. External commands go through Run, whose callers take 0 as success. SplitAccessUnits
 * works in two stages: SplitNals finds the NAL units between start codes, then StartsUnit tells
 * where the next picture begins. DecodeWithFfmpeg produces pictures by way of a raw file read with
 * ReadFile, while FlatPlanes fills planes without any tool.
 */
#include "support/media_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace media_fixtures {

std::string MakeTempDir(const char* tag) {
  std::string templ = vyrtest::TempTemplate(std::string("vyr-") + tag);
  if (!mkdtemp(templ.data())) return {};
  return templ;
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  // The check matters because MakeTempDir returns an empty name on failure.
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

int Run(const std::vector<std::string>& argv) {
  return platform::Spawn(argv, {.wait = true, .quiet = true});
}

bool HaveFfmpeg() {
  // The tool is started once per process; later calls reuse the first result.
  static const bool have = Run({"ffmpeg", "-hide_banner", "-version"}) == 0;
  return have;
}

bool MakeClip(const ClipSpec& s, const std::string& path) {
  std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(s.frames),
                                   "-pix_fmt", s.pixFmt, "-c:v", s.encoder, "-preset", "ultrafast", "-g",
                                   std::to_string(s.gop)};
  // Both branches name a raw stream format, so the output has no container whatever the path's
  // extension, as SplitAccessUnits needs.
  if (std::string(s.encoder) == "libx265") {
    argv.insert(argv.end(), {"-x265-params", "log-level=none", "-f", "hevc"});
  } else {
    argv.insert(argv.end(), {"-f", "h264"});
  }
  argv.push_back(path);
  return Run(argv) == 0;
}

bool MakeUndecodableMp4(const std::string& path) {
  if (Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "3",
           "-c:v", "libx264", "-g", "25", path}) != 0)
    return false;
  Bytes file = ReadFile(path);
  const std::string box = "avcC";
  const auto at = std::search(file.begin(), file.end(), box.begin(), box.end());
  // version, profile, compatibility, level, length size, then the SPS count.
  const size_t count = static_cast<size_t>(at - file.begin()) + 4 + 5;
  // When the box is not found, nothing is written back and the file stays as encoded.
  if (at == file.end() || count >= file.size()) return false;
  // The upper three bits are reserved ones and the lower five hold the SPS count, so this
  // announces no SPS at all. Changing one byte in place keeps the file's size and offsets.
  file[count] = 0xE0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

struct Nal {
  size_t begin;  // first byte after the start code
  size_t end;
};

// Bytes 00 00 00 01 67 42 00 00 01 68 give {4, 6} and {9, 10}: the search matches the last three
// bytes of a long start code, and its extra zero is trimmed from the unit before. Zeros at the
// very end of the stream stay in the last unit.
std::vector<Nal> SplitNals(const Bytes& s) {
  std::vector<Nal> nals;
  size_t i = 0;
  size_t start = SIZE_MAX;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;  // zero byte of a 4-byte start code
        nals.push_back({start, end});
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX && start < s.size()) nals.push_back({start, s.size()});
  return nals;
}

// Whether the NAL unit opens a new access unit, given that the current one
// already holds a picture slice.
bool StartsUnit(const Bytes& s, const Nal& n, bool hevc, bool* isSlice) {
  *isSlice = false;
  // The checks below read up to the third byte; a shorter unit stays with the current picture.
  if (n.end - n.begin < 3) return false;
  if (hevc) {
    // The type sits in the middle six bits of the first byte: 0x40 gives 32 (VPS), 0x26 gives 19
    // (an IDR slice).
    int type = (s[n.begin] >> 1) & 0x3F;
    if (type <= 31) {
      *isSlice = true;
      return (s[n.begin + 2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
    }
    // VPS, SPS, PPS, access unit delimiter and prefix SEI precede a picture. A suffix SEI (40)
    // belongs to the one before and so opens nothing.
    return type == 32 || type == 33 || type == 34 || type == 35 || type == 39;
  }
  int type = s[n.begin] & 0x1F;
  if (type == 1 || type == 5) {
    *isSlice = true;
    // The field is Exp-Golomb coded, where 0 is the single bit 1; any other value starts with a 0
    // bit and marks a further slice of the same picture.
    return (s[n.begin + 1] & 0x80) != 0;  // first_mb_in_slice == 0
  }
  return type == 6 || type == 7 || type == 8 || type == 9;
}

}  // namespace

std::vector<Bytes> SplitAccessUnits(const Bytes& stream, bool hevc) {
  std::vector<Bytes> units;
  Bytes cur;
  bool curHasSlice = false;
  for (const Nal& n : SplitNals(stream)) {
    bool isSlice = false;
    bool opens = StartsUnit(stream, n, hevc, &isSlice);
    // SPS, PPS, IDR, P become two units, {SPS, PPS, IDR} and {P}: the PPS could open a unit too,
    // but no slice has been collected yet.
    if (opens && curHasSlice) {
      units.push_back(std::move(cur));
      cur.clear();
      curHasSlice = false;
    }
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    // Each unit gets a four-byte start code, even where the stream had three, so the joined units
    // can be longer than the input.
    cur.insert(cur.end(), kStart, kStart + 4);
    cur.insert(cur.end(), stream.begin() + n.begin, stream.begin() + n.end);
    curHasSlice = curHasSlice || isSlice;
  }
  if (!cur.empty()) units.push_back(std::move(cur));
  return units;
}

std::vector<RawPicture> DecodeWithFfmpeg(const std::string& clip, int width, int height, const std::string& scratch) {
  std::string out = scratch + ".ref.yuv";
  std::vector<RawPicture> pics;
  if (Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-f", "rawvideo", "-pix_fmt", "yuv420p", out}) !=
      0) {
    return pics;
  }
  Bytes all = ReadFile(out);
  size_t ySize = static_cast<size_t>(width) * height;
  // Chroma sizes round up: a 5x3 picture has 15 luma bytes and 3x2 = 6 per chroma plane, 27 in
  // all.
  size_t cSize = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  size_t frame = ySize + 2 * cSize;
  // An incomplete frame at the end of the file is left out.
  for (size_t off = 0; off + frame <= all.size(); off += frame) {
    RawPicture p;
    p.width = width;
    p.height = height;
    p.y.assign(all.begin() + off, all.begin() + off + ySize);
    p.u.assign(all.begin() + off + ySize, all.begin() + off + ySize + cSize);
    p.v.assign(all.begin() + off + ySize + cSize, all.begin() + off + frame);
    pics.push_back(std::move(p));
  }
  return pics;
}

Planes FlatPlanes(int width, int height, uint8_t y, uint8_t u, uint8_t v, int yPad, int uvPad) {
  Planes p;
  p.width = width;
  p.height = height;
  p.yStride = width + yPad;
  p.uvStride = (width + 1) / 2 + uvPad;
  // The padding gets the same value as the picture; a width of 5 with yPad 3 makes rows of 8 equal
  // bytes.
  p.y.assign(static_cast<size_t>(p.yStride) * height, y);
  p.u.assign(static_cast<size_t>(p.uvStride) * ((height + 1) / 2), u);
  p.v.assign(static_cast<size_t>(p.uvStride) * ((height + 1) / 2), v);
  return p;
}

}  // namespace media_fixtures
