/*
 * Thin helpers over libxml2 trees for reading requests. They parse text, step through element
 * children by local name, pull out text and attributes, spot formatting whitespace, and serialize
 * one element as a document of its own. A null node gives an empty result at every step, so
 * lookups can be chained without checks, and a missing element reads like an empty one.
 */
#include "sim/sim_xml.h"

#include "dfe/libxml_ptr.h"

namespace zunfe::sim {

// Requests get the same parse as every document the engine reads.
XmlDoc ParseSafe(std::string_view text) {
    return parseXml(text);
}

// The name without its prefix, so prefixed and unprefixed elements of the same name match alike.
std::string_view LocalName(const xmlNode* node) {
    return node && node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                              : std::string_view{};
}

std::string_view NamespaceOf(const xmlNode* node) {
    return node && node->ns && node->ns->href
               ? std::string_view(reinterpret_cast<const char*>(node->ns->href))
               : std::string_view{};
}

// Text, comment and other non-element nodes are skipped.
xmlNode* FirstElement(const xmlNode* parent) {
    if (!parent) return nullptr;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

xmlNode* NextElement(const xmlNode* node) {
    for (xmlNode* c = node ? node->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Matches by local name only, in any namespace; the first such child wins.
xmlNode* Child(const xmlNode* parent, std::string_view name) {
    for (xmlNode* c = FirstElement(parent); c; c = NextElement(c))
        if (LocalName(c) == name) return c;
    return nullptr;
}

std::string Text(const xmlNode* node) {
    if (!node) return {};
    // xmlNodeGetContent joins the text of every descendant. The buffer it returns is freed once
    // copied into out.
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// An empty result stands both for a missing step and for an empty element.
std::string PathText(const xmlNode* from, std::initializer_list<std::string_view> path) {
    const xmlNode* node = from;
    for (auto name : path) {
        node = Child(node, name);
        if (!node) return {};
    }
    return Text(node);
}

std::string Attr(const xmlNode* node, const char* name) {
    if (!node) return {};
    // A missing attribute yields an empty string, the same as an empty value.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
}

bool TemCaracteresDeEdicao(const xmlNode* element) {
    if (!element) return false;
    // Walks the subtree without recursion: depth comes from outside.
    const xmlNode* node = element->children;
    while (node && node != element) {
        if (node->type == XML_TEXT_NODE && node->content) {
            const std::string_view text(reinterpret_cast<const char*>(node->content));
            const bool soEdicao =
                !text.empty() && text.find_first_not_of(" \t\r\n") == std::string_view::npos;
            // Whitespace counts only when it sits beside a sibling, as indentation between tags
            // does. An element holding nothing but blanks is not flagged.
            const bool entreTags = node->prev || node->next;
            if (soEdicao && entreTags) return true;
        }
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        while (node != element && !node->next) node = node->parent;
        if (node != element) node = node->next;
    }
    return false;
}

std::string StandaloneXml(const xmlNode* element) {
    XmlDoc doc{xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")), &xmlFreeDoc};
    // Deep copy (third argument 1) into a fresh document, so the source tree is left untouched.
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(element), doc.get(), 1);
    if (!copy) return {};
    xmlDocSetRootElement(doc.get(), copy);
    xmlBuffer* buffer = xmlBufferCreate();
    // Level 0 and format 0 add no indentation, and no XML declaration is written.
    xmlNodeDump(buffer, doc.get(), copy, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return out;
}

}  // namespace zunfe::sim
