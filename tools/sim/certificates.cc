/*
 * Builds the simulator's TLS material with OpenSSL: a self-signed CA and a loopback server
 * certificate signed by it, each on a new EC P-256 key and signed with SHA-256. Both start in
 * NewCertificate, which sets version, serial, validity, subject and public key; each maker then
 * adds its own extensions and signs. The server certificate takes its issuer name and authority
 * key identifier from the CA, so the CA must be made first. Every OpenSSL failure becomes a
 * std::runtime_error carrying the first queued OpenSSL error, and CertificatePem turns either
 * certificate into PEM text.
 */
#include "sim/certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace vanto::sim {
namespace {

// Takes only the oldest queued OpenSSL error into the message, then clears the queue so a later
// failure does not report stale entries.
[[noreturn]] void Fail(const std::string& what) {
  std::string detail;
  if (unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    detail = std::string(": ") + text;
  }
  ERR_clear_error();
  throw std::runtime_error("certificate: " + what + detail);
}

// The OpenSSL calls checked here return 1 on success and 0 or a negative value on failure, so
// anything at or below zero throws.
void Check(int ok, const char* what) {
  if (ok <= 0) Fail(what);
}

// A null key means generation failed.
std::unique_ptr<EVP_PKEY, PkeyFree> NewKey() {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail("EC key generation");
  return key;
}

// The extension is built from its text form against the context, which supplies issuer and subject
// for values such as "hash" and "keyid:always"; X509_add_ext stores its own copy, so this one is
// freed whether adding worked or not.
void AddExtension(X509* cert, X509V3_CTX* context, int nid, const char* value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
  if (extension == nullptr) Fail(std::string("extension ") + OBJ_nid2sn(nid));
  int ok = X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
  Check(ok, "adding an extension");
}

// Subject, validity, serial and key of a new certificate; the caller adds extensions and
// signs.
std::unique_ptr<X509, X509Free> NewCertificate(EVP_PKEY* key, const std::string& common_name) {
  std::unique_ptr<X509, X509Free> cert(X509_new());
  if (!cert) Fail("X509_new");
  Check(X509_set_version(cert.get(), X509_VERSION_3), "version");
  // A random serial: two simulators must never present the same issuer and serial.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), &BN_free);
  if (!serial) Fail("BN_new");
  // 63 random bits keep the serial non-negative and within a signed 64-bit range; BN_RAND_TOP_ANY
  // lets the top bit be zero, so some serials are shorter.
  Check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    Fail("serial");
  }
  // Back-dated an hour so a client whose clock runs a little behind still accepts it.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600) == nullptr) {
    Fail("validity");
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* organisation = reinterpret_cast<const unsigned char*>("Vanto Simulator");
  const auto* cn = reinterpret_cast<const unsigned char*>(common_name.c_str());
  // A length of -1 means the text is NUL-terminated, and a location of -1 appends the entry after
  // any already there.
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, organisation, -1, -1, 0), "name");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, cn, -1, -1, 0), "name");
  Check(X509_set_pubkey(cert.get(), key), "public key");
  return cert;
}

}  // namespace

// Issuer equals subject, and the context names this certificate as both issuer and subject, so its
// key identifiers come from its own key.
KeyAndCertificate MakeCertificateAuthority(const std::string& common_name) {
  KeyAndCertificate ca;
  ca.key = NewKey();
  ca.certificate = NewCertificate(ca.key.get(), common_name);
  X509* cert = ca.certificate.get();
  Check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "issuer");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  AddExtension(cert, &context, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert, &context, NID_subject_key_identifier, "hash");
  // Signing comes after all extensions, since the signature covers them.
  Check(X509_sign(cert, ca.key.get(), EVP_sha256()), "signing the CA");
  return ca;
}

KeyAndCertificate MakeServerCertificate(const KeyAndCertificate& issuer) {
  KeyAndCertificate server;
  server.key = NewKey();
  server.certificate = NewCertificate(server.key.get(), "127.0.0.1");
  X509* cert = server.certificate.get();
  X509* issuer_cert = issuer.certificate.get();
  Check(X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert)), "issuer");
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context pairs the CA as issuer with this certificate as subject, so "keyid:always" copies
  // the CA's subject key identifier, which MakeCertificateAuthority adds.
  X509V3_set_ctx(&context, issuer_cert, cert, nullptr, nullptr, 0);
  AddExtension(cert, &context, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert, &context, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert, &context, NID_ext_key_usage, "serverAuth");
  // The alternative names cover IPv4 loopback, IPv6 loopback and localhost.
  AddExtension(cert, &context, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  AddExtension(cert, &context, NID_subject_key_identifier, "hash");
  AddExtension(cert, &context, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(cert, issuer.key.get(), EVP_sha256()), "signing the server certificate");
  return server;
}

// Writes into a memory BIO and copies the bytes out before the BIO is freed, since
// BIO_get_mem_data only points into the BIO's own buffer.
std::string CertificatePem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) Fail("PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace vanto::sim
