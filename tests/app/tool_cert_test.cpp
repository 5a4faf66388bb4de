// zunfe-tool cert, sign and validate, run as the operator runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fixtures/shell_command.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace zunfe {
namespace {

namespace fs = std::filesystem;
using test::SharedTestPki;

using test::CommandOutput;
using test::Quoted;
using test::RunCommand;

// The built binary's path, passed through Quoted like every path placed in a RunCommand line here,
// so the commands below can be joined by plain concatenation.
std::string Tool() {
    return Quoted(fs::path(ZUNFE_BIN_DIR) / "zunfe-tool");
}

// A small NF-e of the test company, unsigned.
constexpr const char* kNFe =
    R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="4.00" Id="NFe35261211222333000181550010000000011123456788"><ide><cUF>35</cUF><cNF>12345678</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>1</nNF><dhEmi>2026-12-10T10:00:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres><procEmi>0</procEmi><verProc>ZUNFe 1.0</verProc></ide><emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais></enderEmit><IE>111111111111</IE><CRT>1</CRT></emit><det nItem="1"><prod><cProd>001</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO</xProd><NCM>84713012</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>10.0000000000</vUnCom><vProd>10.00</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>10.0000000000</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS><PIS><PISOutr><CST>99</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS><COFINS><COFINSOutr><CST>99</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS></COFINSOutr></COFINS></imposto></det><total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>10.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>10.00</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag></pag></infNFe></NFe>)";

// Each test gets a fresh TempDir holding senha.txt, which has the shared PKI's PFX password
// followed by a newline, for the runs that use --password-file.
class ToolCert : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clearing the variable first stops a value from the runner's environment, or from an
        // earlier test, from supplying the password. Each case then gets the password only the way
        // it intends.
        unsetenv("ZUNFE_CERT_PASSWORD");
        test::WriteFile(dir_ / "senha.txt", SharedTestPki().pfxPassword + "\n");
    }
    test::TempDir dir_;
};

// The same subcommand runs twice. The company PFX gets its password from the environment, and the
// expired PFX gets its password from the file, so each password source is shown to work alone.
TEST_F(ToolCert, PrintsTheCertificateDataWithThePasswordFromEnvironmentOrFile) {
    const auto& pki = SharedTestPki();
    setenv("ZUNFE_CERT_PASSWORD", pki.pfxPassword.c_str(), 1);
    const CommandOutput env = RunCommand(Tool() + " cert --pfx " + Quoted(pki.companyPfx));
    // Unsetting right after the first run means the second run can succeed only by reading the
    // password file.
    unsetenv("ZUNFE_CERT_PASSWORD");
    ASSERT_EQ(env.status, 0) << env.text;
    // The search text has a newline on both sides, so it pins a whole output line: a longer value
    // or another label would not match.
    EXPECT_NE(env.text.find("\nCNPJ: 11222333000181\n"), std::string::npos) << env.text;
    EXPECT_NE(env.text.find("\nRazaoSocial: EMPRESA TESTE LTDA\n"), std::string::npos);
    EXPECT_NE(env.text.find("\nCertificadora: AC ZUNFE TESTE\n"), std::string::npos);
    EXPECT_NE(env.text.find("\nTipo: tpcA1\n"), std::string::npos);
    // The password must not be echoed anywhere in the output.
    EXPECT_EQ(env.text.find(pki.pfxPassword), std::string::npos);

    // The expired certificate is still printed with status 0. The trailing space after the date
    // leaves the time part of DataVenc unchecked.
    const CommandOutput file = RunCommand(Tool() + " cert --pfx " + Quoted(pki.expiredPfx) +
                                          " --password-file " + Quoted(dir_ / "senha.txt"));
    ASSERT_EQ(file.status, 0) << file.text;
    EXPECT_NE(file.text.find("\nDataVenc: 01/01/2021 "), std::string::npos) << file.text;
}

// A password given on the command line is a usage refusal with exit 2, and the message names the
// environment variable to use. A wrong password read from a file is a run failure with exit 1.
TEST_F(ToolCert, RefusesPasswordsOnTheCommandLineAndReportsAWrongOne) {
    const auto& pki = SharedTestPki();
    const CommandOutput inline_ =
        RunCommand(Tool() + " cert --pfx " + Quoted(pki.companyPfx) + " --password segredo");
    EXPECT_EQ(inline_.status, 2);
    EXPECT_NE(inline_.text.find("ZUNFE_CERT_PASSWORD"), std::string::npos) << inline_.text;

    test::WriteFile(dir_ / "errada.txt", "errada\n");
    const CommandOutput wrong = RunCommand(Tool() + " cert --pfx " + Quoted(pki.companyPfx) +
                                           " --password-file " + Quoted(dir_ / "errada.txt"));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.text.find("PFXDataToCertContextWinApi: Senha informada está errada"), std::string::npos)
        << wrong.text;
}

// The tool's validate fails on the unsigned note, then succeeds on the note that sign wrote. The
// signature is also checked by xmlsec1, outside the tool, against the test CA certificate.
TEST_F(ToolCert, SignsAndValidates) {
    const auto& pki = SharedTestPki();
    test::WriteFile(dir_ / "nfe.xml", kNFe);
    const CommandOutput unsigned_ = RunCommand(Tool() + " validate " + Quoted(dir_ / "nfe.xml"));
    EXPECT_EQ(unsigned_.status, 1);
    // The unsigned note must fail validation with the schema's missing-child error, not with a
    // load error.
    EXPECT_NE(unsigned_.text.find("Missing child element(s)"), std::string::npos) << unsigned_.text;

    const CommandOutput sign = RunCommand(Tool() + " sign --pfx " + Quoted(pki.companyLegacyPfx) +
                                          " --password-file " + Quoted(dir_ / "senha.txt") + " " +
                                          Quoted(dir_ / "nfe.xml") + " " + Quoted(dir_ / "assinada.xml"));
    ASSERT_EQ(sign.status, 0) << sign.text;
    const CommandOutput valid = RunCommand(Tool() + " validate " + Quoted(dir_ / "assinada.xml"));
    EXPECT_EQ(valid.status, 0) << valid.text;
    // --id-attr:Id infNFe declares Id on infNFe as an ID attribute, so the signature's reference
    // to that Id can be resolved. --trusted-pem supplies the test CA as the trust anchor.
    const CommandOutput verify = RunCommand("xmlsec1 --verify --trusted-pem " + Quoted(pki.caCert) +
                                            " --id-attr:Id infNFe " + Quoted(dir_ / "assinada.xml"));
    EXPECT_EQ(verify.status, 0) << verify.text;

    // Truncated XML must fail at loading, with its own message, rather than at schema validation.
    test::WriteFile(dir_ / "garbage.xml", "<NFe><infNFe>");
    const CommandOutput garbage = RunCommand(Tool() + " validate " + Quoted(dir_ / "garbage.xml"));
    EXPECT_EQ(garbage.status, 1);
    EXPECT_NE(garbage.text.find("Não foi possível carregar o arquivo."), std::string::npos) << garbage.text;
}

// The signed file goes where danfe would put its PDF and nowhere else: never
// through a link (whose target would be overwritten or created), never into a
// FIFO (which would hold the tool until a reader came).
TEST_F(ToolCert, SignWritesOnlyRegularFilesInFoldersThatExist) {
    const auto& pki = SharedTestPki();
    test::WriteFile(dir_ / "nfe.xml", kNFe);
    test::WriteFile(dir_ / "alvo.txt", "original");
    // A link to an existing file: writing through it would overwrite alvo.txt.
    fs::create_symlink(dir_ / "alvo.txt", dir_ / "link.xml");
    // A dangling link: writing through it would create criado.txt.
    fs::create_symlink(dir_ / "criado.txt", dir_ / "pendente.xml");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.xml").c_str(), 0600), 0);
    // With timeout 60, a run that opens the FIFO and blocks is killed instead of hanging the
    // suite.
    const std::string sign = "timeout 60 " + Tool() + " sign --pfx " + Quoted(pki.companyLegacyPfx) +
                             " --password-file " + Quoted(dir_ / "senha.txt") + " " +
                             Quoted(dir_ / "nfe.xml") + " ";
    struct Caso {
        fs::path saida;
        std::string mensagem;
    };
    // Each refused output is paired with the exact single line the tool must print for it.
    const Caso recusados[] = {
        {dir_ / "link.xml", "Não é um arquivo comum: " + (dir_ / "link.xml").string()},
        {dir_ / "pendente.xml", "Não é um arquivo comum: " + (dir_ / "pendente.xml").string()},
        {dir_ / "fifo.xml", "Não é um arquivo comum: " + (dir_ / "fifo.xml").string()},
        {dir_ / "nova" / "x.xml", "Diretório: " + (dir_ / "nova").string() + " não existe"},
    };
    for (const auto& c : recusados) {
        const CommandOutput r = RunCommand(sign + Quoted(c.saida));
        EXPECT_EQ(r.status, 1) << c.saida << "\n" << r.text;
        // The whole output is compared, so any extra line or trailing text fails the case.
        EXPECT_EQ(r.text, c.mensagem + "\n") << c.saida;
    }
    // After all four refusals, no target was touched: the link's target keeps its text, the links
    // and the FIFO keep their type, and neither criado.txt nor the missing folder was created.
    EXPECT_EQ(test::ReadFile(dir_ / "alvo.txt"), "original");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "criado.txt"));
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.xml"));
    EXPECT_FALSE(fs::exists(dir_ / "nova"));

    // An existing regular file is replaced by the whole signed note.
    test::WriteFile(dir_ / "antiga.xml", "antiga");
    const CommandOutput ok = RunCommand(sign + Quoted(dir_ / "antiga.xml"));
    ASSERT_EQ(ok.status, 0) << ok.text;
    // symlink_status does not follow links, so this shows the path is still a plain file and not a
    // link.
    EXPECT_EQ(fs::symlink_status(dir_ / "antiga.xml").type(), fs::file_type::regular);
    EXPECT_EQ(RunCommand(Tool() + " validate " + Quoted(dir_ / "antiga.xml")).status, 0);
}

}  // namespace
}  // namespace zunfe
