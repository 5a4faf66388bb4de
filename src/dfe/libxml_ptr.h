#pragma once
// Owning handles for libxml2 and the one safe way to parse XML from outside.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string_view>

namespace zunfe {

struct XmlCharFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;
using XmlBufferPtr = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;
using XmlSchemaPtr = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;
using XmlSchemaParserCtxtPtr = std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)>;
using XmlSchemaValidCtxtPtr = std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)>;
using XmlXPathContextPtr = std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)>;
using XmlOutputBufferPtr = std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)>;
using XmlXPathObjectPtr = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;

// Documents come from the ERP, files and the SEFAZ: no network, no external
// entities, no DTD loading, entities left unexpanded, nothing printed.
inline constexpr int kSafeXmlParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// No DF-e document carries a DOCTYPE; one that does is refused as unreadable,
// so no entity declared in it can reach a signature or a validation.
inline XmlDocPtr parseXml(std::string_view text) {
    XmlDocPtr doc(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kSafeXmlParseOptions),
        &xmlFreeDoc);
    if (doc && (doc->intSubset || doc->extSubset)) doc.reset();
    return doc;
}

}  // namespace zunfe
