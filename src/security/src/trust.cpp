#include "lumora/security/trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>

#include "openssl_util.h"

namespace lumora {

X509Ptr ReadPemCertificate(std::string_view pem) {
  if (pem.empty() || pem.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) ERR_clear_error();
  return cert;
}

bool IsIssuedByTrusted(std::string_view cert_text, const TrustedCertificates& trusted) {
  X509Ptr cert = ReadPemCertificate(cert_text);
  if (!cert) return false;
  X509StorePtr store(X509_STORE_new());
  if (!store) return false;
  int anchors = 0;
  for (const std::string* pem : {&trusted.cert1, &trusted.cert2}) {
    X509Ptr anchor = ReadPemCertificate(*pem);
    if (anchor && X509_STORE_add_cert(store.get(), anchor.get()) == 1) ++anchors;
  }
  ERR_clear_error();
  if (anchors == 0) return false;
  // A trusted certificate need not be a self-signed root: whoever holds it may issue. Validity
  // dates are not checked: exam machines on a closed network often have wrong clocks, and a
  // package stays good after its certificate's period (only issuer and signature count).
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  const bool ok = X509_verify_cert(ctx.get()) == 1;
  ERR_clear_error();
  return ok;
}

std::string CertificateSubject(std::string_view cert_text) {
  X509Ptr cert = ReadPemCertificate(cert_text);
  if (!cert) return {};
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(cert.get()), 0,
                                 XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    ERR_clear_error();
    return {};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace lumora
