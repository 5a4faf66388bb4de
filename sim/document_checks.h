#pragma once
// The two checks the authority runs on every signed request: validation
// against the layout's schema and verification of the XML signature.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zunfe::sim {

class DocumentChecks {
  public:
    virtual ~DocumentChecks() = default;
    // True when `xml` is valid against the schema file; otherwise `msgErro`
    // holds the validator's message.
    virtual bool Validar(std::string_view xml, const std::filesystem::path& schema, std::string& msgErro) = 0;
    // True when the enveloped signature over `infElement` verifies with the
    // certificate carried in its KeyInfo.
    virtual bool VerificarAssinatura(std::string_view xml, std::string_view infElement,
                                     std::string& msgErro) = 0;
};

std::unique_ptr<DocumentChecks> CriarDocumentChecks();

}  // namespace zunfe::sim
