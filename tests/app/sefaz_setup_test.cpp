// The SEFAZ part of the engine set-up: which setting fills which value.
#include <gtest/gtest.h>

#include "app/sefaz_setup.h"
#include "common/engine_error.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

TEST(ConfigurarServicosSefaz, WaitsFromTheSettings) {
    // The first four fields are settings inputs; the rest are the expected configuration values.
    struct Caso {
        int tempoRetorno, intervalo, tentativas;
        bool lenta;
        int aguardar, intervaloMs, tentativasConf, timeOut;
        bool ajusta;
    } casos[] = {
        {5, 2, 3, false, 5000, 2000, 3, 5000, true},
        {6, 1500, 0, false, 6000, 1500, 5, 5000, false},
        {1500, 1, 1, false, 1500, 1000, 1, 5000, false},
        {5, 2, 3, true, 10000, 2000, 15, 20000, true},
    };
    test::TempDir dir;
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.tempoRetorno << (c.lenta ? " lenta" : ""));
        ServiceSettings s;
        s.numSerieCert = "01AB";
        s.ambienteWs = 2;
        s.ufWs = "RS";
        s.tempoRetorno = c.tempoRetorno;
        s.intervaloBuscaWs = c.intervalo;
        s.tentativaRetorno = c.tentativas;
        s.conexaolenta = c.lenta;
        TDFeSSL ssl;
        TConfiguracoesNFe conf;
        ConfigurarServicosSefaz(s, dir.path(), ssl, conf);
        EXPECT_EQ(conf.WebServices.AguardarConsultaRet, c.aguardar);
        EXPECT_EQ(conf.WebServices.IntervaloTentativas(), c.intervaloMs);
        EXPECT_EQ(conf.WebServices.Tentativas(), c.tentativasConf);
        EXPECT_EQ(conf.WebServices.TimeOut, c.timeOut);
        EXPECT_EQ(conf.WebServices.AjustaAguardaConsultaRet, c.ajusta);
        // UF "RS" maps to state code 43.
        EXPECT_EQ(conf.WebServices.UFCodigo(), 43);
        EXPECT_EQ(ssl.NumeroSerie(), "01AB");
        EXPECT_FALSE(conf.Certificados.VerificarValidade);
    }
}

TEST(ConfigurarServicosSefaz, SavingFolderAndEnvironment) {
    test::TempDir dir;
    ServiceSettings s;
    s.senhaCert = "x";
    s.caminhoCert = (dir / "a.pfx").string();
    s.ambienteWs = 1;
    // A folder made only of spaces turns saving off and points PathSalvar at dir/Logs, which is
    // created.
    s.localArquivo = "  ";
    TDFeSSL ssl;
    TConfiguracoesNFe conf;
    ConfigurarServicosSefaz(s, dir.path(), ssl, conf);
    EXPECT_FALSE(conf.Geral.Salvar);
    EXPECT_EQ(conf.Geral.PathSalvar, (dir / "Logs").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Logs"));
    EXPECT_EQ(conf.WebServices.Ambiente, TZuTipoAmbiente::taProducao);
    EXPECT_EQ(ssl.ArquivoPFX(), s.caminhoCert);

    s.localArquivo = (dir / "xml").string();
    s.ambienteWs = 3;
    // Ambiente 3 throws EZuDFeException, yet the checks after the catch show the save folder was
    // already applied before the throw.
    try {
        ConfigurarServicosSefaz(s, dir.path(), ssl, conf);
        ADD_FAILURE() << "ambiente 3 aceito";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Valor string inválido para TZuTipoAmbiente: 3");
    }
    // The values kept here come from this second call, made with localArquivo set to dir/xml.
    EXPECT_TRUE(conf.Geral.Salvar);
    EXPECT_EQ(conf.Geral.PathSalvar, s.localArquivo);
}

}  // namespace
}  // namespace zunfe
