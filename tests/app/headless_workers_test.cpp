// `zunfe --headless` working the queue of a SQLite ERP through the real cycle:
// every waiting row reaches its final state in one cycle and the cycle goes on.
#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "fixtures/erp_invoices.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(HeadlessWorkers, QueuedRowsReachTheirFinalStatesUnattended) {
    TempDir dir;
    test::SqliteErp erp;
    ResetSchemaChecked();
    // The build's Schemas folder is copied into the temporary directory beside the settings file.
    std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
    WriteFile(dir / "ZUNFe.ini",
              "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + erp.nomeBd() +
                  "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\n"
                  "[Arquivo]\r\nPathNFe=" +
                  (dir / "nfe").string() + "\r\nPathInu=" + (dir / "inu").string() + "\r\n");
    // 35 is São Paulo's state code, matching UF=SP in the settings.
    const std::string chave = test::TestAccessKey(35, "2603", "11222333000181", 1, 1, 1, 10);
    // Three queued rows with situacaonfe 1, 4 and 3. Row 5 has an access key and protocol number,
    // row 6 a justification with key '123', and row 7 no complement row.
    erp.Exec(
        "insert into filanfe (numord, tiponfe, situacaonfe, filial, dataprocessamentonfe) values "
        "(5, 'S', '1', '01', '2026-01-01 10:00:00'), (6, 'S', '4', '01', '2026-01-01 10:00:00'), "
        "(7, 'S', '3', '01', '2026-01-01 10:00:00');"
        "insert into dadosnotanfe (numord) values (5);"
        "insert into complementonfsaida (numord, chavedeacessonfe, numeroprotocolo) values (5, '" +
        chave +
        "', 135260000000001);"
        "insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (6, '123', "
        "'Cliente desistiu da compra');");

    HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                            .cycles = 2,
                            .cycleInterval = std::chrono::milliseconds(1)};
    // BuildServices is the real service factory, so the real steps run against the SQLite ERP.
    EXPECT_EQ(RunHeadless("zunfe", options, BuildServices), 0);

    // Every waiting row left filanfe; its final state is read from filaretornonfe below.
    EXPECT_EQ(erp.Scalar("select count(*) from filanfe"), "0");
    const struct {
        const char* numord;
        const char* state;
        const char* code;
    } outcomes[] = {{"5", "B", "N07"}, {"6", "P", "C01"}, {"7", "Q", "I08"}};
    for (const auto& o : outcomes) {
        const std::string n = o.numord;
        EXPECT_EQ(erp.Scalar("select situacaonfe from filaretornonfe where numord = " + n), o.state) << n;
        EXPECT_EQ(erp.Scalar("select group_concat(codmensagem) from inconsistencianfe where numord = " + n),
                  o.code)
            << n;
    }
    // Row 5 was found already authorized, and the protocol from its complement row is reported in
    // the send log.
    EXPECT_NE(
        ReadFile(dir / "ZUNFeEnvio.txt").find("Nota já autorizada na sefaz. Protocolo: 135260000000001"),
        std::string::npos);
    // No step raised a processing failure during the two cycles.
    EXPECT_EQ(ReadFile(dir / "ZUNFeGeral.txt").find(kMsgFalhaProcessamento), std::string::npos)
        << ReadFile(dir / "ZUNFeGeral.txt");
}

}  // namespace
}  // namespace zunfe
