#pragma once
// The one way XML from outside (files, the ERP, the SEFAZ, a client of the
// simulator) is parsed: no network, no DTD of any kind, nothing expanded, and
// never more work than the length of the text.
#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zunfe {

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// libxml2 compares every attribute of an element with all the others, looks a
// prefix up through every namespace declaration in scope and slows down with
// each distinct name it keeps, all before any callback of ours runs. A text
// that passes these bounds is parsed in time linear in its length; no DF-e
// document comes near them.
inline constexpr int kMaxAtributosPorElemento = 64;
inline constexpr int kMaxNamespacesEmEscopo = 64;
inline constexpr std::size_t kMaxNomesDistintos = 2048;

// Why a text was not parsed; the parser's own message and position when it
// found a fault, `doctype` when the text declares a DTD, `limite` when it was
// refused before parsing (a bound above, or an encoding that is not read).
struct XmlParseError {
    bool doctype = false;
    bool limite = false;
    int code = 0;
    int line = 0;
    int column = 0;
    std::string message;
};

// The document, or null with the reason in `erro` (when given). A DOCTYPE stops
// the parse before its internal subset is read, so no entity is ever declared;
// CDATA sections arrive as text; the first fatal fault ends the parse. Only
// encodings in which every ASCII byte is that character are read (UTF-8, the
// default, ISO-8859-n, Windows-125n, US-ASCII). libxml2 still reports faults to
// the structured error handler in force, so callers that collect messages
// there keep doing so.
XmlDocPtr parseXml(std::string_view text, XmlParseError* erro);

// The same, for callers that only need to know whether it parsed.
inline XmlDocPtr parseXml(std::string_view text) {
    return parseXml(text, nullptr);
}

}  // namespace zunfe
