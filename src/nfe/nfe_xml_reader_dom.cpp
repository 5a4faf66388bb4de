/*
 * Parses XML text into a libxml2 document and wraps its nodes in TZuXmlNo for reading. A TZuXmlNo
 * may hold no node, and every navigation method then gives an empty node, empty text or false, so
 * lookups such as Filho("a").Filho("b") chain without checks. Children are matched by element name
 * only, and text and attribute values come back trimmed. The typed getters hand the tag's text to
 * the field readers and turn a refusal into an EZuDFeException that names the tag and the text.
 */
#include "nfe/nfe_xml_reader_dom.h"

#include <climits>
#include <optional>

#include "common/engine_error.h"
#include "common/text_encoding.h"

namespace zunfe {
namespace {

// Only element nodes match, so a text or comment node never does.
bool MesmoNome(const xmlNode* no, std::string_view nome) {
    return no->type == XML_ELEMENT_NODE && no->name && nome == reinterpret_cast<const char*>(no->name);
}

}  // namespace

XmlDocPtr LerDocumentoXml(std::string_view texto) {
    XmlParseError erro;
    XmlDocPtr doc = parseXml(texto, &erro);
    if (doc) return doc;
    // A document refused for a DOCTYPE gets its own message before the generic one.
    if (erro.doctype) throw EZuDFeException("XML inválido: declaração DOCTYPE não é aceita");
    std::string motivo = erro.message.empty() ? "documento vazio ou incompleto" : erro.message;
    // The line number is appended only when the parser reported one above zero.
    if (erro.line > 0) motivo += " (linha " + std::to_string(erro.line) + ")";
    throw EZuDFeException("XML inválido: " + motivo);
}

std::string_view TZuXmlNo::Nome() const {
    return no_ && no_->name ? std::string_view(reinterpret_cast<const char*>(no_->name)) : std::string_view();
}

// Only the first child with the name is returned; any later one with the same name is ignored.
TZuXmlNo TZuXmlNo::Filho(std::string_view nome) const {
    if (!no_) return {};
    for (const xmlNode* c = no_->children; c; c = c->next)
        if (MesmoNome(c, nome)) return TZuXmlNo(c);
    return {};
}

std::vector<TZuXmlNo> TZuXmlNo::Filhos(std::string_view nome) const {
    std::vector<TZuXmlNo> out;
    if (!no_) return out;
    for (const xmlNode* c = no_->children; c; c = c->next)
        if (MesmoNome(c, nome)) out.emplace_back(c);
    return out;
}

// Whitespace text and comments are skipped, so the first element child is found whatever its name.
TZuXmlNo TZuXmlNo::PrimeiroFilho() const {
    if (!no_) return {};
    for (const xmlNode* c = no_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return TZuXmlNo(c);
    return {};
}

// Only direct text and CDATA children are joined; text inside nested elements is left out.
std::string TZuXmlNo::Texto() const {
    if (!no_) return {};
    std::string s;
    for (const xmlNode* c = no_->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            s += reinterpret_cast<const char*>(c->content);
    return Trim(s);
}

bool TZuXmlNo::TemAtributo(std::string_view nome) const {
    if (!no_) return false;
    for (const xmlAttr* a = no_->properties; a; a = a->next)
        if (a->name && nome == reinterpret_cast<const char*>(a->name)) return true;
    return false;
}

std::string TZuXmlNo::Atributo(std::string_view nome) const {
    if (!no_) return {};
    for (const xmlAttr* a = no_->properties; a; a = a->next) {
        if (!a->name || nome != reinterpret_cast<const char*>(a->name)) continue;
        std::string s;
        // The value is built from the attribute's text children, and the first attribute with that
        // name wins.
        for (const xmlNode* c = a->children; c; c = c->next)
            if (c->type == XML_TEXT_NODE && c->content) s += reinterpret_cast<const char*>(c->content);
        return Trim(s);
    }
    return {};
}

// A number that does not fit its field is refused like any unreadable one:
// read as 0 it would turn into another, valid-looking value.
int32_t TZuXmlNo::Int(std::string_view tag) const {
    const std::string texto = Str(tag);
    const std::optional<int64_t> v = LerInteiro(texto);
    // Trace: "3000000000" parses as int64 but exceeds INT32_MAX, so it throws instead of being
    // narrowed.
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
        throw EZuDFeException("Valor numérico inválido na tag <" + std::string(tag) + ">: " + texto);
    return static_cast<int32_t>(*v);
}

Money TZuXmlNo::Valor(std::string_view tag) const {
    const std::string texto = Str(tag);
    if (auto v = LerValor(texto)) return *v;
    throw EZuDFeException("Valor numérico inválido na tag <" + std::string(tag) + ">: " + texto);
}

double TZuXmlNo::Dec(std::string_view tag) const {
    const std::string texto = Str(tag);
    if (auto v = LerDecimal(texto)) return *v;
    throw EZuDFeException("Valor numérico inválido na tag <" + std::string(tag) + ">: " + texto);
}

LocalDateTime TZuXmlNo::DataHora(std::string_view tag) const {
    const std::string texto = Str(tag);
    if (auto v = LerDataHora(texto)) return *v;
    throw EZuDFeException("Data inválida na tag <" + std::string(tag) + ">: " + texto);
}

LocalDateTime TZuXmlNo::Hora(std::string_view tag) const {
    const std::string texto = Str(tag);
    if (auto v = LerHora(texto)) return *v;
    throw EZuDFeException("Hora inválida na tag <" + std::string(tag) + ">: " + texto);
}

std::string TZuXmlNo::CNPJCPF() const {
    std::string cnpj = Str("CNPJ");
    // CNPJ wins when both are present; CPF is read only when CNPJ is empty.
    return cnpj.empty() ? Str("CPF") : cnpj;
}

}  // namespace zunfe
