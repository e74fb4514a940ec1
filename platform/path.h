#pragma once
// Path helpers. The base library takes "/" and "\" as separators on input; the
// paths we build are joined with "/". Normalise before handing a path to the OS.
#include <string>
#include <string_view>

namespace platform {

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// "\" becomes "/", runs of separators collapse to one, "." components go, a
// trailing separator goes (except for the root). ".." is kept: resolving it
// without the file system would be wrong under symbolic links. "" stays "".
std::string NormalizePath(std::string_view path);

// a + "/" + b with one separator between them; either side may be empty.
std::string JoinPath(std::string_view a, std::string_view b);

// The last component (after the last separator of either kind).
std::string_view PathFileName(std::string_view path);
// Everything before the last separator ("" when there is none; "/" for "/x").
std::string_view PathParent(std::string_view path);

// A path component from a device, a peer or an operator made safe to use as one
// file or folder name: "/", "\" and control characters become "_", and "", "."
// and ".." become "_".
std::string SanitizePathComponent(std::string_view name);

// The per-user runtime directory: $XDG_RUNTIME_DIR/vyr when XDG_RUNTIME_DIR is
// set (absolute), else /tmp/vyr-<uid>. It counts only when it is a real
// directory owned by this user with mode 0700; create makes it so when absent.
// Returns "" when it is missing (and not created) or not safe.
std::string UserRuntimeDir(bool create);

// Where UserRuntimeDir looks, without any check (for a cheap first look-up;
// check with UserRuntimeDir before trusting anything found there).
std::string UserRuntimeDirPath();

}  // namespace platform
