// Pointing a base directory at a service: the URL file that redirects the service hosts
// and the CA that signs the service's HTTPS certificate, written the way the kernel
// reads them (enciphered with the configuration key).
#ifndef VANTOCTL_SERVICE_SETUP_H_
#define VANTOCTL_SERVICE_SETUP_H_

#include <string>
#include <vector>

namespace vantoctl {

// The CA's file name inside the base directory (named relative to it in opensdk.txt).
inline constexpr char kServiceCaFileName[] = "service-ca.pem";

// The system-wide URL file, which the kernel prefers to the base directory's.
inline constexpr char kSystemUrlFile[] = "/etc/vanto/vantourl.json";

// Writes <base>config/vantourl.json from the plain JSON object |url_json| (host keys to
// base URLs). Throws when it is not a non-empty object of texts.
void WriteUrlFile(const std::string& base_dir, const std::string& url_json);

// Copies |ca_pem| into the base directory and names it as CA_BUNDLE_FILE in
// <base>opensdk.txt, keeping whatever else an existing opensdk.txt holds.
void TrustCa(const std::string& base_dir, const std::string& ca_pem);

// Notes for the user about the set-up (for example a system-wide URL file that wins).
std::vector<std::string> ServiceWarnings();

}  // namespace vantoctl

#endif  // VANTOCTL_SERVICE_SETUP_H_
