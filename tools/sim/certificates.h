// Certificates made at start: a CA of our own and a loopback server certificate signed by it.
#ifndef VANTO_TOOLS_SIM_CERTIFICATES_H_
#define VANTO_TOOLS_SIM_CERTIFICATES_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace vanto::sim {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

struct KeyAndCertificate {
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
  std::unique_ptr<X509, X509Free> certificate;
};

// A self-signed CA (CA:TRUE, keyCertSign) with an EC P-256 key. Throws std::runtime_error.
KeyAndCertificate MakeCertificateAuthority(const std::string& common_name);
// A server certificate for 127.0.0.1, ::1 and localhost, signed by `issuer`.
KeyAndCertificate MakeServerCertificate(const KeyAndCertificate& issuer);
std::string CertificatePem(X509* certificate);

}  // namespace vanto::sim

#endif  // VANTO_TOOLS_SIM_CERTIFICATES_H_
