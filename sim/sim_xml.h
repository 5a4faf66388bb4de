#pragma once
// libxml2 for the simulator: the safe parse of request bodies and the few
// read helpers the services need.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace zunfe::sim {

inline constexpr std::string_view kNsNFe = "http://www.portalfiscal.inf.br/nfe";
inline constexpr std::string_view kNsSoap12 = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kNsDsig = "http://www.w3.org/2000/09/xmldsig#";

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Request bodies come from outside: no network, no entity expansion, no DTD
// loading, and a document that carries a DTD at all is refused.
XmlDoc ParseSafe(std::string_view text);

std::string_view LocalName(const xmlNode* node);
std::string_view NamespaceOf(const xmlNode* node);

// First element child with this local name (any namespace), or null.
xmlNode* Child(const xmlNode* parent, std::string_view name);
xmlNode* FirstElement(const xmlNode* parent);
xmlNode* NextElement(const xmlNode* node);
// Text of the element reached through the given child names; empty when missing.
std::string Text(const xmlNode* node);
std::string PathText(const xmlNode* from, std::initializer_list<std::string_view> path);
std::string Attr(const xmlNode* node, const char* name);

// True when blanks, tabs or line breaks stand alone between two tags anywhere
// inside `element` (its own start and end tags included): the authority takes
// messages without edit characters only.
bool TemCaracteresDeEdicao(const xmlNode* element);

// The element as a document of its own, with the namespace declarations it
// inherited, serialized without any reformatting: what a signature and a
// schema are checked against.
std::string StandaloneXml(const xmlNode* element);

}  // namespace zunfe::sim
