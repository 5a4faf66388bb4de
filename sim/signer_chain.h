#pragma once
// The authority's check of the certificate that signed a document: it must
// chain to the trust anchor (the CA the simulator takes clients from) and be
// valid today. Today is the machine's clock, not the one --clock-offset moves:
// tests place documents in time with certificates made for the present.
#include <libxml/tree.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zunfe::sim {

struct VeredictoCertificado {
    int cStat = 0;  // 0: the certificate is good
    std::string xMotivo;
};

class SignerChain {
  public:
    // Loads the trust anchor once; throws when the file holds no certificate.
    explicit SignerChain(const std::filesystem::path& caFile);

    // Judges the certificate in the KeyInfo of the Signature child of `signedParent`.
    VeredictoCertificado Verificar(const xmlNode* signedParent) const;

  private:
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store_;
};

}  // namespace zunfe::sim
