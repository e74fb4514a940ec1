#pragma once
// A throw-away certificate authority for TLS peers in tests, made in memory
// and written as PEM into the test's own folder: the CA, server certificates
// it signs for a host (an IP address or a name), and certificates that sign
// themselves, as a camera's own. Valid from five minutes ago for one day.
#include <string>

class TestCa {
 public:
  // Writes the CA's certificate to folder/ca.pem.
  explicit TestCa(std::string folder);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  bool ok() const { return key_ != nullptr && cert_ != nullptr; }
  std::string CaFile() const { return folder_ + "/ca.pem"; }
  // folder/<name>.pem and folder/<name>.key for host, signed by this CA
  // (signed by its own key when selfSigned; valid until yesterday when
  // expired); false when they cannot be made.
  bool Issue(const std::string& name, const std::string& host, bool selfSigned = false, bool expired = false) const;
  std::string CertFile(const std::string& name) const { return folder_ + "/" + name + ".pem"; }
  std::string KeyFile(const std::string& name) const { return folder_ + "/" + name + ".key"; }

 private:
  std::string folder_;
  void* key_ = nullptr;   // EVP_PKEY
  void* cert_ = nullptr;  // X509
};
