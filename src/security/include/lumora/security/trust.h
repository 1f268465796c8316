#pragma once
// The two certificates every program trusts. They are compiled in from PEM files chosen when
// the build is configured; no private key is part of the program.

#include <string>
#include <string_view>

namespace lumora {

struct TrustedCertificates {
  std::string cert1;  // PEM text
  std::string cert2;  // PEM text
};

// The compiled-in pair.
const TrustedCertificates& BuiltInCertificates();

// True when the compiled-in pair is the demo authority that the build generated for itself
// (suitable for rehearsals and tests, never for a real exam).
bool TrustsDemoAuthority();

// True when `cert_text` (PEM) verifies as issued by the holder of `trusted.cert1` or
// `trusted.cert2`: an X.509 chain verification with the two as the only anchors. Issuer and
// signatures only; the validity periods are not looked at.
bool IsIssuedByTrusted(std::string_view cert_text, const TrustedCertificates& trusted);

// The subject of a PEM certificate in one-line form ("O = ..., CN = ..."); empty when the text
// holds no certificate.
std::string CertificateSubject(std::string_view cert_text);

}  // namespace lumora
