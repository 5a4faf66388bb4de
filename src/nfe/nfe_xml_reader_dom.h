#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/money.h"
#include "nfe/nfe_types.h"
#include "nfe/nfe_xml_reader_campos.h"
#include "nfe/xml_parse.h"

namespace zunfe {

// The safe parse of every outside text; a text that is not well-formed raises
// EZuDFeException with the parser's reason.
XmlDocPtr LerDocumentoXml(std::string_view texto);

// A read-only view of one element, matched by local name in any namespace.
// An empty view stands for an absent element: its children are absent too and
// its fields read as empty texts, so group readers need no null checks.
class TZuXmlNo {
  public:
    TZuXmlNo() = default;
    explicit TZuXmlNo(const xmlNode* no) : no_(no) {}

    explicit operator bool() const { return no_ != nullptr; }
    std::string_view Nome() const;

    TZuXmlNo Filho(std::string_view nome) const;  // the first child element so named
    std::vector<TZuXmlNo> Filhos(std::string_view nome) const;
    TZuXmlNo PrimeiroFilho() const;  // the first child element, whatever its name

    // The element's own text (text and CDATA children), trimmed.
    std::string Texto() const;
    bool TemAtributo(std::string_view nome) const;
    std::string Atributo(std::string_view nome) const;

    // Field kinds of the child `tag`.
    std::string Str(std::string_view tag) const { return Filho(tag).Texto(); }
    int32_t Int(std::string_view tag) const;
    Money Valor(std::string_view tag) const;  // classic money4 fields
    double Dec(std::string_view tag) const;   // unit prices and the tax-reform values
    LocalDateTime DataHora(std::string_view tag) const;
    LocalDateTime Hora(std::string_view tag) const;
    std::string Fuso(std::string_view tag) const { return LerFuso(Str(tag)); }
    template <class E>
    E Enum(std::string_view tag, E atual) const {
        return LerEnum(Str(tag), atual);
    }
    // The CNPJ child, or the CPF child when the CNPJ is empty.
    std::string CNPJCPF() const;

  private:
    const xmlNode* no_ = nullptr;
};

// Several children of one element into the members of one group, by tag.
template <class G>
void LerValores(const TZuXmlNo& g, G& grupo,
                std::initializer_list<std::pair<const char*, Money G::*>> campos) {
    for (const auto& [tag, campo] : campos) grupo.*campo = g.Valor(tag);
}
template <class G>
void LerDecimais(const TZuXmlNo& g, G& grupo,
                 std::initializer_list<std::pair<const char*, double G::*>> campos) {
    for (const auto& [tag, campo] : campos) grupo.*campo = g.Dec(tag);
}

}  // namespace zunfe
