// zunfe-tool fila, run as an operator would against a SQLite and a
// PostgreSQL ERP: what waits where, since when, which branch is blocked, the
// heartbeat rows; and nothing in the database or the log folder changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "db/erp_backend.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

// Runs once per backend. Each test gets a fresh ErpDatabase and TempDir, built as members before
// SetUp runs, so no rows or files carry over from one test to the next.
class ToolFila : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Gives the temporary config folder a Schemas entry that links to the built one, next to
        // the zunfe.ini the tool is pointed at.
        std::filesystem::create_directory_symlink(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas",
                                                  dir / "Schemas");
        // Writes the config with CR LF line ends and takes Tipo and ConnectionString from the
        // backend under test. Filial=01 and Faixa=1,3 come back in the tool's header line, and
        // NomeAppMonitoramento=ZUNFE is what marks the matching heartbeat row as this instance.
        WriteFile(dir / "zunfe.ini",
                  "[Banco de Dados]\r\nTipo=" + std::to_string(erp.settings.tipoBd) +
                      "\r\nConnectionString=" + erp.settings.connectionString +
                      "\r\n[Certificado]\r\nNumSerie=01\r\n[Geral]\r\nFilial=01\r\n"
                      "Faixa=1,3\r\nNomeAppMonitoramento=ZUNFE\r\n");
    }

    CommandResult Fila() {
        // Runs the tool as a separate process against the config in dir; the result carries its
        // exit code and its output text.
        return RunCommand(
            {std::string(ZUNFE_BIN_DIR) + "/zunfe-tool", "fila", "--config", (dir / "zunfe.ini").string()});
    }

    // The line of the output that holds every fragment, in that order.
    static bool HasLine(const std::string& output, std::initializer_list<std::string> fragments) {
        std::size_t start = 0;
        // Walks the output one newline-ended line at a time, so a last line without a trailing
        // newline is never examined.
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = output.substr(start, end - start);
            std::size_t at = 0;
            bool all = true;
            for (const std::string& f : fragments) {
                // Each fragment is searched for after the end of the previous match, so {"02",
                // "1"} matches "02 ... 1" but not a line that reads "1 ... 02".
                at = line.find(f, at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
                at += f.size();
            }
            if (all) return true;
        }
        return false;
    }

    // Declared before dir, so the database is built first and destroyed last.
    ErpDatabase erp{GetParam()};
    TempDir dir;
};

TEST_P(ToolFila, ShowsWhatWaitsWhereAndChangesNothing) {
    // The columns are numord, tiponfe, situacaonfe, sitanterior, filial, dataprocessamentonfe and
    // datahoraenvio. Branch 01 gets two rows in situação 1, the older at 08:00, and branch 02 gets
    // one in situação 2 and one in 4. Row 103 is the oldest row overall.
    const char* rows[] = {
        "(101, 'S', '1', null, '01', '2026-12-01 08:00:00', null)",
        "(102, 'S', '1', null, '01', '2026-12-01 09:00:00', null)",
        "(103, 'E', '2', '1', '02', '2026-11-30 07:15:00', null)",
        "(104, 'S', '4', null, '02', '2026-12-02 10:00:00', '2026-12-20 10:00:00')",
    };
    for (const char* r : rows)
        erp.Exec(std::string("insert into filanfe (numord, tiponfe, situacaonfe, sitanterior, filial, "
                             "dataprocessamentonfe, datahoraenvio) values ") +
                 r);
    // Marks branch 02 as blocked, so the tool must list it under Filiais bloqueadas.
    erp.Exec("insert into statusfilanfe (filial, SITUACAOFILANFE) values ('02', 1)");
    // Two heartbeat rows. Only the one whose name equals the configured NomeAppMonitoramento may
    // be flagged as this instance.
    erp.Exec("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('ZUNFE', 1)");
    erp.Exec("insert into MONITORA_APLICATIVO (NOME_APLICATIVO, CONTROLE) values ('OUTRO', 0)");
    // Two history rows for numord 101. The expected last service line is the 10:11:12 row with
    // usuario '1', so the later row by 'ERP' must not be reported as the service's.
    erp.Exec(
        "insert into historiconfe (dataprocessamento, numord, historico, usuario) values "
        "('2026-12-13 10:11:12', 101, 'NFe enviada', '1')");
    erp.Exec(
        "insert into historiconfe (dataprocessamento, numord, historico, usuario) values "
        "('2026-12-13 11:00:00', 101, 'pedido alterado', 'ERP')");

    const CommandResult r = Fila();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string& o = r.output;
    EXPECT_TRUE(HasLine(o, {"filiais 01", "finais de numord 1,3"})) << o;
    // Each branch and situação line carries the row count and the oldest dataprocessamentonfe as
    // dd/mm/yyyy: branch 01 has 2 rows, and the earlier one is at 08:00.
    EXPECT_TRUE(HasLine(o, {"01", "1 aguardando envio", "2", "01/12/2026 08:00:00"})) << o;
    EXPECT_TRUE(HasLine(o, {"02", "2 enviada, aguardando retorno", "1", "30/11/2026 07:15:00"})) << o;
    EXPECT_TRUE(HasLine(o, {"02", "4 aguardando cancelamento", "1", "02/12/2026 10:00:00"})) << o;
    EXPECT_TRUE(HasLine(o, {"Linha mais antiga: numord 103 (E), filial 02, situação 2", "(anterior 1)",
                            "desde 30/11/2026 07:15:00"}))
        << o;
    EXPECT_TRUE(HasLine(o, {"Filiais bloqueadas (statusfilanfe): 02"})) << o;
    EXPECT_TRUE(HasLine(o, {"nome configurado: ZUNFE"})) << o;
    EXPECT_TRUE(HasLine(o, {"ZUNFE: CONTROLE = 1", "esta instância"})) << o;
    EXPECT_TRUE(HasLine(o, {"OUTRO: CONTROLE = 0"})) << o;
    EXPECT_TRUE(HasLine(o, {"Última linha de histórico do serviço: 13/12/2026 10:11:12"})) << o;

    // Read-only: the rows are as they were and no log file was started.
    EXPECT_EQ(erp.Scalar("select count(*) from filanfe"), "4");
    // Row counts and the heartbeat value must be unchanged after the run.
    EXPECT_EQ(erp.Scalar("select count(*) from historiconfe"), "2");
    EXPECT_EQ(erp.Scalar("select CONTROLE from MONITORA_APLICATIVO where NOME_APLICATIVO = 'ZUNFE'"), "1");
    // A started log would show up in the config folder as a .txt file, and a read-only run must
    // leave none.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".txt") << e.path();
}

TEST_P(ToolFila, AnEmptyQueueAndAMissingDatabaseSayWhatTheyAre) {
    // Run before anything is inserted: the queue must be reported as empty and no branch as
    // blocked.
    const CommandResult vazia = Fila();
    ASSERT_EQ(vazia.exitCode, 0) << vazia.output;
    EXPECT_TRUE(HasLine(vazia.output, {"vazia"})) << vazia.output;
    EXPECT_TRUE(HasLine(vazia.output, {"Filiais bloqueadas (statusfilanfe): nenhuma"})) << vazia.output;

    // Points the config at port 1 on the loopback address with a 2-second connect timeout, so the
    // connection fails quickly instead of hanging.
    WriteFile(dir / "zunfe.ini",
              "[Banco de Dados]\r\nTipo=2\r\nConnectionString=host=127.0.0.1 port=1 "
              "dbname=nada user=nada password=segredo-do-banco connect_timeout=2\r\n"
              "[Certificado]\r\nNumSerie=01\r\n");
    const CommandResult falha = Fila();
    EXPECT_EQ(falha.exitCode, 1) << falha.output;
    EXPECT_NE(falha.output.find("Não foi possível conectar ao banco de dados."), std::string::npos)
        << falha.output;
    // The password in the connection string must never be echoed in the error output.
    EXPECT_EQ(falha.output.find("segredo-do-banco"), std::string::npos) << falha.output;
}

// Every test runs once against SQLite and once against PostgreSQL, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Erp, ToolFila, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

}  // namespace
}  // namespace zunfe::test
