/*
 * Assembles MP4 files in memory from descriptions of tracks, working from the inside out: helpers
 * return finished bytes, and Box puts a size and a type in front of them. Build places the sample
 * data before moov and notes where each sample lands, because the chunk offset tables need those
 * positions. Trak then turns one track's fields and its offsets into a box tree. The override and
 * omit fields can make the tables disagree with the samples.
 */
#include "mp4box_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mp4box {

// MP4 stores numbers with the highest byte first, so 0x0140 becomes 01 40.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The computed size counts the 8 header bytes, so a 4-byte body gives 12. An override changes only
// the stored number; the whole body still follows. type must point to at least four characters,
// since exactly four are copied.
Bytes Box(const char* type, const std::vector<Bytes>& parts, int64_t size) {
  Bytes body = Cat(parts);
  const uint32_t n = size >= 0 ? static_cast<uint32_t>(size) : static_cast<uint32_t>(body.size() + 8);
  Bytes out = U32(n);
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

namespace {

Bytes Zeros(size_t n) { return Bytes(n, 0); }

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

bool Omitted(const Track& t, const char* type) {
  return std::find(t.omit.begin(), t.omit.end(), type) != t.omit.end();
}

// An audio entry is 28 zero bytes behind the header and ignores entryChildren. The visual fields
// add up to 78 bytes, 86 with the header, and the child boxes start right after them.
Bytes SampleEntry(const Track& t) {
  if (!t.video) return Box(t.entry, {Zeros(28)});
  // 86 bytes of visual sample entry: size at offsets 32 and 34 from the box start.
  Bytes visual = Cat({Zeros(6), U16(1), Zeros(16), U16(static_cast<uint16_t>(t.width)),
                      U16(static_cast<uint16_t>(t.height)), Zeros(50)});
  return Box(t.entry, {visual, t.entryChildren});
}

// Equal neighbouring deltas share one entry: 3000, 3000, 3600 is stored as (2, 3000), (1, 3600).
// Equal deltas that are not adjacent stay in separate runs.
Bytes Stts(const Track& t) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t d : t.deltas) {
    if (!runs.empty() && runs.back().second == d) {
      runs.back().first++;
    } else {
      runs.push_back({1, d});
    }
  }
  Bytes body = Cat({U32(0), U32(static_cast<uint32_t>(runs.size()))});
  for (auto& r : runs) Append(body, Cat({U32(r.first), U32(r.second)}));
  return Box("stts", {body});
}

// Rounds up so that a last, partly filled chunk counts: 7 samples at 3 per chunk give (7 + 2) / 3
// = 3. samplesPerChunk must be above zero.
uint32_t ChunkCount(const Track& t) {
  const size_t n = t.samples.size(), per = static_cast<size_t>(t.samplesPerChunk);
  return static_cast<uint32_t>((n + per - 1) / per);
}

Bytes Stsc(const Track& t) {
  const uint32_t chunks = ChunkCount(t);
  Bytes body;
  uint32_t entries = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    const size_t left = t.samples.size() - c * static_cast<size_t>(t.samplesPerChunk);
    const uint32_t inChunk = static_cast<uint32_t>(std::min<size_t>(left, t.samplesPerChunk));
    // An entry holds until the next entry's first chunk, so full chunks after the first need none.
    // With 7 samples at 3 per chunk, the compact table is (1, 3), (3, 1), while the long one also
    // has (2, 3). Only the last chunk can be shorter.
    if (t.compactStsc && c > 0 && inChunk == static_cast<uint32_t>(t.samplesPerChunk)) continue;
    Append(body, Cat({U32(c + 1), U32(inChunk), U32(1)}));
    ++entries;
  }
  return Box("stsc", {U32(0), U32(entries), body});
}

Bytes Stsz(const Track& t) {
  const uint32_t count = static_cast<uint32_t>(t.samples.size());
  // The first sample's size stands for all of them, so the track needs at least one sample here.
  // The sizes of the others are not compared with it.
  if (t.uniformSize) return Box("stsz", {U32(0), U32(static_cast<uint32_t>(t.samples[0].size())), U32(count)});
  Bytes body = Cat({U32(0), U32(0), U32(count)});
  for (const Bytes& s : t.samples) Append(body, U32(static_cast<uint32_t>(s.size())));
  return Box("stsz", {body});
}

Bytes Stco(const Track& t, const std::vector<uint32_t>& offsets) {
  Bytes body = Cat({U32(0), U32(ChunkCount(t))});
  // Takes the offset of the first sample in each chunk, at indexes 0, 3, 6 for 3 per chunk. A
  // reader finds the rest by adding sample sizes, which works because Build writes no sample
  // headers between samples when chunks hold more than one.
  for (size_t i = 0; i < offsets.size(); i += static_cast<size_t>(t.samplesPerChunk)) Append(body, U32(offsets[i]));
  return Box("stco", {body});
}

Bytes Stss(const Track& t) {
  Bytes body = Cat({U32(0), U32(static_cast<uint32_t>(t.keys.size()))});
  for (uint32_t k : t.keys) Append(body, U32(k));
  return Box("stss", {body});
}

Bytes Trak(const Track& t, uint32_t id, const std::vector<uint32_t>& offsets) {
  uint64_t total = 0;
  for (uint32_t d : t.deltas) total += d;
  // An override of 0 is stored as 0; only negative values select the sum of the deltas.
  const uint32_t mdhdDuration = t.mdhdDuration >= 0 ? static_cast<uint32_t>(t.mdhdDuration) : static_cast<uint32_t>(total);
  Bytes stbl;
  stbl = Cat({stbl, Box("stsd", {U32(0), U32(1), SampleEntry(t)})});
  if (!Omitted(t, "stts")) stbl = Cat({stbl, Stts(t)});
  if (!Omitted(t, "stsc")) stbl = Cat({stbl, Stsc(t)});
  if (!Omitted(t, "stsz")) stbl = Cat({stbl, Stsz(t)});
  if (!Omitted(t, "stco")) stbl = Cat({stbl, Stco(t, offsets)});
  if (t.video && t.hasStss) stbl = Cat({stbl, Stss(t)});
  if (!t.compositionOffsets.empty()) {
    std::vector<std::pair<uint32_t, int32_t>> runs;
    // Runs are formed as in Stts: offsets 0, 0, 3000 become (2, 0), (1, 3000).
    for (int32_t o : t.compositionOffsets) {
      if (!runs.empty() && runs.back().second == o) {
        runs.back().first++;
      } else {
        runs.push_back({1, o});
      }
    }
    Bytes body = Cat({U32(0), U32(static_cast<uint32_t>(runs.size()))});
    for (auto& r : runs) Append(body, Cat({U32(r.first), U32(static_cast<uint32_t>(r.second))}));
    stbl = Cat({stbl, Box("ctts", {body})});
  }
  const Bytes minf = Box("minf", {t.video ? Box("vmhd", {U32(1), Zeros(8)}) : Box("smhd", {Zeros(8)}), Box("stbl", {stbl})});
  Bytes mdia;
  if (t.hasMdhd && t.headerVersion == 1) {
    // Version 1 sits in the top byte of the first word. The two times then take 8 bytes each, and
    // the duration is a zero high word followed by the low word. In the version 0 form below, the
    // 12 zero bytes cover version, flags and two 4-byte times.
    mdia = Box("mdhd", {U32(0x01000000), Zeros(16), U32(t.timescale), U32(0), U32(mdhdDuration), Zeros(4)});
  } else if (t.hasMdhd) {
    mdia = Box("mdhd", {Zeros(12), U32(t.timescale), U32(mdhdDuration), Zeros(4)});
  }
  mdia = Cat({mdia, Box("hdlr", {Zeros(8), Bytes(t.video ? "vide" : "soun", (t.video ? "vide" : "soun") + 4), Zeros(13)}),
              minf});
  Bytes trak;
  if (t.hasTkhd && t.headerVersion == 1) {
    // Width and height are 16.16 fixed point, hence the shift: 320 is stored as 0x01400000.
    trak = Box("tkhd", {U32(0x01000001), Zeros(16), U32(id), Zeros(4), U32(0), U32(t.tkhdDuration), Zeros(52),
                        U32(static_cast<uint32_t>(t.width) << 16), U32(static_cast<uint32_t>(t.height) << 16)});
  } else if (t.hasTkhd) {
    trak = Box("tkhd", {U32(1), Zeros(8), U32(id), Zeros(4), U32(t.tkhdDuration), Zeros(52),
                        U32(static_cast<uint32_t>(t.width) << 16), U32(static_cast<uint32_t>(t.height) << 16)});
  }
  return Box("trak", {trak, t.trakExtra, Box("mdia", {mdia})});
}

}  // namespace

Built Build(const Recording& r) {
  Built out;
  const Bytes ftyp = Box("ftyp", {Bytes{'3', 'g', 'p', '5'}, U32(0), Bytes{'3', 'g', 'p', '5', 'i', 's', 'o', 'm'}});
  Bytes marker;
  if (r.marker != nullptr) marker = Box(r.marker, {U32(1), U32(static_cast<uint32_t>(r.tracks.size()))});
  // Samples go in track order; each behind a sample header when chunks hold one
  // sample and the file has a marker box, as the recorder writes them.
  Bytes mdatBody;
  // Position of the mdat header, not of its data. With the marker it is 24 + 16 = 40.
  const uint32_t mdatStart = static_cast<uint32_t>(ftyp.size() + marker.size());
  for (size_t ti = 0; ti < r.tracks.size(); ++ti) {
    const Track& t = r.tracks[ti];
    std::vector<uint32_t> offs;
    const bool headers = r.marker != nullptr && t.samplesPerChunk == 1;
    for (size_t i = 0; i < t.samples.size(); ++i) {
      if (headers) {
        // Length and delta are cut to 24 bits so that they cannot spill into the id and key bytes
        // above them. A 5-byte video key sample with delta 3000 gets the words 0x60000005 and
        // 0x01000BB8.
        const uint32_t len = static_cast<uint32_t>(t.samples[i].size()) & 0xFFFFFF;
        const uint32_t d = (i < t.deltas.size() ? t.deltas[i] : 0) & 0xFFFFFF;
        const bool key = !t.video || std::find(t.keys.begin(), t.keys.end(), i + 1) != t.keys.end();
        Append(mdatBody, Cat({U32((t.video ? 96u : 97u) << 24 | len), U32((key ? 1u : 0u) << 24 | d)}));
      }
      // Taken after the sample header is appended, so the offset points at the sample itself. The
      // 8 is the mdat box header: the first sample of a file with marker and headers lies at 40 +
      // 8 + 8 = 56.
      offs.push_back(mdatStart + 8 + static_cast<uint32_t>(mdatBody.size()));
      Append(mdatBody, t.samples[i]);
    }
    out.offsets.push_back(offs);
  }
  const Bytes mdat = Box("mdat", {mdatBody}, r.zeroMdatSize ? 0 : -1);
  Bytes moov;
  if (r.withMoov) {
    Bytes traks;
    for (size_t ti = 0; ti < r.tracks.size(); ++ti) {
      // The track ids are the same 96 and 97 that the sample headers carry, which ties a header to
      // its track.
      Append(traks, Trak(r.tracks[ti], r.tracks[ti].video ? 96 : 97, out.offsets[ti]));
    }
    moov = Box("moov", {Box("mvhd", {Zeros(100)}), traks});
  }
  out.file = Cat({ftyp, marker, mdat, moov});
  return out;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // because buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

}  // namespace mp4box
