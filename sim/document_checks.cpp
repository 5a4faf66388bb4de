#include "sim/document_checks.h"

#include "dfe/dfe_ssl.h"

namespace zunfe::sim {
namespace {

// The engine's own validator (cached schemas) and verifier, on the libxml2 +
// xmlsec1 back-end: the authority judges requests with the same code the
// client signs and validates them with.
class EngineChecks : public DocumentChecks {
  public:
    EngineChecks() {
        ssl_.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        ssl_.NameSpaceURI = "http://www.portalfiscal.inf.br/nfe";
    }

    bool Validar(std::string_view xml, const std::filesystem::path& schema, std::string& msgErro) override {
        return ssl_.Validar(xml, schema.string(), msgErro);
    }

    bool VerificarAssinatura(std::string_view xml, std::string_view infElement,
                             std::string& msgErro) override {
        TArgsAssinatura args;
        args.infElement = std::string(infElement);
        return ssl_.VerificarAssinatura(xml, msgErro, args);
    }

  private:
    TDFeSSL ssl_;
};

}  // namespace

std::unique_ptr<DocumentChecks> CriarDocumentChecks() {
    return std::make_unique<EngineChecks>();
}

}  // namespace zunfe::sim
