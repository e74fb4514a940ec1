/*
 * Builds a small certificate chain for a test server: a self-signed CA, and a server certificate
 * signed by it. The CA certificate goes to a file for the client to load as its trust root, while
 * both private keys stay in memory.
 */
#include "fake_tls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace zelkfake {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// X509_add_ext stores a copy, so the extension built here is freed whether or not adding it
// worked.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null issuer makes the certificate sign itself with its own key. The result is null if an
// extension or the signature fails.
Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
  Cert cert(X509_new());
  if (cert == nullptr) return nullptr;
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // The client checks the address or name it dialled against the subject alternative names, so
  // they must cover the loopback forms.
  bool ok = ca ? AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                     AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
               : AddExt(cert.get(), signer, NID_basic_constraints, "CA:FALSE") &&
                     AddExt(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  if (!ok || X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

}  // namespace

SSL_CTX* MakeServerContext(const std::string& caPath) {
  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  if (caKey == nullptr || serverKey == nullptr) return nullptr;
  Cert ca = MakeCert(caKey.get(), "Vyr test CA", nullptr, nullptr, true, 1);
  if (ca == nullptr) return nullptr;
  Cert server = MakeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false, 2);
  if (server == nullptr) return nullptr;
  FILE* f = fopen(caPath.c_str(), "w");
  if (f == nullptr) return nullptr;
  bool written = PEM_write_X509(f, ca.get()) == 1;
  fclose(f);
  if (!written) return nullptr;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return nullptr;
  if (SSL_CTX_use_certificate(ctx, server.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, serverKey.get()) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // The context holds its own references to the certificate and key, so the local owners can
  // release theirs on return.
  return ctx;
}

}  // namespace zelkfake
