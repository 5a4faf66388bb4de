#include "sim/peer_certificate.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "sim/sim_text.h"

namespace zunfe::sim {
namespace {

std::string CnpjDoSubject(X509* cert) {
    char cn[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) <= 0) return {};
    const std::string text = cn;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return {};
    const std::string cnpj = text.substr(colon + 1, 14);
    return CnpjValido(cnpj) ? cnpj : std::string{};
}

std::string CnpjDoOtherName(X509* cert) {
    using Names = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;
    Names names{static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)),
                &GENERAL_NAMES_free};
    if (!names) return {};
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME) continue;
        char oid[64] = {};
        OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
        if (std::string(oid) != "2.16.76.1.3.3") continue;
        const ASN1_TYPE* value = name->d.otherName->value;
        if (value->type != V_ASN1_PRINTABLESTRING && value->type != V_ASN1_OCTET_STRING &&
            value->type != V_ASN1_UTF8STRING)
            continue;
        const ASN1_STRING* s = value->value.asn1_string;
        std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
        return text.substr(0, 14);
    }
    return {};
}

}  // namespace

std::string CnpjDoCertificadoCliente(const SSL* ssl) {
    if (!ssl) return {};
    std::unique_ptr<X509, decltype(&X509_free)> cert{SSL_get1_peer_certificate(ssl), &X509_free};
    if (!cert) return {};
    std::string cnpj = CnpjDoSubject(cert.get());
    return cnpj.empty() ? CnpjDoOtherName(cert.get()) : cnpj;
}

}  // namespace zunfe::sim
