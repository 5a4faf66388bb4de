#pragma once
// The one way XML from outside (files, the ERP, the SEFAZ, a client of the
// simulator) is parsed: no network, no DTD of any kind, nothing expanded.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace zunfe {

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Why a text was not parsed; the parser's own message and position when it
// found a fault, or `doctype` when the text declares a DTD.
struct XmlParseError {
    bool doctype = false;
    int code = 0;
    int line = 0;
    int column = 0;
    std::string message;
};

// The document, or null with the reason in `erro` (when given). A DOCTYPE stops
// the parse before its internal subset is read, so no entity is ever declared;
// CDATA sections arrive as text. libxml2 still reports faults to the structured
// error handler in force, so callers that collect messages there keep doing so.
XmlDocPtr parseXml(std::string_view text, XmlParseError* erro);

// The same, for callers that only need to know whether it parsed.
inline XmlDocPtr parseXml(std::string_view text) {
    return parseXml(text, nullptr);
}

}  // namespace zunfe
