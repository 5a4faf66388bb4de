#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "fixtures/sqlite_erp.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A service folder with its settings pointing at a SQLite ERP and the schema
// files beside it, as an installation has them.
class HeadlessDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSchemaChecked();
        std::filesystem::copy(std::filesystem::path(ZUNFE_BIN_DIR) / "Schemas", dir / "Schemas");
        WriteFile(dir / "ZUNFe.ini", "[Banco de Dados]\r\nTipo=3\r\nDataBase=" + erp.nomeBd() +
                                         "\r\n[Certificado]\r\nNumSerie=1\r\n[WebService]\r\nAmbiente=2\r\n");
    }
    int Run(int cycles) {
        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(),
                                .cycles = cycles,
                                .cycleInterval = std::chrono::milliseconds(1)};
        return RunHeadless("zunfe", options, BuildServices);
    }
    std::string GeneralLog() { return ReadFile(dir / "ZUNFeGeral.txt"); }

    TempDir dir;
    test::SqliteErp erp;
};

TEST_F(HeadlessDatabase, ConnectsToTheErpAndFindsItsSchema) {
    EXPECT_EQ(Run(2), 0);
    EXPECT_TRUE(SchemaChecked());
    EXPECT_EQ(GeneralLog().find("Erro na base de dados"), std::string::npos) << GeneralLog();
}

TEST_F(HeadlessDatabase, AMissingTableEndsTheProcess) {
    erp.Exec("DROP TABLE dadositemtributos;");
    EXPECT_EQ(Run(3), 1);
    std::string log = GeneralLog();
    EXPECT_NE(log.find(" ERRO] Erro na base de dados falta a tabela DADOSITEMTRIBUTOS. "), std::string::npos)
        << log;
    EXPECT_NE(log.find(kMsgFalhaConexao), std::string::npos) << log;
}

}  // namespace
}  // namespace zunfe
