#pragma once
// Owning handles for libxml2 (XmlDocPtr and parseXml come from nfe/xml_parse.h).
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string_view>

#include "nfe/xml_parse.h"  // parseXml: the safe parse shared with the NF-e reader

namespace zunfe {

struct XmlCharFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

using XmlCharPtr = std::unique_ptr<xmlChar, XmlCharFree>;
using XmlBufferPtr = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;
using XmlSchemaPtr = std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)>;
using XmlSchemaParserCtxtPtr = std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)>;
using XmlSchemaValidCtxtPtr = std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)>;
using XmlXPathContextPtr = std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)>;
using XmlOutputBufferPtr = std::unique_ptr<xmlOutputBuffer, decltype(&xmlOutputBufferClose)>;
using XmlXPathObjectPtr = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;

}  // namespace zunfe
