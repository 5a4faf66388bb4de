#include "nfe/xml_parse.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <set>
#include <vector>

#include "common/text_encoding.h"

namespace zunfe {
namespace {

using ParserCtxtPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

// No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and
// nothing outside the text is ever loaded. The encoding is the one chosen by
// CodificacaoDoTexto, never switched by the declaration behind our back.
constexpr int kOpcoes =
    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;

// SAX hook called as soon as a DOCTYPE is seen, before its internal subset is
// read: no DF-e document carries a DTD.
void RecusarDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

// libxml2 goes on reading after a fatal fault (with its callbacks off), and
// from a point of its own choosing: what follows a broken tag is read again as
// text, then as new tags. Stopping at the first fault keeps the parser on the
// text that PreVarrer checked, in the same order. The message still reaches
// whoever collects libxml2's messages.
void PararNoErroFatal(void* ctx, xmlErrorPtr erro) {
    if (xmlStructuredError) xmlStructuredError(xmlStructuredErrorContext, erro);
    if (erro && erro->level == XML_ERR_FATAL) xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
}

bool EhBranco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where a name ends in a tag. Looser than XML's name rule: a byte the parser
// would refuse ends its reading anyway.
bool FimDeNome(char c) {
    return EhBranco(c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'' || c == '?';
}

struct Recusa {
    std::string motivo;
    size_t posicao = 0;
};

// One pass over the text, before libxml2 sees it, counting what libxml2 would
// spend more than linear time on. Comments, CDATA sections and processing
// instructions are skipped as the parser skips them; in a tag a quoted value
// runs to its quote or to a "<", where the parser also stops. Wherever the two
// readings could part, the text is not well-formed and the parser stops at its
// first fault, so every element the parser reads was counted here first.
class PreVarredura {
  public:
    explicit PreVarredura(std::string_view t) : t_(t) {}

    std::optional<Recusa> Varrer() {
        const size_t n = t_.size();
        while (i_ < n) {
            const size_t lt = t_.find('<', i_);
            if (lt == std::string_view::npos) break;
            i_ = lt;
            if (Comeca("<!--")) {
                Pular("-->", 4);
            } else if (Comeca("<![CDATA[")) {
                Pular("]]>", 9);
            } else if (Comeca("<?")) {
                i_ += 2;
                if (!Nome(LerNome())) return recusa_;
                Pular("?>", 0);
            } else if (Comeca("<!")) {
                Pular(">", 2);
            } else if (Comeca("</")) {
                if (!abertos_.empty()) {
                    emEscopo_ -= abertos_.back();
                    abertos_.pop_back();
                }
                i_ += 2;
            } else {
                ++i_;
                if (!Marca()) return recusa_;
            }
        }
        return std::nullopt;
    }

  private:
    bool Comeca(std::string_view s) const { return t_.compare(i_, s.size(), s) == 0; }

    void Pular(std::string_view fim, size_t depois) {
        const size_t at = t_.find(fim, i_ + depois);
        i_ = at == std::string_view::npos ? t_.size() : at + fim.size();
    }

    std::string_view LerNome() {
        const size_t ini = i_;
        while (i_ < t_.size() && !FimDeNome(t_[i_])) ++i_;
        return t_.substr(ini, i_ - ini);
    }

    bool Recusar(std::string motivo, size_t posicao) {
        recusa_ = Recusa{std::move(motivo), posicao};
        return false;
    }

    // Every name the parser keeps in its dictionary: element and attribute
    // names, processing-instruction targets and namespace URIs.
    bool Nome(std::string_view nome) {
        if (nome.empty() || nomes_.size() < kMaxNomesDistintos || nomes_.contains(nome)) {
            nomes_.insert(nome);
            return true;
        }
        return Recusar("documento com mais de " + std::to_string(kMaxNomesDistintos) + " nomes distintos",
                       i_);
    }

    // A start tag, from just after its "<".
    bool Marca() {
        const size_t inicio = i_ - 1;
        if (!Nome(LerNome())) return false;
        int atributos = 0, namespaces = 0;
        bool vazio = false;
        const size_t n = t_.size();
        while (i_ < n) {
            const char c = t_[i_];
            if (c == '>') {
                ++i_;
                break;
            }
            if (c == '/' && i_ + 1 < n && t_[i_ + 1] == '>') {
                vazio = true;
                i_ += 2;
                break;
            }
            if (c == '<') break;  // the parser ends the tag here too, with a fault
            if (EhBranco(c) || c == '/' || c == '=' || c == '?') {
                ++i_;
                continue;
            }
            if (c == '"' || c == '\'') {
                Valor();
                continue;
            }
            const std::string_view nome = LerNome();
            if (++atributos > kMaxAtributosPorElemento)
                return Recusar(
                    "elemento com mais de " + std::to_string(kMaxAtributosPorElemento) + " atributos",
                    inicio);
            if (!Nome(nome)) return false;
            const bool declaracao = nome == "xmlns" || nome.starts_with("xmlns:");
            if (declaracao) ++namespaces;
            while (i_ < n && EhBranco(t_[i_])) ++i_;
            if (i_ >= n || t_[i_] != '=') continue;
            ++i_;
            while (i_ < n && EhBranco(t_[i_])) ++i_;
            if (i_ < n && (t_[i_] == '"' || t_[i_] == '\'')) {
                const std::string_view valor = Valor();
                if (declaracao && !Nome(valor)) return false;
            }
        }
        if (emEscopo_ + namespaces > kMaxNamespacesEmEscopo)
            return Recusar(
                "mais de " + std::to_string(kMaxNamespacesEmEscopo) + " declarações de namespace em escopo",
                inicio);
        if (!vazio) {
            abertos_.push_back(namespaces);
            emEscopo_ += namespaces;
        }
        return true;
    }

    // A quoted value from its opening quote; a "<" ends it (and the tag).
    std::string_view Valor() {
        const char aspas = t_[i_];
        const char fins[] = {aspas, '<', '\0'};
        const size_t fim = t_.find_first_of(fins, i_ + 1);
        const size_t ini = i_ + 1;
        if (fim == std::string_view::npos) {
            i_ = t_.size();
            return t_.substr(ini);
        }
        i_ = t_[fim] == '<' ? fim : fim + 1;
        return t_.substr(ini, fim - ini);
    }

    std::string_view t_;
    size_t i_ = 0;
    std::set<std::string_view> nomes_;  // ordered: no hash an input could make collide
    std::vector<int> abertos_;          // namespace declarations of each open element
    int emEscopo_ = 0;
    std::optional<Recusa> recusa_;
};

std::string Maiusculas(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The encoding named by the text's XML declaration, or empty.
std::string_view EncodingDaDeclaracao(std::string_view t) {
    if (!t.starts_with("<?xml")) return {};
    const std::string_view decl = t.substr(0, t.find("?>"));
    size_t i = decl.find("encoding");
    if (i == std::string_view::npos) return {};
    i += 8;
    while (i < decl.size() && EhBranco(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && EhBranco(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const size_t fim = decl.find(decl[i], i + 1);
    if (fim == std::string_view::npos) return {};
    return decl.substr(i + 1, fim - i - 1);
}

bool DigitosDepois(std::string_view s, std::string_view prefixo) {
    if (!s.starts_with(prefixo) || s.size() == prefixo.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(prefixo.size()), s.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Encodings in which a byte below 0x80 is always that ASCII character, so that
// PreVarredura sees the tags the parser sees. UTF-16 and friends are not a DF-e
// encoding; the authorities take UTF-8 only.
bool EncodingLido(std::string_view nome) {
    const std::string n = Maiusculas(nome);
    return n == "UTF-8" || n == "UTF8" || n == "US-ASCII" || n == "ASCII" || n == "LATIN1" ||
           DigitosDepois(n, "ISO-8859-") || DigitosDepois(n, "ISO_8859-") || DigitosDepois(n, "ISO8859-") ||
           DigitosDepois(n, "WINDOWS-125") || DigitosDepois(n, "CP125");
}

// The encoding named in a message: printable ASCII, and not all of a long one.
std::string NomeParaMensagem(std::string_view nome) {
    std::string out;
    for (char c : nome.substr(0, 40)) out += (c > ' ' && c < 0x7F) ? c : '?';
    return out;
}

int LinhaDe(std::string_view t, size_t posicao) {
    return 1 +
           static_cast<int>(std::count(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(posicao), '\n'));
}

}  // namespace

XmlDocPtr parseXml(std::string_view text, XmlParseError* erro) {
    XmlParseError local;
    XmlParseError& e = erro ? *erro : local;
    e = {};
    XmlDocPtr nenhum(nullptr, &xmlFreeDoc);
    if (text.size() > static_cast<size_t>(INT_MAX)) {
        e.limite = true;
        e.message = "texto grande demais";
        return nenhum;
    }
    const std::string_view declarado =
        EncodingDaDeclaracao(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
    if (!declarado.empty() && !EncodingLido(declarado)) {
        e.limite = true;
        e.message = "codificação não aceita: " + NomeParaMensagem(declarado);
        return nenhum;
    }
    const std::string encoding = declarado.empty() ? "UTF-8" : std::string(declarado);
    if (Maiusculas(encoding).starts_with("UTF") && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    if (const std::optional<Recusa> r = PreVarredura(text).Varrer()) {
        e.limite = true;
        e.message = r->motivo;
        e.line = LinhaDe(text, r->posicao);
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
    ctxt->sax->serror = PararNoErroFatal;

    XmlDocPtr doc(xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                    encoding.c_str(), kOpcoes),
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
