#pragma once
// What the system knows about a loaded certificate, read the same way for an
// A1 file and an A3 token.
#include <openssl/x509.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "dfe/dfe_ssl_types.h"

namespace zunfe {

struct TDadosCertificado {
    std::string NumeroSerie;  // upper-case hexadecimal, two digits a byte
    std::string ThumbPrint;   // SHA-1 of the DER, upper-case hexadecimal
    std::string SubjectName;  // "CN=..., OU=..., O=..., C=BR"
    std::string RazaoSocial;
    std::string CNPJ;
    std::string IssuerName;
    std::string Certificadora;
    Clock::time_point DataVenc{};
    Clock::time_point DataInicioValidade{};
    TSSLTipoCertificado Tipo = TSSLTipoCertificado::tpcDesconhecido;
    std::string DERBase64;

    // Setting the names fills the fields derived from them, as the text rules say.
    void SetSubjectName(std::string_view subject);
    void SetIssuerName(std::string_view issuer);
};

using TListaCertificados = std::vector<TDadosCertificado>;

// Fills every field from the certificate; `Tipo` is the caller's (A1 file, A3 token).
TDadosCertificado LerDadosCertificado(X509* cert, TSSLTipoCertificado tipo);

// Blanks removed, upper-cased, trimmed: how serial numbers are compared.
std::string NormalizarNumeroSerie(std::string_view serial);

}  // namespace zunfe
