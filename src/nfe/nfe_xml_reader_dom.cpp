#include "nfe/nfe_xml_reader_dom.h"

#include <libxml/parser.h>

#include <climits>

#include "common/engine_error.h"
#include "common/text_encoding.h"

namespace zunfe {
namespace {

using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// SAX hook called as soon as a DOCTYPE is seen, before its internal subset is
// read: no NF-e carries a DTD, and stopping here means no entity is declared.
void RecusarDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

bool MesmoNome(const xmlNode* no, std::string_view nome) {
    return no->type == XML_ELEMENT_NODE && no->name && nome == reinterpret_cast<const char*>(no->name);
}

}  // namespace

XmlDocPtr LerDocumentoXml(std::string_view texto) {
    if (texto.size() > static_cast<size_t>(INT_MAX))
        throw EZuDFeException("XML inválido: texto grande demais");
    ParserCtxtPtr ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt || !ctxt->sax) throw EZuDFeException("XML inválido: não foi possível criar o leitor de XML");
    bool temDtd = false;
    ctxt->_private = &temDtd;
    ctxt->sax->internalSubset = RecusarDtd;

    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and
    // nothing outside the text is ever loaded.
    const int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    XmlDocPtr doc(
        xmlCtxtReadMemory(ctxt.get(), texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, opcoes),
        &xmlFreeDoc);
    if (temDtd) throw EZuDFeException("XML inválido: declaração DOCTYPE não é aceita");
    if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc.get())) {
        const xmlError* erro = xmlCtxtGetLastError(ctxt.get());
        std::string motivo = erro && erro->message ? Trim(erro->message) : "documento vazio ou incompleto";
        if (erro && erro->line > 0) motivo += " (linha " + std::to_string(erro->line) + ")";
        throw EZuDFeException("XML inválido: " + motivo);
    }
    return doc;
}

std::string_view TZuXmlNo::Nome() const {
    return no_ && no_->name ? std::string_view(reinterpret_cast<const char*>(no_->name)) : std::string_view();
}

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

TZuXmlNo TZuXmlNo::PrimeiroFilho() const {
    if (!no_) return {};
    for (const xmlNode* c = no_->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return TZuXmlNo(c);
    return {};
}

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
        for (const xmlNode* c = a->children; c; c = c->next)
            if (c->type == XML_TEXT_NODE && c->content) s += reinterpret_cast<const char*>(c->content);
        return Trim(s);
    }
    return {};
}

int32_t TZuXmlNo::Int(std::string_view tag) const {
    const int64_t v = LerInteiro(Str(tag));
    return v < INT32_MIN || v > INT32_MAX ? 0 : static_cast<int32_t>(v);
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
    return cnpj.empty() ? Str("CPF") : cnpj;
}

}  // namespace zunfe
