#pragma once
// Stored user passwords: "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt 16
// random bytes, hash 32 bytes, both Base64), PBKDF2-HMAC-SHA-256. The count
// is kept in each value, so raising it leaves older values readable. A value
// not in that form is a clear password of an earlier version.
#include <string>

inline constexpr int kPasswordHashIterations = 600000;

// The stored form of a password; "" when hashing fails.
std::string HashPassword(const std::string& password);
// True when the stored value is in the hashed form.
bool IsPasswordHash(const std::string& stored);
// Compares a typed password with a stored value (hash or clear legacy), in
// constant time for equal lengths.
bool VerifyPassword(const std::string& typed, const std::string& stored);

// Tests: the iteration count of new hashes (<= 0 restores the default).
void SetPasswordHashIterations(int iterations);
