// The shared parse: shapes on which libxml2 spends more than linear time are
// refused before it reads them, and it never reads on past a fault.
#include <gtest/gtest.h>

#include <libxml/xmlerror.h>

#include "nfe/nfe_xml_reader_dom.h"
#include "nfe/xml_parse.h"

namespace zunfe {
namespace {

std::string Atributos(int n, const std::string& nome = "a") {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + nome + std::to_string(i) + "=''";
    return s;
}

std::string Namespaces(int n, const std::string& prefixo) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " xmlns:" + prefixo + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
    return s;
}

std::string ElementosDistintos(size_t n) {
    std::string s = "<r>";
    for (size_t i = 1; i < n; ++i) s += "<e" + std::to_string(i) + "/>";
    return s + "</r>";
}

TEST(ParseXml, RefusesWhatWouldCostTheParserMoreThanItsLength) {
    const int kAtr = kMaxAtributosPorElemento;
    const int kNs = kMaxNamespacesEmEscopo;
    struct Caso {
        const char* nome;
        std::string xml;
        std::string motivo;
        int linha;
    };
    const std::string atributos = "elemento com mais de " + std::to_string(kAtr) + " atributos";
    const std::string namespaces = "mais de " + std::to_string(kNs) + " declarações de namespace em escopo";
    const Caso casos[] = {
        {"attributes", "<r>\n<e" + Atributos(kAtr + 1) + "/></r>", atributos, 2},
        {"attributes with blanks around =", "<r k = \"v\"" + Atributos(kAtr) + "/>", atributos, 1},
        // Broken markup before the element: the parser would read it again as text, then as tags.
        {"after a broken attribute", "<r><x b\"=c <d" + Atributos(kAtr + 1) + "/></r>", atributos, 1},
        {"inside a broken processing instruction", "<r><? <d" + Atributos(kAtr + 1) + "/> ?></r>", "", 0},
        {"namespaces on one element", "<r" + Namespaces(kNs + 1, "p") + "/>", atributos, 1},
        {"namespaces in scope",
         "<r" + Namespaces(kNs / 2, "p") + "><s" + Namespaces(kNs / 2 + 1, "q") + "/></r>", namespaces, 1},
        {"distinct names", ElementosDistintos(kMaxNomesDistintos + 1),
         "documento com mais de " + std::to_string(kMaxNomesDistintos) + " nomes distintos", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        XmlParseError erro;
        EXPECT_FALSE(parseXml(c.xml, &erro));
        if (c.motivo.empty()) {
            // Comments, PIs and CDATA are skipped as the parser skips them; here
            // the parser stops at the broken PI and never reaches the element.
            EXPECT_FALSE(erro.limite);
            EXPECT_EQ(erro.code, XML_ERR_PI_NOT_STARTED) << erro.message;
            continue;
        }
        EXPECT_TRUE(erro.limite);
        EXPECT_EQ(erro.message, c.motivo);
        EXPECT_EQ(erro.line, c.linha);
    }
    // The NF-e reader says why.
    try {
        LerDocumentoXml("<NFe>\n\n<infNFe" + Atributos(kAtr + 1) + "/></NFe>");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), ("XML inválido: " + atributos + " (linha 3)").c_str());
    }
}

TEST(ParseXml, ReadsEverythingWithinTheBounds) {
    const int kAtr = kMaxAtributosPorElemento;
    const int kNs = kMaxNamespacesEmEscopo;
    std::string muitasIrmas = "<r>";
    for (int i = 0; i < 200; ++i) muitasIrmas += "<s" + Namespaces(kNs, "p") + "/>";
    muitasIrmas += "</r>";
    std::string repetidos = "<r>";
    for (int i = 0; i < 20000; ++i) repetidos += "<e" + std::to_string(i % 1000) + "/>";
    repetidos += "</r>";
    const std::string textos[] = {
        "<r" + Atributos(kAtr) + "/>",
        // What looks like markup inside comments, CDATA, PIs and values is not counted.
        "<r a='--' b=\"x>y\"><!--<e" + Atributos(kAtr + 1) + "/>--><![CDATA[<e" + Atributos(kAtr + 1) +
            "/>]]><?pi <e" + Atributos(kAtr + 1) + "/>?><e" + Atributos(kAtr - 2) + "/></r>",
        // Declarations leave scope with their element.
        muitasIrmas,
        ElementosDistintos(kMaxNomesDistintos),
        repetidos,
    };
    for (const std::string& xml : textos) {
        XmlParseError erro;
        EXPECT_TRUE(parseXml(xml, &erro)) << xml.substr(0, 80) << ": " << erro.message;
    }
}

TEST(ParseXml, ReadsOnlyEncodingsWhereAsciiIsAscii) {
    struct Caso {
        const char* nome;
        std::string xml;
        bool le;
        std::string texto;  // the root's text, in UTF-8
    };
    const Caso casos[] = {
        {"no declaration", "<r>\xC3\xA7</r>", true, "\xC3\xA7"},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><r>\xC3\xA7</r>", true,
         "\xC3\xA7"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE7</r>", true, "\xC3\xA7"},
        {"windows-1252", "<?xml version='1.0' encoding = 'windows-1252'?><r>\x80</r>", true, "\xE2\x82\xAC"},
        // Without a declaration the text is UTF-8, whatever its first bytes look like.
        {"UTF-16 without declaration", std::string("<\0r\0/\0>\0", 8), false, ""},
        {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", false, ""},
        {"UTF-7 declared", "<?xml version=\"1.0\" encoding=\"UTF-7\"?><r/>", false, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        XmlParseError erro;
        XmlDocPtr doc = parseXml(c.xml, &erro);
        ASSERT_EQ(doc != nullptr, c.le) << erro.message;
        if (!doc) continue;
        xmlChar* texto = xmlNodeGetContent(xmlDocGetRootElement(doc.get()));
        EXPECT_EQ(reinterpret_cast<const char*>(texto), c.texto);
        xmlFree(texto);
    }
    XmlParseError erro;
    EXPECT_FALSE(parseXml("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", &erro));
    EXPECT_TRUE(erro.limite);
    EXPECT_EQ(erro.message, "codificação não aceita: UTF-16");
}

}  // namespace
}  // namespace zunfe
