/*
 * Breaks one field of a sample at a time, runs GerarXmlNFe, and checks the alert lines it returns
 * in both the default layout and a caller-supplied FormatoAlerta. For several cases it also checks
 * that the offending element is still written. The remaining tests cover the fallback for formats
 * without placeholders, the opt-in Inscrição Estadual check, and that a TNFeXmlWriter starts a
 * fresh alert list on each GerarXml run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

// One broken-field case: which sample to load, how to break it, and the id, tag, description and
// message the expected alert line is built from.
struct AlertCase {
    const char* name;
    const char* sample;
    std::function<void(TNFe&)> change;
    const char* id;
    const char* tag;
    const char* descricao;
    std::string msg;
    // This field is optional; when it is set, the generated XML must contain this text despite the
    // alert.
    const char* written = nullptr;  // the element is still written so
};

// Ids and tags go into the expected lines exactly as written, including combined forms such as
// G02-G02a and CNPJ-CPF. An empty description yields an empty pair of parentheses.
const AlertCase kCases[] = {
    {"cUF fora da tabela", "venda_normal", [](TNFe& n) { n.Ide.cUF = 34; }, "B02", "cUF", "Código IBGE da UF",
     "Conteúdo inválido", "<cUF>34</cUF>"},
    {"cMunFG com dígito errado", "venda_normal", [](TNFe& n) { n.Ide.cMunFG = 3550309; }, "B12", "cMunFG",
     "Código do município do fato gerador", "Conteúdo inválido"},
    {"NCM vazio", "venda_normal", [](TNFe& n) { n.Det[0].Prod.NCM = ""; }, "I05", "NCM", "Código NCM",
     "Nenhum valor informado", "<NCM></NCM>"},
    {"xJust curta", "venda_normal",
     [](TNFe& n) {
         // xJust is given together with a contingency time, and at ten characters it is reported
         // as shorter than the minimum.
         n.Ide.dhCont = {2026, 3, 10, 13, 0, 0};
         n.Ide.xJust = "SEFAZ FORA";
     },
     "B29", "xJust", "Justificativa da entrada em contingência",
     "Tamanho menor que o mínimo permitido [SEFAZ FORA]"},
    {"natOp longa", "venda_normal", [](TNFe& n) { n.Ide.natOp = std::string(61, 'N'); }, "B04", "natOp",
     "Descrição da natureza da operação",
     "Tamanho maior que o máximo permitido [" + std::string(61, 'N') + "]"},
    {"vProd com mais de 13 inteiros", "venda_normal", [](TNFe& n) { n.Det[0].Prod.vProd = 1e14; }, "I11",
     "vProd", "Valor total bruto dos produtos ou serviços",
     "Tamanho maior que o máximo permitido [100000000000000.00]"},
    {"CODIF com letras", "combustivel", [](TNFe& n) { n.Det[0].Prod.comb.CODIF = "12A"; }, "LA04", "CODIF",
     "Código de autorização CODIF", "Conteúdo inválido"},
    {"autXML acima do limite", "venda_normal",
     [](TNFe& n) {
         // Nine added entries cross the maximum of 10 only together with those the sample already
         // holds, so venda_normal must carry at least two.
         for (int i = 0; i < 9; ++i) n.autXML.New().CNPJCPF = "55566677000183";
     },
     "G50", "autXML", "", "Número de ocorrências maior que o máximo permitido - Máximo 10"},
    {"dup acima do limite", "venda_normal",
     [](TNFe& n) {
         // In the same way, 119 added duplicates cross 120 only together with at least two already
         // in the sample.
         for (int i = 0; i < 119; ++i) n.Cobr.Dup.New() = {"X", {2026, 6, 1}, 1};
     },
     "Y07", "dup", "", "Número de ocorrências maior que o máximo permitido - Máximo 120"},
    {"CNPJ com dígito errado", "venda_normal", [](TNFe& n) { n.Dest.CNPJCPF = "12345678000190"; }, "E02",
     "CNPJ", "CNPJ", "CNPJ inválido", "<CNPJ>12345678000190</CNPJ>"},
    {"CPF com dígito errado", "difal", [](TNFe& n) { n.Dest.CNPJCPF = "52998224724"; }, "E03", "CPF", "CPF",
     "CPF inválido"},
    {"CPF curto sem preenchimento", "venda_normal", [](TNFe& n) { n.Entrega.CNPJCPF = "12345"; }, "G02-G02a",
     "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido [12345]"},
    {"GTIN com dígito errado", "venda_normal", [](TNFe& n) { n.Det[0].Prod.cEAN = "7891000315508"; }, "I03",
     "cEAN", "GTIN", "GTIN inválido", "<cEAN>7891000315508</cEAN>"},
    {"UF da transportadora", "venda_normal", [](TNFe& n) { n.Transp.Transporta.UF = "XX"; }, "X10", "UF",
     "Sigla da UF", "Conteúdo inválido"},
    {"IPI por base e por quantidade", "venda_normal",
     [](TNFe& n) {
         // A quantity and unit value are added to an item taxed by base and rate. The alert is
         // filed under vBC, while the written IPI group takes the quantity form.
         n.Det[0].Imposto.IPI.qUnid = 2;
         n.Det[0].Imposto.IPI.vUnid = 1.5;
     },
     "O10", "vBC", "IPI",
     "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>",
     "<qUnid>2.0000</qUnid><vUnid>1.5000</vUnid><vIPI>"},
    {"PISOutr por base e por quantidade", "simples_nacional",
     [](TNFe& n) {
         // With both forms filled, PISOutr is written with qBCProd and vAliqProd, and the
         // base-and-rate pair is what the alert reports.
         auto& p = n.Det[0].Imposto.PIS;
         p.vBC = 100;
         p.pPIS = 0.65;
         p.qBCProd = 10;
         p.vAliqProd = 0.1;
     },
     "Q07", "vBC", "PIS",
     "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>",
     "<PISOutr><CST>99</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.1000</vAliqProd>"},
    {"COFINSST por base e por quantidade", "venda_normal",
     [](TNFe& n) {
         // As with PIS, the written COFINSST opens with qBCProd rather than vBC.
         auto& c = n.Det[0].Imposto.COFINSST;
         c.vBC = 100;
         c.pCOFINS = 3;
         c.qBCProd = 10;
         c.vAliqProd = 0.3;
         c.vCOFINS = 3;
     },
     "T07", "vBC", "COFINS",
     "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>",
     "<COFINSST><qBCProd>10.0000</qBCProd>"},
    {"xCampo longo", "venda_normal", [](TNFe& n) { n.InfAdic.obsCont[0].xCampo = "CAMPO_COM_MAIS_DE_20_X"; },
     "ZO5", "xCampo", "Identificação do campo",
     "Tamanho maior que o máximo permitido [CAMPO_COM_MAIS_DE_20_X]",
     "<obsCont xCampo=\"CAMPO_COM_MAIS_DE_20_X\">"},
    {"byte fora do UTF-8 e caractere de controle", "venda_normal",
     [](TNFe& n) { n.Det[0].Prod.xProd = "CAMISA \xE7 \x01 X"; }, "I04", "xProd",
     "Descrição do produto ou serviço", "Conteúdo inválido", "<xProd>CAMISA ? X</xProd>"},
    {"xCampo vazio", "venda_normal", [](TNFe& n) { n.InfAdic.obsCont[0].xCampo = " "; }, "ZO5", "xCampo",
     "Identificação do campo", "Nenhum valor informado", "<obsCont xCampo=\"\">"},
};

// Matches a whole alert line exactly; a substring is not enough.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

// Lists the alerts one per line for failure output.
std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Each alert reads as the configured format says: the start-up format of the
// engine and the one the first note-creating command sets.
TEST(NFeAlerts, EachAlertInBothFormats) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TNFe base = test::NFeSample(c.sample);
        ASSERT_TRUE(GerarXmlNFe(base).alertas.empty());  // the sample alone raises nothing
        TNFe nfe = test::NFeSample(c.sample);
        c.change(nfe);

        // The default layout keeps %TAGNIVEL% literally, fills in the id, tag, description and
        // message, and ends with a full stop.
        auto inicial = GerarXmlNFe(nfe);
        const std::string linhaInicial =
            std::string("TAG:%TAGNIVEL% ID:") + c.id + "/" + c.tag + "(" + c.descricao + ") - " + c.msg + ".";
        EXPECT_TRUE(Contains(inicial.alertas, linhaInicial)) << linhaInicial << "\n-- got:\n"
                                                             << Joined(inicial.alertas);
        if (c.written) {
            EXPECT_NE(inicial.xml.find(c.written), std::string::npos) << c.written;
        }

        // This format drops the id and tag and adds no full stop, so a case with an empty
        // description reads as Campo: followed by a dash and the message.
        TNFeXmlWriterOptions campo;
        campo.FormatoAlerta = "Campo:%DESCRICAO% - %MSG%";
        auto envio = GerarXmlNFe(nfe, campo);
        const std::string linhaCampo = std::string("Campo:") + c.descricao + " - " + c.msg;
        EXPECT_TRUE(Contains(envio.alertas, linhaCampo)) << linhaCampo << "\n-- got:\n"
                                                         << Joined(envio.alertas);
    }
}

TEST(NFeAlerts, FormatWithoutPlaceholdersFallsBackToTheDefault) {
    // An empty format and a format with no % markers both produce the default line.
    for (const char* formato : {"", "sem marcadores"}) {
        TNFe nfe = test::NFeSample("venda_normal");
        nfe.Ide.cUF = 34;
        TNFeXmlWriterOptions o;
        o.FormatoAlerta = formato;
        auto out = GerarXmlNFe(nfe, o);
        EXPECT_TRUE(
            Contains(out.alertas, "TAG:%TAGNIVEL% ID:B02/cUF(Código IBGE da UF) - Conteúdo inválido."))
            << Joined(out.alertas);
    }
    TNFe nfe = test::NFeSample("venda_normal");
    nfe.Ide.cUF = 34;
    TNFeXmlWriterOptions o;
    o.FormatoAlerta = "[%TAG%] %MSG%";
    // Exactly one alert is expected, so an out-of-table cUF on this sample raises nothing else.
    EXPECT_EQ(GerarXmlNFe(nfe, o).alertas, std::vector<std::string>{"[cUF] Conteúdo inválido"});
}

TEST(NFeAlerts, StateRegistrationCheckOnlyWhenAsked) {
    TNFe nfe = test::NFeSample("venda_normal");
    // A valid SP number with its last digit stepped passes silently by default and raises an alert
    // only when ValidarInscricoes is set.
    nfe.Emit.IE = "110042490115";
    EXPECT_TRUE(GerarXmlNFe(nfe).alertas.empty());
    TNFeXmlWriterOptions o;
    o.ValidarInscricoes = true;
    o.FormatoAlerta = "Campo:%DESCRICAO% - %MSG%";
    EXPECT_EQ(GerarXmlNFe(nfe, o).alertas,
              std::vector<std::string>{"Campo:Inscrição Estadual - Inscrição Estadual inválida"});
}

TEST(NFeAlerts, ClearedOnEveryGeneration) {
    TNFe nfe = test::NFeSample("venda_normal");
    nfe.Ide.cUF = 34;
    // The writer reads nfe at each GerarXml call, so the later cUF change is seen. The list from
    // the first run does not carry over.
    TNFeXmlWriter writer(nfe);
    writer.GerarXml();
    EXPECT_EQ(writer.ListaDeAlertas().size(), 1u);
    nfe.Ide.cUF = 35;
    writer.GerarXml();
    EXPECT_TRUE(writer.ListaDeAlertas().empty());
}

}  // namespace
}  // namespace zunfe
