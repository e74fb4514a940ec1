// The versions chosen for single-mode texts match the reference encoder
// `qrencode` at level M over the whole range of lengths.
#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qrencoder.h"

namespace {

// The symbol size qrencode gives the text at level M; 0 when it fails.
int ReferenceSize(const std::string& text, bool kanji) {
  // Margin 0 and ASCII output make each printed line one row of modules, so the newline count is
  // the symbol size.
  QStringList args = {"-l", "M", "-t", "ASCII", "-m", "0", "-o", "-"};
  if (kanji) args << "-k";
  QProcess qr;
  qr.start("qrencode", args);
  if (!qr.waitForStarted(10000)) return 0;
  qr.write(text.data(), static_cast<qint64>(text.size()));
  // qrencode reads its text up to the end of input, so without this close it would keep waiting
  // until the timeout below.
  qr.closeWriteChannel();
  if (!qr.waitForFinished(30000) || qr.exitCode() != 0) return 0;
  return static_cast<int>(qr.readAllStandardOutput().count('\n'));
}

TEST(QRVersion, SingleModeTextsMatchTheReferenceEncoder) {
  struct Mode {
    const char* name;
    // The longest text that still fits; one character more has to fail in both encoders.
    int maxChars;  // level M, version 40
    int step;
    bool kanji;
    std::string (*make)(int);
  } modes[] = {
      {"digits", 5596, 97, false, [](int n) {
         std::string s;
         // 7 shares no factor with 10, so the text runs through all ten digits: 0, 7, 4, 1 and so
         // on.
         for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i * 7) % 10);
         return s;
       }},
      {"upper", 3391, 59, false, [](int n) {
         static const char kSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 $%*+-./:";
         std::string s;
         for (int i = 0; i < n; ++i) s += kSet[(i * 11) % 45];
         return s;
       }},
      {"lower", 2331, 41, false, [](int n) {
         std::string s;
         // Lower-case letters are outside the alphanumeric set, so this text needs byte mode.
         for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 5) % 26);
         return s;
       }},
      {"kanji", 1435, 29, true, [](int n) {
         std::string s;
         // Each character is two bytes, so n counts characters: 1435 of them make 2870 bytes.
         for (int i = 0; i < n; ++i) s += (i % 2) ? "\x93\xfa" : "\xe0\x40";
         return s;
       }},
  };
  auto enc = std::make_unique<CQREncoder>();
  for (const Mode& m : modes) {
    std::vector<int> lengths;
    for (int n = 1; n < m.maxChars; n += m.step) lengths.push_back(n);
    // The steps rarely land on the limit (kanji ends at 1422), so it is added by itself, and last,
    // which the version check after the loop relies on.
    lengths.push_back(m.maxChars);
    for (int n : lengths) {
      const std::string text = m.make(n);
      ASSERT_TRUE(enc->Encode(text.c_str())) << m.name << " " << n;
      EXPECT_EQ(enc->GetSymbolSize(), ReferenceSize(text, m.kanji)) << m.name << " " << n;
    }
    EXPECT_EQ(enc->GetVersion(), 40) << m.name;
    const std::string over = m.make(m.maxChars + 1);
    EXPECT_FALSE(enc->Encode(over.c_str())) << m.name;
    EXPECT_EQ(ReferenceSize(over, m.kanji), 0) << m.name;
  }
}

}  // namespace
