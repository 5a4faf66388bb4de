// The engine set-up beyond the SEFAZ part: writer options, technical
// responsible, DANFE report, branch-list cache.
#include <gtest/gtest.h>

#include "app/engine_setup.h"
#include "common/engine_error.h"
#include "db/record_operations.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

// Tipo DANFE 0 and 1 map to portrait and 2 to landscape. The quantity decimals shown are the
// setting plus 2, so 1 gives 3. The CSRT follows the environment (2 gives HOMOLOG with id 2, 1
// gives PRODUCAO with id 1), and only when the technical responsible is shown: otherwise the id is
// 0 and the CSRT is empty.
TEST(ConfigureEngine, SettingsReachTheEngineAndItsReport) {
    struct Caso {
        int ambiente, tipoDanfe, casasQtd;
        bool responsavel, tzantigo, naoMostrarFat;
        int idCSRT;
        std::string csrt;
        TZuTipoImpressao tipo;
    } casos[] = {
        {2, 0, 1, true, false, false, 2, "HOMOLOG", TZuTipoImpressao::tiRetrato},
        {1, 2, 0, true, true, true, 1, "PRODUCAO", TZuTipoImpressao::tiPaisagem},
        {2, 1, 2, false, false, false, 0, "", TZuTipoImpressao::tiRetrato},
    };
    test::TempDir dir;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipoDanfe);
        ServiceSettings s;
        s.numSerieCert = "01";
        s.ambienteWs = c.ambiente;
        s.tipoDanfe = c.tipoDanfe;
        s.impCasasDecimaisQtd = c.casasQtd;
        s.mostrarResponsavel = c.responsavel;
        s.tzantigo = c.tzantigo;
        s.naoMostrarFatDesc = c.naoMostrarFat;
        s.csrtProducao = "PRODUCAO";
        s.csrtHomologacao = "HOMOLOG";
        s.localPdf = (dir / "pdf").string();
        // Seeds the branch-list cache so that the check after ConfigureEngine can show that it was
        // cleared.
        BuildBranchList("01,02");  // a cached list from before the save
        TZuNFe engine;
        TZuNFeDANFeRL danfe;
        ConfigureEngine(engine, danfe, s, dir.path());
        EXPECT_EQ(engine.DANFE, &danfe);
        EXPECT_EQ(danfe.opcoes.TipoDANFE, c.tipo);
        EXPECT_EQ(danfe.opcoes.CasasDecimais.qCom, c.casasQtd + 2);
        EXPECT_EQ(danfe.opcoes.PathPDF, s.localPdf);
        EXPECT_EQ(danfe.opcoes.Sistema, "Gerado por Orbimax");
        EXPECT_EQ(engine.RespTec.Mostrar, c.responsavel);
        EXPECT_EQ(engine.RespTec.IdCSRT, c.idCSRT);
        EXPECT_EQ(engine.RespTec.CSRT, c.csrt);
        EXPECT_EQ(engine.OpcoesXml.TimeZone.modo,
                  c.tzantigo ? TZuModoTimeZone::tzTabelaAntiga : TZuModoTimeZone::tzSistema);
        EXPECT_EQ(engine.OpcoesXml.CamposFatObrigatorios, !c.naoMostrarFat);
        // A fresh list built from "03" proves that ConfigureEngine dropped the cached "01,02".
        EXPECT_EQ(BuildBranchList("03"), "( '03' )");
        // Leaves no cached list behind for the next case or test.
        ClearBranchListCache();
    }
}

TEST(ConfigureEngine, InvalidEnvironmentStopsBeforeTheReport) {
    test::TempDir dir;
    ServiceSettings s;
    s.numSerieCert = "01";
    // Environment 0 is not a valid value, so ConfigureEngine throws EZuDFeException.
    s.ambienteWs = 0;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    try {
        ConfigureEngine(engine, danfe, s, dir.path());
        ADD_FAILURE() << "ambiente 0 aceito";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Valor string inválido para TZuTipoAmbiente: 0");
    }
    // The DANFE is never attached, because the environment is validated before the report is wired
    // to the engine.
    EXPECT_EQ(engine.DANFE, nullptr);
}

}  // namespace
}  // namespace zunfe
