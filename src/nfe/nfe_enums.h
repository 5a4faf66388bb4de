/*
 * Maps each NF-e enumeration to the text codes its XML elements carry. Every enum class is paired
 * with an EnumCodes specialisation holding the type's name and a table of value/code pairs. The
 * three templates at the end search those tables: EnumToStr goes from value to code, StrToEnum
 * from code to value, and EnumTypeName gives the name. Declaration order and code often disagree,
 * so the table, not an enumerator's numeric value, is the only link between them. A value with an
 * empty code stands for "no value": EnumToStr gives empty for it and StrToEnum never returns it.
 */
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Enumerations of the NF-e document and their XML codes. A value whose code is
// empty has no code of its own: the writer leaves its element out.
namespace zunfe {

// Declared but never defined, so calling EnumToStr, StrToEnum or EnumTypeName on a type with no
// specialisation fails to compile, since EnumCodes<E> is incomplete. Each specialisation's array
// size must equal its row count: a larger size pads the tail with value-initialised pairs, each
// holding the zero enumerator with an empty code.
template <class E>
struct EnumCodes;  // specialised below: the type's name and its code table

// Order and codes agree: tnEntrada is 0 and "0", tnSaida is 1 and "1". TIde::tpNF starts at
// tnEntrada.
enum class TTipoNFe : uint8_t { tnEntrada, tnSaida };
template <>
struct EnumCodes<TTipoNFe> {
    static constexpr std::string_view name = "TTipoNFe";
    static constexpr std::array<std::pair<TTipoNFe, std::string_view>, 2> table{{
        {TTipoNFe::tnEntrada, "0"},
        {TTipoNFe::tnSaida, "1"},
    }};
};

// ipNenhum has an empty code, so StrToEnum never yields it. TIde starts indPag at ipVista, while
// each payment item starts at ipNenhum.
enum class TIndicadorPagamento : uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
template <>
struct EnumCodes<TIndicadorPagamento> {
    static constexpr std::string_view name = "TIndicadorPagamento";
    static constexpr std::array<std::pair<TIndicadorPagamento, std::string_view>, 4> table{{
        {TIndicadorPagamento::ipVista, "0"},
        {TIndicadorPagamento::ipPrazo, "1"},
        {TIndicadorPagamento::ipOutras, "2"},
        {TIndicadorPagamento::ipNenhum, ""},
    }};
};

// Codes start at "1", one above each enumerator's numeric value. For example,
// static_cast<int>(doInterna) is 0 while its code is "1", so a cast cannot stand in for EnumToStr.
enum class TDestinoOperacao : uint8_t { doInterna, doInterestadual, doExterior };
template <>
struct EnumCodes<TDestinoOperacao> {
    static constexpr std::string_view name = "TDestinoOperacao";
    static constexpr std::array<std::pair<TDestinoOperacao, std::string_view>, 3> table{{
        {TDestinoOperacao::doInterna, "1"},
        {TDestinoOperacao::doInterestadual, "2"},
        {TDestinoOperacao::doExterior, "3"},
    }};
};

// Codes "0".."6" follow declaration order with no gap; TIde::tpImp starts at tiSemGeracao, coded
// "0".
enum class TZuTipoImpressao : uint8_t {
    tiSemGeracao,
    tiRetrato,
    tiPaisagem,
    tiSimplificado,
    tiNFCe,
    tiMsgEletronica,
    tiSimplificadoTipo2
};
template <>
struct EnumCodes<TZuTipoImpressao> {
    static constexpr std::string_view name = "TZuTipoImpressao";
    static constexpr std::array<std::pair<TZuTipoImpressao, std::string_view>, 7> table{{
        {TZuTipoImpressao::tiSemGeracao, "0"},
        {TZuTipoImpressao::tiRetrato, "1"},
        {TZuTipoImpressao::tiPaisagem, "2"},
        {TZuTipoImpressao::tiSimplificado, "3"},
        {TZuTipoImpressao::tiNFCe, "4"},
        {TZuTipoImpressao::tiMsgEletronica, "5"},
        {TZuTipoImpressao::tiSimplificadoTipo2, "6"},
    }};
};

// Codes run one above the numeric value: teNormal is 0 with code "1", and teOffLine is 8 with code
// "9". TIde::tpEmis starts at teNormal.
enum class TZuTipoEmissao : uint8_t {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};
template <>
struct EnumCodes<TZuTipoEmissao> {
    static constexpr std::string_view name = "TZuTipoEmissao";
    static constexpr std::array<std::pair<TZuTipoEmissao, std::string_view>, 9> table{{
        {TZuTipoEmissao::teNormal, "1"},
        {TZuTipoEmissao::teContingencia, "2"},
        {TZuTipoEmissao::teSCAN, "3"},
        {TZuTipoEmissao::teDPEC, "4"},
        {TZuTipoEmissao::teFSDA, "5"},
        {TZuTipoEmissao::teSVCAN, "6"},
        {TZuTipoEmissao::teSVCRS, "7"},
        {TZuTipoEmissao::teSVCSP, "8"},
        {TZuTipoEmissao::teOffLine, "9"},
    }};
};

// taProducao is coded "1" and is the default in both TIde and TProcDFe; no value of this type has
// an empty code.
enum class TZuTipoAmbiente : uint8_t { taProducao, taHomologacao };
template <>
struct EnumCodes<TZuTipoAmbiente> {
    static constexpr std::string_view name = "TZuTipoAmbiente";
    static constexpr std::array<std::pair<TZuTipoAmbiente, std::string_view>, 2> table{{
        {TZuTipoAmbiente::taProducao, "1"},
        {TZuTipoAmbiente::taHomologacao, "2"},
    }};
};

// Codes "1".."6", each one above its enumerator's numeric value; TIde::finNFe starts at fnNormal,
// coded "1".
enum class TFinalidadeNFe : uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao, fnCredito, fnDebito };
template <>
struct EnumCodes<TFinalidadeNFe> {
    static constexpr std::string_view name = "TFinalidadeNFe";
    static constexpr std::array<std::pair<TFinalidadeNFe, std::string_view>, 6> table{{
        {TFinalidadeNFe::fnNormal, "1"},
        {TFinalidadeNFe::fnComplementar, "2"},
        {TFinalidadeNFe::fnAjuste, "3"},
        {TFinalidadeNFe::fnDevolucao, "4"},
        {TFinalidadeNFe::fnCredito, "5"},
        {TFinalidadeNFe::fnDebito, "6"},
    }};
};

// cfNao is coded "0" and cfConsumidorFinal "1", matching their numeric values; TIde::indFinal
// starts at cfNao.
enum class TConsumidorFinal : uint8_t { cfNao, cfConsumidorFinal };
template <>
struct EnumCodes<TConsumidorFinal> {
    static constexpr std::string_view name = "TConsumidorFinal";
    static constexpr std::array<std::pair<TConsumidorFinal, std::string_view>, 2> table{{
        {TConsumidorFinal::cfNao, "0"},
        {TConsumidorFinal::cfConsumidorFinal, "1"},
    }};
};

// Codes skip from "5" to "9": pcOutros is numerically 6 but coded "9". So
// StrToEnum<TPresencaComprador>("6") returns nothing, and ("9") returns pcOutros.
enum class TPresencaComprador : uint8_t {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros
};
template <>
struct EnumCodes<TPresencaComprador> {
    static constexpr std::string_view name = "TPresencaComprador";
    static constexpr std::array<std::pair<TPresencaComprador, std::string_view>, 7> table{{
        {TPresencaComprador::pcNao, "0"},
        {TPresencaComprador::pcPresencial, "1"},
        {TPresencaComprador::pcInternet, "2"},
        {TPresencaComprador::pcTeleatendimento, "3"},
        {TPresencaComprador::pcEntregaDomicilio, "4"},
        {TPresencaComprador::pcPresencialForaEstabelecimento, "5"},
        {TPresencaComprador::pcOutros, "9"},
    }};
};

// The codes sit one below the numeric values: iiOperacaoSemIntermediador is 1 but coded "0". The
// zero value, iiSemOperacao, has an empty code and is the TIde default.
enum class TindIntermed : uint8_t { iiSemOperacao, iiOperacaoSemIntermediador, iiOperacaoComIntermediador };
template <>
struct EnumCodes<TindIntermed> {
    static constexpr std::string_view name = "TindIntermed";
    static constexpr std::array<std::pair<TindIntermed, std::string_view>, 3> table{{
        {TindIntermed::iiSemOperacao, ""},
        {TindIntermed::iiOperacaoSemIntermediador, "0"},
        {TindIntermed::iiOperacaoComIntermediador, "1"},
    }};
};

// Codes "0".."4" equal the enumerators' numeric values; TIde::procEmi starts at
// peAplicativoContribuinte, coded "0".
enum class TZuProcessoEmissao : uint8_t {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco,
    peProvedorAssinaturaAutorizacao
};
template <>
struct EnumCodes<TZuProcessoEmissao> {
    static constexpr std::string_view name = "TZuProcessoEmissao";
    static constexpr std::array<std::pair<TZuProcessoEmissao, std::string_view>, 5> table{{
        {TZuProcessoEmissao::peAplicativoContribuinte, "0"},
        {TZuProcessoEmissao::peAvulsaFisco, "1"},
        {TZuProcessoEmissao::peAvulsaContribuinte, "2"},
        {TZuProcessoEmissao::peContribuinteAplicativoFisco, "3"},
        {TZuProcessoEmissao::peProvedorAssinaturaAutorizacao, "4"},
    }};
};

// Codes are two-digit strings, so StrToEnum<TtpNFDebito>("1") returns nothing while ("01") returns
// tdTransferenciaCreditoCooperativa. tdNenhum has an empty code and is the TIde default.
enum class TtpNFDebito : uint8_t {
    tdNenhum,
    tdTransferenciaCreditoCooperativa,
    tdAnulacao,
    tdDebitosNaoProcessadas,
    tdMultaJuros,
    tdTransferenciaCreditoSucessao,
    tdPagamentoAntecipado,
    tdPerdaEmEstoque,
    tdDesenquadramentodoSN
};
template <>
struct EnumCodes<TtpNFDebito> {
    static constexpr std::string_view name = "TtpNFDebito";
    static constexpr std::array<std::pair<TtpNFDebito, std::string_view>, 9> table{{
        {TtpNFDebito::tdNenhum, ""},
        {TtpNFDebito::tdTransferenciaCreditoCooperativa, "01"},
        {TtpNFDebito::tdAnulacao, "02"},
        {TtpNFDebito::tdDebitosNaoProcessadas, "03"},
        {TtpNFDebito::tdMultaJuros, "04"},
        {TtpNFDebito::tdTransferenciaCreditoSucessao, "05"},
        {TtpNFDebito::tdPagamentoAntecipado, "06"},
        {TtpNFDebito::tdPerdaEmEstoque, "07"},
        {TtpNFDebito::tdDesenquadramentodoSN, "08"},
    }};
};

// Same two-digit scheme as TtpNFDebito, from "01" to "06"; tcNenhum has an empty code and is the
// TIde default.
enum class TtpNFCredito : uint8_t {
    tcNenhum,
    tcMultaJuros,
    tcApropriacaoCreditoPresumido,
    tcRetorno,
    tcReducaoValores,
    tcTransferenciaCreditoSucessao,
    tcRetornoRecusaParcial
};
template <>
struct EnumCodes<TtpNFCredito> {
    static constexpr std::string_view name = "TtpNFCredito";
    static constexpr std::array<std::pair<TtpNFCredito, std::string_view>, 7> table{{
        {TtpNFCredito::tcNenhum, ""},
        {TtpNFCredito::tcMultaJuros, "01"},
        {TtpNFCredito::tcApropriacaoCreditoPresumido, "02"},
        {TtpNFCredito::tcRetorno, "03"},
        {TtpNFCredito::tcReducaoValores, "04"},
        {TtpNFCredito::tcTransferenciaCreditoSucessao, "05"},
        {TtpNFCredito::tcRetornoRecusaParcial, "06"},
    }};
};

// Codes "1".."4" run one above the numeric values. TEmit::CRT starts at crtRegimeNormal, coded
// "3", so a fresh emitter never has an empty regime.
enum class TCRT : uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal, crtMEI };
template <>
struct EnumCodes<TCRT> {
    static constexpr std::string_view name = "TCRT";
    static constexpr std::array<std::pair<TCRT, std::string_view>, 4> table{{
        {TCRT::crtSimplesNacional, "1"},
        {TCRT::crtSimplesExcessoReceita, "2"},
        {TCRT::crtRegimeNormal, "3"},
        {TCRT::crtMEI, "4"},
    }};
};

// Codes jump from "2" to "9": inNaoContribuinte is numerically 2 but coded "9".
// StrToEnum<TindIEDest>("3") returns nothing.
enum class TindIEDest : uint8_t { inContribuinte, inIsento, inNaoContribuinte };
template <>
struct EnumCodes<TindIEDest> {
    static constexpr std::string_view name = "TindIEDest";
    static constexpr std::array<std::pair<TindIEDest, std::string_view>, 3> table{{
        {TindIEDest::inContribuinte, "1"},
        {TindIEDest::inIsento, "2"},
        {TindIEDest::inNaoContribuinte, "9"},
    }};
};

// Codes mix a digit and a letter ("2B", "2C", "2D") and comparison is exact, so "2b" matches no
// row. ECFModRefVazio has an empty code.
enum class TECFModRef : uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
template <>
struct EnumCodes<TECFModRef> {
    static constexpr std::string_view name = "TECFModRef";
    static constexpr std::array<std::pair<TECFModRef, std::string_view>, 4> table{{
        {TECFModRef::ECFModRefVazio, ""},
        {TECFModRef::ECFModRef2B, "2B"},
        {TECFModRef::ECFModRef2C, "2C"},
        {TECFModRef::ECFModRef2D, "2D"},
    }};
};

// The empty-coded oeVazio is declared last, so the zero value oeNacional carries the real code
// "0". TICMS::orig starts at oeNacional, which means an untouched item's origin reads "0", not
// absent.
enum class TOrigemMercadoria : uint8_t {
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70,
    oeReservadoParaUsoFuturo,
    oeVazio
};
template <>
struct EnumCodes<TOrigemMercadoria> {
    static constexpr std::string_view name = "TOrigemMercadoria";
    static constexpr std::array<std::pair<TOrigemMercadoria, std::string_view>, 11> table{{
        {TOrigemMercadoria::oeNacional, "0"},
        {TOrigemMercadoria::oeEstrangeiraImportacaoDireta, "1"},
        {TOrigemMercadoria::oeEstrangeiraAdquiridaBrasil, "2"},
        {TOrigemMercadoria::oeNacionalConteudoImportacaoSuperior40, "3"},
        {TOrigemMercadoria::oeNacionalProcessosBasicos, "4"},
        {TOrigemMercadoria::oeNacionalConteudoImportacaoInferiorIgual40, "5"},
        {TOrigemMercadoria::oeEstrangeiraImportacaoDiretaSemSimilar, "6"},
        {TOrigemMercadoria::oeEstrangeiraAdquiridaBrasilSemSimilar, "7"},
        {TOrigemMercadoria::oeNacionalConteudoImportacaoSuperior70, "8"},
        {TOrigemMercadoria::oeReservadoParaUsoFuturo, "9"},
        {TOrigemMercadoria::oeVazio, ""},
    }};
};

// Not all codes are numeric: cstICMSSN is "SN", and the part/rep values are "10part", "90part",
// "41rep", "60rep" and "20part". Codes such as "02", "15" and "01" are declared after those, so
// neither declaration order nor numeric value follows the code. For example,
// StrToEnum<TCSTIcms>("10part") gives cstPart10 and ("10") gives cst10.
enum class TCSTIcms : uint8_t {
    cstVazio,
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    cstICMSOutraUF,
    cstICMSSN,
    cstPart10,
    cstPart90,
    cstRep41,
    cstRep60,
    cst02,
    cst15,
    cst53,
    cst61,
    cst01,
    cst12,
    cst13,
    cst14,
    cst21,
    cst72,
    cst73,
    cst74,
    cstPart20
};
template <>
struct EnumCodes<TCSTIcms> {
    static constexpr std::string_view name = "TCSTIcms";
    // The size 34 matches both the 34 rows and the 34 enumerators from cstVazio to cstPart20, so
    // every value has exactly one code. cstICMSOutraUF is coded "91".
    static constexpr std::array<std::pair<TCSTIcms, std::string_view>, 34> table{{
        {TCSTIcms::cstVazio, ""},         {TCSTIcms::cst00, "00"},       {TCSTIcms::cst10, "10"},
        {TCSTIcms::cst20, "20"},          {TCSTIcms::cst30, "30"},       {TCSTIcms::cst40, "40"},
        {TCSTIcms::cst41, "41"},          {TCSTIcms::cst45, "45"},       {TCSTIcms::cst50, "50"},
        {TCSTIcms::cst51, "51"},          {TCSTIcms::cst60, "60"},       {TCSTIcms::cst70, "70"},
        {TCSTIcms::cst80, "80"},          {TCSTIcms::cst81, "81"},       {TCSTIcms::cst90, "90"},
        {TCSTIcms::cstICMSOutraUF, "91"}, {TCSTIcms::cstICMSSN, "SN"},   {TCSTIcms::cstPart10, "10part"},
        {TCSTIcms::cstPart90, "90part"},  {TCSTIcms::cstRep41, "41rep"}, {TCSTIcms::cstRep60, "60rep"},
        {TCSTIcms::cst02, "02"},          {TCSTIcms::cst15, "15"},       {TCSTIcms::cst53, "53"},
        {TCSTIcms::cst61, "61"},          {TCSTIcms::cst01, "01"},       {TCSTIcms::cst12, "12"},
        {TCSTIcms::cst13, "13"},          {TCSTIcms::cst14, "14"},       {TCSTIcms::cst21, "21"},
        {TCSTIcms::cst72, "72"},          {TCSTIcms::cst73, "73"},       {TCSTIcms::cst74, "74"},
        {TCSTIcms::cstPart20, "20part"},
    }};
};

// Three-digit codes with an empty-coded csosnVazio first. TICMS starts both CST and CSOSN empty,
// so neither appears until one is set.
enum class TCSOSNIcms : uint8_t {
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900
};
template <>
struct EnumCodes<TCSOSNIcms> {
    static constexpr std::string_view name = "TCSOSNIcms";
    static constexpr std::array<std::pair<TCSOSNIcms, std::string_view>, 11> table{{
        {TCSOSNIcms::csosnVazio, ""},
        {TCSOSNIcms::csosn101, "101"},
        {TCSOSNIcms::csosn102, "102"},
        {TCSOSNIcms::csosn103, "103"},
        {TCSOSNIcms::csosn201, "201"},
        {TCSOSNIcms::csosn202, "202"},
        {TCSOSNIcms::csosn203, "203"},
        {TCSOSNIcms::csosn300, "300"},
        {TCSOSNIcms::csosn400, "400"},
        {TCSOSNIcms::csosn500, "500"},
        {TCSOSNIcms::csosn900, "900"},
    }};
};

// dbiNenhum, declared last, is the only value without a code. TICMS::modBC instead starts at
// dbiMargemValorAgregado, coded "0".
enum class TDeterminacaoBaseIcms : uint8_t {
    dbiMargemValorAgregado,
    dbiPauta,
    dbiPrecoTabelado,
    dbiValorOperacao,
    dbiNenhum
};
template <>
struct EnumCodes<TDeterminacaoBaseIcms> {
    static constexpr std::string_view name = "TDeterminacaoBaseIcms";
    static constexpr std::array<std::pair<TDeterminacaoBaseIcms, std::string_view>, 5> table{{
        {TDeterminacaoBaseIcms::dbiMargemValorAgregado, "0"},
        {TDeterminacaoBaseIcms::dbiPauta, "1"},
        {TDeterminacaoBaseIcms::dbiPrecoTabelado, "2"},
        {TDeterminacaoBaseIcms::dbiValorOperacao, "3"},
        {TDeterminacaoBaseIcms::dbiNenhum, ""},
    }};
};

// Every value has a code, "0".."6" in declaration order. TICMS::modBCST starts at
// dbisPrecoTabelado, coded "0", so the ST base mode is never absent on a fresh item.
enum class TDeterminacaoBaseIcmsST : uint8_t {
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta,
    dbisValordaOperacao
};
template <>
struct EnumCodes<TDeterminacaoBaseIcmsST> {
    static constexpr std::string_view name = "TDeterminacaoBaseIcmsST";
    static constexpr std::array<std::pair<TDeterminacaoBaseIcmsST, std::string_view>, 7> table{{
        {TDeterminacaoBaseIcmsST::dbisPrecoTabelado, "0"},
        {TDeterminacaoBaseIcmsST::dbisListaNegativa, "1"},
        {TDeterminacaoBaseIcmsST::dbisListaPositiva, "2"},
        {TDeterminacaoBaseIcmsST::dbisListaNeutra, "3"},
        {TDeterminacaoBaseIcmsST::dbisMargemValorAgregado, "4"},
        {TDeterminacaoBaseIcmsST::dbisPauta, "5"},
        {TDeterminacaoBaseIcmsST::dbisValordaOperacao, "6"},
    }};
};

// Codes run "1".."12" and then jump to "16" and "90". StrToEnum<TMotivoDesoneracaoICMS>("13")
// therefore returns nothing. No value is uncoded, and both desoneration reasons in TICMS start at
// mdiTaxi, coded "1".
enum class TMotivoDesoneracaoICMS : uint8_t {
    mdiTaxi,
    mdiDeficienteFisico,
    mdiProdutorAgropecuario,
    mdiFrotistaLocadora,
    mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio,
    mdiSuframa,
    mdiVendaOrgaosPublicos,
    mdiOutros,
    mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor,
    mdiOrgaoFomento,
    mdiOlimpiadaRio2016,
    mdiSolicitadoFisco
};
template <>
struct EnumCodes<TMotivoDesoneracaoICMS> {
    static constexpr std::string_view name = "TMotivoDesoneracaoICMS";
    static constexpr std::array<std::pair<TMotivoDesoneracaoICMS, std::string_view>, 14> table{{
        {TMotivoDesoneracaoICMS::mdiTaxi, "1"},
        {TMotivoDesoneracaoICMS::mdiDeficienteFisico, "2"},
        {TMotivoDesoneracaoICMS::mdiProdutorAgropecuario, "3"},
        {TMotivoDesoneracaoICMS::mdiFrotistaLocadora, "4"},
        {TMotivoDesoneracaoICMS::mdiDiplomaticoConsular, "5"},
        {TMotivoDesoneracaoICMS::mdiAmazoniaLivreComercio, "6"},
        {TMotivoDesoneracaoICMS::mdiSuframa, "7"},
        {TMotivoDesoneracaoICMS::mdiVendaOrgaosPublicos, "8"},
        {TMotivoDesoneracaoICMS::mdiOutros, "9"},
        {TMotivoDesoneracaoICMS::mdiDeficienteCondutor, "10"},
        {TMotivoDesoneracaoICMS::mdiDeficienteNaoCondutor, "11"},
        {TMotivoDesoneracaoICMS::mdiOrgaoFomento, "12"},
        {TMotivoDesoneracaoICMS::mdiOlimpiadaRio2016, "16"},
        {TMotivoDesoneracaoICMS::mdiSolicitadoFisco, "90"},
    }};
};

// Declaration order is 00, 49, 50, 99 and then 01..05 and 51..55. So ipi01 is numerically 4, and
// only the table ties it to "01". TIPI::CST starts at ipi00.
enum class TCstIpi : uint8_t {
    ipi00,
    ipi49,
    ipi50,
    ipi99,
    ipi01,
    ipi02,
    ipi03,
    ipi04,
    ipi05,
    ipi51,
    ipi52,
    ipi53,
    ipi54,
    ipi55
};
template <>
struct EnumCodes<TCstIpi> {
    static constexpr std::string_view name = "TCstIpi";
    static constexpr std::array<std::pair<TCstIpi, std::string_view>, 14> table{{
        {TCstIpi::ipi00, "00"},
        {TCstIpi::ipi49, "49"},
        {TCstIpi::ipi50, "50"},
        {TCstIpi::ipi99, "99"},
        {TCstIpi::ipi01, "01"},
        {TCstIpi::ipi02, "02"},
        {TCstIpi::ipi03, "03"},
        {TCstIpi::ipi04, "04"},
        {TCstIpi::ipi05, "05"},
        {TCstIpi::ipi51, "51"},
        {TCstIpi::ipi52, "52"},
        {TCstIpi::ipi53, "53"},
        {TCstIpi::ipi54, "54"},
        {TCstIpi::ipi55, "55"},
    }};
};

// Two-digit codes with gaps (09 to 49, 56 to 60, 75 to 98) and no uncoded value.
// StrToEnum<TCSTPis>("1") returns nothing because "01" is the code.
enum class TCSTPis : uint8_t {
    pis01,
    pis02,
    pis03,
    pis04,
    pis05,
    pis06,
    pis07,
    pis08,
    pis09,
    pis49,
    pis50,
    pis51,
    pis52,
    pis53,
    pis54,
    pis55,
    pis56,
    pis60,
    pis61,
    pis62,
    pis63,
    pis64,
    pis65,
    pis66,
    pis67,
    pis70,
    pis71,
    pis72,
    pis73,
    pis74,
    pis75,
    pis98,
    pis99
};
template <>
struct EnumCodes<TCSTPis> {
    static constexpr std::string_view name = "TCSTPis";
    // 33 rows for 33 enumerators, listed in the same order as the declaration.
    static constexpr std::array<std::pair<TCSTPis, std::string_view>, 33> table{{
        {TCSTPis::pis01, "01"}, {TCSTPis::pis02, "02"}, {TCSTPis::pis03, "03"}, {TCSTPis::pis04, "04"},
        {TCSTPis::pis05, "05"}, {TCSTPis::pis06, "06"}, {TCSTPis::pis07, "07"}, {TCSTPis::pis08, "08"},
        {TCSTPis::pis09, "09"}, {TCSTPis::pis49, "49"}, {TCSTPis::pis50, "50"}, {TCSTPis::pis51, "51"},
        {TCSTPis::pis52, "52"}, {TCSTPis::pis53, "53"}, {TCSTPis::pis54, "54"}, {TCSTPis::pis55, "55"},
        {TCSTPis::pis56, "56"}, {TCSTPis::pis60, "60"}, {TCSTPis::pis61, "61"}, {TCSTPis::pis62, "62"},
        {TCSTPis::pis63, "63"}, {TCSTPis::pis64, "64"}, {TCSTPis::pis65, "65"}, {TCSTPis::pis66, "66"},
        {TCSTPis::pis67, "67"}, {TCSTPis::pis70, "70"}, {TCSTPis::pis71, "71"}, {TCSTPis::pis72, "72"},
        {TCSTPis::pis73, "73"}, {TCSTPis::pis74, "74"}, {TCSTPis::pis75, "75"}, {TCSTPis::pis98, "98"},
        {TCSTPis::pis99, "99"},
    }};
};

// The same codes as TCSTPis, but a separate type: a value read as TCSTPis has to go through its
// code, via EnumToStr and StrToEnum<TCSTCofins>, to become a COFINS value.
enum class TCSTCofins : uint8_t {
    cof01,
    cof02,
    cof03,
    cof04,
    cof05,
    cof06,
    cof07,
    cof08,
    cof09,
    cof49,
    cof50,
    cof51,
    cof52,
    cof53,
    cof54,
    cof55,
    cof56,
    cof60,
    cof61,
    cof62,
    cof63,
    cof64,
    cof65,
    cof66,
    cof67,
    cof70,
    cof71,
    cof72,
    cof73,
    cof74,
    cof75,
    cof98,
    cof99
};
template <>
struct EnumCodes<TCSTCofins> {
    static constexpr std::string_view name = "TCSTCofins";
    static constexpr std::array<std::pair<TCSTCofins, std::string_view>, 33> table{{
        {TCSTCofins::cof01, "01"}, {TCSTCofins::cof02, "02"}, {TCSTCofins::cof03, "03"},
        {TCSTCofins::cof04, "04"}, {TCSTCofins::cof05, "05"}, {TCSTCofins::cof06, "06"},
        {TCSTCofins::cof07, "07"}, {TCSTCofins::cof08, "08"}, {TCSTCofins::cof09, "09"},
        {TCSTCofins::cof49, "49"}, {TCSTCofins::cof50, "50"}, {TCSTCofins::cof51, "51"},
        {TCSTCofins::cof52, "52"}, {TCSTCofins::cof53, "53"}, {TCSTCofins::cof54, "54"},
        {TCSTCofins::cof55, "55"}, {TCSTCofins::cof56, "56"}, {TCSTCofins::cof60, "60"},
        {TCSTCofins::cof61, "61"}, {TCSTCofins::cof62, "62"}, {TCSTCofins::cof63, "63"},
        {TCSTCofins::cof64, "64"}, {TCSTCofins::cof65, "65"}, {TCSTCofins::cof66, "66"},
        {TCSTCofins::cof67, "67"}, {TCSTCofins::cof70, "70"}, {TCSTCofins::cof71, "71"},
        {TCSTCofins::cof72, "72"}, {TCSTCofins::cof73, "73"}, {TCSTCofins::cof74, "74"},
        {TCSTCofins::cof75, "75"}, {TCSTCofins::cof98, "98"}, {TCSTCofins::cof99, "99"},
    }};
};

// Three-digit codes keep their leading zeros ("000", "010", "011"), so StrToEnum<TCSTIBSCBS>("10")
// returns nothing. cstNenhum is the only uncoded value.
enum class TCSTIBSCBS : uint8_t {
    cstNenhum,
    cst000,
    cst010,
    cst011,
    cst200,
    cst220,
    cst221,
    cst222,
    cst400,
    cst410,
    cst510,
    cst515,
    cst550,
    cst620,
    cst800,
    cst810,
    cst811,
    cst820,
    cst830
};
template <>
struct EnumCodes<TCSTIBSCBS> {
    static constexpr std::string_view name = "TCSTIBSCBS";
    static constexpr std::array<std::pair<TCSTIBSCBS, std::string_view>, 19> table{{
        {TCSTIBSCBS::cstNenhum, ""}, {TCSTIBSCBS::cst000, "000"}, {TCSTIBSCBS::cst010, "010"},
        {TCSTIBSCBS::cst011, "011"}, {TCSTIBSCBS::cst200, "200"}, {TCSTIBSCBS::cst220, "220"},
        {TCSTIBSCBS::cst221, "221"}, {TCSTIBSCBS::cst222, "222"}, {TCSTIBSCBS::cst400, "400"},
        {TCSTIBSCBS::cst410, "410"}, {TCSTIBSCBS::cst510, "510"}, {TCSTIBSCBS::cst515, "515"},
        {TCSTIBSCBS::cst550, "550"}, {TCSTIBSCBS::cst620, "620"}, {TCSTIBSCBS::cst800, "800"},
        {TCSTIBSCBS::cst810, "810"}, {TCSTIBSCBS::cst811, "811"}, {TCSTIBSCBS::cst820, "820"},
        {TCSTIBSCBS::cst830, "830"},
    }};
};

// The numeric values run opposite to the codes: itSomaTotalNFe is 0 but coded "1", and
// itNaoSomaTotalNFe is 1 but coded "0". TProd::IndTot starts at itSomaTotalNFe.
enum class TIndicadorTotal : uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
template <>
struct EnumCodes<TIndicadorTotal> {
    static constexpr std::string_view name = "TIndicadorTotal";
    static constexpr std::array<std::pair<TIndicadorTotal, std::string_view>, 2> table{{
        {TIndicadorTotal::itSomaTotalNFe, "1"},
        {TIndicadorTotal::itNaoSomaTotalNFe, "0"},
    }};
};

// Codes are the letters "S" and "N", matched exactly, so "s" returns nothing. The empty-coded
// ieNenhum is declared last and is the TProd default.
enum class TIndEscala : uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
template <>
struct EnumCodes<TIndEscala> {
    static constexpr std::string_view name = "TIndEscala";
    static constexpr std::array<std::pair<TIndEscala, std::string_view>, 3> table{{
        {TIndEscala::ieRelevante, "S"},
        {TIndEscala::ieNaoRelevante, "N"},
        {TIndEscala::ieNenhum, ""},
    }};
};

// tieSim is coded "1" and tieNao "0", although tieNao is numerically the larger. tieNenhum, with
// an empty code, is the default for TProd::indBemMovelUsado and TICMS::indDeduzDeson.
enum class TIndicadorEx : uint8_t { tieNenhum, tieSim, tieNao };
template <>
struct EnumCodes<TIndicadorEx> {
    static constexpr std::string_view name = "TIndicadorEx";
    static constexpr std::array<std::pair<TIndicadorEx, std::string_view>, 3> table{{
        {TIndicadorEx::tieNenhum, ""},
        {TIndicadorEx::tieSim, "1"},
        {TIndicadorEx::tieNao, "0"},
    }};
};

// Codes run one above the numeric values, up to "13". From "10" upward they are two characters,
// without any zero-padding below ten. TDICollectionItem starts at tvMaritima, coded "1".
enum class TTipoViaTransp : uint8_t {
    tvMaritima,
    tvFluvial,
    tvLacustre,
    tvAerea,
    tvPostal,
    tvFerroviaria,
    tvRodoviaria,
    tvConduto,
    tvMeiosProprios,
    tvEntradaSaidaFicta,
    tvCourier,
    tvEmMaos,
    tvPorReboque
};
template <>
struct EnumCodes<TTipoViaTransp> {
    static constexpr std::string_view name = "TTipoViaTransp";
    static constexpr std::array<std::pair<TTipoViaTransp, std::string_view>, 13> table{{
        {TTipoViaTransp::tvMaritima, "1"},
        {TTipoViaTransp::tvFluvial, "2"},
        {TTipoViaTransp::tvLacustre, "3"},
        {TTipoViaTransp::tvAerea, "4"},
        {TTipoViaTransp::tvPostal, "5"},
        {TTipoViaTransp::tvFerroviaria, "6"},
        {TTipoViaTransp::tvRodoviaria, "7"},
        {TTipoViaTransp::tvConduto, "8"},
        {TTipoViaTransp::tvMeiosProprios, "9"},
        {TTipoViaTransp::tvEntradaSaidaFicta, "10"},
        {TTipoViaTransp::tvCourier, "11"},
        {TTipoViaTransp::tvEmMaos, "12"},
        {TTipoViaTransp::tvPorReboque, "13"},
    }};
};

// Codes "1".."3", one above the numeric values; each DI starts at tiContaPropria.
enum class TTipoIntermedio : uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
template <>
struct EnumCodes<TTipoIntermedio> {
    static constexpr std::string_view name = "TTipoIntermedio";
    static constexpr std::array<std::pair<TTipoIntermedio, std::string_view>, 3> table{{
        {TTipoIntermedio::tiContaPropria, "1"},
        {TTipoIntermedio::tiContaOrdem, "2"},
        {TTipoIntermedio::tiEncomenda, "3"},
    }};
};

// Codes skip from "4" to "9" for mfSemFrete, so StrToEnum<TModalidadeFrete>("5") returns nothing.
// TTransp starts at mfContaEmitente, coded "0".
enum class TModalidadeFrete : uint8_t {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    mfSemFrete
};
template <>
struct EnumCodes<TModalidadeFrete> {
    static constexpr std::string_view name = "TModalidadeFrete";
    static constexpr std::array<std::pair<TModalidadeFrete, std::string_view>, 6> table{{
        {TModalidadeFrete::mfContaEmitente, "0"},
        {TModalidadeFrete::mfContaDestinatario, "1"},
        {TModalidadeFrete::mfContaTerceiros, "2"},
        {TModalidadeFrete::mfProprioRemetente, "3"},
        {TModalidadeFrete::mfProprioDestinatario, "4"},
        {TModalidadeFrete::mfSemFrete, "9"},
    }};
};

// Codes were added out of numeric order: after "90", "98" and "99" come "20", "21", "22", "91",
// "23" and "24". For example, fpPagamentoInstantaneoEstatico is numerically 18 but coded "20".
// Codes such as "06" have no row, so StrToEnum returns nothing for them.
enum class TFormaPagamento : uint8_t {
    fpDinheiro,
    fpCheque,
    fpCartaoCredito,
    fpCartaoDebito,
    fpCreditoLoja,
    fpValeAlimentacao,
    fpValeRefeicao,
    fpValePresente,
    fpValeCombustivel,
    fpDuplicataMercantil,
    fpBoletoBancario,
    fpDepositoBancario,
    fpPagamentoInstantaneo,
    fpTransfBancario,
    fpProgramaFidelidade,
    fpSemPagamento,
    fpRegimeEspecial,
    fpOutro,
    fpPagamentoInstantaneoEstatico,
    fpCreditoEmLojaPorDevolucao,
    fpFalhaHardware,
    fpPagamentoPosterior,
    fpPagInstantaneoPIXAutomatico,
    fpTEFBookTransfer
};
template <>
struct EnumCodes<TFormaPagamento> {
    static constexpr std::string_view name = "TFormaPagamento";
    // 24 rows for the 24 enumerators. Row order follows declaration, not code value.
    static constexpr std::array<std::pair<TFormaPagamento, std::string_view>, 24> table{{
        {TFormaPagamento::fpDinheiro, "01"},
        {TFormaPagamento::fpCheque, "02"},
        {TFormaPagamento::fpCartaoCredito, "03"},
        {TFormaPagamento::fpCartaoDebito, "04"},
        {TFormaPagamento::fpCreditoLoja, "05"},
        {TFormaPagamento::fpValeAlimentacao, "10"},
        {TFormaPagamento::fpValeRefeicao, "11"},
        {TFormaPagamento::fpValePresente, "12"},
        {TFormaPagamento::fpValeCombustivel, "13"},
        {TFormaPagamento::fpDuplicataMercantil, "14"},
        {TFormaPagamento::fpBoletoBancario, "15"},
        {TFormaPagamento::fpDepositoBancario, "16"},
        {TFormaPagamento::fpPagamentoInstantaneo, "17"},
        {TFormaPagamento::fpTransfBancario, "18"},
        {TFormaPagamento::fpProgramaFidelidade, "19"},
        {TFormaPagamento::fpSemPagamento, "90"},
        {TFormaPagamento::fpRegimeEspecial, "98"},
        {TFormaPagamento::fpOutro, "99"},
        {TFormaPagamento::fpPagamentoInstantaneoEstatico, "20"},
        {TFormaPagamento::fpCreditoEmLojaPorDevolucao, "21"},
        {TFormaPagamento::fpFalhaHardware, "22"},
        {TFormaPagamento::fpPagamentoPosterior, "91"},
        {TFormaPagamento::fpPagInstantaneoPIXAutomatico, "23"},
        {TFormaPagamento::fpTEFBookTransfer, "24"},
    }};
};

// The 28 brands take the numeric values 0..27, so kBandeiraNaoInformada (255) cannot collide with
// them. Codes are two-digit "01".."27", with bcOutros jumping to "99".
enum class TBandeiraCartao : uint8_t {
    bcVisa,
    bcMasterCard,
    bcAmericanExpress,
    bcSorocred,
    bcDinersClub,
    bcElo,
    bcHipercard,
    bcAura,
    bcCabal,
    bcAlelo,
    bcBanesCard,
    bcCalCard,
    bcCredz,
    bcDiscover,
    bcGoodCard,
    bcGreenCard,
    bcHiper,
    bcJcB,
    bcMais,
    bcMaxVan,
    bcPolicard,
    bcRedeCompras,
    bcSodexo,
    bcValeCard,
    bcVerocheque,
    bcVR,
    bcTicket,
    bcOutros
};
template <>
struct EnumCodes<TBandeiraCartao> {
    static constexpr std::string_view name = "TBandeiraCartao";
    static constexpr std::array<std::pair<TBandeiraCartao, std::string_view>, 28> table{{
        {TBandeiraCartao::bcVisa, "01"},
        {TBandeiraCartao::bcMasterCard, "02"},
        {TBandeiraCartao::bcAmericanExpress, "03"},
        {TBandeiraCartao::bcSorocred, "04"},
        {TBandeiraCartao::bcDinersClub, "05"},
        {TBandeiraCartao::bcElo, "06"},
        {TBandeiraCartao::bcHipercard, "07"},
        {TBandeiraCartao::bcAura, "08"},
        {TBandeiraCartao::bcCabal, "09"},
        {TBandeiraCartao::bcAlelo, "10"},
        {TBandeiraCartao::bcBanesCard, "11"},
        {TBandeiraCartao::bcCalCard, "12"},
        {TBandeiraCartao::bcCredz, "13"},
        {TBandeiraCartao::bcDiscover, "14"},
        {TBandeiraCartao::bcGoodCard, "15"},
        {TBandeiraCartao::bcGreenCard, "16"},
        {TBandeiraCartao::bcHiper, "17"},
        {TBandeiraCartao::bcJcB, "18"},
        {TBandeiraCartao::bcMais, "19"},
        {TBandeiraCartao::bcMaxVan, "20"},
        {TBandeiraCartao::bcPolicard, "21"},
        {TBandeiraCartao::bcRedeCompras, "22"},
        {TBandeiraCartao::bcSodexo, "23"},
        {TBandeiraCartao::bcValeCard, "24"},
        {TBandeiraCartao::bcVerocheque, "25"},
        {TBandeiraCartao::bcVR, "26"},
        {TBandeiraCartao::bcTicket, "27"},
        {TBandeiraCartao::bcOutros, "99"},
    }};
};

// tiNaoInformado has an empty code and is the payment default. The coded values are "1" and "2",
// not "0" and "1".
enum class TtpIntegra : uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
template <>
struct EnumCodes<TtpIntegra> {
    static constexpr std::string_view name = "TtpIntegra";
    static constexpr std::array<std::pair<TtpIntegra, std::string_view>, 3> table{{
        {TtpIntegra::tiNaoInformado, ""},
        {TtpIntegra::tiPagIntegrado, "1"},
        {TtpIntegra::tiPagNaoIntegrado, "2"},
    }};
};

// The empty-coded tcgNenhum is numerically 0, so each coded value's code equals its numeric value
// ("1".."6").
enum class TtpEnteGov : uint8_t {
    tcgNenhum,
    tcgUniao,
    tcgEstados,
    tcgDistritoFederal,
    tcgMunicipios,
    tcgConsorcioPublico,
    tcgComiteGestorIBS
};
template <>
struct EnumCodes<TtpEnteGov> {
    static constexpr std::string_view name = "TtpEnteGov";
    static constexpr std::array<std::pair<TtpEnteGov, std::string_view>, 7> table{{
        {TtpEnteGov::tcgNenhum, ""},
        {TtpEnteGov::tcgUniao, "1"},
        {TtpEnteGov::tcgEstados, "2"},
        {TtpEnteGov::tcgDistritoFederal, "3"},
        {TtpEnteGov::tcgMunicipios, "4"},
        {TtpEnteGov::tcgConsorcioPublico, "5"},
        {TtpEnteGov::tcgComiteGestorIBS, "6"},
    }};
};

// Same shape as TtpEnteGov: an empty-coded zero value, then codes equal to the numeric values
// "1".."4".
enum class TtpOperGov : uint8_t {
    togNenhum,
    togFornecimento,
    togRecebimentoPag,
    togFornecimentoPagRealizado,
    togRecebimentoPagFornecPosterior
};
template <>
struct EnumCodes<TtpOperGov> {
    static constexpr std::string_view name = "TtpOperGov";
    static constexpr std::array<std::pair<TtpOperGov, std::string_view>, 5> table{{
        {TtpOperGov::togNenhum, ""},
        {TtpOperGov::togFornecimento, "1"},
        {TtpOperGov::togRecebimentoPag, "2"},
        {TtpOperGov::togFornecimentoPagRealizado, "3"},
        {TtpOperGov::togRecebimentoPagFornecPosterior, "4"},
    }};
};

// Codes are the two-digit form of the numeric value: cp01 is numerically 1 and coded "01".
// cpNenhum is uncoded.
enum class TcCredPres : uint8_t {
    cpNenhum,
    cp01,
    cp02,
    cp03,
    cp04,
    cp05,
    cp06,
    cp07,
    cp08,
    cp09,
    cp10,
    cp11,
    cp12,
    cp13
};
template <>
struct EnumCodes<TcCredPres> {
    static constexpr std::string_view name = "TcCredPres";
    static constexpr std::array<std::pair<TcCredPres, std::string_view>, 14> table{{
        {TcCredPres::cpNenhum, ""},
        {TcCredPres::cp01, "01"},
        {TcCredPres::cp02, "02"},
        {TcCredPres::cp03, "03"},
        {TcCredPres::cp04, "04"},
        {TcCredPres::cp05, "05"},
        {TcCredPres::cp06, "06"},
        {TcCredPres::cp07, "07"},
        {TcCredPres::cp08, "08"},
        {TcCredPres::cp09, "09"},
        {TcCredPres::cp10, "10"},
        {TcCredPres::cp11, "11"},
        {TcCredPres::cp12, "12"},
        {TcCredPres::cp13, "13"},
    }};
};

// The codes sit one below the numeric values: tcpSemCredito is numerically 1 but coded "0".
// tcpNenhum is uncoded and is the TProd default.
enum class TTpCredPresIBSZFM : uint8_t {
    tcpNenhum,
    tcpSemCredito,
    tcpBensConsumoFinal,
    tcpBensCapital,
    tcpBensIntermediarios,
    tcpBensInformaticaOutros
};
template <>
struct EnumCodes<TTpCredPresIBSZFM> {
    static constexpr std::string_view name = "TTpCredPresIBSZFM";
    static constexpr std::array<std::pair<TTpCredPresIBSZFM, std::string_view>, 6> table{{
        {TTpCredPresIBSZFM::tcpNenhum, ""},
        {TTpCredPresIBSZFM::tcpSemCredito, "0"},
        {TTpCredPresIBSZFM::tcpBensConsumoFinal, "1"},
        {TTpCredPresIBSZFM::tcpBensCapital, "2"},
        {TTpCredPresIBSZFM::tcpBensIntermediarios, "3"},
        {TTpCredPresIBSZFM::tcpBensInformaticaOutros, "4"},
    }};
};

// RTISSNenhum is declared last but coded "0". TISSQNtot::cRegTrib starts at
// RTISSMicroempresaMunicipal, coded "1", so the regime is never empty on a fresh note.
enum class TRegTribISSQN : uint8_t {
    RTISSMicroempresaMunicipal,
    RTISSEstimativa,
    RTISSSociedadeProfissionais,
    RTISSCooperativa,
    RTISSMEI,
    RTISSMEEPP,
    RTISSNenhum
};
template <>
struct EnumCodes<TRegTribISSQN> {
    static constexpr std::string_view name = "TRegTribISSQN";
    static constexpr std::array<std::pair<TRegTribISSQN, std::string_view>, 7> table{{
        {TRegTribISSQN::RTISSMicroempresaMunicipal, "1"},
        {TRegTribISSQN::RTISSEstimativa, "2"},
        {TRegTribISSQN::RTISSSociedadeProfissionais, "3"},
        {TRegTribISSQN::RTISSCooperativa, "4"},
        {TRegTribISSQN::RTISSMEI, "5"},
        {TRegTribISSQN::RTISSMEEPP, "6"},
        {TRegTribISSQN::RTISSNenhum, "0"},
    }};
};

// Codes are single capital letters; the empty-coded ISSQNcSitTribVazio is the TISSQN default.
enum class TISSQNcSitTrib : uint8_t {
    ISSQNcSitTribVazio,
    ISSQNcSitTribNORMAL,
    ISSQNcSitTribRETIDA,
    ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA
};
template <>
struct EnumCodes<TISSQNcSitTrib> {
    static constexpr std::string_view name = "TISSQNcSitTrib";
    static constexpr std::array<std::pair<TISSQNcSitTrib, std::string_view>, 5> table{{
        {TISSQNcSitTrib::ISSQNcSitTribVazio, ""},
        {TISSQNcSitTrib::ISSQNcSitTribNORMAL, "N"},
        {TISSQNcSitTrib::ISSQNcSitTribRETIDA, "R"},
        {TISSQNcSitTrib::ISSQNcSitTribSUBSTITUTA, "S"},
        {TISSQNcSitTrib::ISSQNcSitTribISENTA, "I"},
    }};
};

// Codes "0".."4" and then "9" for ipOutros, so StrToEnum<TIndicadorProcesso>("5") returns nothing.
// TprocRefCollectionItem starts at ipSEFAZ, coded "0".
enum class TIndicadorProcesso : uint8_t {
    ipSEFAZ,
    ipJusticaFederal,
    ipJusticaEstadual,
    ipSecexRFB,
    ipCONFAZ,
    ipOutros
};
template <>
struct EnumCodes<TIndicadorProcesso> {
    static constexpr std::string_view name = "TIndicadorProcesso";
    static constexpr std::array<std::pair<TIndicadorProcesso, std::string_view>, 6> table{{
        {TIndicadorProcesso::ipSEFAZ, "0"},
        {TIndicadorProcesso::ipJusticaFederal, "1"},
        {TIndicadorProcesso::ipJusticaEstadual, "2"},
        {TIndicadorProcesso::ipSecexRFB, "3"},
        {TIndicadorProcesso::ipCONFAZ, "4"},
        {TIndicadorProcesso::ipOutros, "9"},
    }};
};

// Codes are two-digit with gaps ("08", "10", "12", "14", "15"), and no code matches its numeric
// value. taNenhum is uncoded and is the default.
enum class TtpAto : uint8_t {
    taNenhum,
    taTermoAcordo,
    taRegimeEspecial,
    taAutorizacaoEspecifica,
    taAjusteSNIEF,
    taConvenioICMS
};
template <>
struct EnumCodes<TtpAto> {
    static constexpr std::string_view name = "TtpAto";
    static constexpr std::array<std::pair<TtpAto, std::string_view>, 6> table{{
        {TtpAto::taNenhum, ""},
        {TtpAto::taTermoAcordo, "08"},
        {TtpAto::taRegimeEspecial, "10"},
        {TtpAto::taAutorizacaoEspecifica, "12"},
        {TtpAto::taAjusteSNIEF, "14"},
        {TtpAto::taConvenioICMS, "15"},
    }};
};

// toOutros is declared last but coded "0", while the other three values run "1".."3". TveicProd
// keeps tpOP as text rather than this type.
enum class TTipoOperacao : uint8_t { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
template <>
struct EnumCodes<TTipoOperacao> {
    static constexpr std::string_view name = "TTipoOperacao";
    static constexpr std::array<std::pair<TTipoOperacao, std::string_view>, 4> table{{
        {TTipoOperacao::toVendaConcessionaria, "1"},
        {TTipoOperacao::toFaturamentoDireto, "2"},
        {TTipoOperacao::toVendaDireta, "3"},
        {TTipoOperacao::toOutros, "0"},
    }};
};

// Codes "1".."7", one above the numeric values; TISSQN::indISS starts at iiExigivel, coded "1".
enum class TindISS : uint8_t {
    iiExigivel,
    iiNaoIncidencia,
    iiIsencao,
    iiExportacao,
    iiImunidade,
    iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm
};
template <>
struct EnumCodes<TindISS> {
    static constexpr std::string_view name = "TindISS";
    static constexpr std::array<std::pair<TindISS, std::string_view>, 7> table{{
        {TindISS::iiExigivel, "1"},
        {TindISS::iiNaoIncidencia, "2"},
        {TindISS::iiIsencao, "3"},
        {TindISS::iiExportacao, "4"},
        {TindISS::iiImunidade, "5"},
        {TindISS::iiExigSuspDecisaoJudicial, "6"},
        {TindISS::iiExigSuspProcessoAdm, "7"},
    }};
};

// "1" means yes and "2" means no, not "0". TISSQN::indISSRet starts at iirSim.
enum class TindISSRet : uint8_t { iirSim, iirNao };
template <>
struct EnumCodes<TindISSRet> {
    static constexpr std::string_view name = "TindISSRet";
    static constexpr std::array<std::pair<TindISSRet, std::string_view>, 2> table{{
        {TindISSRet::iirSim, "1"},
        {TindISSRet::iirNao, "2"},
    }};
};

// Same "1"/"2" scheme as TindISSRet; TISSQN::indIncentivo starts at iiSim.
enum class TindIncentivo : uint8_t { iiSim, iiNao };
template <>
struct EnumCodes<TindIncentivo> {
    static constexpr std::string_view name = "TindIncentivo";
    static constexpr std::array<std::pair<TindIncentivo, std::string_view>, 2> table{{
        {TindIncentivo::iiSim, "1"},
        {TindIncentivo::iiNao, "2"},
    }};
};

// Codes "1".."3", one above the numeric values; TveicProd::condVeic starts at cvAcabado.
enum class TCondicaoVeiculo : uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
template <>
struct EnumCodes<TCondicaoVeiculo> {
    static constexpr std::string_view name = "TCondicaoVeiculo";
    static constexpr std::array<std::pair<TCondicaoVeiculo, std::string_view>, 3> table{{
        {TCondicaoVeiculo::cvAcabado, "1"},
        {TCondicaoVeiculo::cvInacabado, "2"},
        {TCondicaoVeiculo::cvSemiAcabado, "3"},
    }};
};

// Codes equal the numeric values; each weapon item starts at taUsoPermitido, coded "0".
enum class TTipoArma : uint8_t { taUsoPermitido, taUsoRestrito };
template <>
struct EnumCodes<TTipoArma> {
    static constexpr std::string_view name = "TTipoArma";
    static constexpr std::array<std::pair<TTipoArma, std::string_view>, 2> table{{
        {TTipoArma::taUsoPermitido, "0"},
        {TTipoArma::taUsoRestrito, "1"},
    }};
};

// Codes equal the numeric values; each fuel-origin item starts at iiNacional, coded "0".
enum class TindImport : uint8_t { iiNacional, iiImportado };
template <>
struct EnumCodes<TindImport> {
    static constexpr std::string_view name = "TindImport";
    static constexpr std::array<std::pair<TindImport, std::string_view>, 2> table{{
        {TindImport::iiNacional, "0"},
        {TindImport::iiImportado, "1"},
    }};
};

// Codes "1" and "9" with nothing between, so StrToEnum<TmotRedAdRem>("2") returns nothing.
// TICMS::motRedAdRem starts at motTranspColetivo.
enum class TmotRedAdRem : uint8_t { motTranspColetivo, motOutros };
template <>
struct EnumCodes<TmotRedAdRem> {
    static constexpr std::string_view name = "TmotRedAdRem";
    static constexpr std::array<std::pair<TmotRedAdRem, std::string_view>, 2> table{{
        {TmotRedAdRem::motTranspColetivo, "1"},
        {TmotRedAdRem::motOutros, "9"},
    }};
};

// ispNaoCompoe is numerically 1 but coded "0", and ispCompoe is numerically 2 but coded "1"; the
// zero value ispNenhum is uncoded.
enum class TIndSomaPISST : uint8_t { ispNenhum, ispNaoCompoe, ispCompoe };
template <>
struct EnumCodes<TIndSomaPISST> {
    static constexpr std::string_view name = "TIndSomaPISST";
    static constexpr std::array<std::pair<TIndSomaPISST, std::string_view>, 3> table{{
        {TIndSomaPISST::ispNenhum, ""},
        {TIndSomaPISST::ispNaoCompoe, "0"},
        {TIndSomaPISST::ispCompoe, "1"},
    }};
};

// Same layout as TIndSomaPISST, one below the numeric value, with an uncoded iscNenhum.
enum class TIndSomaCOFINSST : uint8_t { iscNenhum, iscNaoCompoe, iscCompoe };
template <>
struct EnumCodes<TIndSomaCOFINSST> {
    static constexpr std::string_view name = "TIndSomaCOFINSST";
    static constexpr std::array<std::pair<TIndSomaCOFINSST, std::string_view>, 3> table{{
        {TIndSomaCOFINSST::iscNenhum, ""},
        {TIndSomaCOFINSST::iscNaoCompoe, "0"},
        {TIndSomaCOFINSST::iscCompoe, "1"},
    }};
};

// Codes "1".."7", one above the numeric values; TguiaTransito starts at tpgGTA, coded "1".
enum class TtpGuia : uint8_t { tpgGTA, tpgTTA, tpgDTA, tpgATV, tpgPTV, tpgGTV, tpgGuiaFlorestal };
template <>
struct EnumCodes<TtpGuia> {
    static constexpr std::string_view name = "TtpGuia";
    static constexpr std::array<std::pair<TtpGuia, std::string_view>, 7> table{{
        {TtpGuia::tpgGTA, "1"},
        {TtpGuia::tpgTTA, "2"},
        {TtpGuia::tpgDTA, "3"},
        {TtpGuia::tpgATV, "4"},
        {TtpGuia::tpgPTV, "5"},
        {TtpGuia::tpgGTV, "6"},
        {TtpGuia::tpgGuiaFlorestal, "7"},
    }};
};

// Its only value has an empty code, so EnumToStr always returns empty and StrToEnum always returns
// nothing for this type.
enum class TtpALCZFMCBS : uint8_t { talNenhum };
template <>
struct EnumCodes<TtpALCZFMCBS> {
    static constexpr std::string_view name = "TtpALCZFMCBS";
    static constexpr std::array<std::pair<TtpALCZFMCBS, std::string_view>, 1> table{{
        {TtpALCZFMCBS::talNenhum, ""},
    }};
};

// The card brand of a payment that has none: a marker outside the enumeration.
inline constexpr TBandeiraCartao kBandeiraNaoInformada = static_cast<TBandeiraCartao>(255);

// The XML code of a value; empty for values without code and for markers
// outside the enumeration.
template <class E>
constexpr std::string_view EnumToStr(E value) {
    // A linear scan over the table; the first row holding the value wins. A value with no row at
    // all, such as kBandeiraNaoInformada, falls through to the empty result.
    for (const auto& [v, code] : EnumCodes<E>::table)
        if (v == value) return code;
    // An empty view, indistinguishable from the empty code of a "no value" enumerator. Both end up
    // the same way: the writer leaves the element out.
    return {};
}

// The value whose XML code is `code`; nothing for an unknown or empty code.
template <class E>
constexpr std::optional<E> StrToEnum(std::string_view code) {
    // Needed because many tables hold an empty code. Without this check,
    // StrToEnum<TIndicadorPagamento>("") would match ipNenhum's row and return it rather than
    // nothing.
    if (code.empty()) return std::nullopt;
    // Codes compare exactly, with no trimming or case folding, so "01", "1" and " 1" are three
    // different inputs. If two rows shared a code, the earlier row would win.
    for (const auto& [v, c] : EnumCodes<E>::table)
        if (c == code) return v;
    return std::nullopt;
}

// The enumeration's type name ("TCSTIcms"), for conversion messages.
template <class E>
constexpr std::string_view EnumTypeName() {
    // Only the name string of the specialisation, for messages; it is not used in any lookup.
    return EnumCodes<E>::name;
}

}  // namespace zunfe
