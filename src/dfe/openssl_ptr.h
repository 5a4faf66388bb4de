#pragma once
// Owning handles for the OpenSSL objects the certificate code holds.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace zunfe {

struct X509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free_all)>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using EvpMdPtr = std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;

// DER encodings made by i2d_*: `secret` ones (private keys) are wiped when freed.
inline std::string DerDe(X509* cert) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    std::string out = size > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(size)) : "";
    OPENSSL_free(der);
    return out;
}

// The key re-read from its own DER form (moves a key between library contexts).
inline EVP_PKEY* RecarregarChave(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int size = i2d_PrivateKey(key, &der);
    const unsigned char* p = der;
    EVP_PKEY* copy = size > 0 ? d2i_AutoPrivateKey(nullptr, &p, size) : nullptr;
    if (der) OPENSSL_clear_free(der, static_cast<size_t>(size));
    return copy;
}

inline X509Ptr MakeX509Ptr(X509* x = nullptr) {
    return {x, &X509_free};
}
inline EvpPkeyPtr MakeEvpPkeyPtr(EVP_PKEY* k = nullptr) {
    return {k, &EVP_PKEY_free};
}
inline BioPtr MakeBioPtr(BIO* b) {
    return {b, &BIO_free_all};
}

}  // namespace zunfe
