/*
 * Reads an OpenSSL certificate into TDadosCertificado. The serial and the SHA-1 thumbprint become
 * upper-case hex. The subject and issuer are printed as text and then parsed for the company name,
 * CNPJ and authority. When the subject's common name carries no CNPJ, the subject alternative
 * name's other-names are searched instead. Validity times are read as UTC, and the DER bytes are
 * kept in base64.
 */
#include "dfe/dados_certificado.h"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <ctime>

#include "common/base64.h"
#include "common/text_encoding.h"
#include "dfe/openssl_ptr.h"
#include "nfe/document_checks.h"

namespace zunfe {
namespace {

// High nibble first, so byte 0x0A gives "0A" and three bytes give six digits.
std::string Hex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Windows shows names with the common name first, separated by ", ".
std::string NameText(const X509_NAME* name) {
    // DN_REV reverses the stored order, FN_SN prints short names such as "CN", and control
    // characters are escaped. A failed BIO or print gives an empty text.
    BioPtr bio = MakeBioPtr(BIO_new(BIO_s_mem()));
    const unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL;
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO's data has no terminator, so its size sets the length.
    return std::string(data, static_cast<size_t>(size));
}

Clock::time_point TimeOf(const ASN1_TIME* time) {
    std::tm tm{};
    // A null or unconvertible time gives a default time point; timegm reads the broken-down time
    // as UTC.
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return {};
    return Clock::from_time_t(timegm(&tm));
}

std::string StringOf(const ASN1_TYPE* value) {
    if (!value) return {};
    // Only string-typed ASN.1 values are returned, as their raw bytes; any other type gives an
    // empty text.
    switch (value->type) {
        case V_ASN1_OCTET_STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_IA5STRING:
        case V_ASN1_T61STRING:
        case V_ASN1_VISIBLESTRING: {
            const ASN1_STRING* s = value->value.asn1_string;
            return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                               static_cast<size_t>(ASN1_STRING_length(s)));
        }
        default:
            return {};
    }
}

// The ICP-Brasil other-names of the subject alternative name: 2.16.76.1.3.3 holds
// the company's CNPJ, 2.16.76.1.3.1 the holder's birth date followed by the CPF.
std::string CnpjFromOtherNames(X509* cert) {
    // The decoded name list is owned by the pointer and freed with GENERAL_NAMES_free; a
    // certificate without the extension gives an empty result.
    GeneralNamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)),
        &GENERAL_NAMES_free);
    if (!names) return {};
    std::string cnpj, cpf;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_OTHERNAME) continue;
        char oid[64];
        // The last argument 1 asks for the dotted numeric form, which is what the comparisons
        // below match; the text fits in 64 bytes.
        OBJ_obj2txt(oid, sizeof oid, name->d.otherName->type_id, 1);
        const std::string value = StringOf(name->d.otherName->value);
        // The first matching entry of each kind wins; later ones are ignored.
        if (std::string_view(oid) == "2.16.76.1.3.3" && cnpj.empty()) {
            cnpj = Trim(value.substr(0, 14));
        } else if (std::string_view(oid) == "2.16.76.1.3.1" && cpf.empty() && value.size() > 8) {
            // Skips the 8-character birth date and takes the next 11 characters; substr keeps
            // fewer when the value is shorter.
            cpf = value.substr(8, 11);
        }
    }
    // A CNPJ is preferred, and the CPF is returned only when no CNPJ was found.
    return !cnpj.empty() ? cnpj : cpf;
}

}  // namespace

void TDadosCertificado::SetSubjectName(std::string_view subject) {
    SubjectName = std::string(subject);
    // Cleared first, so a subject without "CN=" leaves both empty.
    RazaoSocial.clear();
    CNPJ.clear();
    const size_t cn = SubjectName.find("CN=");
    if (cn == std::string::npos) return;
    const size_t start = cn + 3;
    const size_t colon = SubjectName.find(':', start);
    const size_t comma = SubjectName.find(',', start);
    // A colon counts only when it comes before the first comma, that is, inside the CN itself.
    // With "CN=EMPRESA:12345678000195, OU=x" the name is "EMPRESA", and the 14 characters after
    // the colon are kept when either check returns no error text. Without a colon, colon is npos
    // and the else branch takes the whole CN.
    if (colon != std::string::npos && colon < comma) {
        RazaoSocial = SubjectName.substr(start, colon - start);
        const std::string candidate = SubjectName.substr(colon + 1, 14);
        if (ValidarCNPJ(candidate).empty() || ValidarCPF(candidate).empty()) CNPJ = candidate;
    } else {
        RazaoSocial =
            SubjectName.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    }
}

void TDadosCertificado::SetIssuerName(std::string_view issuer) {
    IssuerName = std::string(issuer);
    Certificadora.clear();
    const size_t cn = IssuerName.find("CN=");
    if (cn == std::string::npos) return;
    const size_t start = cn + 3;
    size_t end = IssuerName.find(',', start);
    const size_t rfb = IssuerName.find("RFB", start);
    // The name ends at the first comma or at "RFB", whichever comes first: "CN=AC EXEMPLO RFB G5,
    // O=x" gives "AC EXEMPLO" after trimming.
    if (rfb != std::string::npos && rfb < end) end = rfb;
    Certificadora =
        Trim(IssuerName.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

TDadosCertificado LerDadosCertificado(X509* cert, TSSLTipoCertificado tipo) {
    TDadosCertificado d;
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    // The serial's stored bytes are written as they are, two hex digits for each.
    d.NumeroSerie = Hex(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial)));
    unsigned char sha1[EVP_MAX_MD_SIZE];
    unsigned int sha1Size = 0;
    // If the digest fails, ThumbPrint stays empty.
    if (X509_digest(cert, EVP_sha1(), sha1, &sha1Size) == 1) d.ThumbPrint = Hex(sha1, sha1Size);
    d.SetSubjectName(NameText(X509_get_subject_name(cert)));
    // This must follow SetSubjectName, which clears CNPJ.
    if (d.CNPJ.empty()) d.CNPJ = CnpjFromOtherNames(cert);
    d.SetIssuerName(NameText(X509_get_issuer_name(cert)));
    d.DataInicioValidade = TimeOf(X509_get0_notBefore(cert));
    d.DataVenc = TimeOf(X509_get0_notAfter(cert));
    d.Tipo = tipo;
    d.DERBase64 = Base64Encode(DerDe(cert));
    return d;
}

std::string NormalizarNumeroSerie(std::string_view serial) {
    std::string out;
    for (char c : serial)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return UpperAscii(out);
}

}  // namespace zunfe
