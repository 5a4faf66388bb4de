#pragma once
// XML-signature back-ends of the security object: fill the enveloped
// signature, verify signatures, validate against the layout's schemas.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dfe/dfe_ssl_types.h"
#include "dfe/libxml_ptr.h"

namespace zunfe {

class TDFeSSL;

// The element names and extra texts of one signature (the system passes only
// the two element names; the others keep their defaults).
struct TArgsAssinatura {
    std::string docElement{};
    std::string infElement{};
    std::string SignatureNode{};        // XPath of the signature; empty: ".//ds:Signature"
    std::string SelectionNamespaces{};  // empty: the "ds" prefix for the signature namespace
    std::string IdSignature{};          // appended verbatim to the Signature start tag
    std::string IdAttr{};               // empty: "Id"
    std::string IdSignatureValue{};     // appended verbatim to the SignatureValue start tag
};

// The base back-end (`xsNone`): every operation fails naming itself.
class TDFeSSLXmlSignClass {
  public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& owner) : ssl_(owner) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual std::string_view ClassName() const { return "TDFeSSLXmlSignClass"; }

    virtual std::string Assinar(std::string_view conteudoXML, const TArgsAssinatura& args);
    virtual bool Validar(std::string_view conteudoXML, const std::string& arqSchema, std::string& msgErro);
    virtual bool VerificarAssinatura(std::string_view conteudoXML, std::string& msgErro,
                                     const TArgsAssinatura& args);

  protected:
    TDFeSSL& ssl_;
};

// libxml2 parses and validates, xmlsec1 (over the crypto back-end's OpenSSL
// key) digests and signs. Only the Signature element is added to the text:
// not a byte outside it changes, as the SEFAZ demands.
class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
  public:
    explicit TDFeSSLXmlSignLibXml2(TDFeSSL& owner);

    std::string_view ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

    std::string Assinar(std::string_view conteudoXML, const TArgsAssinatura& args) override;
    bool Validar(std::string_view conteudoXML, const std::string& arqSchema, std::string& msgErro) override;
    bool VerificarAssinatura(std::string_view conteudoXML, std::string& msgErro,
                             const TArgsAssinatura& args) override;

  private:
    // The schema compiled once for the process (see the cache in the .cpp).
    static xmlSchema* SchemaDoArquivo(const std::filesystem::path& arquivo);
};

// The signature element as the SEFAZ expects it, on one line; the values are
// empty in the template and filled after signing.
struct TTemplateAssinatura {
    std::string uri{};  // "#" + the signed element's Id, or empty
    TSSLDgst digest = TSSLDgst::dgstSHA1;
    TSSLC14NMode c14n = TSSLC14NMode::cmC14N_1_0;
    std::string idSignature{};
    std::string idSignatureValue{};
    bool comKeyInfo = true;
    std::string digestValue{};
    std::string signatureValue{};
    std::string x509Certificate{};
};
std::string MontarTemplateAssinatura(const TTemplateAssinatura& t);

// The document as it is signed and sent: no byte-order mark, no blanks or line
// breaks between tags, no line break anywhere. Inside a tag a line break becomes
// a blank (with the blanks around it, between attributes), which the parser
// reads the same way.
std::string NormalizarParaAssinatura(std::string_view xml);

std::unique_ptr<TDFeSSLXmlSignClass> CriarXmlSignClass(TSSLXmlSignLib lib, TDFeSSL& owner);

}  // namespace zunfe
