/*
 * Turns the certificate embedded in a signed document into one of the authority's status codes by
 * verifying it against a store loaded once from the trust anchor file. The constructor fills the
 * store, and Verificar only reads it, so calls share no state beyond that store.
 */
#include "sim/signer_chain.h"

#include <stdexcept>

#include "common/base64.h"
#include "dfe/openssl_ptr.h"
#include "sim/sim_xml.h"

namespace zunfe::sim {

SignerChain::SignerChain(const std::filesystem::path& caFile) : store_(X509_STORE_new(), &X509_STORE_free) {
    if (!store_ || X509_STORE_load_file(store_.get(), caFile.c_str()) != 1)
        throw std::runtime_error("Não foi possível carregar a CA de " + caFile.string());
}

VeredictoCertificado SignerChain::Verificar(const xmlNode* signedParent) const {
    const std::string der =
        Base64Decode(PathText(signedParent, {"Signature", "KeyInfo", "X509Data", "X509Certificate"}));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // An empty or undecodable certificate gives a null pointer, so d2i_X509 is never called on
    // zero bytes and both cases end as 290.
    X509Ptr cert = MakeX509Ptr(der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return {290, "Rejeição: Certificado Assinatura inválido"};

    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), cert.get(), nullptr) != 1)
        throw std::runtime_error("X509_STORE_CTX_init falhou");
    // A verdict with cStat 0 means the certificate chains to the anchor and is within its validity
    // dates.
    if (X509_verify_cert(ctx.get()) == 1) return {};
    switch (X509_STORE_CTX_get_error(ctx.get())) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return {291, "Rejeição: Certificado Assinatura Data Validade"};
        default:
            // Self-signed, issued by a CA the authority does not know, or a broken chain.
            return {293, "Rejeição: Certificado Assinatura - erro Cadeia de Certificação"};
    }
}

}  // namespace zunfe::sim
