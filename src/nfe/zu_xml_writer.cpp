/*
 * Builds DF-e XML documents with libxml2 and collects validation alerts while doing so.
 * NovoDocumento must come first, then CriarRaiz, which creates the root and the one namespace that
 * AddGroup and AddNode put every later element in. AddNode turns a typed value into text, makes
 * that text valid XML, checks its length against min and max, records alerts, and creates the
 * element unless only validating or the field is optional and empty. Alerts pile up in alertas_
 * until the object is destroyed, and GetXml serializes the root element, throwing if there is no
 * root or saving fails.
 */
#include "nfe/zu_xml_writer.h"

#include <libxml/xmlsave.h>

#include <cstdio>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/document_checks.h"

namespace zunfe {
namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "ação" is 6
// bytes but counts as 4.
size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Returns -1 for every non-decimal type, which sends AddNode to its switch over the other field
// types.
int Decimais(TZuTipoCampo t) {
    switch (t) {
        case TZuTipoCampo::tcDe1:
            return 1;
        case TZuTipoCampo::tcDe2:
            return 2;
        case TZuTipoCampo::tcDe3:
            return 3;
        case TZuTipoCampo::tcDe4:
            return 4;
        case TZuTipoCampo::tcDe5:
            return 5;
        case TZuTipoCampo::tcDe6:
            return 6;
        case TZuTipoCampo::tcDe7:
            return 7;
        case TZuTipoCampo::tcDe8:
            return 8;
        case TZuTipoCampo::tcDe10:
            return 10;
        default:
            return -1;
    }
}

// Moving pos past the inserted text stops a replacement that contains `from` from being matched
// again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Base ASCII text of a Latin-1 letter (U+00C0..U+00FF); empty when none.
const char* SemAcento(unsigned cp) {
    static const char* const kMap[64] = {
        "A", "A", "A", "A", "A", "A", "A", "C", "E", "E", "E", "E", "I", "I", "I", "I",  // C0-CF
        "D", "N", "O", "O", "O", "O", "O", "x", "0", "U", "U", "U", "U", "Y", "b", "B",  // D0-DF
        "a", "a", "a", "a", "a", "a", "a", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0-EF
        "o", "n", "o", "o", "o", "o", "o", "/", "0", "u", "u", "u", "u", "y", "b", "y",  // F0-FF
    };
    // Æ and æ have no single base letter: left as they are.
    if (cp == 0xC6 || cp == 0xE6) return nullptr;
    // Indexed from U+00C0. For example, 0xE7 (ç) gives kMap[0x27], which is "c".
    return cp >= 0xC0 && cp <= 0xFF ? kMap[cp - 0xC0] : nullptr;
}

// Text an XML 1.0 document can carry: malformed UTF-8 becomes "?" and the
// control characters XML forbids are dropped, so a stray byte from the
// database never yields a document that no parser accepts. `changed` tells
// the caller to raise an alert.
std::string TextoXmlValido(std::string_view s, bool& changed) {
    std::string out;
    out.reserve(s.size());
    changed = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // Sequence length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4. A stray continuation byte or 0xF8 and above gives 0, which is invalid.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        unsigned cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        // A sequence cut off by the end of the text is invalid.
        bool ok = n != 0 && i + n <= s.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const unsigned char cc = s[i + k];
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, surrogates and anything above U+10FFFF. For example, C0 80
        // decodes to 0, which is below 0x80, so it becomes "?".
        static constexpr unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out += '?';
            changed = true;
            ++i;
            continue;
        }
        // XML 1.0's Char rule: tab, LF, CR, and everything from 0x20 up except U+FFFE and U+FFFF.
        // Forbidden characters are dropped, not replaced.
        const bool permitido =
            cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
        if (permitido)
            out.append(s.substr(i, n));
        else
            changed = true;
        i += n;
    }
    return out;
}

std::string RetirarAcentosUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        // Handles only lead byte 0xC3 (U+00C0..U+00FF) and rebuilds the code point from the low
        // six bits of the next byte. For example, C3 A9 gives 0xC0|0x29 = 0xE9, which becomes "e".
        if ((c == 0xC3) && i + 1 < s.size()) {
            unsigned cp = 0xC0 | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            if (const char* base = SemAcento(cp)) {
                out += base;
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

// The document is empty until NovoDocumento runs, so GetXml throws before then.
TZuXmlWriter::TZuXmlWriter() : doc_(nullptr, &xmlFreeDoc) {}

std::string TZuXmlWriter::Alertas() const {
    std::string out;
    for (const auto& a : alertas_) out += a + "\n";
    return out;
}

void TZuXmlWriter::NovoDocumento() {
    // Frees any previous document and its nodes. ns_ is cleared because it belonged to the old
    // root.
    doc_.reset(xmlNewDoc(BAD_CAST "1.0"));
    ns_ = nullptr;
}

xmlNodePtr TZuXmlWriter::CriarRaiz(const char* tag, const char* ns) {
    xmlNodePtr root = xmlNewDocNode(doc_.get(), nullptr, BAD_CAST tag, nullptr);
    // A default namespace with no prefix, declared on the root and reused by every element that
    // AddGroup and AddNode create.
    ns_ = xmlNewNs(root, BAD_CAST ns, nullptr);
    xmlSetNs(root, ns_);
    xmlDocSetRootElement(doc_.get(), root);
    return root;
}

xmlNodePtr TZuXmlWriter::AddGroup(xmlNodePtr parent, std::string_view tag) {
    return xmlNewChild(parent, ns_, BAD_CAST std::string(tag).c_str(), nullptr);
}

void TZuXmlWriter::SetAttr(xmlNodePtr node, std::string_view name, std::string_view value) {
    bool invalido = false;
    // The value is made valid XML text, but the change flag is not used, so attributes raise no
    // alert.
    xmlNewProp(node, BAD_CAST std::string(name).c_str(), BAD_CAST TextoXmlValido(value, invalido).c_str());
}

void TZuXmlWriter::AddCData(xmlNodePtr node, std::string_view text) {
    // The text goes in as given, without passing through TextoXmlValido.
    xmlAddChild(node, xmlNewCDataBlock(doc_.get(), BAD_CAST text.data(), static_cast<int>(text.size())));
}

std::string TZuXmlWriter::LimparTexto(std::string_view text) {
    const auto& o = Opcoes();
    std::string s = o.RetirarAcentos ? RetirarAcentosUtf8(text) : std::string(text);
    // Runs ReplaceAll until no double space is left, so any run of spaces ends up as a single
    // space.
    if (o.RetirarEspacos)
        while (s.find("  ") != std::string::npos) ReplaceAll(s, "  ", " ");
    // CRLF is handled before a lone CR so that a CRLF pair becomes one line break, not two.
    ReplaceAll(s, "\r\n", "\n");
    ReplaceAll(s, "\r", "\n");
    if (o.QuebraLinha != "\n") ReplaceAll(s, "\n", o.QuebraLinha);
    return Trim(s);
}

void TZuXmlWriter::AdicionarAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                                   std::string_view mensagem) {
    // Empty messages are ignored, so callers can pass validator results and `mensagem` without
    // checking them first.
    if (mensagem.empty()) return;
    std::string formato = Opcoes().FormatoAlerta;
    bool temMarcador = false;
    for (auto m : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (formato.find(m) != std::string::npos) temMarcador = true;
    // A format with none of the markers would make every alert the same text, so the default
    // format is used instead.
    if (!temMarcador) formato = std::string(kFormatoAlertaPadrao);
    ReplaceAll(formato, "%TAG%", tag);
    ReplaceAll(formato, "%ID%", id);
    ReplaceAll(formato, "%MSG%", mensagem);
    ReplaceAll(formato, "%DESCRICAO%", Trim(descricao));
    alertas_.push_back(formato);
}

xmlNodePtr TZuXmlWriter::AddNode(xmlNodePtr parent, TZuTipoCampo tipo, std::string_view idIn,
                                 std::string_view tagIn, int min, int max, int ocorrencias,
                                 const XmlValue& valor, std::string_view descricao, bool limparTexto,
                                 std::string_view atributoIn) {
    // A negative count drops the field entirely: no alert and no element.
    if (ocorrencias < 0) return nullptr;
    const std::string id = Trim(idIn), tag = Trim(tagIn), atributo = Trim(atributoIn);
    const bool obrigatorio = ocorrencias >= 1;

    std::string texto;
    bool vazio = false;
    std::string mensagem;
    const int dec = Decimais(tipo);
    if (dec >= 0) {
        double asDouble = 0;
        if (auto* m = std::get_if<Money>(&valor)) {
            // Money formats itself up to four decimals; beyond that it goes through a double.
            texto = dec <= 4 ? m->Format(dec) : FormatDecimal(m->ToDouble(), dec);
            vazio = m->IsZero();
        } else if (auto* d = std::get_if<double>(&valor)) {
            texto = FormatDecimal(*d, dec);
            vazio = *d == 0;
        } else if (auto* i = std::get_if<int64_t>(&valor)) {
            asDouble = static_cast<double>(*i);
            texto = FormatDecimal(asDouble, dec);
            vazio = *i == 0;
        }
        if (Opcoes().DecimalChar != ".") ReplaceAll(texto, ".", Opcoes().DecimalChar);
        // Zero counts as empty only for optional fields, so a required decimal zero is still
        // written.
        vazio = vazio && !obrigatorio;
        // The bounds count digits only, so one is added for the separator. For example, tcDe2
        // writes 1234.5 as "1234.50", which is 7 characters.
        min += 1;  // the decimal point
        max += 1;
    } else {
        switch (tipo) {
            case TZuTipoCampo::tcInt:
            case TZuTipoCampo::tcInt64: {
                int64_t v = 0;
                if (auto* i = std::get_if<int64_t>(&valor)) v = *i;
                texto = std::to_string(v);
                // Pads with leading zeros up to min. For example, 7 with min 3 becomes "007".
                if (static_cast<int>(texto.size()) < min) texto.insert(0, min - texto.size(), '0');
                vazio = v == 0 && !obrigatorio;
                break;
            }
            case TZuTipoCampo::tcDat: {
                LocalDateTime d;
                if (auto* p = std::get_if<LocalDateTime>(&valor)) d = *p;
                // A zero date is empty even when required; the required case then gets the "Nenhum
                // valor informado" alert when min is at least 1.
                vazio = d.IsZero();
                if (!vazio) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
                    texto = buf;
                }
                break;
            }
            case TZuTipoCampo::tcEsp: {
                if (auto* s = std::get_if<std::string>(&valor)) texto = Trim(*s);
                vazio = texto.empty();
                // tcEsp takes digits only. Other characters raise an alert, but the value is still
                // written.
                if (!vazio && texto.find_first_not_of("0123456789") != std::string::npos)
                    mensagem = "Conteúdo inválido";
                break;
            }
            default: {
                if (auto* s = std::get_if<std::string>(&valor))
                    texto = Trim(*s);
                else if (auto* i = std::get_if<int64_t>(&valor))
                    texto = std::to_string(*i);
                vazio = texto.empty();
                break;
            }
        }
    }
    bool invalido = false;
    // Every text passes through here, formatted numbers included, and any change raises "Conteúdo
    // inválido".
    texto = TextoXmlValido(texto, invalido);
    if (invalido) mensagem = "Conteúdo inválido";
    // Only tcStr is cleaned, and its emptiness is checked again because trimming can leave
    // nothing.
    if (limparTexto && !vazio && tipo == TZuTipoCampo::tcStr) texto = LimparTexto(texto);
    if (tipo == TZuTipoCampo::tcStr) vazio = texto.empty();

    const size_t len = vazio ? 0 : Utf8Length(texto);
    std::string sufixo = vazio || texto.empty() ? "" : " [" + texto + "]";
    // At most one presence or size alert per field. A value shorter than two characters is never
    // reported as too short.
    if (obrigatorio && vazio && min >= 1)
        AdicionarAlerta(id, tag, descricao, "Nenhum valor informado");
    else if (!vazio && static_cast<int>(len) < min && len >= 2)
        AdicionarAlerta(id, tag, descricao, "Tamanho menor que o mínimo permitido" + sufixo);
    else if (!vazio && max > 0 && static_cast<int>(len) > max)
        AdicionarAlerta(id, tag, descricao, "Tamanho maior que o máximo permitido" + sufixo);
    // The content alert is recorded separately from the size alert above.
    AdicionarAlerta(id, tag, descricao, mensagem);

    // When only validating, alerts are still collected but no element is made. A required empty
    // field becomes an empty element.
    if (Opcoes().SomenteValidar || (vazio && !obrigatorio)) return nullptr;
    xmlNodePtr node =
        xmlNewTextChild(parent, ns_, BAD_CAST tag.c_str(), vazio ? nullptr : BAD_CAST texto.c_str());
    if (!atributo.empty()) {
        // The attribute is written as "name=value". Without "=", the value is empty.
        auto eq = atributo.find('=');
        SetAttr(node, Trim(atributo.substr(0, eq)),
                eq == std::string::npos ? "" : Trim(atributo.substr(eq + 1)));
    }
    return node;
}

void TZuXmlWriter::AddNodeCNPJCPF(xmlNodePtr parent, std::string_view id1, std::string_view id2,
                                  std::string_view doc, bool preencherZeros, bool obrigatorio) {
    std::string digits;
    for (char c : Trim(doc))
        if (c >= '0' && c <= '9') digits += c;
    // Twelve or more digits, or none at all, means CNPJ; one to eleven means CPF. For example,
    // "123.456.789-09" gives 11 digits, a CPF.
    const bool cnpj = digits.size() >= 12 || digits.empty();
    // An empty document is zero-filled only as a required CNPJ, giving fourteen zeros.
    if (preencherZeros && (!digits.empty() || (cnpj && obrigatorio))) {
        size_t width = cnpj ? 14 : 11;
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    }
    const std::string ids = std::string(id1) + "-" + std::string(id2);
    // Any length other than 0, 11 or 14 (for example, 13 digits without zero fill) gets one alert
    // under both ids.
    if (digits.size() != 0 && digits.size() != 11 && digits.size() != 14)
        AdicionarAlerta(ids, "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido [" + digits + "]");
    else if (digits.size() == 14)
        AdicionarAlerta(id1, "CNPJ", "CNPJ", ValidarCNPJ(digits));
    else if (digits.size() == 11)
        AdicionarAlerta(id2, "CPF", "CPF", ValidarCPF(digits));
    // A CNPJ is required only when `obrigatorio` is set. A CPF is always written as required with
    // exactly 11 characters.
    if (cnpj)
        AddNode(parent, TZuTipoCampo::tcStr, id1, "CNPJ", 0, 14, obrigatorio ? 1 : 0, digits, "CNPJ");
    else
        AddNode(parent, TZuTipoCampo::tcStr, id2, "CPF", 11, 11, 1, digits, "CPF");
}

std::string TZuXmlWriter::GetXml() const {
    if (!doc_ || !xmlDocGetRootElement(doc_.get())) throw EZuDFeException("Documento XML não gerado");
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), &xmlBufferFree);
    // No XML declaration, and empty elements are written as an open and close pair instead of
    // self-closing.
    int options = XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY;
    if (Opcoes().IdentarXML) options |= XML_SAVE_FORMAT;
    xmlSaveCtxtPtr ctx = buffer ? xmlSaveToBuffer(buffer.get(), "UTF-8", options) : nullptr;
    // Only the root's tree is saved. rc stays -1 if the buffer or the save context could not be
    // created.
    long rc = ctx ? xmlSaveTree(ctx, xmlDocGetRootElement(doc_.get())) : -1;
    if (ctx && xmlSaveClose(ctx) < 0) rc = -1;  // closing flushes and frees the context
    if (rc < 0) {
        const xmlError* err = xmlGetLastError();
        throw EZuDFeException(std::string("Erro ao serializar o XML: ") +
                              (err && err->message ? Trim(err->message) : "falha desconhecida"));
    }
    // The content is copied out before the buffer is freed.
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       xmlBufferLength(buffer.get()));
}

}  // namespace zunfe
