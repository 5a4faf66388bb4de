/*
 * Renders whole DANFEs with TZuNFeDANFeRL into a temporary folder. Each PDF is then checked from
 * outside: page info, extracted text and decoded bar codes, plus the listings of pdfimages,
 * pdftotext and pdffonts run through Saida. The fixture's Render copies the options and the
 * informed protocol into a fresh renderer for every call. It numbers each output file, so several
 * renders in one test never overwrite each other. Tests cover portrait and landscape layout and
 * items flowing over pages. They also cover contingency and status texts, option effects, images,
 * fonts and font sizes, and the errors that GerarPDF and ImprimirDANFEPDF raise.
 */
#include "output/danfe_pdf.h"

#include <cairo.h>
#include <jpeglib.h>

#include <gtest/gtest.h>
#include <cstdio>

#include <regex>
#include <set>
#include <string>

#include "common/engine_error.h"
#include "fixtures/temp_dir.h"
#include "output/danfe_format.h"
#include "output/danfe_nota.h"
#include "output/danfe_tools.h"

namespace {

using namespace zunfe;
using namespace zunfe::test;
namespace fs = std::filesystem;

class DanfePdf : public ::testing::Test {
  protected:
    fs::path Render(const TNFe& nfe, const TDanfeOptions& op = {}, const std::string& protocolo = "") {
        TZuNFeDANFeRL danfe;
        danfe.opcoes = op;
        danfe.Protocolo = protocolo;
        // n_ is incremented before use, so the first file of a test is danfe1.pdf.
        const auto arquivo = dir_ / ("danfe" + std::to_string(++n_) + ".pdf");
        danfe.GerarPDF(nfe, arquivo);
        return arquivo;
    }
    TempDir dir_;
    int n_ = 0;
};

TEST_F(DanfePdf, PortraitPageCarriesEveryBlockAndDecodableKey) {
    const TNFe nfe = NotaAutorizada("venda_normal");
    TDanfeOptions op;
    op.Sistema = "Gerado por Orbimax";
    op.Site = "www.empresa-teste.com.br";
    op.Email = "fiscal@empresa-teste.com.br";
    const auto pdf = Render(nfe, op);

    auto info = InfoPdf(pdf);
    EXPECT_EQ(info["Pages"], "1");
    // Portrait is an A4 page of 595.276 by 841.89 points. Only the first 22 characters, through
    // the opening parenthesis, are compared.
    EXPECT_EQ(info["Page size"].substr(0, 22), "595.276 x 841.89 pts (");
    // Title and subject are built from the formatted note number, the issue date, the recipient's
    // name and CNPJ, and the formatted total.
    EXPECT_EQ(info["Title"], "DANFE - Nota fiscal nº 000.001.001");
    EXPECT_EQ(info["Subject"],
              "DANFE - Nota fiscal nº 000.001.001; Data de emissão: 10/03/2026; Destinatário: " +
                  nfe.Dest.xNome + "; CNPJ: " + FormatarCNPJCPF(nfe.Dest.CNPJCPF) +
                  "; Valor total: " + FormatarValorBR(nfe.Total.ICMSTot.vNF));

    const std::string texto = Normalizar(TextoPdf(pdf));
    const std::string chave = ChaveDaNota(nfe);
    // Every block caption and every fixture value listed here must appear somewhere in the page's
    // text.
    for (const std::string& esperado :
         {"RECEBEMOS DE " + nfe.Emit.xNome +
              " OS PRODUTOS / SERVIÇOS CONSTANTES DA NOTA FISCAL INDICADO AO LADO",
          "EMISSÃO: 10/03/2026  -  DEST. / REM.: " + nfe.Dest.xNome + "  -  VALOR TOTAL: R$ " +
              FormatarValorBR(nfe.Total.ICMSTot.vNF),
          std::string("DATA DE RECEBIMENTO"),
          std::string("IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR"),
          std::string("Nº 000.001.001"),
          std::string("SÉRIE 001"),
          std::string("IDENTIFICAÇAO DO EMITENTE"),
          nfe.Emit.xNome,
          EnderecoEmitente(nfe.Emit),
          std::string("TEL: (11)3333-4444"),
          op.Site,
          op.Email,
          std::string("DANFE"),
          std::string("DOCUMENTO AUXILIAR"),
          std::string("DA NOTA FISCAL"),
          std::string("ELETRÔNICA"),
          std::string("0 - ENTRADA"),
          std::string("1 - SAÍDA"),
          std::string("fl. 1/1"),
          std::string("CHAVE DE ACESSO"),
          FormatarChave(chave),
          std::string("Consulta de autenticidade no portal nacional da NF-e"),
          std::string("www.nfe.fazenda.gov.br/portal"),
          std::string("ou no site da Sefaz Autorizadora"),
          std::string("NATUREZA DE OPERAÇÃO"),
          nfe.Ide.natOp,
          std::string("PROTOCOLO DE AUTORIZAÇÃO DE USO"),
          std::string("135260001234567 10/03/2026 14:06:40"),
          std::string("INSCRIÇÃO ESTADUAL"),
          std::string("INSCRIÇÃO ESTADUAL DO SUBST. TRIB."),
          std::string("CNPJ / CPF"),
          FormatarCNPJCPF(nfe.Emit.CNPJCPF),
          std::string("DESTINATÁRIO / REMETENTE"),
          std::string("NOME / RAZÃO SOCIAL"),
          std::string("DATA DA EMISSÃO"),
          std::string("ENDEREÇO"),
          std::string("BAIRRO / DISTRITO"),
          std::string("CEP"),
          std::string("DATA SAÍDA / ENTRADA"),
          std::string("MUNICÍPIO"),
          std::string("FONE / FAX"),
          std::string("UF"),
          std::string("HORA DA SAÍDA"),
          std::string("INFORMAÇÕES DO LOCAL DE ENTREGA"),
          std::string("TELEFONE / FAX"),
          std::string("FATURA"),
          std::string("NÚMERO"),
          std::string("VALOR ORIGINAL"),
          std::string("VALOR DESCONTO"),
          std::string("VALOR LÍQUIDO"),
          std::string("DUPLICATAS"),
          std::string("Nº DUPLICATA"),
          std::string("VENC."),
          std::string("PAGAMENTO"),
          std::string("DESCRIÇÃO"),
          std::string("CÁLCULO DO IMPOSTO"),
          std::string("BASE DE CÁLCULO DO ICMS"),
          std::string("VALOR DO ICMS"),
          std::string("BASE CÁLC. ICMS SUBST."),
          std::string("VALOR DO ICMS SUBST."),
          std::string("VALOR APROX. DOS TRIBUTOS"),
          std::string("VALOR TOTAL DOS PRODUTOS"),
          std::string("VALOR DO FRETE"),
          std::string("VALOR DO SEGURO"),
          std::string("DESCONTO"),
          std::string("OUTRAS DESP. ACESS."),
          std::string("VALOR DO IPI"),
          std::string("VALOR TOTAL DA NOTA"),
          std::string("TRANSPORTADOR / VOLUMES TRANSPORTADOS"),
          std::string("RAZÃO SOCIAL"),
          std::string("FRETE POR CONTA"),
          std::string("CÓDIGO ANTT"),
          std::string("PLACA DO VEÍCULO"),
          std::string("QUANTIDADE"),
          std::string("ESPÉCIE"),
          std::string("MARCA"),
          std::string("NUMERAÇÃO"),
          std::string("PESO BRUTO (Kg)"),
          std::string("PESO LÍQUIDO (Kg)"),
          nfe.Transp.Transporta.xNome,
          std::string("DADOS DO PRODUTO / SERVIÇOS"),
          std::string("CÓDIGO DO PROD. / SERV."),
          std::string("DESCRIÇÃO DO PRODUTO / SERVIÇO"),
          std::string("NCM / SH"),
          std::string("CST"),
          std::string("CFOP"),
          std::string("UNID."),
          std::string("QUANT."),
          std::string("UNITÁRIO"),
          std::string("ALÍQUOTAS"),
          std::string("I.C.M.S."),
          std::string("I.P.I."),
          std::string("CÁLC. ICMS"),
          std::string("DADOS ADICIONAIS"),
          std::string("INFORMAÇÕES COMPLEMENTARES"),
          std::string("RESERVADO AO FISCO"),
          std::string("Gerado por Orbimax"),
          FormatarValorBR(nfe.Total.ICMSTot.vNF),
          nfe.Det[0].Prod.xProd,
          nfe.Det[0].infAdProd}) {
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;
    }
    // A normal authorized note in production carries no banner, and no ISSQN block without services.
    for (const char* ausente : {"CONTINGÊNCIA", "Contingência", "HOMOLOGAÇÃO DE", "SEM VALOR FISCAL",
                                "CÁLCULO DO ISSQN", "CONTINUAÇÃO", "DATA / HORA DA IMPRESSÃO"})
        EXPECT_EQ(texto.find(ausente), std::string::npos) << "sobra: " << ausente;

    // The page holds exactly one bar code, and it decodes to the note's access key.
    EXPECT_EQ(CodigosDeBarras(pdf), std::vector<std::string>{chave});
}

TEST_F(DanfePdf, LandscapeHoldsTheSameDataWithTheReceiptSideways) {
    const TNFe nfe = NotaAutorizada("venda_normal");
    TDanfeOptions op;
    op.TipoDANFE = TZuTipoImpressao::tiPaisagem;
    const auto pdf = Render(nfe, op);
    auto info = InfoPdf(pdf);
    // Landscape swaps the two dimensions of the same A4 page.
    EXPECT_EQ(info["Page size"].substr(0, 22), "841.89 x 595.276 pts (");
    const std::string texto = Normalizar(TextoPdf(pdf));
    for (const std::string& esperado :
         {std::string("RECEBIMENTO"), std::string("CÁLCULO DO IMPOSTO"), FormatarChave(ChaveDaNota(nfe)),
          nfe.Dest.xNome, std::string("DADOS ADICIONAIS")})
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;

    // The receipt's words run up the page: their boxes are taller than wide.
    const std::string caixas = Saida("pdftotext -bbox " + Aspas(pdf) + " -");
    const std::regex palavra(
        R"re(xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">RECEBEMOS<)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(caixas, m, palavra)) << caixas.substr(0, 2000);
    // A box more than three times taller than wide means the word is rotated. xMax below 60 points
    // places it at the left edge.
    const double largura = std::stod(m[3]) - std::stod(m[1]), altura = std::stod(m[4]) - std::stod(m[2]);
    EXPECT_GT(altura, 3 * largura);
    EXPECT_LT(std::stod(m[3]), 60.0);  // along the left edge

    EXPECT_EQ(CodigosDeBarras(pdf), std::vector<std::string>{ChaveDaNota(nfe)});
}

TEST_F(DanfePdf, TwoHundredItemsFlowOntoPagesWithTheHeaderRepeated) {
    TNFe nfe = Autorizada(NFeSampleWithItems(200));
    const auto pdf = Render(nfe);
    const int paginas = std::stoi(InfoPdf(pdf)["Pages"]);
    // 200 items must take more than three pages.
    ASSERT_GT(paginas, 3);

    // Every item exactly once, in order.
    const std::string texto = Normalizar(TextoPdf(pdf));
    std::vector<int> vistos;
    // The numbers after "PRODUTO" are collected in text order. Exactly 200 of them, numbered 1 to
    // 200, means no item is lost, repeated or out of order.
    const std::regex item(R"(PRODUTO (\d+))");
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), item); it != std::sregex_iterator(); ++it)
        vistos.push_back(std::stoi((*it)[1]));
    ASSERT_EQ(vistos.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(vistos[i], i + 1);

    // Every page carries its "fl. p/n" counter, the key, the nature of operation and the item
    // columns. The receipt, recipient, tax, transport and additional-data blocks appear only on
    // page 1. The continuation heading appears only on later pages.
    for (int p = 1; p <= paginas; ++p) {
        SCOPED_TRACE("página " + std::to_string(p));
        const std::string pagina = Normalizar(TextoPdf(pdf, p));
        EXPECT_NE(pagina.find("fl. " + std::to_string(p) + "/" + std::to_string(paginas)), std::string::npos);
        EXPECT_NE(pagina.find("CHAVE DE ACESSO"), std::string::npos);
        EXPECT_NE(pagina.find(FormatarChave(ChaveDaNota(nfe))), std::string::npos);
        EXPECT_NE(pagina.find("NATUREZA DE OPERAÇÃO"), std::string::npos);
        EXPECT_NE(pagina.find("NCM / SH"), std::string::npos);
        const bool primeira = p == 1;
        EXPECT_EQ(pagina.find("RECEBEMOS DE") != std::string::npos, primeira);
        EXPECT_EQ(pagina.find("CÁLCULO DO IMPOSTO") != std::string::npos, primeira);
        EXPECT_EQ(pagina.find("DESTINATÁRIO / REMETENTE") != std::string::npos, primeira);
        EXPECT_EQ(pagina.find("TRANSPORTADOR / VOLUMES") != std::string::npos, primeira);
        EXPECT_EQ(pagina.find("DADOS ADICIONAIS") != std::string::npos, primeira);
        EXPECT_EQ(pagina.find("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS") != std::string::npos, !primeira);
    }
    EXPECT_EQ(CodigosDeBarras(pdf, paginas), std::vector<std::string>{ChaveDaNota(nfe)});
}

TEST_F(DanfePdf, SecurityFormContingencyPrintsItsTextsAndSecondBarCode) {
    TNFe nfe = NotaAutorizada("venda_normal");
    nfe.Ide.tpEmis = TZuTipoEmissao::teFSDA;
    nfe.Ide.dhCont = {2026, 3, 10, 13, 0, 0};
    nfe.Ide.xJust = "SEFAZ INDISPONIVEL POR PROBLEMAS TECNICOS";
    // FSDA changes the key's emission type, so the key is rebuilt before rendering.
    RefazerChave(nfe);
    const auto pdf = Render(nfe);
    const std::string texto = Normalizar(TextoPdf(pdf));
    for (const std::string& esperado :
         {std::string("DADOS DA NF-E"), FormatarChave(ChaveContingencia(nfe)),
          std::string("DANFE em Contingência - Impresso em decorrência de problemas técnicos"),
          std::string("PROTOCOLO DE AUTORIZAÇÃO DE USO: 135260001234567 10/03/2026 14:06:40"),
          std::string("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS"),
          std::string("Data / Hora da entrada em contingência: 10/03/2026 13:00:00 Motivo contingência: "
                      "SEFAZ INDISPONIVEL POR PROBLEMAS TECNICOS")})
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;
    const auto codigos = CodigosDeBarras(pdf);
    // Compared as sets, so the order of the two bar codes on the page does not matter: one is the
    // access key, the other the contingency key.
    EXPECT_EQ(std::set<std::string>(codigos.begin(), codigos.end()),
              (std::set<std::string>{ChaveDaNota(nfe), ChaveContingencia(nfe)}));
}

TEST_F(DanfePdf, EpecReceiptAndHomologationBanner) {
    TNFe nfe = NotaAutorizada("homologacao");
    nfe.Ide.tpEmis = TZuTipoEmissao::teDPEC;
    nfe.procNFe = {};
    RefazerChave(nfe);
    // The EPEC receipt reaches the renderer as the informed protocol, since the note has no SEFAZ
    // protocol.
    const auto pdf = Render(nfe, {}, "891260000000123 10/03/2026 14:00:00");
    const std::string texto = Normalizar(TextoPdf(pdf));
    for (const char* esperado :
         {"NÚMERO DE REGISTRO DO EPEC", "891260000000123 10/03/2026 14:00:00",
          "DANFE impresso em contingência - DPEC regularmente recebida pela Receita Federal do Brasil",
          "DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA FEDERAL DO BRASIL",
          "AMBIENTE DE HOMOLOGAÇÃO - NF-E SEM VALOR FISCAL"})
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;
    // The EPEC note must not also show the technical-problems contingency text.
    EXPECT_EQ(texto.find("Impresso em decorrência de problemas técnicos"), std::string::npos);
}

TEST_F(DanfePdf, StatusOverlaysAndHiddenProtocol) {
    struct Caso {
        int cStat;
        const char* nProt;
        const char* presente;
        const char* ausente;
    };
    // Each case names a caption that must be present and one that must be absent. In the third
    // case, status 0 hides every "PROTOCOLO DE" caption.
    const Caso casos[] = {
        {101, "135260001234567", "PROTOCOLO DE HOMOLOGAÇÃO DE CANCELAMENTO", "PROTOCOLO DE AUTORIZAÇÃO"},
        {302, "135260001234567", "PROTOCOLO DE DENEGAÇÃO DE USO", "PROTOCOLO DE AUTORIZAÇÃO"},
        {0, "", "NF-e NÃO PROTOCOLADA NA SEFAZ - SEM VALOR FISCAL", "PROTOCOLO DE"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cStat);
        TNFe nfe = NotaAutorizada("venda_normal");
        nfe.procNFe.cStat = c.cStat;
        nfe.procNFe.nProt = c.nProt;
        const std::string texto = Normalizar(TextoPdf(Render(nfe)));
        EXPECT_TRUE(Contem(texto, c.presente));
        EXPECT_EQ(texto.find(c.ausente), std::string::npos);
        const char* status = c.cStat == 101   ? "NF-e CANCELADA"
                             : c.cStat == 302 ? "NF-e DENEGADA"
                                              : "NF-E NÃO ENVIADA PARA SEFAZ";
        EXPECT_TRUE(Contem(texto, status));
    }
}

TEST_F(DanfePdf, LongAdditionalInformationContinuesAfterTheItems) {
    std::string longo;
    for (int i = 1; i <= 60; ++i)
        longo += "OBSERVACAO NUMERO " + std::to_string(i) + " DO PEDIDO DO CLIENTE;\n";
    longo += "FIM DAS OBSERVACOES";
    // One note whose items fit the first page, one whose items need a second.
    for (TNFe nfe : {NotaAutorizada("venda_normal"), Autorizada(NFeSampleWithItems(40))}) {
        SCOPED_TRACE(nfe.Det.Count());
        nfe.InfAdic.infCpl = longo;
        const auto pdf = Render(nfe);
        const int paginas = std::stoi(InfoPdf(pdf)["Pages"]);
        ASSERT_GE(paginas, 2);
        std::string tudo;
        // Pages are joined with a form feed, so a phrase split by a page break cannot be matched
        // as if whole.
        for (int p = 1; p <= paginas; ++p) tudo += Normalizar(TextoPdf(pdf, p)) + "\f";
        const std::string p1 = Normalizar(TextoPdf(pdf, 1)), ultima = Normalizar(TextoPdf(pdf, paginas));
        EXPECT_NE(p1.find("OBSERVACAO NUMERO 1 DO"), std::string::npos);
        EXPECT_EQ(p1.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"), std::string::npos);
        EXPECT_NE(ultima.find("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES"), std::string::npos);
        EXPECT_NE(ultima.find("FIM DAS OBSERVACOES"), std::string::npos);
        for (int i = 1; i <= 60; ++i)
            EXPECT_EQ(Ocorrencias(tudo, "OBSERVACAO NUMERO " + std::to_string(i) + " DO"), 1u) << i;
        // The item check runs only for notes with more than two items.
        for (int i = 1; i <= static_cast<int>(nfe.Det.Count()) && nfe.Det.Count() > 2; ++i)
            EXPECT_EQ(Ocorrencias(tudo, "PRODUTO " + std::to_string(i) + " "), 1u) << i;
    }
}

// An item row taller than a page (the schema's longest texts in a large
// font) continues on the next page under the continuation header.
TEST_F(DanfePdf, AnItemTallerThanAPageContinuesOnTheNextPage) {
    TNFe nfe = Autorizada(NFeSampleWithItems(2));
    std::string adicional;
    for (int i = 1; i <= 100; ++i)
        adicional += "L" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + " ";
    adicional.pop_back();
    ASSERT_EQ(adicional.size(), 499u);
    nfe.Det[0].infAdProd = adicional;
    TDanfeOptions op;
    op.Fonte.TamanhoFonteDemaisCampos = 20;
    const auto pdf = Render(nfe, op);
    const int paginas = std::stoi(InfoPdf(pdf)["Pages"]);
    ASSERT_GE(paginas, 2);
    std::string tudo;
    for (int p = 1; p <= paginas; ++p) tudo += Normalizar(TextoPdf(pdf, p)) + " ";
    size_t depois = 0;
    for (int i = 1; i <= 100; ++i) {
        // The i-th token starts at (i − 1) × 5. For i = 12, offset 55 gives "L012".
        const std::string palavra = adicional.substr(static_cast<size_t>(i - 1) * 5, 4);
        EXPECT_EQ(Ocorrencias(tudo, palavra), 1u) << palavra;
        const size_t em = tudo.find(palavra);
        EXPECT_TRUE(em != std::string::npos && em >= depois) << palavra;  // in order
        // depois advances only when the token is found. A missing token therefore never resets the
        // order check for the tokens after it.
        depois = em == std::string::npos ? depois : em;
    }
    EXPECT_EQ(Ocorrencias(tudo, "PRODUTO 2 "), 1u);
    EXPECT_NE(Normalizar(TextoPdf(pdf, 2)).find("CONTINUAÇÃO DOS DADOS DO PRODUTO / SERVIÇOS"),
              std::string::npos);
}

// Fields far beyond the schema's lengths still give a DANFE: a line is cut to
// what its box can show, a wrapped field to the lines its block holds.
TEST_F(DanfePdf, OverlongFieldsAreCutToWhatTheLayoutShows) {
    TNFe nfe = NotaAutorizada("venda_normal");
    // natOp gets 2^20 'N's and the issuer name 100000 'E's. The page count and the letter counts
    // show both were cut, and the key is still printed.
    nfe.Ide.natOp = "VENDA " + std::string(1 << 20, 'N');
    nfe.Emit.xNome = std::string(100000, 'E');
    const auto pdf = Render(nfe);
    EXPECT_EQ(InfoPdf(pdf)["Pages"], "1");
    const std::string texto = TextoPdf(pdf);
    EXPECT_NE(texto.find("VENDA NNNN"), std::string::npos);
    EXPECT_LT(Ocorrencias(texto, "N"), 5000u);
    EXPECT_LT(Ocorrencias(texto, "E"), 20000u);
    EXPECT_NE(Normalizar(texto).find(FormatarChave(ChaveDaNota(nfe))), std::string::npos);
}

TEST_F(DanfePdf, ItemOptionsDecimalsAndFonts) {
    TNFe nfe = NotaAutorizada("venda_normal");
    auto& prod = nfe.Det[0].Prod;
    prod.qCom = Money(2.5);
    prod.vUnCom = 39.925;
    prod.vProd = Money(99.81);
    prod.vDesc = Money(9.98);
    prod.uTrib = "KG";
    prod.qTrib = Money(12.25);
    prod.vUnTrib = 8.1478;

    TDanfeOptions op;
    op.CasasDecimais.qCom = 3;
    op.CasasDecimais.vUnCom = 4;
    op.ImprimeDescPorPercentual = true;
    op.ImprimeTotalLiquido = true;
    op.ImprimeValor = TImprimirUnidQtdeValor::iuComercialETributavel;
    op.Fonte.Nome = TDanfeFonte::ffTimesNewRoman;
    const auto pdf = Render(nfe, op);
    const std::string texto = Normalizar(TextoPdf(pdf));
    // qCom with 3 decimals prints 2,500 and vUnCom with 4 prints 39,9250. The discount 9,98 over
    // 99,81 shows as 10,00%. The net total is 99,81 − 9,98 = 89,83.
    for (const char* esperado : {"2,500", "39,9250", "KG", "12,250", "8,1478", "10,00%", "89,83", "DESCONTO"})
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;
    // The two-decimal form of the unit price must not appear.
    EXPECT_EQ(texto.find("39,93 "), std::string::npos);
    const std::string fontes = Saida("pdffonts " + Aspas(pdf));
    // Times New Roman is embedded as LiberationSerif, with no LiberationSans left in the file;
    // Courier New becomes LiberationMono.
    EXPECT_NE(fontes.find("LiberationSerif"), std::string::npos) << fontes;
    EXPECT_EQ(fontes.find("LiberationSans"), std::string::npos) << fontes;

    op.Fonte.Nome = TDanfeFonte::ffCourierNew;
    EXPECT_NE(Saida("pdffonts " + Aspas(Render(nfe, op))).find("LiberationMono"), std::string::npos);
}

TEST_F(DanfePdf, OptionalBlocksAppearWithTheirData) {
    // ISSQN totals and a municipal registration bring the ISSQN block. A pickup address brings the
    // pickup block. Usuario appends " - operador" to the print date line.
    TNFe nfe = Autorizada(NFeSample("simples_nacional"));
    nfe.Total.ISSQNtot.vServ = Money(300);
    nfe.Total.ISSQNtot.vBC = Money(300);
    nfe.Total.ISSQNtot.vISS = Money(15);
    nfe.Emit.IM = "99887766";
    nfe.Retirada.CNPJCPF = "11222333000181";
    nfe.Retirada.xNome = "DEPOSITO DE RETIRADA";
    nfe.Retirada.xLgr = "RUA DO ARMAZEM";
    TDanfeOptions op;
    op.Usuario = "operador";
    op.TextoResumoCanhoto = "RESUMO PROPRIO DO CANHOTO";
    const std::string texto = Normalizar(TextoPdf(Render(nfe, op)));
    for (const char* esperado :
         {"CÁLCULO DO ISSQN", "INSCRIÇÃO MUNICIPAL", "99887766", "VALOR TOTAL DOS SERVIÇOS",
          "BASE DE CÁLCULO DO ISSQN", "VALOR DO ISSQN", "300,00", "15,00", "INFORMAÇÕES DO LOCAL DE RETIRADA",
          "DEPOSITO DE RETIRADA", "RUA DO ARMAZEM", "CSOSN / CST",
          "DATA / HORA DA IMPRESSÃO: ", " - operador", "RESUMO PROPRIO DO CANHOTO"})
        EXPECT_TRUE(Contem(texto, esperado)) << "falta: " << esperado;
    // The custom receipt summary replaces the default one, so the total-value summary is absent.
    EXPECT_FALSE(Contem(texto, "VALOR TOTAL: R$"));
}

TEST_F(DanfePdf, WatermarkImageOnlyWhenTheFileExists) {
    const TNFe nfe = NotaAutorizada("venda_normal");
    const auto png = dir_ / "marca.png";
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 30, 30);
    cairo_surface_write_to_png(img, png.c_str());
    cairo_surface_destroy(img);
    // Matches a pdfimages row for a 30 by 30 image on page 1, the size of the watermark written
    // above.
    const std::regex imagem(R"(\n\s*1\s+\d+\s+image\s+30\s+30\s)");
    TDanfeOptions op;
    op.MarcadAgua = png.string();
    EXPECT_TRUE(std::regex_search(Saida("pdfimages -list " + Aspas(Render(nfe, op))), imagem));
    op.MarcadAgua = (dir_ / "nao-existe.png").string();
    EXPECT_FALSE(std::regex_search(Saida("pdfimages -list " + Aspas(Render(nfe, op))), imagem));
}

// A small JPEG picture, written with libjpeg as a camera or an image editor would.
void GravarJpeg(const fs::path& arquivo, int largura, int altura) {
    jpeg_compress_struct info{};
    jpeg_error_mgr erro{};
    // The error manager is attached before jpeg_create_compress, as libjpeg requires.
    info.err = jpeg_std_error(&erro);
    jpeg_create_compress(&info);
    FILE* f = std::fopen(arquivo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(largura);
    info.image_height = static_cast<JDIMENSION>(altura);
    info.input_components = 3;
    // Width, height, components and color space are set before jpeg_set_defaults, whose defaults
    // depend on in_color_space.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> linha(static_cast<size_t>(largura) * 3);
    // The row vector starts zeroed, so only each pixel's red sample is set and every row is the
    // same.
    for (int x = 0; x < largura; ++x) linha[x * 3] = 200;  // red
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = linha.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

TEST_F(DanfePdf, JpegLogoIsEmbeddedAsItIsAndABrokenOneIsLeftOut) {
    const TNFe nfe = NotaAutorizada("venda_normal");
    const auto jpeg = dir_ / "logo.jpg";
    GravarJpeg(jpeg, 48, 24);
    TDanfeOptions op;
    op.Logo = jpeg.string();
    // pdfimages lists the picture with its own size and the JPEG (DCT) encoding.
    const std::regex imagem(R"(image\s+48\s+24\s+rgb\s+3\s+8\s+jpeg)");
    // The listing must show the JPEG's own 48 by 24 size and jpeg encoding in the PDF.
    EXPECT_TRUE(std::regex_search(Saida("pdfimages -list " + Aspas(Render(nfe, op))), imagem));

    const auto quebrado = dir_ / "quebrado.jpg";
    // This file cannot be decoded as a picture. The PDF must then hold no image at all, yet still
    // render the DANFE text.
    WriteFile(quebrado, std::string("\xFF\xD8\xFF\xE0") + std::string(40, 'x'));
    op.Logo = quebrado.string();
    const auto pdf = Render(nfe, op);
    EXPECT_EQ(Saida("pdfimages -list " + Aspas(pdf)).find("image"), std::string::npos);
    EXPECT_TRUE(Contem(Normalizar(TextoPdf(pdf)), "DANFE"));
}

// Height of the tallest box of the word `palavra` in pdftotext's bounding boxes.
double AlturaPalavra(const fs::path& pdf, const std::string& palavra) {
    const std::string caixas = Saida("pdftotext -bbox " + Aspas(pdf) + " -");
    // Captures yMin and yMax of each box whose text is exactly palavra. palavra is inserted into
    // the pattern unescaped.
    const std::regex re(R"re(yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">)re" + palavra + "<");
    double maior = 0;
    for (auto it = std::sregex_iterator(caixas.begin(), caixas.end(), re); it != std::sregex_iterator(); ++it)
        maior = std::max(maior, std::stod((*it)[2]) - std::stod((*it)[1]));
    // Returns 0 when the word never appears.
    return maior;
}

TEST_F(DanfePdf, ConfiguredFontSizesReachTheirFields) {
    const TNFe nfe =
        NotaAutorizada("venda_normal");  // issuer "EMPRESA TESTE LTDA", street "AVENIDA PAULISTA"
    TDanfeOptions pequeno, grande;
    grande.Fonte.TamanhoFonteRazaoSocial = 16;
    grande.Fonte.TamanhoFonteEndereco = 12;
    grande.Fonte.TamanhoFonteInformacoesComplementares = 12;
    const auto a = Render(nfe, pequeno), b = Render(nfe, grande);
    // Sizes 16, 12 and 12 against ratios near 2.0, 1.5 and 1.5 put the default of each of these
    // three fields at 8, within a 0.15 tolerance.
    EXPECT_NEAR(AlturaPalavra(b, "TESTE") / AlturaPalavra(a, "TESTE"), 2.0, 0.15);
    EXPECT_NEAR(AlturaPalavra(b, "PAULISTA,") / AlturaPalavra(a, "PAULISTA,"), 1.5, 0.15);
    EXPECT_NEAR(AlturaPalavra(b, "Documento") / AlturaPalavra(a, "Documento"), 1.5, 0.15);

    // The settings file's 0 for the address font falls back to the default size instead of vanishing.
    TDanfeOptions zero;
    zero.Fonte.TamanhoFonteEndereco = 0;
    EXPECT_NEAR(AlturaPalavra(Render(nfe, zero), "PAULISTA,"), AlturaPalavra(a, "PAULISTA,"), 0.01);
}

TEST_F(DanfePdf, FailuresRaiseTheEngineError) {
    TZuNFeDANFeRL danfe;
    const TNFe nfe = NotaAutorizada("venda_normal");
    try {
        // An empty path raises EZuDFeException carrying the message shown below.
        danfe.GerarPDF(nfe, "");
        FAIL();
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Erro ao gerar PDF. Arquivo não informado");
    }
    WriteFile(dir_ / "arquivo", "x");
    try {
        // The folder lies under a regular file, so it cannot be created; the error names it, and
        // nothing is left on disk.
        danfe.opcoes.PathPDF = (dir_ / "arquivo" / "sub").string();
        danfe.ImprimirDANFEPDF(nfe);
        FAIL();
    } catch (const EZuDFeException& e) {
        EXPECT_EQ(std::string(e.what()), "Erro ao gerar PDF. Diretório: " +
                                             (dir_ / "arquivo" / "sub").string() + " não pode ser criado");
    }
    EXPECT_FALSE(fs::exists(dir_ / "arquivo" / "sub"));
}

TEST_F(DanfePdf, ImprimirUsesThePdfFolderAndCreatesIt) {
    TZuNFeDANFeRL danfe;
    const TNFe nfe = NotaAutorizada("venda_normal");
    danfe.opcoes.PathPDF = (dir_ / "novo" / "pdf").string();
    // The file is named <key>-nfe.pdf inside PathPDF, and missing folders are created. ArquivoPDF
    // reports the full path.
    danfe.ImprimirDANFEPDF(nfe);
    EXPECT_EQ(danfe.ArquivoPDF, (dir_ / "novo" / "pdf" / (ChaveDaNota(nfe) + "-nfe.pdf")).string());
    EXPECT_EQ(InfoPdf(danfe.ArquivoPDF)["Pages"], "1");

    danfe.opcoes.PathPDF.clear();
    danfe.opcoes.PastaPrograma = dir_.path().string();
    // With PathPDF empty, the folder used is "pdf" under PastaPrograma.
    danfe.ImprimirDANFEPDF(nfe);
    EXPECT_EQ(danfe.ArquivoPDF, (dir_ / "pdf" / (ChaveDaNota(nfe) + "-nfe.pdf")).string());
    EXPECT_TRUE(fs::exists(danfe.ArquivoPDF));
}

}  // namespace
