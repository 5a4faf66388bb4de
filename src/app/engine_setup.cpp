/*
 * Turns the service settings into engine state: the XML options, the technical-responsible block,
 * the SEFAZ services, the time zone and endpoints, then the DANFE report options, with the report
 * attached last. ConfigureEngine keeps that order, so an environment error raised inside the SEFAZ
 * set-up leaves the report options and the engine's report pointer as they were. StartupWarnings
 * only reads the settings and the machine's offset text and returns the lines to show; it changes
 * nothing.
 */
#include "app/engine_setup.h"

#include "app/sefaz_setup.h"
#include "db/record_operations.h"

namespace zunfe {

namespace {

// Part of the layout is fixed here (invoice field shown, payment as a table, referenced documents
// hidden, margins of 7 top and bottom and 5 at the sides); the rest follows the settings.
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
    // With the flag off, ImprimeValor keeps whatever value the options already held.
    if (s.unComercialTributavel) d.ImprimeValor = TImprimirUnidQtdeValor::iuComercialETributavel;

    // Only 2 selects landscape; every other value, 0 included, gives portrait.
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
    // For example, impCasasDecimaisValor of 2 yields 4 decimals on the unit price.
    d.CasasDecimais.vUnCom = s.impCasasDecimaisValor + 2;
    d.ImprimeTotalLiquido = s.impValLiq;
    d.ExpandeLogoMarca = s.impExpLogo;
}

}  // namespace

void ConfigureEngine(TZuNFe& engine, TZuNFeDANFeRL& danfe, const ServiceSettings& s,
                     const std::filesystem::path& pastaPrograma) {
    // The invoice fields are mandatory unless the setting asks to hide them.
    engine.OpcoesXml.CamposFatObrigatorios = !s.naoMostrarFatDesc;
    engine.OpcoesXml.ForcarGerarTagRejeicao938 =
        s.gerarTag938 ? TForcarGeracaoTag::fgtSempre : TForcarGeracaoTag::fgtNunca;

    engine.RespTec.Mostrar = s.mostrarResponsavel;
    if (s.mostrarResponsavel) {
        // ambienteWs 1 picks the production CSRT with id 1; any other value picks the homologation
        // pair with id 2. With the block hidden, the previous id and CSRT stay untouched.
        const bool producao = s.ambienteWs == 1;
        engine.RespTec.IdCSRT = producao ? 1 : 2;
        engine.RespTec.CSRT = producao ? s.csrtProducao : s.csrtHomologacao;
    }

    // Certificate, saving of exchanged files, libraries, TLS, folders, state,
    // environment (which raises for a value other than 1 or 2), waits and proxy.
    ConfigurarServicosSefaz(s, pastaPrograma, engine.SSL, engine.Configuracoes);
    // Set before the copy below, so the events get the old-table mode too; with tzantigo off the
    // mode is left as it was, not reset.
    if (s.tzantigo) engine.OpcoesXml.TimeZone.modo = TZuModoTimeZone::tzTabelaAntiga;
    engine.Configuracoes.Geral.TimeZone = engine.OpcoesXml.TimeZone;  // the events' date-times alike
    // Runs after the services set-up, once the state and environment of these settings are in
    // place.
    engine.CarregarEndpoints();

    ConfigurarDanfe(danfe.opcoes, s, pastaPrograma);
    // The cached branch list is dropped on every configuration, start-up and save alike.
    ClearBranchListCache();
    engine.DANFE = &danfe;
}

std::vector<std::string> StartupWarnings(const ServiceSettings& s, std::string_view machineOffset) {
    std::vector<std::string> warnings;
    if (s.XmlSignLib == 0)
        warnings.push_back(
            "Configuração [Certificado] XmlSignLib=0 (nenhuma biblioteca): nenhuma nota será assinada "
            "(\"Assinar, não implementado\"). Defina XmlSignLib=4 (libxml2) no arquivo .ini.");
    if (s.HttpLib == 0)
        warnings.push_back(
            "Configuração [Certificado] HttpLib=0 (nenhuma biblioteca): nenhuma mensagem chegará à SEFAZ. "
            "Defina HttpLib=3 (OpenSSL) no arquivo .ini.");
    if (s.CryptLib == 0)
        warnings.push_back(
            "Configuração [Certificado] CryptLib=0 (nenhuma biblioteca): o certificado não será lido. "
            "Defina CryptLib=1 (OpenSSL) no arquivo .ini.");
    // "-03:00": sign, hours, minutes.
    const bool readable = machineOffset.size() == 6 && (machineOffset[0] == '-' || machineOffset[0] == '+');
    // For "-03:00": (0*10+3)*60 + 0*10+0 = 180 minutes. An offset of any other length or sign
    // character gives 0 and is not readable.
    const int minutes = readable ? ((machineOffset[1] - '0') * 10 + (machineOffset[2] - '0')) * 60 +
                                       (machineOffset[4] - '0') * 10 + (machineOffset[5] - '0')
                                 : 0;
    // Inclusive bounds: "-05:00" (300) passes, "-05:30" (330) and "+03:00" do not.
    const bool brazilian = readable && machineOffset[0] == '-' && minutes >= 2 * 60 && minutes <= 5 * 60;
    // With TZAntigo set, no zone warning is given whatever the offset.
    if (!s.tzantigo && !brazilian)
        warnings.push_back("Fuso horário da máquina " + std::string(machineOffset) +
                           " fora dos fusos do Brasil (-02:00 a -05:00): as datas da NF-e sairão com " +
                           std::string(machineOffset) +
                           " ao lado dos horários do ERP. Defina TZ=America/Sao_Paulo no serviço ou "
                           "TZAntigo=1 em [WebService] no arquivo .ini.");
    return warnings;
}

}  // namespace zunfe
