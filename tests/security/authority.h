#pragma once
// The test authorities generated at configure time: A is trusted by the tests (handed to the
// package calls explicitly), B is a stranger whose certificates nobody trusts.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lumora/security/trust.h"

namespace lumora::testing {

struct Authority {
  std::filesystem::path dir;

  std::filesystem::path ca1_p12() const { return dir / "ca1.p12"; }
  std::filesystem::path ca2_p12() const { return dir / "ca2.p12"; }
  std::filesystem::path signer_p12() const { return dir / "signer.p12"; }
  std::filesystem::path signer_pem() const { return dir / "signer.pem"; }
  std::string password() const {
    std::string line;
    std::ifstream(dir / "password.txt") >> line;
    return line;
  }
  std::string ReadText(const char* name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  TrustedCertificates trusted() const { return {ReadText("ca1.pem"), ReadText("ca2.pem")}; }
};

inline Authority AuthorityA() { return {LUMORA_TEST_AUTHORITY_A}; }
inline Authority AuthorityB() { return {LUMORA_TEST_AUTHORITY_B}; }

}  // namespace lumora::testing
