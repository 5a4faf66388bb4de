/*
 * Checks the text builders that feed the DANFE. They cover Brazilian formatting of values,
 * documents, postal codes, phones, note numbers, keys and dates, and the issuer's address line.
 * They also cover the contingency key of the security form and AvaliarSituacao's choice of status,
 * protocol caption and banners. The last two are the order of the complementary information and
 * the details appended to an item's description. Each test starts from a fixture note and changes
 * only the fields under test. The authorization data set by Autorizada (protocol 135260001234567
 * received 10/03/2026 14:06:40) therefore reappears in several expected strings.
 */
#include "output/danfe_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "nfe/access_key.h"
#include "output/danfe_nota.h"

namespace {

using namespace zunfe;
using zunfe::test::NotaAutorizada;

// Values use "." for thousands and "," for decimals, two decimals unless a count is given. A
// result that rounds to zero, like -0.001, prints without a minus sign. FormatarCNPJCPF masks 14
// digits as a CNPJ and 11 as a CPF, and returns any other input unchanged.
TEST(DanfeFormat, BrazilianTexts) {
    struct Caso {
        std::string obtido, esperado;
    };
    // Further rules in this table: CEP 1310100 is zero-padded to eight digits as 01310-100, and 0
    // gives an empty text. Phones get the area code in parentheses when it is present, with four
    // or five digits before the dash. Note numbers pad to nine digits in groups of three, using
    // "." or the given separator. Keys print in blocks of four. A zero date gives an empty text,
    // and so does a midnight time, even with a date set.
    const Caso casos[] = {
        {FormatarValorBR(Money(1234567.891)), "1.234.567,89"},
        {FormatarValorBR(Money(-0.001)), "0,00"},
        {FormatarValorBR(Money(-1500.5)), "-1.500,50"},
        {FormatarValorBR(Money(2.5), 3), "2,500"},
        {FormatarDecimalBR(10.12345, 4), "10,1235"},
        {FormatarCNPJCPF("11222333000181"), "11.222.333/0001-81"},
        {FormatarCNPJCPF("12345678909"), "123.456.789-09"},
        {FormatarCNPJCPF("ABC123"), "ABC123"},
        {FormatarCEP(1310100), "01310-100"},
        {FormatarCEP(0), ""},
        {FormatarFone("1133334444"), "(11)3333-4444"},
        {FormatarFone("11988887777"), "(11)98888-7777"},
        {FormatarFone("33334444"), "3333-4444"},
        {FormatarNumeroNF(1234), "000.001.234"},
        {FormatarNumeroNF(123456789, ","), "123,456,789"},
        {FormatarChave("35260311222333000181550010000010011234567012"),
         "3526 0311 2223 3300 0181 5500 1000 0010 0112 3456 7012"},
        {FormatarData({2026, 3, 9, 0, 0, 0}), "09/03/2026"},
        {FormatarData({}), ""},
        {FormatarDataHora({2026, 3, 9, 7, 5, 3}), "09/03/2026 07:05:03"},
        {FormatarHora({0, 0, 0, 0, 0, 0}), ""},
        {FormatarHora({2026, 3, 9, 0, 0, 0}), ""},
        {FormatarHora({0, 0, 0, 14, 30, 0}), "14:30:00"},
    };
    for (const auto& c : casos) EXPECT_EQ(c.obtido, c.esperado);
}

TEST(DanfeFormat, IssuerAddressLeavesOutNumberZero) {
    TEmit emit;
    emit.EnderEmit.xLgr = "RUA A";
    emit.EnderEmit.nro = "0";
    emit.EnderEmit.xCpl = "SALA 2";
    emit.EnderEmit.xBairro = "CENTRO";
    emit.EnderEmit.CEP = 1310100;
    emit.EnderEmit.xMun = "SAO PAULO";
    emit.EnderEmit.UF = "SP";
    // With number "0", both the number and its comma are left out; "10" prints as ", 10" after the
    // street.
    EXPECT_EQ(EnderecoEmitente(emit), "RUA A SALA 2 - CENTRO - CEP:01310-100 - SAO PAULO - SP");
    emit.EnderEmit.nro = "10";
    EXPECT_EQ(EnderecoEmitente(emit), "RUA A, 10 SALA 2 - CENTRO - CEP:01310-100 - SAO PAULO - SP");
}

TEST(DanfeFormat, ContingencyKeyOfTheSecurityForm) {
    TNFe nfe = NotaAutorizada("venda_normal");
    nfe.Ide.tpEmis = TZuTipoEmissao::teFSDA;
    nfe.Total.ICMSTot.vNF = Money(1234.56);
    nfe.Total.ICMSTot.vICMS = Money(10);
    nfe.Total.ICMSTot.vST = Money(0);
    // Of the 36 digits, the first 35 include the issuer CNPJ and the total 1234.56 written as 14
    // digits of cents (00000000123456). The last is the check digit CalcularDigitoChave computes
    // over those 35.
    const std::string chave = ChaveContingencia(nfe);
    ASSERT_EQ(chave.size(), 36u);
    EXPECT_EQ(chave.substr(0, 35),
              "35"
              "5"
              "11222333000181"
              "00000000123456"
              "1"
              "2"
              "10");
    EXPECT_EQ(chave.back() - '0', CalcularDigitoChave(chave.substr(0, 35)));
}

// One row for AvaliarSituacao. The inputs are the emission type, the SEFAZ status, the canceled
// flag, the SEFAZ protocol number and the protocol informed by the command. The expected outputs
// are the status, the caption, the protocol text and one banner.
struct SituacaoCaso {
    const char* nome;
    TZuTipoEmissao tpEmis;
    int cStat;
    bool cancelada;
    const char* nProt;
    const char* protocoloInformado;
    const char* status;
    const char* legenda;  // "" when the protocol field is hidden
    const char* protocolo;
    const char* faixa;  // a banner that must be present, "" for none
};

// Traced rows: an informed protocol replaces the SEFAZ one on a normal note. Status 135, or the
// canceled flag with status 100, gives the cancellation caption. Status 0 hides the protocol and
// adds the no-fiscal-value banner. An EPEC note without a SEFAZ protocol prints the informed
// receipt. Once authorized, it prints the SEFAZ protocol and ignores the informed "891".
const SituacaoCaso kSituacoes[] = {
    {"autorizada", TZuTipoEmissao::teNormal, 100, false, "135260001234567", "", "",
     "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135260001234567 10/03/2026 14:06:40", ""},
    {"override", TZuTipoEmissao::teNormal, 100, false, "135260001234567", "999 01/01/2026 10:00:00", "",
     "PROTOCOLO DE AUTORIZAÇÃO DE USO", "999 01/01/2026 10:00:00", ""},
    {"cancelada na sefaz", TZuTipoEmissao::teNormal, 135, false, "135260001234567", "", "NF-e CANCELADA",
     "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO", "135260001234567 10/03/2026 14:06:40", ""},
    {"cancelada no componente", TZuTipoEmissao::teNormal, 100, true, "135260001234567", "", "NF-e CANCELADA",
     "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO", "135260001234567 10/03/2026 14:06:40", ""},
    {"denegada", TZuTipoEmissao::teNormal, 302, false, "135260001234567", "", "NF-e DENEGADA",
     "PROTOCOLO DE DENEGAÇÃO DE USO", "135260001234567 10/03/2026 14:06:40", ""},
    {"nao enviada", TZuTipoEmissao::teNormal, 0, false, "", "", "NF-E NÃO ENVIADA PARA SEFAZ", "", "",
     "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL"},
    {"rejeitada", TZuTipoEmissao::teNormal, 204, false, "", "", "Rejeicao: Duplicidade de NF-e", "", "", ""},
    {"epec sem protocolo", TZuTipoEmissao::teDPEC, 0, false, "", "891260000000123 10/03/2026 14:00:00", "",
     "NÚMERO DE REGISTRO DO EPEC", "891260000000123 10/03/2026 14:00:00",
     "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil"},
    {"epec autorizada", TZuTipoEmissao::teDPEC, 100, false, "135260001234567", "891", "",
     "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135260001234567 10/03/2026 14:06:40",
     "DANFE em Contingência - Impresso em decorrência de problemas técnicos"},
    {"svc", TZuTipoEmissao::teSVCAN, 100, false, "135260001234567", "", "", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
     "135260001234567 10/03/2026 14:06:40",
     "DANFE em Contingência - Impresso em decorrência de problemas técnicos"},
};

TEST(DanfeFormat, StatusAndProtocolRules) {
    for (const auto& c : kSituacoes) {
        SCOPED_TRACE(c.nome);
        TNFe nfe = NotaAutorizada("venda_normal");
        nfe.Ide.tpEmis = c.tpEmis;
        nfe.procNFe.cStat = c.cStat;
        nfe.procNFe.nProt = c.nProt;
        // Only the rejected case carries a reason, because its expected status is that reason text
        // itself.
        nfe.procNFe.xMotivo = c.cStat == 204 ? "Rejeicao: Duplicidade de NF-e" : "";
        const DanfeSituacao s = AvaliarSituacao(nfe, c.cancelada, c.protocoloInformado);
        EXPECT_EQ(s.status, c.status);
        // An empty expected caption means the protocol field must be hidden, so caption and
        // protocol are compared only when visible.
        EXPECT_EQ(s.protocoloVisivel, *c.legenda != '\0');
        if (s.protocoloVisivel) {
            EXPECT_EQ(s.legendaProtocolo, c.legenda);
            EXPECT_EQ(s.protocolo, c.protocolo);
        }
        if (*c.faixa) {
            EXPECT_NE(std::find(s.faixas.begin(), s.faixas.end(), c.faixa), s.faixas.end());
        } else {
            // The streamed front() is evaluated only when the expectation fails, which is when
            // faixas is not empty, so it never reads an empty vector.
            EXPECT_TRUE(s.faixas.empty()) << s.faixas.front();
        }
    }
}

TEST(DanfeFormat, SecurityFormShowsItsKeyAndHomologationItsBanner) {
    TNFe nfe = NotaAutorizada("homologacao");
    // A security-form note without a protocol shows "DADOS DA NF-E" in the protocol field. That
    // field holds the formatted contingency key. The contingency banner comes before the
    // homologation banner.
    nfe.Ide.tpEmis = TZuTipoEmissao::teContingencia;
    nfe.procNFe = {};
    const DanfeSituacao s = AvaliarSituacao(nfe, false, "");
    EXPECT_EQ(s.legendaProtocolo, "DADOS DA NF-E");
    EXPECT_EQ(s.chaveContingencia, ChaveContingencia(nfe));
    EXPECT_EQ(s.protocolo, FormatarChave(s.chaveContingencia));
    EXPECT_EQ(s.faixas, (std::vector<std::string>{
                            "DANFE em Contingência - Impresso em decorrência de problemas técnicos",
                            "AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"}));
}

TEST(DanfeFormat, ComplementaryInformationInItsOrder) {
    TNFe nfe = NotaAutorizada("venda_normal");
    nfe.Ide.tpEmis = TZuTipoEmissao::teFSDA;
    nfe.Dest.ISUF = "123456789";
    nfe.InfAdic = {};
    nfe.InfAdic.infAdFisco = "FISCO DIZ";
    nfe.InfAdic.obsCont.New() = {"Pedido", "4711"};
    nfe.InfAdic.obsFisco.New() = {"Regime", "Especial"};
    auto& proc = nfe.InfAdic.procRef.New();
    proc.nProc = "0001/2026";
    proc.indProc = TIndicadorProcesso::ipJusticaFederal;
    nfe.InfAdic.infCpl = "TEXTO DO CONTRIBUINTE";
    TDanfeOptions op;
    // In FSDA, the authorization protocol line comes first and the contingency line last. Between
    // them come SUFRAMA, the fiscal text, the contributor and fiscal observations as "name:
    // value", the process reference and the contributor's text.
    EXPECT_EQ(InformacoesComplementares(nfe, op),
              "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135260001234567 10/03/2026 14:06:40\n"
              "INSCRIÇÃO SUFRAMA: 123456789\n"
              "FISCO DIZ\n"
              "Pedido: 4711\n"
              "Regime: Especial\n"
              "PROCESSO OU ATO CONCESSÓRIO Nº: 0001/2026 - ORIGEM: JUSTIÇA FEDERAL\n"
              "TEXTO DO CONTRIBUINTE\n"
              "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\n");

    // Payments go to the text only when they have no block of their own.
    op.ExibeCampoDePagamento = TExibeCampoDePagamento::eipAdicionais;
    // With payments set to go to the additional information, the text gains a "Pagamento(s): ("
    // part.
    EXPECT_NE(InformacoesComplementares(nfe, op).find("Pagamento(s): ("), std::string::npos);

    // In DPEC, an empty start time and reason still print their labels, each followed by blanks.
    nfe.Ide.tpEmis = TZuTipoEmissao::teDPEC;
    nfe.Ide.dhCont = {};
    nfe.Ide.xJust.clear();
    EXPECT_NE(
        InformacoesComplementares(nfe, TDanfeOptions{})
            .find(
                "TEXTO DO CONTRIBUINTE\n"
                "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL\n"
                "DATA/HORA INÍCIO:  \n"
                "MOTIVO CONTINGÊNCIA:  \n"),
        std::string::npos);

    nfe.Ide.tpEmis = TZuTipoEmissao::teNormal;
    // A normal emission carries neither contingency text nor the authorization protocol line.
    EXPECT_EQ(InformacoesComplementares(nfe, TDanfeOptions{}).find("CONTINGÊNCIA"), std::string::npos);
    EXPECT_EQ(InformacoesComplementares(nfe, TDanfeOptions{}).find("PROTOCOLO DE AUTORIZAÇÃO"),
              std::string::npos);
}

TEST(DanfeFormat, ItemDetailsFollowTheDescription) {
    TDetCollectionItem det;
    det.Prod.xProd = "DIPIRONA 500MG";
    det.Prod.vProd = Money(200);
    auto& med = det.Prod.med.New();
    med.cProdANVISA = "1234567890123";
    med.nLote = "L01";
    med.qLote = Money(10);
    med.dFab = LocalDateTime::Date(2026, 1, 2);
    med.dVal = LocalDateTime::Date(2028, 1, 2);
    med.vPMC = Money(12.5);
    auto& r = det.Prod.rastro.New();
    r.nLote = "R9";
    r.qLote = Money(1);
    r.cAgreg = "AG1";
    det.Prod.comb.cProdANP = 210203001;
    det.Imposto.vTotTrib = Money(50);
    // Medicine lot data prints with three-decimal quantities and the PMC in reais. The ANP code
    // follows, then the traceability lot, whose unset dates leave "FAB:  VAL:" empty. Approximate
    // taxes of 50,00 over a product value of 200 show as 25,00%.
    EXPECT_EQ(
        DescricaoItem(det),
        "DIPIRONA 500MG Registro ANVISA 1234567890123 LOTE: L01 QTD: 10,000 FAB: 02/01/2026 VAL: 02/01/2028"
        " PMC: R$12,50 CÓD. PRODUTO ANP: 210203001 LOTE: R9 QTD: 1,000 FAB:  VAL:  C.AGREGAÇÃO: AG1"
        " Val Aprox Tributos: 50,00 (25,00%)");
}

}  // namespace
