// zunfe-tool status and consultar against the simulator, with a settings file
// as the operator has it.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "fixtures/shell_command.h"
#include "fixtures/sim_settings.h"
#include "fixtures/sqlite_erp.h"
#include "sim/sim_harness.h"
#include "sim/sim_options.h"

namespace zunfe::test::sim {
namespace {

// Each test gets its own simulator, temporary folder and settings; SetUp writes the endpoints file
// with the simulator's port, then saves zunfe.ini there for the tool to read through --config.
class ToolSefaz : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir_ / "servicos.ini", zunfe::sim::EndpointOverrideIni(sim_.port(), "SP"));
        s_ = SimulatorSettings("servicos.ini", {});  // the endpoints file beside the settings file
        // With both folders empty, the settings saved below name no exchange folders for the tool.
        s_.localArquivo.clear();                     // the tool keeps no exchange files here
        s_.localNfe.clear();
        s_.tipoBd = 3;
        s_.nomeBd = (dir_ / "erp.db").string();
        SaveSettings(dir_ / "zunfe.ini", s_);
        // The layout's schemas live beside the settings file.
        fs::create_directory_symlink(SchemaDir(), dir_ / "Schemas");
    }
    // The args text is appended unquoted to a shell line, so callers put their own quoting in it,
    // as the cmd cases do with single quotes.
    CommandOutput Tool(const std::string& args) {
        return RunCommand(Quoted(fs::path(ZUNFE_BIN_DIR) / "zunfe-tool") + " " + args + " --config " +
                          Quoted(dir_ / "zunfe.ini"));
    }

    Simulator sim_;
    TempDir dir_;
    // Kept after SetUp so a test can change one field and save it again, as
    // CmdRunsOneCommandThroughTheDispatcher does with nomeBd.
    ServiceSettings s_;
};

TEST_F(ToolSefaz, StatusAndQueryPrintTheAnswer) {
    const CommandOutput status = Tool("status");
    ASSERT_EQ(status.status, 0) << status.text;
    // rfind with position 0 only matches at the start, so cStat must be the first line printed.
    EXPECT_EQ(status.text.rfind("cStat: 107\nxMotivo: ", 0), 0u) << status.text;
    EXPECT_NE(status.text.find("\ntpAmb: 2\n"), std::string::npos) << status.text;
    EXPECT_NE(status.text.find("\ncUF: 35\n"), std::string::npos) << status.text;
    // The PFX password from the settings must not show up anywhere in the tool's output.
    EXPECT_EQ(status.text.find(SharedTestPki().pfxPassword), std::string::npos);

    NotaFiscal nf;
    nf.nNF = 7;
    // The note is authorized in the simulator first so that the query for its key finds it; the
    // returned nProt is what the tool must print back.
    const std::string nProt = sim_.Authorize(nf);
    const CommandOutput cons = Tool("consultar " + nf.Chave());
    ASSERT_EQ(cons.status, 0) << cons.text;
    EXPECT_EQ(cons.text.rfind("cStat: 100\n", 0), 0u) << cons.text;
    // chNFe and nProt must appear as two consecutive lines, with the protocol from Authorize.
    EXPECT_NE(cons.text.find("\nchNFe: " + nf.Chave() + "\nnProt: " + nProt + "\n"), std::string::npos)
        << cons.text;
}

// A key the tool rejects exits 1 and a missing argument exits 2; each case must also print its
// message somewhere in the output.
TEST_F(ToolSefaz, FailuresExitOneWithTheErrorText) {
    struct Caso {
        std::string args, texto;
        int status;
    } casos[] = {
        {"consultar 123", "Chave \"123\" inválida.", 1},
        {"consultar", "argumentos inválidos", 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.args);
        const CommandOutput out = Tool(c.args);
        EXPECT_EQ(out.status, c.status);
        EXPECT_NE(out.text.find(c.texto), std::string::npos) << out.text;
    }
    // With the simulator answering 503, status exits 1 and its output starts with the transport
    // error text, in CRLF lines.
    sim_.Set({{"fault", "http503"}});
    const CommandOutput out = Tool("status");
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.text.rfind("Erro Interno: 0\r\nErro HTTP: 503\r\n", 0), 0u) << out.text;
}

// The settings are saved again after nomeBd changes, because Tool reads zunfe.ini and not s_.
TEST_F(ToolSefaz, CmdRunsOneCommandThroughTheDispatcher) {
    SqliteErp erp;
    s_.nomeBd = erp.nomeBd();
    SaveSettings(dir_ / "zunfe.ini", s_);
    struct Caso {
        std::string comando;
        int status;
        std::vector<std::string> textos;
    } casos[] = {
        {"'NFE.StatusServico'", 0, {"OK: ", "[STATUS]\r\nVersao=", "\r\nCStat=107\r\n", "\r\nCUF=35\r\n"}},
        {"'NFE.Imprimir'", 1, {"ERRO: Comando inválido (NFE.Imprimir)"}},
        // An order the ERP does not hold: the command records its failure and returns; the tool says so.
        {"'NFE.criarenviarnfe(2,4242)' --numord 4242", 1, {"ERRO: [", " ERRO] Numord: 4242"}},
        {"'NFE.StatusServico' --numord 1x", 2, {"numord deve ter somente dígitos"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.comando);
        const CommandOutput out = Tool("cmd " + c.comando);
        EXPECT_EQ(out.status, c.status) << out.text;
        // Every listed fragment must appear somewhere in the output, in any order.
        for (const std::string& t : c.textos) EXPECT_NE(out.text.find(t), std::string::npos) << out.text;
    }
}

}  // namespace
}  // namespace zunfe::test::sim
