// zunfe-tool build, run as an operator would: settings file, ERP database,
// XML file out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/base64.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/machine_time_zone.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

// Every test shares one ERP database and one temporary folder, built once for the suite, so a test
// must not change rows 501 to 503 in a way another test relies on; tests also write their output
// files into the same folder.
class ToolBuild : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Raw pointers are used because static members must outlive each test and are only
        // released in TearDownTestSuite.
        erp_ = new SqliteErp();
        dir_ = new TempDir();
        InsertErpInvoice(*erp_, ErpInvoiceKind::TransportadoraVolumes, "501");
        InsertErpInvoice(*erp_, ErpInvoiceKind::VendaIcms, "502");
        // An issuer in Paraná, whose offset the old per-state table gives.
        InsertErpInvoice(*erp_, ErpInvoiceKind::VendaIcms, "503");
        // Invoice 503 is moved to Paraná so that OldTimeZoneTableGivesTheIssuersOffset can check
        // its cUF and the offset taken from the settings' TZAntigo table.
        erp_->Exec("UPDATE dadosnotanfe SET uf = 'PR', cuf = '41', cmunfg = '4106902' WHERE numord = 503");
        // With its items deleted, invoice 502 can't be built, which is the failure
        // AFailureIsPrintedAndLeavesTheQueueAlone expects.
        erp_->Exec("DELETE FROM dadositemnfe WHERE numord = 502");
        // The Schemas and MunIBGE folders live beside the settings file.
        const std::filesystem::path bin = ZUNFE_BIN_DIR;
        // create_directory_symlink throws if the link already exists, so this only works on the
        // fresh TempDir made just above.
        std::filesystem::create_directory_symlink(bin / "Schemas", *dir_ / "Schemas");
        std::filesystem::create_directory_symlink(bin / "MunIBGE", *dir_ / "MunIBGE");
        std::string senha = SharedTestPki().pfxPassword;
        std::reverse(senha.begin(), senha.end());  // the settings file's legacy password form
        WriteFile(*dir_ / "zunfe.ini",
                  "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + erp_->nomeBd() +
                      "\r\n[Certificado]\r\nCaminho=" + SharedTestPki().companyPfx.string() +
                      "\r\nSenha=" + Base64EncodeMime(senha) +
                      "\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\n[Geral]\r\nFilial=01\r\n");
        // tzantigo.ini is zunfe.ini with one extra line, so the two runs of the time-zone test
        // differ only in TZAntigo.
        std::string ini = ReadFile(*dir_ / "zunfe.ini");
        // The length 10 is exactly the length of "Ambiente=2", so that text is replaced by itself
        // followed by the new line.
        ini.replace(ini.find("Ambiente=2"), 10, "Ambiente=2\r\nTZAntigo=1");
        WriteFile(*dir_ / "tzantigo.ini", ini);
    }
    static void TearDownTestSuite() {
        delete erp_;
        delete dir_;
    }
    // The arguments are the tool path, "build", "--config" and the settings file inside dir_,
    // followed by `extra` (optional --sign, the numord, then the output path).
    static CommandResult Build(const std::vector<std::string>& extra, const std::string& ini = "zunfe.ini") {
        std::vector<std::string> args{std::string(ZUNFE_BIN_DIR) + "/zunfe-tool", "build", "--config",
                                      (*dir_ / ini).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCommand(args);
    }
    static SqliteErp* erp_;
    static TempDir* dir_;
};
SqliteErp* ToolBuild::erp_ = nullptr;
TempDir* ToolBuild::dir_ = nullptr;

TEST_F(ToolBuild, WritesTheSignedInvoiceThatValidates) {
    const auto out = *dir_ / "501-nfe.xml";
    // The key printed after "Chave: " must begin with 35.
    const CommandResult r = Build({"--sign", "501", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Chave: 35"), std::string::npos) << r.output;
    const std::string xml = ReadFile(out);
    EXPECT_EQ(SchemaErrors(xml), "");
    EXPECT_EQ(SignatureErrors(xml), "");
    // This plate comes from the TransportadoraVolumes fixture inserted as 501.
    EXPECT_NE(xml.find("<placa>ABC1D23</placa>"), std::string::npos);

    // Unsigned, the same document signs and validates with xmlsec1 as well.
    const auto plain = *dir_ / "501-plain.xml";
    ASSERT_EQ(Build({"501", plain.string()}).exitCode, 0);
    const std::string unsignedXml = ReadFile(plain);
    EXPECT_EQ(unsignedXml.find("<Signature"), std::string::npos);
    // The unsigned output must have no Signature element and must still pass the schema once it
    // has been signed by xmlsec1.
    EXPECT_EQ(SchemaErrors(SignNFeWithXmlsec(unsignedXml)), "");
}

TEST_F(ToolBuild, AFailureIsPrintedAndLeavesTheQueueAlone) {
    const CommandResult r = Build({"502", (*dir_ / "x.xml").string()});
    // Exit code 1 means a build that was tried and failed, unlike the 2 expected below for bad
    // arguments.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Nenhum registro encontrado na tabela [dadositemnfe]"), std::string::npos)
        << r.output;
    EXPECT_FALSE(std::filesystem::exists(*dir_ / "x.xml"));
    // A failed build must not record an inconsistency, take 502 out of filanfe, or change its
    // state.
    EXPECT_EQ(erp_->Scalar("select count(*) from inconsistencianfe"), "0");
    EXPECT_EQ(erp_->Scalar("select count(*) from filanfe where numord = 502"), "1");
    EXPECT_EQ(erp_->Scalar("select situacaonfe from complementonfsaida where numord = 502"), "1");

    // A numord containing extra SQL text, and a call with no output path, are both refused with
    // exit code 2.
    EXPECT_EQ(Build({"501; drop table filanfe", (*dir_ / "y.xml").string()}).exitCode, 2);
    EXPECT_EQ(Build({"501"}).exitCode, 2);
}

// The XML goes where danfe would put its PDF and nowhere else: never through a
// link, whose target would be overwritten or created, never into a FIFO, which
// would hold the tool until a reader came.
TEST_F(ToolBuild, WritesOnlyRegularFilesInFoldersThatExist) {
    namespace fs = std::filesystem;
    TempDir saidas;
    WriteFile(saidas / "alvo.txt", "original");
    fs::create_symlink(saidas / "alvo.txt", saidas / "link.xml");
    // This is a dangling link; the checks after the loop confirm that its target criado.txt was
    // never created.
    fs::create_symlink(saidas / "criado.txt", saidas / "pendente.xml");
    ASSERT_EQ(::mkfifo((saidas / "fifo.xml").c_str(), 0600), 0);
    struct Caso {
        fs::path saida;
        std::string mensagem;
    };
    const Caso recusados[] = {
        {saidas / "link.xml", "Não é um arquivo comum: " + (saidas / "link.xml").string()},
        {saidas / "pendente.xml", "Não é um arquivo comum: " + (saidas / "pendente.xml").string()},
        {saidas / "fifo.xml", "Não é um arquivo comum: " + (saidas / "fifo.xml").string()},
        {saidas / "nova" / "x.xml", "Diretório: " + (saidas / "nova").string() + " não existe"},
    };
    // The command is built here rather than through Build so that `timeout` can wrap it.
    for (const auto& c : recusados) {
        // A tool blocked on the FIFO is stopped rather than left to hang the suite.
        const CommandResult r =
            RunCommand({"timeout", "60", std::string(ZUNFE_BIN_DIR) + "/zunfe-tool", "build", "--config",
                        (*dir_ / "zunfe.ini").string(), "501", c.saida.string()});
        EXPECT_EQ(r.exitCode, 1) << c.saida << "\n" << r.output;
        // The message must be followed directly by a newline, so a message that only begins the
        // same way does not match.
        EXPECT_NE(r.output.find(c.mensagem + "\n"), std::string::npos) << c.saida << "\n" << r.output;
    }
    EXPECT_EQ(ReadFile(saidas / "alvo.txt"), "original");
    EXPECT_TRUE(fs::is_symlink(saidas / "link.xml"));
    EXPECT_FALSE(fs::exists(saidas / "criado.txt"));
    EXPECT_TRUE(fs::is_fifo(saidas / "fifo.xml"));
    EXPECT_FALSE(fs::exists(saidas / "nova"));

    // An existing regular file is a valid target and is replaced, unlike the links and the FIFO
    // above.
    WriteFile(saidas / "antiga.xml", "antiga");
    const CommandResult ok = Build({"501", (saidas / "antiga.xml").string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_EQ(fs::symlink_status(saidas / "antiga.xml").type(), fs::file_type::regular);
    // rfind with position 0 only matches at the start, so the file must begin with the XML
    // declaration.
    EXPECT_EQ(ReadFile(saidas / "antiga.xml").rfind("<?xml", 0), 0u);
    EXPECT_NE(ReadFile(saidas / "antiga.xml").find("<infNFe"), std::string::npos);
}

TEST_F(ToolBuild, OldTimeZoneTableGivesTheIssuersOffset) {
    // The machine's own zone would give +00:00.
    const FusoDaMaquina utc("UTC");
    struct Caso {
        std::string ini, offset;
    } casos[] = {{"zunfe.ini", "+00:00</dhEmi>"}, {"tzantigo.ini", "-03:00</dhEmi>"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ini);
        // For example, the output is named "503-tzantigo.ini.xml", so the two runs never share a
        // file.
        const auto out = *dir_ / ("503-" + c.ini + ".xml");
        const CommandResult r = Build({"503", out.string()}, c.ini);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string xml = ReadFile(out);
        EXPECT_NE(xml.find("<cUF>41</cUF>"), std::string::npos);
        EXPECT_NE(xml.find(c.offset), std::string::npos) << xml.substr(0, 600);
    }
}

}  // namespace
}  // namespace zunfe::test
