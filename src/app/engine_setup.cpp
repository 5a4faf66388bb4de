#include "app/engine_setup.h"

#include "app/sefaz_setup.h"
#include "db/record_operations.h"

namespace zunfe {

namespace {

void ConfigurarDanfe(TDanfeOptions& d, const ServiceSettings& s, const std::filesystem::path& pastaPrograma) {
    d.ExibeCampoFatura = true;
    d.ImprimeDescPorPercentual = s.impDesc;
    d.ExibeCampoDePagamento = TExibeCampoDePagamento::eipQuadro;
    d.LarguraCodProd = s.impLarguraCodProd;
    d.Fonte.TamanhoFonteRazaoSocial = s.impFonteRazaoSocial;
    d.Fonte.TamanhoFonteEndereco = s.impFonteEndereco;
    d.Fonte.TamanhoFonteDemaisCampos = s.impFonteDemais;
    d.Fonte.TamanhoFonteInformacoesComplementares = s.impFonteInformacoes;
    d.AltLinhaComun = s.impAlturaCampos;
    d.MarcadAgua = s.marcadagua;
    d.ExibeDadosDocReferenciados = false;
    if (s.unComercialTributavel) d.ImprimeValor = TImprimirUnidQtdeValor::iuComercialETributavel;

    d.TipoDANFE = s.tipoDanfe == 2 ? TZuTipoImpressao::tiPaisagem : TZuTipoImpressao::tiRetrato;
    d.Logo = s.localLogo;
    d.Sistema = "Gerado por Orbimax";
    d.Site = s.site;
    d.Email = s.email;
    d.MargemInferior = 7.0;
    d.MargemSuperior = 7.0;
    d.MargemDireita = 5.0;
    d.MargemEsquerda = 5.0;
    d.PathPDF = s.localPdf;
    d.PastaPrograma = pastaPrograma.string();
    // The settings count the decimals beyond the two every DANFE shows.
    d.CasasDecimais.qCom = s.impCasasDecimaisQtd + 2;
    d.CasasDecimais.vUnCom = s.impCasasDecimaisValor + 2;
    d.ImprimeTotalLiquido = s.impValLiq;
    d.ExpandeLogoMarca = s.impExpLogo;
}

}  // namespace

void ConfigureEngine(TZuNFe& engine, TZuNFeDANFeRL& danfe, const ServiceSettings& s,
                     const std::filesystem::path& pastaPrograma) {
    engine.OpcoesXml.CamposFatObrigatorios = !s.naoMostrarFatDesc;
    engine.OpcoesXml.ForcarGerarTagRejeicao938 =
        s.gerarTag938 ? TForcarGeracaoTag::fgtSempre : TForcarGeracaoTag::fgtNunca;

    engine.RespTec.Mostrar = s.mostrarResponsavel;
    if (s.mostrarResponsavel) {
        const bool producao = s.ambienteWs == 1;
        engine.RespTec.IdCSRT = producao ? 1 : 2;
        engine.RespTec.CSRT = producao ? s.csrtProducao : s.csrtHomologacao;
    }

    // Certificate, saving of exchanged files, libraries, TLS, folders, state,
    // environment (which raises for a value other than 1 or 2), waits and proxy.
    ConfigurarServicosSefaz(s, pastaPrograma, engine.SSL, engine.Configuracoes);
    if (s.tzantigo) engine.OpcoesXml.TimeZone.modo = TZuModoTimeZone::tzTabelaAntiga;
    engine.Configuracoes.Geral.TimeZone = engine.OpcoesXml.TimeZone;  // the events' date-times alike
    engine.CarregarEndpoints();

    ConfigurarDanfe(danfe.opcoes, s, pastaPrograma);
    ClearBranchListCache();
    engine.DANFE = &danfe;
}

}  // namespace zunfe
