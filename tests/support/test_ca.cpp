/*
 * Builds a throw-away certificate authority with OpenSSL and issues server certificates from it as
 * PEM files. The constructor makes a P-256 key and a self-signed CA certificate, and keeps both
 * for signing. Issue then makes a fresh key per certificate and signs with the CA's key, or with
 * the new key itself when self-signed. Both paths go through NewCert and WritePem.
 */
#include "support/test_ca.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(ext);
  return added;
}

// A certificate for cn with key, signed by signerKey as issuer (itself when
// issuer is null).
X509* NewCert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* signerKey, bool ca,
              const std::string& host, bool expired = false) {
  X509* cert = X509_new();
  if (!cert) return nullptr;
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  // Valid from five minutes ago for a day; an expired one ran from three days ago to one day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -3 * 24 * 3600 : -300);
  X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -24 * 3600 : 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* self = issuer ? issuer : cert;
  unsigned char buf[16];
  const bool ip = inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
  bool good = ca ? AddExtension(cert, self, NID_basic_constraints, "critical,CA:TRUE") &&
                       AddExtension(cert, self, NID_key_usage, "critical,keyCertSign,cRLSign")
                 : AddExtension(cert, self, NID_basic_constraints, "critical,CA:FALSE") &&
                       AddExtension(cert, self, NID_subject_alt_name, (ip ? "IP:" : "DNS:") + host);
  // Signing comes last because the signature covers every field and extension set above.
  good = good && X509_sign(cert, signerKey, EVP_sha256()) > 0;
  if (!good) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

// Writes the certificate when there is one, else the key, unencrypted. A failed fclose counts as
// failure, since buffered data may not have reached the file.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

TestCa::TestCa(std::string folder) : folder_(std::move(folder)) {
  EVP_PKEY* key = NewKey();
  X509* cert = key ? NewCert("Vyr test CA", key, nullptr, key, true, "") : nullptr;
  if (!cert || !WritePem(CaFile(), cert, nullptr)) {
    X509_free(cert);
    EVP_PKEY_free(key);
    return;
  }
  // Ownership passes to the members only once the CA file is written; the failure path frees both
  // itself.
  key_ = key;
  cert_ = cert;
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

bool TestCa::Issue(const std::string& name, const std::string& host, bool selfSigned, bool expired) const {
  if (!ok()) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(NewKey(), EVP_PKEY_free);
  if (!key) return false;
  X509* issuer = selfSigned ? nullptr : static_cast<X509*>(cert_);
  EVP_PKEY* signer = selfSigned ? key.get() : static_cast<EVP_PKEY*>(key_);
  std::unique_ptr<X509, decltype(&X509_free)> cert(NewCert(host, key.get(), issuer, signer, false, host, expired), X509_free);
  return cert && WritePem(CertFile(name), cert.get(), nullptr) && WritePem(KeyFile(name), nullptr, key.get());
}
