#include "nfe/xml_parse.h"

#include <libxml/parser.h>

#include <climits>

#include "common/text_encoding.h"

namespace zunfe {
namespace {

using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and
// nothing outside the text is ever loaded.
constexpr int kOpcoes = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// SAX hook called as soon as a DOCTYPE is seen, before its internal subset is
// read: no DF-e document carries a DTD.
void RecusarDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

}  // namespace

XmlDocPtr parseXml(std::string_view text, XmlParseError* erro) {
    XmlParseError local;
    XmlParseError& e = erro ? *erro : local;
    e = {};
    XmlDocPtr nenhum(nullptr, &xmlFreeDoc);
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        e.message = "texto grande demais";
        return nenhum;
    }
    ParserCtxtPtr ctxt(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!ctxt || !ctxt->sax) {
        e.message = "não foi possível criar o leitor de XML";
        return nenhum;
    }
    bool temDtd = false;
    ctxt->_private = &temDtd;
    ctxt->sax->internalSubset = RecusarDtd;

    XmlDocPtr doc(
        xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOpcoes),
        &xmlFreeDoc);
    if (temDtd) {
        e.doctype = true;
        return nenhum;
    }
    if (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc.get())) {
        if (const xmlError* x = xmlCtxtGetLastError(ctxt.get()); x && x->message) {
            e.code = x->code;
            e.line = x->line;
            e.column = x->int2;
            e.message = Trim(x->message);
        }
        return nenhum;
    }
    return doc;
}

}  // namespace zunfe
