#pragma once
// Runs a piece of a test in a forked child with a mount namespace of its
// own (its mounts propagate nowhere), so a test can mount a small tmpfs or
// an ext4 image in its temporary folder and take it away again without
// touching the machine's mounts. The child's gtest failures print as usual
// and turn into its exit status.
#include <functional>
#include <string>

namespace vyrtest {

// The child's exit status: 0 when body ran without a failure, 1 with one,
// kNoMountNamespace when the namespace or the private propagation could not
// be made. A non-root run may skip on that; root must not.
inline constexpr int kNoMountNamespace = 77;
int RunInMountNamespace(const std::function<void()>& body);

// In the namespace: mounts a tmpfs of sizeKiB at dir (made when missing);
// unmounts it (lazily: files still open keep their file system).
bool MountTmpfs(const std::string& dir, int sizeKiB);
bool Unmount(const std::string& dir);

// Runs a command through /bin/sh; its exit status (-1 when it did not run).
int Shell(const std::string& command);

}  // namespace vyrtest
