/*
 * Loads, edits and saves ini text through CIniFile and compares single values as well as the exact
 * bytes written. Names of sections and keys match without regard to case and the first match wins,
 * while values keep their case and spaces. Lines that are no key=value pair stay in the section as
 * raw entries, so a file can be written back unchanged. Load and Save leave mModifyTick at 0, and
 * SetString makes it nonzero. Inputs come from the data folder of the source tree or from small
 * files in a temporary folder made for each test.
 */
#include "inifile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "linebuffer.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string DataDir() {
  // Without the variable the path is relative, so the tests then have to run from the source root.
  const char* src = std::getenv("VYR_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/strivo/data/ini/";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class IniTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps CR LF as given in the text. The temporary stream closes at the end of this
    // statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Must stay above dir_: members are initialised in the order of declaration, and dir_ reads its
  // path.
  vyrtest::TempDir tmp_{"vyr-ini"};
  std::string dir_ = tmp_.path();
};

// Save writes LF and drops a byte order mark, so only data files with plain LF and no mark can
// pass this comparison.
TEST_F(IniTest, GoldenFilesRoundTripByteForByte) {
  for (const char* name : {"mixed.ini", "blanks.ini", "widths.ini"}) {
    CIniFile ini;
    ASSERT_EQ(ini.Load((DataDir() + name).c_str()), 0) << name;
    EXPECT_EQ(ini.mLoaded, 1);
    // Filling the object from a file does not count as a modification.
    EXPECT_EQ(ini.mModifyTick, 0u);
    ASSERT_EQ(ini.Save(Path(name).c_str()), 0);
    EXPECT_EQ(ReadAll(Path(name)), ReadAll(DataDir() + name)) << name;
  }
}

TEST_F(IniTest, MixedFileLines) {
  CIniFile ini;
  ASSERT_EQ(ini.Load((DataDir() + "mixed.ini").c_str()), 0);
  // The default "-" tells two results apart in these checks: "-" means nothing was found, "" means
  // an entry was found that has no value. Keys above the first header belong to the section with
  // the empty name.
  EXPECT_EQ(ini.GetString("", "top", "-"), "before any header");
  EXPECT_EQ(ini.GetString("GENERAL", "name", "-"), "front door");  // first of both
  // The space before the equals sign is part of the name, so "name " and "name" are two keys, and
  // the spaces around the value stay too.
  EXPECT_EQ(ini.GetString("General", "name ", "-"), " spaced value ");
  // Raw lines are found by their whole text and have no value.
  EXPECT_EQ(ini.GetString("General", "# comment with key", "-"), "-");
  EXPECT_EQ(ini.GetString("General", "# comment with KEY=value", "-"), "");
  EXPECT_EQ(ini.GetString("General", "; other", "-"), "-");
  EXPECT_EQ(ini.GetString("General", "=leading equals", "-"), "");
  EXPECT_EQ(ini.GetString("General", "empty", "-"), "");
  EXPECT_EQ(ini.GetString("General", "Path", "-"), "C:\\rec\\cam1");
  EXPECT_EQ(ini.GetString("Camera", "ip", "-"), "192.168.1.7");  // first [Camera]
  EXPECT_EQ(ini.GetString("Camera", "url", "-"), "-");            // only in the second
  EXPECT_EQ(ini.GetString("Camera", "port", nullptr), "554");
  // A null default is accepted and comes back as an empty string.
  EXPECT_EQ(ini.GetString("nosuch", "ip", nullptr), "");
  ASSERT_EQ(ini.mSections.GetCount(), 5);  // duplicate headers stay sections
  tagIniSection* general = ini.FindSection("general", 0);
  ASSERT_NE(general, nullptr);
  EXPECT_EQ(general->mHeader, "[General]");
  // "# ...", "; ...", "=leading", "bare text line" and the blank are raw.
  int raw = 0;
  for (int i = 0; i < general->mKeys.GetCount(); ++i) raw += general->GetKey(i)->mType == 0;
  EXPECT_EQ(raw, 5);
}

TEST_F(IniTest, ByteOrderMarkAndEmptyHeader) {
  // The hex escape ends before "key" only because k is no hex digit; a key starting with a to f
  // would be read into the escape.
  const std::string path = Write("bom.ini", "\xEF\xBB\xBFkey=v\r\n[a]\r\nx=1\r\n[]\r\ny=2\r\n");
  CIniFile ini;
  ASSERT_EQ(ini.Load(path.c_str()), 0);
  EXPECT_EQ(ini.GetString("", "key", "-"), "v");
  EXPECT_EQ(ini.GetString("a", "x", "-"), "1");
  EXPECT_EQ(ini.GetString("", "y", "-"), "-");  // the first unnamed section wins
  // The three are the unnamed section before any header, [a], and the one opened by "[]", whose
  // name is empty as well.
  ASSERT_EQ(ini.mSections.GetCount(), 3);
  ASSERT_EQ(ini.Save(Path("out.ini").c_str()), 0);
  // The mark and "[]" are dropped; CR LF becomes LF.
  EXPECT_EQ(ReadAll(Path("out.ini")), "key=v\n[a]\nx=1\ny=2\n");
}

TEST_F(IniTest, NameAndLineWidths) {
  CIniFile ini;
  ASSERT_EQ(ini.Load((DataDir() + "widths.ini").c_str()), 0);
  // 259 characters is the longest name that is still found; one more and the lookup gives the
  // default.
  EXPECT_EQ(ini.GetString("w", std::string(259, 'n').c_str(), "-"), "ok");
  EXPECT_EQ(ini.GetString("w", std::string(260, 'm').c_str(), "-"), "-");
  EXPECT_EQ(ini.GetString("w", "big", "-").GetLength(), 8000);

  // A line over 8,190 bytes arrives in pieces, each taken as a line.
  const std::string longline = "k=" + std::string(9000, 'a');
  const std::string path = Write("long.ini", "[s]\n" + longline + "\nafter=1\n");
  ASSERT_EQ(ini.Load(path.c_str()), 0);
  EXPECT_EQ(ini.GetString("s", "k", "-").GetLength(), 8188);
  EXPECT_EQ(ini.GetString("s", "after", "-"), "1");
  tagIniSection* s = ini.FindSection("s", 0);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->mKeys.GetCount(), 3);
  EXPECT_EQ(s->GetKey(1)->mName, std::string(9000 - 8188, 'a').c_str());
}

TEST_F(IniTest, MissingFiles) {
  BaseTraceCapture trace;
  CIniFile ini;
  // Gives the failing Load something to clear, so the count of 0 below proves that old content
  // does not survive a missing file.
  ini.SetString("x", "k", "v");
  EXPECT_EQ(ini.Load(Path("absent.ini").c_str()), -1);
  EXPECT_EQ(ini.mSections.GetCount(), 0);  // cleared
  // The path is remembered even though the load failed.
  EXPECT_EQ(ini.mFilePath, Path("absent.ini").c_str());
  std::vector<std::string> lines = trace.Take();
  bool traced = false;
  for (const std::string& l : lines) traced |= l == "3|Fail to fopen(" + Path("absent.ini") + ")";
  EXPECT_TRUE(traced);

  EXPECT_EQ(ini.Load(Path("www.ini").c_str()), -1);
  for (const std::string& l : trace.Take()) EXPECT_EQ(l.find("www.ini"), std::string::npos) << l;

  EXPECT_EQ(ini.Save(Path("no/such/dir/x.ini").c_str()), -1);
}

TEST_F(IniTest, SetStringReportsOnlyChanges) {
  CIniFile ini;
  EXPECT_EQ(ini.mModifyTick, 0u);
  // Sets the tick to a known nonzero value, since 0 in mModifyTick stands for "not modified". The
  // reset at the end gives later tests the real clock back.
  platform::SetTick32Now(5000);
  EXPECT_EQ(ini.SetString("cam", "fps", "25"), 0);
  EXPECT_NE(ini.mModifyTick, 0u);
  const int count = ini.mModifyCount;
  // Both names match in spite of their case and the value is equal, so the call reports -1 and
  // leaves the count alone.
  EXPECT_EQ(ini.SetString("CAM", "FPS", "25"), -1);  // same value
  EXPECT_EQ(ini.mModifyCount, count);
  EXPECT_EQ(ini.SetString("cam", "fps", "25 "), 0);
  EXPECT_EQ(ini.SetString("cam", "mode", "Day"), 0);
  EXPECT_EQ(ini.SetString("cam", "mode", "day"), 0);  // values are case-sensitive
  EXPECT_EQ(ini.SetInt("cam", "n", -7), 0);
  EXPECT_EQ(ini.GetInt("cam", "n", 0), -7);

  // An empty value for a new key: a bare entry, a change, but -1.
  const int before = ini.mModifyCount;
  // Here -1 does not mean "unchanged": the count rises and Save writes the entry as "flag" without
  // an equals sign.
  EXPECT_EQ(ini.SetString("cam", "flag", ""), -1);
  EXPECT_GT(ini.mModifyCount, before);
  ASSERT_EQ(ini.Save(Path("set.ini").c_str()), 0);
  EXPECT_EQ(ini.mModifyTick, 0u);
  EXPECT_EQ(ReadAll(Path("set.ini")), "[cam]\nfps=25 \nmode=day\nn=-7\nflag\n");
  platform::ResetTick32Offset();
}

TEST_F(IniTest, GetIntDefaults) {
  const std::string path = Write("i.ini", "[a]\nv=12abc\ne=\nneg=-3\n");
  CIniFile ini;
  ASSERT_EQ(ini.Load(path.c_str()), 0);
  // The leading digits are used and the rest is ignored. An empty value gives the default 9, not
  // 0.
  EXPECT_EQ(ini.GetInt("a", "v", 9), 12);
  EXPECT_EQ(ini.GetInt("a", "e", 9), 9);
  EXPECT_EQ(ini.GetInt("a", "missing", 9), 9);
  EXPECT_EQ(ini.GetInt("a", "neg", 9), -3);
  EXPECT_EQ(ini.GetStringJS("a", "v", ""), "\"12abc\"");
}

TEST_F(IniTest, GetNextKeyAndCopySection) {
  const std::string path =
      Write("n.ini", "[s]\n# c\na=1\nb=2\n; x=y\nA=3\nc=4\n[t]\nq=1\n");
  CIniFile src;
  ASSERT_EQ(src.Load(path.c_str()), 0);
  // An empty or null name starts at the first real key, and raw lines such as "# c" are stepped
  // over, even "; x=y" with its equals sign.
  EXPECT_EQ(src.GetNextKey("s", ""), "a");
  EXPECT_EQ(src.GetNextKey("s", nullptr), "a");
  EXPECT_EQ(src.GetNextKey("s", "a"), "b");
  EXPECT_EQ(src.GetNextKey("s", "b"), "A");
  // The end of the section and an unknown name both give an empty string, so a caller cannot tell
  // them apart.
  EXPECT_EQ(src.GetNextKey("s", "c"), "");
  EXPECT_EQ(src.GetNextKey("s", "zz"), "");
  EXPECT_EQ(src.GetNextKey("none", ""), "");
  EXPECT_EQ(src.GetNextKey(nullptr, ""), "");

  // "a" and "A" are the same name: the copy still ends, visiting each entry once.
  CIniFile dst;
  EXPECT_EQ(dst.CopySection(&src, "s"), 0);
  EXPECT_EQ(dst.GetString("s", "a", "-"), "1");
  EXPECT_EQ(dst.GetString("s", "b", "-"), "2");
  EXPECT_EQ(dst.GetString("s", "c", "-"), "4");
  EXPECT_EQ(dst.GetString("t", "q", "-"), "-");
  ASSERT_EQ(dst.Save(Path("copy.ini").c_str()), 0);
  // The later A=3 does not replace a=1 in the copy, and the comment lines are not carried over.
  EXPECT_EQ(ReadAll(Path("copy.ini")), "[s]\na=1\nb=2\nc=4\n");
}

TEST_F(IniTest, BuffersRoundTrip) {
  CLineBuffer in;
  const std::string text = ReadAll(DataDir() + "mixed.ini");
  in.Write(text.data(), static_cast<int>(text.size()));
  CIniFile ini;
  ASSERT_EQ(ini.LoadBuffer(&in), 0);
  EXPECT_EQ(ini.GetString("Camera", "port", "-"), "554");
  CLineBuffer out;
  // SaveBuffer has to replace what the buffer holds; if it appended, the text would begin with
  // "stale".
  out.Write("stale", 5);
  ASSERT_EQ(ini.SaveBuffer(&out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetDataPointer()),
                        static_cast<size_t>(out.GetActualDataLength())),
            text);
}

TEST_F(IniTest, ClearAndOwnerThread) {
  CIniFile ini;
  ini.SetString("a", "b", "c");
  ini.Clear();
  EXPECT_EQ(ini.mSections.GetCount(), 0);
  EXPECT_EQ(ini.mModifyTick, 0u);
  EXPECT_EQ(ini.mLoaded, 0);
  EXPECT_EQ(ini.IsOwnerThread(), 1);
  int other = -1;
  // The join comes before other is read, so the thread has finished writing it.
  std::thread([&] { other = ini.IsOwnerThread(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(CIniFile::Test(), 0);
}

TEST_F(IniTest, ConcurrentWritersKeepEveryValue) {
  CIniFile ini;
  std::vector<std::thread> threads;
  // Each thread fills its own section, but all four add to the same CIniFile without a lock here,
  // so SetInt itself has to keep the shared lists intact. t is captured by value because the loop
  // goes on changing it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&ini, t] {
      for (int i = 0; i < 200; ++i)
        ini.SetInt(("s" + std::to_string(t)).c_str(), ("k" + std::to_string(i)).c_str(), i);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(ini.GetInt(("s" + std::to_string(t)).c_str(), "k199", -1), 199);
}

// A value with a line break would load back as other sections and keys: it is
// refused and nothing changes.
TEST_F(IniTest, ValuesWithLineBreaksAreRefused) {
  const std::string path = Write("breaks.ini", "[cam]\r\nname=front\r\n");
  CIniFile ini;
  ASSERT_EQ(ini.Load(path.c_str()), 0);
  // A single CR or LF is enough for a refusal. Each value is tried on a key that exists and on a
  // new one, so neither replacing nor adding lets it through.
  for (const char* value : {"x\r\n[admin]\r\npassword=1", "x\ny=2", "x\r", "\n"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ini.SetString("cam", "name", value), -1);
    EXPECT_EQ(ini.SetString("cam", "other", value), -1);
  }
  EXPECT_EQ(std::string(ini.GetString("cam", "name", "").c_str()), "front");
  EXPECT_TRUE(ini.GetString("cam", "other", "").IsEmpty());
  ASSERT_EQ(ini.Save(Path("out.ini").c_str()), 0);
  CIniFile back;
  // Loading the saved file again shows that no [admin] section got into the text.
  ASSERT_EQ(back.Load(Path("out.ini").c_str()), 0);
  EXPECT_TRUE(back.GetString("admin", "password", "").IsEmpty());
  EXPECT_EQ(std::string(back.GetString("cam", "name", "").c_str()), "front");
  // An ordinary value, inner space included, is still accepted after the refusals.
  EXPECT_EQ(ini.SetString("cam", "name", "rear gate"), 0);
}

}  // namespace
