// zunfe-tool sign on notes laid out for people: what it writes is one line
// that xmlsec1 verifies and the simulator authorizes.
#include <gtest/gtest.h>

#include "nfe/xml_parse.h"
#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// Puts eol and two spaces between every "><". The search resumes eol.size() + 3 past the match,
// which is the inserted '<': with "\r\n" that is 5 characters on, so inserted text is never
// matched again.
std::string Indentado(std::string xml, const std::string& eol) {
    for (size_t at = xml.find("><"); at != std::string::npos; at = xml.find("><", at + eol.size() + 3))
        xml.replace(at, 2, ">" + eol + "  <");
    return xml;
}

TEST(SimToolSign, PrettyPrintedNotesAreSignedOnOneLineAndAuthorized) {
    const auto& pki = SharedTestPki();
    const std::string tool = (fs::path(ZUNFE_BIN_DIR) / "zunfe-tool").string();
    Simulator sim;
    TempDir dir;
    WriteFile(dir / "senha.txt", pki.pfxPassword);

    // Three layouts: LF with a UTF-8 declaration, CR LF without a declaration, and an ISO-8859-1
    // declaration whose natOp holds non-ASCII bytes.
    struct Caso {
        const char* nome;
        std::string declaracao, eol, natOp;
    };
    const Caso casos[] = {
        {"LF", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "\n", "VENDA DE MERCADORIA"},
        {"CR LF", "", "\r\n", "VENDA DE MERCADORIA"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "\n", "VENDA DE PRODU\xC7\xC3O"},
    };
    // Each case gets its own number, 901 to 903, and so its own key on the shared simulator.
    int nNF = 900;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        NotaFiscal nf;
        nf.nNF = ++nNF;
        std::string xml = nf.Xml();
        // 19 is the length of "VENDA DE MERCADORIA".
        xml.replace(xml.find("VENDA DE MERCADORIA"), 19, c.natOp);
        // Declaration, line break, the indented note and a final line break, as a person's editor
        // would save it.
        WriteFile(dir / "nota.xml", c.declaracao + c.eol + Indentado(xml, c.eol) + c.eol);

        ASSERT_EQ(RunTool("'" + tool + "' sign --pfx '" + pki.companyPfx.string() + "' --password-file '" +
                              (dir / "senha.txt").string() + "' '" + (dir / "nota.xml").string() + "' '" +
                              (dir / "assinada.xml").string() + "'",
                          dir / "log.txt"),
                  0)
            << ReadFile(dir / "log.txt");
        const std::string assinada = ReadFile(dir / "assinada.xml");
        // The signed output holds no line break and no space between tags.
        EXPECT_EQ(assinada.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(assinada.find("> <"), std::string::npos);
        // For the ISO-8859-1 case the tool must write natOp as this source's literal "VENDA DE
        // PRODUÇÃO", not the input's bytes; the other cases keep the text unchanged.
        EXPECT_NE(
            assinada.find(
                "<natOp>" +
                (c.natOp.find('\xC7') == std::string::npos ? c.natOp : std::string("VENDA DE PRODUÇÃO")) +
                "</natOp>"),
            std::string::npos);
        // The signature must verify against the test CA with Id declared as an ID on infNFe.
        EXPECT_EQ(RunTool("xmlsec1 --verify --trusted-pem '" + pki.caCert.string() +
                              "' --id-attr:Id infNFe '" + (dir / "assinada.xml").string() + "'",
                          dir / "log.txt"),
                  0)
            << ReadFile(dir / "log.txt");

        const std::string corpo = OneLine(assinada);  // the declaration stays out of the SOAP body
        const std::string ret = sim.Answer("NFeAutorizacao4", EnviNFe(corpo, true));
        EXPECT_EQ(Field(ret, "cStat", 1), "100") << ret;
    }
}

// The note with 80 000 attributes on one element that kept the tools busy for
// minutes: refused at once, with the reason.
TEST(SimToolSign, RefusesAnElementWithMoreAttributesThanAnyNote) {
    const auto& pki = SharedTestPki();
    const std::string tool = (fs::path(ZUNFE_BIN_DIR) / "zunfe-tool").string();
    TempDir dir;
    WriteFile(dir / "senha.txt", pki.pfxPassword);
    std::string atributos;
    // 80 000 empty attributes, a0 to a79999.
    for (int i = 0; i < 80000; ++i) atributos += " a" + std::to_string(i) + "=\"\"";
    std::string xml = NotaFiscal{}.Xml();
    // 4 is the length of "<ide", so the attributes go onto ide's start tag.
    xml.insert(xml.find("<ide") + 4, atributos);
    WriteFile(dir / "nota.xml", xml);

    // validate must exit with 1 and name kMaxAtributosPorElemento in its message.
    EXPECT_EQ(RunTool("'" + tool + "' validate '" + (dir / "nota.xml").string() + "'", dir / "log.txt"), 1);
    EXPECT_NE(ReadFile(dir / "log.txt")
                  .find("elemento com mais de " + std::to_string(kMaxAtributosPorElemento) + " atributos"),
              std::string::npos)
        << ReadFile(dir / "log.txt");
    EXPECT_EQ(RunTool("'" + tool + "' sign --pfx '" + pki.companyPfx.string() + "' --password-file '" +
                          (dir / "senha.txt").string() + "' '" + (dir / "nota.xml").string() + "' '" +
                          (dir / "assinada.xml").string() + "'",
                      dir / "log.txt"),
              1);
    // A refused sign writes no output file.
    EXPECT_FALSE(fs::exists(dir / "assinada.xml"));
}

}  // namespace
}  // namespace zunfe::test::sim
