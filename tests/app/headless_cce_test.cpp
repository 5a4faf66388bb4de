// `zunfe --headless` takes the ERP's correction letters only in the instance
// that owns the final digit 0 (or every digit). Without a usable certificate
// the letter cannot be signed: it is claimed, the reason goes to its note's
// history, and it is not taken again.
#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "db/connection.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(HeadlessCartaCorrecao, TheInstanceOfDigitZeroClaimsTheLetter) {
    const struct {
        const char* faixa;
        const char* situacao;  // of the letter after the run
        const char* historico;
    } casos[] = {
        {"", "35912", "1"},
        {"0,5", "35912", "1"},
        {"1,3", "35911", "0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string("faixa ") + c.faixa);
        TempDir dir;
        test::SqliteErp erp;
        ResetSchemaChecked();
        std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
        WriteFile(dir / "ZUNFe.ini",
                  "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + erp.nomeBd() +
                      "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nUF=SP\r\nAmbiente=2\r\n[Geral]\r\n"
                      "Faixa=" +
                      c.faixa + "\r\n[Arquivo]\r\nPathCan=" + (dir / "eventos").string() + "\r\n");
        erp.Exec(
            "insert into nfsaidacad (NUMORD, FILIAL, TPO, NUMNOTA, codclie, numped, MODELONF) values (5, "
            "'01', '2.1', '5', 0, 0, '55');"
            "insert into CARTACORRECAO (OID, CORRECAO, CHAVENFE, TWNUMORDNFS, NOME, RSITUACAO, EMAIL) values "
            "(10, 'Endereco de entrega correto', '35260311222333000181550010000000051000000050', 5, "
            "'CCE 10', 35911, 0);"
            "insert into ITEM (OID) values (10);");

        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                                .cycles = 2,
                                .cycleInterval = std::chrono::milliseconds(1)};
        EXPECT_EQ(RunHeadless("zunfe", options, BuildServices), 0);

        EXPECT_EQ(erp.Scalar("select RSITUACAO from CARTACORRECAO where OID = 10"), c.situacao);
        // Claimed once: the second cycle does not take it again.
        EXPECT_EQ(erp.Scalar("select count(*) from historiconfe where numord = 5 and historico like "
                             "'Carta Correção: CCE 10. NumOrd: 5 Motivo: %'"),
                  c.historico);
    }
}

}  // namespace
}  // namespace zunfe
