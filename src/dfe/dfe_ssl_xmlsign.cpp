#include "dfe/dfe_ssl_xmlsign.h"

#include <libxml/c14n.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <openssl/err.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/dfe_ssl.h"
#include "dfe/openssl_ptr.h"
#include "dfe/xmlsec_ptr.h"

namespace zunfe {
namespace {

constexpr const char* kDSigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kExcC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";

thread_local std::string tLastXmlSecError;

void CollectXmlSecError(const char*, int, const char* func, const char*, const char* subject, int reason,
                        const char* msg) {
    std::string text = msg && *msg ? msg : xmlSecErrorsGetMsg(static_cast<xmlSecSize>(reason));
    if (subject && *subject) text = std::string(subject) + ": " + text;
    if (func && tLastXmlSecError.empty()) tLastXmlSecError = text;
}

// Library start, once per process: xmlsec over OpenSSL, base64 without line
// breaks (a signed NF-e is one line), and no network for any external
// resource libxml2 might be asked to load (schema imports included).
void IniciarBibliotecas() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
        if (xmlSecInit() < 0) return;
        if (xmlSecCheckVersion() != 1) return;
        if (xmlSecOpenSSLAppInit(nullptr) < 0) return;
        if (xmlSecOpenSSLInit() < 0) return;
        xmlSecErrorsSetCallback(CollectXmlSecError);
        xmlSecBase64SetDefaultLineSize(0);
        xmlSecSetDefaultLineFeed(BAD_CAST "");
        ok = true;
    });
    if (!ok) throw EZuDFeException("Erro ao inicializar a Biblioteca LibXML2");
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The XML declaration at the start of the text, or empty.
std::string_view Declaracao(std::string_view xml) {
    if (xml.substr(0, 5) != "<?xml") return {};
    const size_t end = xml.find("?>");
    return end == std::string_view::npos ? std::string_view{} : xml.substr(0, end + 2);
}

bool DeclaraUtf8(std::string_view xml) {
    const std::string head = Lower(xml.substr(0, 50));
    const size_t enc = head.find("encoding");
    return enc != std::string::npos && Lower(Declaracao(xml)).find("utf-8", enc) != std::string::npos;
}

// The value of the declaration's encoding, or empty.
std::string EncodingDeclarado(std::string_view declaracao) {
    const size_t at = declaracao.find("encoding");
    if (at == std::string_view::npos) return {};
    const size_t open = declaracao.find_first_of("\"'", at);
    if (open == std::string_view::npos) return {};
    const size_t close = declaracao.find(declaracao[open], open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(declaracao.substr(open + 1, close - open - 1));
}

// The body of a document declared in another encoding, in UTF-8: the signature
// and the SEFAZ work on UTF-8 only. A byte the encoding does not define fails.
std::string ParaUtf8(std::string_view texto, const std::string& encoding) {
    const std::string erro = "Erro ao converter o XML de " + encoding + " para UTF-8";
    std::unique_ptr<void, int (*)(iconv_t)> cd(iconv_open("UTF-8", encoding.c_str()), &iconv_close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) {
        cd.release();
        throw EZuDFeException(erro + ": codificação desconhecida");
    }
    std::string out;
    char* src = const_cast<char*>(texto.data());
    size_t srcLeft = texto.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) throw EZuDFeException(erro);
    }
    return out;
}

bool EhBranco(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EhQuebra(char c) {
    return c == '\r' || c == '\n';
}

// Copies xml[from, to) into `out` without its line breaks (CR LF, CR or LF).
void CopiarSemQuebras(std::string_view xml, size_t from, size_t to, std::string& out) {
    for (size_t i = from; i < to; ++i)
        if (!EhQuebra(xml[i])) out += xml[i];
}

// Copies one tag or declaration. Between attributes a run of blanks holding a
// line break becomes one blank; inside a quoted value each line break becomes
// one blank. The parser reads both exactly as it read the original.
void CopiarMarcacao(std::string_view xml, size_t from, size_t to, std::string& out) {
    char aspas = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = xml[i];
        if (aspas) {
            if (c == aspas) aspas = 0;
            if (c == '\r' && i + 1 < to && xml[i + 1] == '\n') ++i;
            out += EhQuebra(c) ? ' ' : c;
        } else if (EhBranco(c)) {
            size_t fim = i;
            while (fim < to && EhBranco(xml[fim])) ++fim;
            if (std::any_of(xml.begin() + i, xml.begin() + fim, EhQuebra))
                out += ' ';
            else
                out.append(xml.substr(i, fim - i));
            i = fim - 1;
        } else {
            if (c == '"' || c == '\'') aspas = c;
            out += c;
        }
    }
}

// The end of the markup that starts at `i` (one past its ">"), or npos.
size_t FimDaMarcacao(std::string_view xml, size_t i) {
    auto depois = [&](std::string_view fim, size_t from) {
        const size_t at = xml.find(fim, from);
        return at == std::string_view::npos ? at : at + fim.size();
    };
    if (xml.substr(i, 4) == "<!--") return depois("-->", i + 4);
    if (xml.substr(i, 9) == "<![CDATA[") return depois("]]>", i + 9);
    if (xml.substr(i, 2) == "<?") return depois("?>", i + 2);
    // A tag: a ">" inside a quoted attribute value does not end it.
    for (char aspas = 0; ++i < xml.size();) {
        if (aspas) {
            if (xml[i] == aspas) aspas = 0;
        } else if (xml[i] == '"' || xml[i] == '\'') {
            aspas = xml[i];
        } else if (xml[i] == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::string Content(xmlNode* node) {
    XmlCharPtr text(xmlNodeGetContent(node));
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

bool IsDSig(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name) && node->ns &&
           xmlStrEqual(node->ns->href, BAD_CAST kDSigNs);
}

xmlNode* FirstDSigDescendant(xmlNode* node, const char* name) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (IsDSig(c, name)) return c;
        if (xmlNode* found = FirstDSigDescendant(c, name)) return found;
    }
    return nullptr;
}

// The last signature element that is a child of an element named `parent`.
void LastSignatureUnder(xmlNode* node, const std::string& parent, xmlNode*& found) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (IsDSig(c, "Signature") && xmlStrEqual(node->name, BAD_CAST parent.c_str())) found = c;
        LastSignatureUnder(c, parent, found);
    }
}

// The element whose end tag comes last among those named `nome`: where the
// signature goes. A post-order walk meets end tags in text order.
void UltimoAFechar(xmlNode* node, const std::string& nome, xmlNode*& found) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        UltimoAFechar(c, nome, found);
        if (xmlStrEqual(c->name, BAD_CAST nome.c_str())) found = c;
    }
}

// The elements in text order (start tags), the document's own first.
void EmOrdem(xmlNode* node, std::vector<xmlNode*>& out) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        out.push_back(c);
        EmOrdem(c, out);
    }
}

std::string Atributo(const xmlNode* node, const std::string& nome) {
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (!a->ns && xmlStrEqual(a->name, BAD_CAST nome.c_str())) {
            XmlCharPtr v(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)));
            return v ? reinterpret_cast<const char*>(v.get()) : "";
        }
    return {};
}

bool TemAtributo(const xmlNode* node, const std::string& nome) {
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (!a->ns && xmlStrEqual(a->name, BAD_CAST nome.c_str())) return true;
    return false;
}

// The Id value: from the first start tag of `docElement` on (the whole
// document when it is empty), the first element that carries `idAttr`.
std::string AcharId(xmlDoc* doc, const std::string& docElement, const std::string& idAttr) {
    std::vector<xmlNode*> ordem;
    EmOrdem(reinterpret_cast<xmlNode*>(doc), ordem);
    auto it = ordem.begin();
    if (!docElement.empty())
        it = std::find_if(ordem.begin(), ordem.end(), [&](const xmlNode* n) {
            return xmlStrEqual(n->name, BAD_CAST docElement.c_str());
        });
    for (; it != ordem.end(); ++it)
        if (TemAtributo(*it, idAttr)) return Atributo(*it, idAttr);
    return {};
}

std::string NomeQualificado(const xmlChar* prefixo, const xmlChar* nome) {
    std::string s;
    if (prefixo) s = std::string(reinterpret_cast<const char*>(prefixo)) + ":";
    return s + reinterpret_cast<const char*>(nome);
}

// The authorities refuse any namespace prefix in a DF-e document (404): say so
// now rather than sign what will be rejected.
void RecusarPrefixos(const xmlNode* node) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (c->ns && c->ns->prefix)
            throw EZuDFeException("A SEFAZ não aceita prefixo de namespace nos elementos do documento: <" +
                                  NomeQualificado(c->ns->prefix, c->name) + ">");
        RecusarPrefixos(c);
    }
}

// Text and attribute values written as canonical XML writes them: every
// character as itself but the few that must be escaped, and no line break (a
// signed DF-e is one line; the parser reads the references back the same).
void EscreverTexto(std::string& out, const xmlChar* s, bool atributo) {
    for (; s && *s; ++s) {
        switch (*s) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += atributo ? ">" : "&gt;";
                break;
            case '"':
                out += atributo ? "&quot;" : "\"";
                break;
            case '\t':
                out += atributo ? "&#x9;" : "\t";
                break;
            case '\n':
                out += "&#xA;";
                break;
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += static_cast<char>(*s);
        }
    }
}

// The document as text, with `assinatura` as the last content of `alvo`.
void Escrever(const xmlNode* node, const xmlNode* alvo, const std::string& assinatura, std::string& out) {
    for (const xmlNode* c = node->children; c; c = c->next) {
        switch (c->type) {
            case XML_ELEMENT_NODE: {
                const std::string nome = NomeQualificado(c->ns ? c->ns->prefix : nullptr, c->name);
                out += "<" + nome;
                for (const xmlNs* ns = c->nsDef; ns; ns = ns->next) {
                    out += ns->prefix ? " xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix))
                                      : std::string(" xmlns");
                    out += "=\"";
                    EscreverTexto(out, ns->href, true);
                    out += "\"";
                }
                for (const xmlAttr* a = c->properties; a; a = a->next) {
                    out += " " + NomeQualificado(a->ns ? a->ns->prefix : nullptr, a->name) + "=\"";
                    XmlCharPtr v(xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a)));
                    EscreverTexto(out, v.get(), true);
                    out += "\"";
                }
                out += ">";
                Escrever(c, alvo, assinatura, out);
                if (c == alvo) out += assinatura;
                out += "</" + nome + ">";
                break;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                EscreverTexto(out, c->content, false);
                break;
            case XML_COMMENT_NODE:
                out += "<!--";
                if (c->content) out += reinterpret_cast<const char*>(c->content);
                out += "-->";
                break;
            case XML_PI_NODE:
                out += "<?" + std::string(reinterpret_cast<const char*>(c->name));
                if (c->content && *c->content)
                    out += " " + std::string(reinterpret_cast<const char*>(c->content));
                out += "?>";
                break;
            default:
                break;
        }
    }
}

struct Algoritmos {
    const char* signature;
    const char* digest;
};

Algoritmos AlgoritmosDe(TSSLDgst digest) {
    switch (digest) {
        case TSSLDgst::dgstSHA256:
            return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                    "http://www.w3.org/2001/04/xmlenc#sha256"};
        case TSSLDgst::dgstSHA512:
            return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
                    "http://www.w3.org/2001/04/xmlenc#sha512"};
        default:
            return {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"};
    }
}

// Only what a DF-e signature uses: same-document references, the enveloped
// transform, the two canonicalizations and RSA with SHA-1/256/512.
void RestringirTransformacoes(xmlSecDSigCtx* ctx) {
    ctx->enabledReferenceUris =
        static_cast<xmlSecTransformUriType>(xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument);
    for (xmlSecTransformId id :
         {xmlSecTransformEnvelopedId, xmlSecTransformInclC14NId, xmlSecTransformExclC14NId,
          xmlSecOpenSSLTransformSha1Id, xmlSecOpenSSLTransformSha256Id, xmlSecOpenSSLTransformSha512Id})
        xmlSecDSigCtxEnableReferenceTransform(ctx, id);
    for (xmlSecTransformId id :
         {xmlSecTransformInclC14NId, xmlSecTransformExclC14NId, xmlSecOpenSSLTransformRsaSha1Id,
          xmlSecOpenSSLTransformRsaSha256Id, xmlSecOpenSSLTransformRsaSha512Id})
        xmlSecDSigCtxEnableSignatureTransform(ctx, id);
}

// Canonical bytes of one element and its subtree, as libxml2 makes them.
struct Subarvore {
    xmlNode* raiz;
};

int DentroDaSubarvore(void* data, xmlNode* node, xmlNode* parent) {
    const xmlNode* raiz = static_cast<Subarvore*>(data)->raiz;
    const xmlNode* n = (node && node->type == XML_NAMESPACE_DECL) ? parent : node;
    for (; n; n = n->parent)
        if (n == raiz) return 1;
    return 0;
}

std::string Canonicalizar(xmlDoc* doc, xmlNode* raiz, TSSLC14NMode modo) {
    Subarvore sub{raiz};
    XmlOutputBufferPtr out(xmlAllocOutputBuffer(nullptr), &xmlOutputBufferClose);
    if (!out) throw EZuDFeException("Erro ao aplicar transformação C14N");
    const int mode = modo == TSSLC14NMode::cmC14N_EXCLUSIVE ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
    if (xmlC14NExecute(doc, &DentroDaSubarvore, &sub, mode, nullptr, 0, out.get()) < 0 ||
        xmlOutputBufferFlush(out.get()) < 0)
        throw EZuDFeException("Erro ao aplicar transformação C14N");
    return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                       xmlOutputBufferGetSize(out.get()));
}

XmlSecKeyPtr ChaveXmlSec(EVP_PKEY* pkey) {
    // xmlsec takes ownership of the key it adopts: it gets its own reference.
    EvpPkeyPtr ref = MakeEvpPkeyPtr(pkey);
    EVP_PKEY_up_ref(pkey);
    XmlSecKeyDataPtr data(xmlSecOpenSSLEvpKeyAdopt(ref.get()), &xmlSecKeyDataDestroy);
    if (!data) return {nullptr, &xmlSecKeyDestroy};
    ref.release();
    XmlSecKeyPtr key(xmlSecKeyCreate(), &xmlSecKeyDestroy);
    if (!key || xmlSecKeySetValue(key.get(), data.get()) < 0) return {nullptr, &xmlSecKeyDestroy};
    data.release();
    return key;
}

void RegistrarIds(xmlDoc* doc, const std::string& idAttr) {
    const xmlChar* ids[] = {BAD_CAST idAttr.c_str(), nullptr};
    xmlSecAddIDs(doc, xmlDocGetRootElement(doc), ids);
}

// libxml2 reports through a global handler; this one collects the messages of
// one operation on this thread and keeps stderr quiet.
class XmlErrors {
  public:
    XmlErrors() : previous_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
        xmlResetLastError();
        xmlSetStructuredErrorFunc(this, &XmlErrors::Collect);
    }
    // Whatever handler another part of the program had is given back.
    ~XmlErrors() { xmlSetStructuredErrorFunc(previousContext_, previous_); }
    XmlErrors(const XmlErrors&) = delete;
    XmlErrors& operator=(const XmlErrors&) = delete;

    static void Collect(void* self, xmlErrorPtr error) {
        auto* me = static_cast<XmlErrors*>(self);
        if (!error || !error->message) return;
        std::string message = error->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
        if (me->first.code == 0) me->first = {error->code, error->line, error->int2, message};
        if (!me->text.empty()) me->text += "\r\n";
        me->text += message;
    }

    struct First {
        int code = 0;
        int line = 0;
        int column = 0;
        std::string message;
    } first;
    std::string text;

  private:
    xmlStructuredErrorFunc previous_;
    void* previousContext_;
};

std::string MensagemCarga(const XmlErrors& errors, const XmlParseError& erro) {
    if (erro.doctype)
        return "Não foi possível carregar o arquivo.\r\nErr: 0, Lin: 0, Pos: 0 - DOCTYPE não permitido";
    // Refused before the parser ran (a bound, an encoding), or no message reached the handler.
    if (erro.limite || errors.first.message.empty())
        return "Não foi possível carregar o arquivo.\r\nErr: " + std::to_string(erro.code) +
               ", Lin: " + std::to_string(erro.line) + ", Pos: " + std::to_string(erro.column) + " - " +
               erro.message;
    return "Não foi possível carregar o arquivo.\r\nErr: " + std::to_string(errors.first.code) +
           ", Lin: " + std::to_string(errors.first.line) + ", Pos: " + std::to_string(errors.first.column) +
           " - " + errors.first.message;
}

}  // namespace

std::string NormalizarParaAssinatura(std::string_view xml) {
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
    std::string out;
    out.reserve(xml.size());
    for (size_t i = 0; i < xml.size();) {
        if (xml[i] != '<') {
            // Text between two pieces of markup: only blanks is layout, dropped.
            const size_t fim = std::min(xml.find('<', i), xml.size());
            if (!std::all_of(xml.begin() + i, xml.begin() + fim, EhBranco))
                CopiarSemQuebras(xml, i, fim, out);
            i = fim;
            continue;
        }
        const size_t fim = FimDaMarcacao(xml, i);
        if (fim == std::string_view::npos) {
            // Unfinished markup: left as it is for the parser to refuse.
            out.append(xml.substr(i));
            break;
        }
        if (xml.substr(i, 4) == "<!--" || xml.substr(i, 9) == "<![CDATA[")
            CopiarSemQuebras(xml, i, fim, out);
        else
            CopiarMarcacao(xml, i, fim, out);
        i = fim;
    }
    return out;
}

std::string MontarTemplateAssinatura(const TTemplateAssinatura& t) {
    const char* c14n = t.c14n == TSSLC14NMode::cmC14N_EXCLUSIVE ? kExcC14N : kC14N;
    const Algoritmos alg = AlgoritmosDe(t.digest);
    std::string s;
    s.reserve(1024 + t.x509Certificate.size());
    s += "<Signature xmlns=\"";
    s += kDSigNs;
    s += "\"" + t.idSignature + "><SignedInfo><CanonicalizationMethod Algorithm=\"";
    s += c14n;
    s += "\" /><SignatureMethod Algorithm=\"";
    s += alg.signature;
    s += "\" /><Reference URI=\"" + t.uri + "\"><Transforms><Transform Algorithm=\"";
    s += "http://www.w3.org/2000/09/xmldsig#enveloped-signature\" /><Transform Algorithm=\"";
    s += c14n;
    s += "\" /></Transforms><DigestMethod Algorithm=\"";
    s += alg.digest;
    s += "\" /><DigestValue>" + t.digestValue + "</DigestValue></Reference></SignedInfo><SignatureValue" +
         t.idSignatureValue + ">" + t.signatureValue + "</SignatureValue>";
    if (t.comKeyInfo)
        s += "<KeyInfo><X509Data><X509Certificate>" + t.x509Certificate +
             "</X509Certificate></X509Data></KeyInfo>";
    s += "</Signature>";
    return s;
}

// ---- base back-end --------------------------------------------------------

std::string TDFeSSLXmlSignClass::Assinar(std::string_view, const TArgsAssinatura&) {
    throw EZuDFeException(std::string(ClassName()) + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(std::string_view, const std::string&, std::string&) {
    throw EZuDFeException("\"Validar\" não suportado em: " + std::string(ClassName()));
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(std::string_view, std::string&, const TArgsAssinatura&) {
    throw EZuDFeException("\"ValidarAssinatura\" não suportado em: " + std::string(ClassName()));
}

// ---- libxml2 + xmlsec1 back-end -------------------------------------------

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& owner) : TDFeSSLXmlSignClass(owner) {
    IniciarBibliotecas();
}

std::string TDFeSSLXmlSignLibXml2::Assinar(std::string_view conteudoXML, const TArgsAssinatura& args) {
    ssl_.CarregarCertificadoSeNecessario();
    EVP_PKEY* pkey = ssl_.SSLCryptClass().ChavePrivada();
    if (!pkey) throw EZuDFeException("Falha ao obter a Chave Privada do Certificado para Assinatura.");

    // The SEFAZ refuses line breaks and blanks between tags (588): they go
    // before the digest, and no byte changes once it is computed.
    const std::string normal = NormalizarParaAssinatura(conteudoXML);
    // Internal text is UTF-8: a document declared in another encoding is
    // converted, and its declaration dropped.
    const std::string_view decl = Declaracao(normal);
    const std::string declaracao = DeclaraUtf8(normal) ? std::string(decl) : std::string();
    const std::string encoding = EncodingDeclarado(decl);
    std::string body = declaracao.empty() && !encoding.empty()
                           ? ParaUtf8(std::string_view(normal).substr(decl.size()), encoding)
                           : normal.substr(decl.size());

    // The document is read by the parser, whatever its quoting or layout, and
    // written back from what was read: character references become the
    // characters, every value is double-quoted, so what the SEFAZ and any peer
    // read, re-escape or canonicalize is what was digested.
    XmlParseError erroLeitura;
    XmlDocPtr original = [&] {
        XmlErrors silencio;
        return parseXml(body, &erroLeitura);
    }();
    if (!original) {
        std::string motivo = erroLeitura.doctype ? "declaração DOCTYPE não é aceita" : erroLeitura.message;
        if (!motivo.empty() && erroLeitura.line > 0)
            motivo += " (linha " + std::to_string(erroLeitura.line) + ")";
        throw EZuDFeException("Erro: Falha ao interpretar o XML \"xmlParseDoc\"" +
                              (motivo.empty() ? std::string() : ": " + motivo));
    }
    xmlNode* alvo = nullptr;
    UltimoAFechar(reinterpret_cast<xmlNode*>(original.get()), args.docElement, alvo);
    if (!alvo) throw EZuDFeException("Não encontrei final do elemento: </" + args.docElement + ">");
    // A document signed before loses its old signature.
    for (xmlNode* c = alvo->children; c;) {
        xmlNode* proximo = c->next;
        if (IsDSig(c, "Signature")) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
        c = proximo;
    }
    RecusarPrefixos(reinterpret_cast<xmlNode*>(original.get()));

    const std::string idAttr = args.IdAttr.empty() ? "Id" : args.IdAttr;
    const std::string id = AcharId(original.get(), args.docElement, idAttr);
    TTemplateAssinatura t;
    t.uri = id.empty() ? "" : "#" + id;
    t.digest = ssl_.SSLDgst;
    t.c14n = ssl_.SSLC14NMode;
    t.idSignature = args.IdSignature;
    t.idSignatureValue = args.IdSignatureValue;
    t.comKeyInfo = false;
    // xmlsec fills digest and signature in a DOM of the text with the template
    // (without KeyInfo, which the signature does not cover); the values are then
    // written into the same template in the same text.
    std::string work;
    work.reserve(body.size() + 2048);
    Escrever(reinterpret_cast<xmlNode*>(original.get()), alvo, MontarTemplateAssinatura(t), work);

    XmlErrors errors;
    XmlDocPtr doc = parseXml(work);
    if (!doc) throw EZuDFeException("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) throw EZuDFeException("Erro: Falha ao localizar o nó Raiz");
    xmlNode* signature = nullptr;
    LastSignatureUnder(reinterpret_cast<xmlNode*>(doc.get()), args.docElement, signature);
    if (!signature) throw EZuDFeException("Erro: Falha ao localizar o nó de Assinatura");
    RegistrarIds(doc.get(), idAttr);

    // xmlsec digests the reference; the SignedInfo is canonicalized by libxml2
    // and signed by the crypto back-end, because xmlsec takes a key whose
    // private part lives in a token (A3) for a public one and refuses it.
    XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr), &xmlSecDSigCtxDestroy);
    if (!ctx) throw EZuDFeException("Assinatura Falhou.");
    ctx->operation = xmlSecTransformOperationSign;
    RestringirTransformacoes(ctx.get());
    xmlNode* signedInfo = FirstDSigDescendant(signature, "SignedInfo");
    if (!signedInfo) throw EZuDFeException("Node SignedInfo não encontrado");
    xmlNode* reference = FirstDSigDescendant(signedInfo, "Reference");
    xmlNode* digest = reference ? FirstDSigDescendant(reference, "DigestValue") : nullptr;
    if (!digest) throw EZuDFeException("Node DigestValue não encontrado");
    XmlSecDSigReferenceCtxPtr refCtx(
        xmlSecDSigReferenceCtxCreate(ctx.get(), xmlSecDSigReferenceOriginSignedInfo),
        &xmlSecDSigReferenceCtxDestroy);
    tLastXmlSecError.clear();
    if (!refCtx || xmlSecDSigReferenceCtxProcessNode(refCtx.get(), reference) < 0) {
        const std::string detail = tLastXmlSecError.empty() ? errors.text : tLastXmlSecError;
        ERR_clear_error();
        throw EZuDFeException("Erro ao selecionar os elementos do XML. " + detail);
    }
    t.digestValue = Content(digest);
    const std::string canonical = Canonicalizar(doc.get(), signedInfo, ssl_.SSLC14NMode);
    t.signatureValue =
        ssl_.SSLCryptClass().CalcHash(canonical, ssl_.SSLDgst, TSSLHashOutput::outBase64, /*assina=*/true);
    t.x509Certificate = ssl_.DadosCertificado().DERBase64;
    if (t.x509Certificate.empty()) throw EZuDFeException("Node X509Certificate não encontrado");
    t.comKeyInfo = true;
    std::string assinado = declaracao;
    assinado.reserve(work.size() + 4096);
    Escrever(reinterpret_cast<xmlNode*>(original.get()), alvo, MontarTemplateAssinatura(t), assinado);
    return assinado;
}

namespace {

// The compiled schemas of the process. Each is parsed once and then only read:
// every validation, on any thread, brings its own validation context. A file
// changed on disk is parsed again.
class SchemasCompilados {
  public:
    xmlSchema* Do(const std::filesystem::path& arquivo) {
        const std::string chave = std::filesystem::absolute(arquivo).lexically_normal().string();
        std::error_code ec;
        const auto quando = std::filesystem::last_write_time(chave, ec);
        const auto tamanho = std::filesystem::file_size(chave, ec);
        std::lock_guard trava(mutex_);
        auto it = schemas_.find(chave);
        if (it != schemas_.end() && it->second.quando == quando && it->second.tamanho == tamanho)
            return it->second.schema.get();
        XmlErrors errors;
        XmlSchemaParserCtxtPtr parser(xmlSchemaNewParserCtxt(chave.c_str()), &xmlSchemaFreeParserCtxt);
        XmlSchemaPtr schema(parser ? xmlSchemaParse(parser.get()) : nullptr, &xmlSchemaFree);
        if (!schema) throw EZuDFeException("Erro ao carregar o Schema " + chave + ": " + errors.text);
        // A schema replaced on disk stays alive: a validation elsewhere may still use it.
        if (it != schemas_.end()) antigos_.push_back(std::move(it->second.schema));
        Compilado& c =
            schemas_.insert_or_assign(chave, Compilado{std::move(schema), quando, tamanho}).first->second;
        return c.schema.get();
    }

  private:
    struct Compilado {
        XmlSchemaPtr schema;
        std::filesystem::file_time_type quando;
        std::uintmax_t tamanho;
    };
    std::mutex mutex_;
    std::map<std::string, Compilado> schemas_;
    std::vector<XmlSchemaPtr> antigos_;
};

SchemasCompilados& Schemas() {
    static SchemasCompilados* schemas = new SchemasCompilados;  // validations may run during exit
    return *schemas;
}

}  // namespace

xmlSchema* TDFeSSLXmlSignLibXml2::SchemaDoArquivo(const std::filesystem::path& arquivo) {
    return Schemas().Do(arquivo);
}

bool TDFeSSLXmlSignLibXml2::Validar(std::string_view conteudoXML, const std::string& arqSchema,
                                    std::string& msgErro) {
    msgErro.clear();
    if (arqSchema.empty()) throw EZuDFeException("Arquivo de Schema não especificado");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(arqSchema, ec))
        throw EZuDFeException("Arquivo \r\n" + arqSchema + "\r\nNão encontrado");
    xmlSchema* schema = SchemaDoArquivo(arqSchema);

    XmlErrors errors;
    XmlParseError erro;
    XmlDocPtr doc = parseXml(conteudoXML, &erro);
    if (!doc) {
        msgErro = MensagemCarga(errors, erro);
        return false;
    }
    XmlSchemaValidCtxtPtr valid(xmlSchemaNewValidCtxt(schema), &xmlSchemaFreeValidCtxt);
    if (!valid) throw EZuDFeException("Erro ao criar o contexto de validação do Schema");
    xmlSchemaSetValidStructuredErrors(valid.get(), &XmlErrors::Collect, &errors);
    const int result = xmlSchemaValidateDoc(valid.get(), doc.get());
    if (result == 0) return true;
    msgErro =
        errors.text.empty() ? "Erro " + std::to_string(result) + " na validação do Schema" : errors.text;
    return false;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(std::string_view conteudoXML, std::string& msgErro,
                                                const TArgsAssinatura& args) {
    msgErro.clear();
    XmlErrors errors;
    XmlDocPtr doc = parseXml(conteudoXML);
    if (!doc) {
        msgErro = "Não foi possível carregar o arquivo.";
        return false;
    }

    const std::string nodePath = args.SignatureNode.empty() ? ".//ds:Signature" : args.SignatureNode;
    XmlXPathContextPtr xpath(xmlXPathNewContext(doc.get()), &xmlXPathFreeContext);
    if (!xpath) {
        msgErro = "Não foi possível carregar o arquivo.";
        return false;
    }
    xpath->node = reinterpret_cast<xmlNode*>(doc.get());
    xmlXPathRegisterNs(xpath.get(), BAD_CAST "ds", BAD_CAST kDSigNs);
    // Extra prefixes: "xmlns:p='uri'" pairs separated by blanks.
    for (size_t at = args.SelectionNamespaces.find("xmlns:"); at != std::string::npos;
         at = args.SelectionNamespaces.find("xmlns:", at + 6)) {
        const size_t eq = args.SelectionNamespaces.find('=', at);
        if (eq == std::string::npos || eq + 1 >= args.SelectionNamespaces.size()) break;
        const char quote = args.SelectionNamespaces[eq + 1];
        const size_t end = args.SelectionNamespaces.find(quote, eq + 2);
        if (end == std::string::npos) break;
        const std::string prefix = args.SelectionNamespaces.substr(at + 6, eq - at - 6);
        const std::string uri = args.SelectionNamespaces.substr(eq + 2, end - eq - 2);
        xmlXPathRegisterNs(xpath.get(), BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
    }
    XmlXPathObjectPtr found(xmlXPathEvalExpression(BAD_CAST nodePath.c_str(), xpath.get()),
                            &xmlXPathFreeObject);
    if (!found || !found->nodesetval || found->nodesetval->nodeNr == 0 ||
        !IsDSig(found->nodesetval->nodeTab[0], "Signature")) {
        msgErro = "Não foi possível ler o nó de Assinatura (" + nodePath + ")";
        return false;
    }
    xmlNode* signature = found->nodesetval->nodeTab[0];

    xmlNode* method = FirstDSigDescendant(signature, "SignatureMethod");
    XmlCharPtr algorithm(method ? xmlGetProp(method, BAD_CAST "Algorithm") : nullptr);
    if (!algorithm) {
        msgErro = "Não foi possivel recuperar o \"Digest Algorithm\" do XML";
        return false;
    }
    const std::string alg = reinterpret_cast<const char*>(algorithm.get());
    const std::string name = alg.substr(alg.find('#') == std::string::npos ? 0 : alg.find('#') + 1);
    if (name != "rsa-sha1" && name != "rsa-sha256" && name != "rsa-sha512") {
        msgErro = "Digest Algorithm, \"" + name + "\" não suportado";
        return false;
    }

    xmlNode* keyInfo = FirstDSigDescendant(signature, "KeyInfo");
    xmlNode* x509Data = keyInfo ? FirstDSigDescendant(keyInfo, "X509Data") : nullptr;
    xmlNode* x509Cert = x509Data ? FirstDSigDescendant(x509Data, "X509Certificate") : nullptr;
    if (!x509Cert) {
        msgErro = "Erro ao ler <X509Data> da Assinatura";
        return false;
    }
    const std::string der = Base64Decode(Content(x509Cert));
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert = MakeX509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EVP_PKEY* pub = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    XmlSecKeyPtr key = pub ? ChaveXmlSec(pub) : XmlSecKeyPtr(nullptr, &xmlSecKeyDestroy);
    if (!key) {
        ERR_clear_error();
        msgErro = "Erro obter a Chave Publica de <X509Certificate>";
        return false;
    }

    RegistrarIds(doc.get(), args.IdAttr.empty() ? "Id" : args.IdAttr);
    XmlSecDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr), &xmlSecDSigCtxDestroy);
    if (!ctx) {
        msgErro = "Erro ao verificar assinatura do arquivo: contexto";
        return false;
    }
    ctx->signKey = key.release();
    RestringirTransformacoes(ctx.get());
    tLastXmlSecError.clear();
    const int rc = xmlSecDSigCtxVerify(ctx.get(), signature);
    ERR_clear_error();
    if (rc < 0) {
        msgErro = "Erro ao verificar assinatura do arquivo: " + tLastXmlSecError;
        return false;
    }
    if (ctx->status == xmlSecDSigStatusSucceeded) return true;
    bool referenceFailed = false;
    for (xmlSecSize i = 0; i < xmlSecPtrListGetSize(&ctx->signedInfoReferences); ++i) {
        auto* ref =
            static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, i));
        if (ref && ref->status != xmlSecDSigStatusSucceeded) referenceFailed = true;
    }
    msgErro = std::string("Erro ao verificar assinatura do arquivo: ") +
              (referenceFailed ? "DigestValue não confere com o conteúdo assinado"
                               : "SignatureValue não confere com o certificado");
    return false;
}

std::unique_ptr<TDFeSSLXmlSignClass> CriarXmlSignClass(TSSLXmlSignLib lib, TDFeSSL& owner) {
    if (lib == TSSLXmlSignLib::xsNone) return std::make_unique<TDFeSSLXmlSignClass>(owner);
    return std::make_unique<TDFeSSLXmlSignLibXml2>(owner);
}

}  // namespace zunfe
