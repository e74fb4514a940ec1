/*
 * Works out where the auto-start entry lives and what it contains, without writing it. The program
 * path comes from the override or from the kernel's link, and AutoStartEntry quotes it into the
 * Exec line.
 */
#include "AutoStart.h"

#include <unistd.h>

#include <cstdlib>

namespace {
std::string& ProgramOverride() {
  static std::string path;
  return path;
}
}  // namespace

std::string AutoStartDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the base directory rules ask.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/autostart";
}

std::string AutoStartFile() { return AutoStartDir() + "/VYR2015.desktop"; }

std::string RunningProgramPath() {
  if (!ProgramOverride().empty()) return ProgramOverride();
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return ProgramPathFromLink(std::string(buf, static_cast<size_t>(n)));
}

std::string ProgramPathFromLink(const std::string& link) {
  static constexpr char kDeleted[] = " (deleted)";
  constexpr size_t kLen = sizeof kDeleted - 1;
  if (link.size() <= kLen || link.compare(link.size() - kLen, kLen, kDeleted) != 0) return link;
  if (access(link.c_str(), X_OK) == 0) return link;  // a program truly named so
  std::string path = link.substr(0, link.size() - kLen);
  // "/opt/vyr (deleted)" becomes "/opt/vyr" if an executable is there now; otherwise the link text
  // is returned unchanged.
  return access(path.c_str(), X_OK) == 0 ? path : link;
}

void SetRunningProgramPathForTest(std::string path) { ProgramOverride() = std::move(path); }

std::string QuoteExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    // Two layers of escaping: a $ becomes \$ here and \\$ in the value, and one backslash ends as
    // four. Reversing the passes would give a different result.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The value is a string of the file format: its own escapes come on top.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '\n') value += "\\n";
    else if (c == '\r') value += "\\r";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

std::string AutoStartEntry(const std::string& programPath) {
  return "[Desktop Entry]\nType=Application\nName=VYR2015\nExec=" + QuoteExecArgument(programPath) +
         "\nX-GNOME-Autostart-enabled=true\n";
}
