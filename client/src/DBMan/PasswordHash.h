#pragma once
// Stored user passwords: "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt 16
// random bytes, hash 32 bytes, both Base64), PBKDF2-HMAC-SHA-256. The count
// is kept in each value, so raising it leaves older values readable. A value
// not in that form is a clear password of an earlier version.
//
// Each derivation takes the count's time (a tenth of a second and more): the
// UI thread runs them through PasswordTask, never these calls.
#include <cstddef>
#include <string>

inline constexpr int kPasswordHashIterations = 600000;

// The stored form of a password; "" when hashing fails.
std::string HashPassword(const std::string& password);
// The same with a given salt (raw bytes, not empty) and count.
std::string HashPasswordWith(const std::string& password, const std::string& salt, int iterations);
// A new random salt; "" when the system has none to give.
std::string NewPasswordSalt();
// The count new hashes get.
int PasswordHashIterations();
// True when the stored value is in the hashed form.
bool IsPasswordHash(const std::string& stored);
// Compares a typed password with a stored value (hash or clear legacy), in
// constant time for equal lengths.
bool VerifyPassword(const std::string& typed, const std::string& stored);
// The salt and count of a stored hash; false for any other value.
bool PasswordHashSalt(const std::string& stored, std::string* salt, int* iterations);
// The derivation of a typed password with a stored hash's salt and count,
// for PasswordKeyMatches.
std::string PasswordKey(const std::string& typed, const std::string& salt, int iterations);
// Whether key (the derivation of a typed password with the stored value's own
// salt and count) is the stored value's hash; false for any other value.
bool PasswordKeyMatches(const std::string& key, const std::string& stored);

// PBKDF2-HMAC of password and salt, `length` bytes. SHA-256 is the stored
// form's; SHA-1 is there to check the derivation against published vectors.
enum class Pbkdf2Digest { kSha1, kSha256 };
std::string Pbkdf2(Pbkdf2Digest digest, const std::string& password, const std::string& salt, unsigned iterations,
                   size_t length);

// Tests: the iteration count of new hashes (<= 0 restores the default).
void SetPasswordHashIterations(int iterations);
