/*
 * Writes the items of an NF-e. For each item, Gerar_Det adds a det group and calls Gerar_Prod for
 * the product data and at most one specific product group. It then calls Gerar_Imposto, which uses
 * the note's purpose and the item's ISSQN data to choose the tax groups. Those go to ICMS (by CST
 * or CSOSN, depending on the emitter's CRT), IPI, II, PIS and COFINS with their ST groups, ISSQN,
 * ICMSUFDest, and the inherited IS and IBS/CBS writers. Each field goes through AddNode with its
 * layout id, tag, length range and an occurrence flag (1 or 0). Layout problems become alerts, not
 * exceptions. The writers share the members FormatoValor4ou2, FormatoValor10ou4, VersaoDF,
 * ModeloDF, tpAmb and opcoes_. Some of them also write back into NFe: empty GTINs, the xProd of
 * item 1 and an empty IPI cEnq.
 */
#include <cstdlib>

#include "common/text_encoding.h"
#include "nfe/document_checks.h"
#include "nfe/nfe_xml_writer.h"
#include "nfe/nfe_xml_writer_util.h"

// The items of the NF-e: product, its specific groups and its taxes.
namespace zunfe {

using namespace writer_detail;

// ---- items ----------------------------------------------------------------------

void TNFeXmlWriter::Gerar_Det(xmlNodePtr inf, TDetCollectionItem& det) {
    // The nItem attribute comes from Prod.nItem, not from the item's position in the collection.
    // Two items with the same nItem therefore produce two det groups with the same number.
    xmlNodePtr g = AddGroup(inf, "det");
    SetAttr(g, "nItem", std::to_string(det.Prod.nItem));
    // Children are added in this order: prod, imposto, impostoDevol, infAdProd, obsItem, vItem,
    // DFeReferenciado. Moving a call changes the element order of the output.
    Gerar_Prod(g, det.Prod);
    Gerar_Imposto(g, det);
    // impostoDevol is written only for a positive pDevol. Inside it, vIPIDevol has occurrence 1
    // and is written even when it is zero.
    if (Pos(det.pDevol)) {
        xmlNodePtr dev = AddGroup(g, "impostoDevol");
        AddNode(dev, T::tcDe2, "UA02", "pDevol", 1, 5, 1, det.pDevol, "Percentual da mercadoria devolvida");
        xmlNodePtr ipi = AddGroup(dev, "IPI");
        AddNode(ipi, T::tcDe2, "UA04", "vIPIDevol", 1, 15, 1, det.vIPIDevol, "Valor do IPI devolvido");
    }
    // infAdProd has occurrence 0, so an empty text adds nothing.
    AddNode(g, T::tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd, "Informações adicionais do produto");
    // Only the trimmed xTexto decides whether obsCont or obsFisco is written. The xCampo attribute
    // is trimmed but never checked, so a text with an empty xCampo still produces the group.
    const bool cont = !Trim(det.obsCont.xTexto).empty(), fisco = !Trim(det.obsFisco.xTexto).empty();
    if (cont || fisco) {
        xmlNodePtr obs = AddGroup(g, "obsItem");
        if (cont) {
            xmlNodePtr o = AddGroup(obs, "obsCont");
            SetAttr(o, "xCampo", Trim(det.obsCont.xCampo));
            AddNode(o, T::tcStr, "VA05", "xTexto", 1, 60, 1, det.obsCont.xTexto, "Conteúdo do campo");
        }
        if (fisco) {
            xmlNodePtr o = AddGroup(obs, "obsFisco");
            SetAttr(o, "xCampo", Trim(det.obsFisco.xCampo));
            AddNode(o, T::tcStr, "VA08", "xTexto", 1, 60, 1, det.obsFisco.xTexto, "Conteúdo do campo");
        }
    }
    AddNode(g, T::tcDe2, "VB01", "vItem", 1, 15, 0, det.vItem, "Valor total do item");
    // DFeReferenciado appears only when the key is non-blank. The key is reduced to digits before
    // it is written with a fixed length of 44. For example, a key typed with spaces every four
    // digits still gives the 44 digits.
    if (!Trim(det.DFeReferenciado.chaveAcesso).empty()) {
        xmlNodePtr r = AddGroup(g, "DFeReferenciado");
        AddNode(r, T::tcEsp, "VC02", "chaveAcesso", 44, 44, 1, OnlyDigits(det.DFeReferenciado.chaveAcesso),
                "Chave de acesso do DF-e referenciado");
        // The referenced nItem is optional, and I() converts it to the integer AddNode expects for
        // tcInt.
        AddNode(r, T::tcInt, "VC03", "nItem", 1, 3, 0, I(det.DFeReferenciado.nItem),
                "Número do item referenciado");
    }
}

// Takes the product by non-const reference because cEAN, cEANTrib and, for the first homologation
// item, xProd are overwritten in the document itself.
void TNFeXmlWriter::Gerar_Prod(xmlNodePtr det, TProd& p) {
    xmlNodePtr g = AddGroup(det, "prod");
    // Only notes of version 4.0 or later, issued strictly after 2018-12-01, get the "SEM GTIN"
    // text. An item issued on 2018-12-01 keeps an empty cEAN; one issued on 2018-12-02 gets "SEM
    // GTIN".
    const bool semGtinObrigatorio =
        VersaoDF >= 4.0 && NFe.Ide.dEmi.DateOnly() > LocalDateTime::Date(2018, 12, 1);
    // The loop goes over pointers so the assignment lands in p, before the gtin lambda reads the
    // codes. The node and the document then both carry "SEM GTIN".
    for (std::string* ean : {&p.cEAN, &p.cEANTrib})
        if (semGtinObrigatorio && Trim(*ean).empty()) *ean = "SEM GTIN";
    // Only the first item of a homologation note is changed, and only for model 65 or simplified
    // type-2 printing. Its xProd is replaced by kXProdHomologacao, and the replacement stays in
    // the document after generation.
    if (p.nItem == 1 && tpAmb == TZuTipoAmbiente::taHomologacao &&
        (ModeloDF == 65 || NFe.Ide.tpImp == TZuTipoImpressao::tiSimplificadoTipo2))
        p.xProd = kXProdHomologacao;

    // Writes the GTIN tag even when it is empty (minimum length 0). Only a non-empty code other
    // than "SEM GTIN" is checked, with ValidarGTIN's result passed to AdicionarAlerta under the
    // tag's id.
    auto gtin = [&](const char* id, const char* tag, const std::string& code) {
        AddNode(g, T::tcStr, id, tag, 0, 14, 1, code, "GTIN");
        std::string c = Trim(code);
        if (!c.empty() && c != "SEM GTIN") AdicionarAlerta(id, tag, "GTIN", ValidarGTIN(c));
    };
    AddNode(g, T::tcStr, "I02", "cProd", 1, 60, 1, p.cProd, "Código do produto ou serviço");
    gtin("I03", "cEAN", p.cEAN);
    AddNode(g, T::tcStr, "I03a", "cBarra", 3, 30, 0, p.cBarra, "Código de barras diferente do GTIN");
    AddNode(g, T::tcStr, "I04", "xProd", 1, 120, 1, p.xProd, "Descrição do produto ou serviço");
    // NCM keeps only its digits, so a value typed with dots still fits the 2..8 digit range.
    AddNode(g, T::tcStr, "I05", "NCM", 2, 8, 1, OnlyDigits(p.NCM), "Código NCM");
    // AlertaOcorrencias only warns when there are more than 8 NVE entries. The loop below still
    // writes every entry.
    AlertaOcorrencias(p.NVE.Count(), 8, "I05a", "NVE");
    for (const auto& n : p.NVE)
        AddNode(g, T::tcStr, "I05a", "NVE", 6, 6, 1, n.NVE, "Nomenclatura de valor aduaneiro");
    // CEST is reduced to digits. indEscala and CNPJFab sit inside this branch, so without a CEST
    // they are dropped even if they are set.
    const std::string cest = OnlyDigits(p.CEST);
    if (!cest.empty()) {
        AddNode(g, T::tcStr, "I05c", "CEST", 7, 7, 1, cest, "Código CEST");
        if (p.indEscala != TIndEscala::ieNenhum)
            AddNode(g, T::tcStr, "I05d", "indEscala", 1, 1, 0, Code(p.indEscala),
                    "Indicador de escala relevante");
        AddNode(g, T::tcStr, "I05e", "CNPJFab", 14, 14, 0, OnlyDigits(p.CNPJFab), "CNPJ do fabricante");
    }
    AddNode(g, T::tcStr, "I05f", "cBenef", 8, 10, 0, p.cBenef, "Código de benefício fiscal");
    // Up to 4 gCred groups are allowed before an alert. Each group's three fields are all
    // mandatory.
    AlertaOcorrencias(p.CredPresumido.Count(), 4, "I05g", "gCred");
    for (const auto& c : p.CredPresumido) {
        xmlNodePtr cr = AddGroup(g, "gCred");
        AddNode(cr, T::tcStr, "I05h", "cCredPresumido", 8, 10, 1, c.cCredPresumido,
                "Código de crédito presumido");
        AddNode(cr, T::tcDe4, "I05i", "pCredPresumido", 1, 7, 1, c.pCredPresumido,
                "Percentual do crédito presumido");
        AddNode(cr, T::tcDe2, "I05j", "vCredPresumido", 1, 15, 1, c.vCredPresumido,
                "Valor do crédito presumido");
    }
    // tpCredPresIBSZFM is written only when it is not tcpNenhum. Its code then has occurrence 1.
    if (p.tpCredPresIBSZFM != TTpCredPresIBSZFM::tcpNenhum)
        AddNode(g, T::tcStr, "I05k", "tpCredPresIBSZFM", 1, 1, 1, Code(p.tpCredPresIBSZFM),
                "Tipo de crédito presumido do IBS na ZFM");
    AddNode(g, T::tcStr, "I06", "EXTIPI", 2, 3, 0, p.EXTIPI, "EX da TIPI");
    // CFOP is written as tcEsp with its digits only. For example, "5.102" becomes "5102", which
    // matches the exact length of 4.
    AddNode(g, T::tcEsp, "I08", "CFOP", 4, 4, 1, OnlyDigits(p.CFOP),
            "Código fiscal de operações e prestações");
    AddNode(g, T::tcStr, "I09", "uCom", 1, 6, 1, p.uCom, "Unidade comercial");
    AddNode(g, T::tcDe4, "I10", "qCom", 1, 15, 1, p.qCom, "Quantidade comercial");
    // The unit price format comes from the member FormatoValor10ou4 (tcDe10 by default), not a
    // fixed type, and the same applies to vUnTrib.
    AddNode(g, FormatoValor10ou4, "I10a", "vUnCom", 1, 21, 1, p.vUnCom, "Valor unitário de comercialização");
    AddNode(g, T::tcDe2, "I11", "vProd", 1, 15, 1, p.vProd, "Valor total bruto dos produtos ou serviços");
    gtin("I12", "cEANTrib", p.cEANTrib);
    AddNode(g, T::tcStr, "I12a", "cBarraTrib", 3, 30, 0, p.cBarraTrib,
            "Código de barras da unidade tributável");
    AddNode(g, T::tcStr, "I13", "uTrib", 1, 6, 1, p.uTrib, "Unidade tributável");
    AddNode(g, T::tcDe4, "I14", "qTrib", 1, 15, 1, p.qTrib, "Quantidade tributável");
    AddNode(g, FormatoValor10ou4, "I14a", "vUnTrib", 1, 21, 1, p.vUnTrib, "Valor unitário de tributação");
    AddNode(g, T::tcDe2, "I15", "vFrete", 1, 15, 0, p.vFrete, "Valor total do frete");
    AddNode(g, T::tcDe2, "I16", "vSeg", 1, 15, 0, p.vSeg, "Valor total do seguro");
    AddNode(g, T::tcDe2, "I17", "vDesc", 1, 15, 0, p.vDesc, "Valor do desconto");
    AddNode(g, T::tcDe2, "I17a", "vOutro", 1, 15, 0, p.vOutro, "Outras despesas acessórias");
    // indTot is always written, from the IndTot member.
    AddNode(g, T::tcStr, "I17b", "indTot", 1, 1, 1, Code(p.IndTot),
            "Indica se o valor compõe o total da NF-e");
    // indBemMovelUsado appears only when it is tieSim. Any other value leaves the tag out.
    if (p.indBemMovelUsado == TIndicadorEx::tieSim)
        AddNode(g, T::tcStr, "I17c", "indBemMovelUsado", 1, 1, 1, Code(p.indBemMovelUsado),
                "Bem móvel usado");

    // Up to 100 DI groups are allowed before an alert. Each one carries its own list of adi
    // groups.
    AlertaOcorrencias(p.DI.Count(), 100, "I18", "DI");
    for (const auto& di : p.DI) {
        xmlNodePtr d = AddGroup(g, "DI");
        AddNode(d, T::tcStr, "I19", "nDI", 1, 15, 1, di.nDi, "Número do documento de importação");
        AddNode(d, T::tcDat, "I20", "dDI", 10, 10, 1, di.dDi, "Data de registro do documento de importação");
        AddNode(d, T::tcStr, "I21", "xLocDesemb", 1, 60, 1, di.xLocDesemb, "Local de desembaraço");
        AddNode(d, T::tcStr, "I22", "UFDesemb", 2, 2, 1, di.UFDesemb, "UF do desembaraço");
        AddNode(d, T::tcDat, "I23", "dDesemb", 10, 10, 1, di.dDesemb, "Data do desembaraço");
        AddNode(d, T::tcStr, "I23a", "tpViaTransp", 1, 2, 1, Code(di.tpViaTransp),
                "Via de transporte internacional");
        // vAFRMM becomes mandatory (occurrence 1) only for maritime transport. For any other
        // transport route a zero value may be left out.
        AddNode(d, T::tcDe2, "I23b", "vAFRMM", 1, 15, di.tpViaTransp == TTipoViaTransp::tvMaritima ? 1 : 0,
                di.vAFRMM, "Valor do AFRMM");
        AddNode(d, T::tcStr, "I23c", "tpIntermedio", 1, 1, 1, Code(di.tpIntermedio), "Forma de importação");
        // The importer's CNPJ goes through AddNodeCNPJCPF only when the field contains at least
        // one digit.
        if (!OnlyDigits(di.CNPJ).empty()) AddNodeCNPJCPF(d, "I23d", "I23d", di.CNPJ, true, false);
        AddNode(d, T::tcStr, "I23e", "UFTerceiro", 2, 2, 0, di.UFTerceiro,
                "UF do adquirente ou encomendante");
        AddNode(d, T::tcStr, "I24", "cExportador", 1, 60, 1, di.cExportador, "Código do exportador");
        // The limit of 999 adi groups is counted per DI, not per item.
        AlertaOcorrencias(di.adi.Count(), 999, "I25", "adi");
        for (const auto& a : di.adi) {
            xmlNodePtr ad = AddGroup(d, "adi");
            AddNode(ad, T::tcInt, "I26", "nAdicao", 1, 3, 0, I(a.nAdicao), "Número da adição");
            AddNode(ad, T::tcInt, "I27", "nSeqAdic", 1, 5, 1, I(a.nSeqAdi),
                    "Número sequencial do item na adição");
            AddNode(ad, T::tcStr, "I28", "cFabricante", 1, 60, 1, a.cFabricante,
                    "Código do fabricante estrangeiro");
            AddNode(ad, T::tcDe2, "I29", "vDescDI", 1, 15, 0, a.vDescDI, "Valor do desconto do item da DI");
            AddNode(ad, T::tcStr, "I29a", "nDraw", 1, 20, 0, a.nDraw,
                    "Número do ato concessório de drawback");
        }
    }
    // Up to 500 detExport groups are allowed before an alert.
    AlertaOcorrencias(p.detExport.Count(), 500, "I50", "detExport");
    for (const auto& e : p.detExport) {
        xmlNodePtr d = AddGroup(g, "detExport");
        AddNode(d, T::tcStr, "I51", "nDraw", 1, 20, 0, e.nDraw, "Número do ato concessório de drawback");
        // exportInd is written when any of nRE, chNFe or qExport is set. All three are then
        // written with occurrence 1; nRE's minimum length is 0, so an empty nRE is still emitted.
        if (!Trim(e.nRE).empty() || !Trim(e.chNFe).empty() || Pos(e.qExport)) {
            xmlNodePtr x = AddGroup(d, "exportInd");
            AddNode(x, T::tcStr, "I53", "nRE", 0, 12, 1, e.nRE, "Número do registro de exportação");
            AddNode(x, T::tcStr, "I54", "chNFe", 44, 44, 1, OnlyDigits(e.chNFe),
                    "Chave de acesso da NF-e recebida");
            AddNode(x, T::tcDe4, "I55", "qExport", 1, 15, 1, e.qExport, "Quantidade exportada");
        }
    }
    AddNode(g, T::tcStr, "I60", "xPed", 1, 15, 0, p.xPed, "Número do pedido de compra");
    // nItemPed keeps only its digits before the 1..6 length check.
    AddNode(g, T::tcStr, "I61", "nItemPed", 1, 6, 0, OnlyDigits(p.nItemPed), "Item do pedido de compra");
    AddNode(g, T::tcStr, "I70", "nFCI", 36, 36, 0, p.nFCI, "Número de controle da FCI");
    // Up to 500 rastro groups are allowed before an alert. Dates use tcDat with a fixed length of
    // 10.
    AlertaOcorrencias(p.rastro.Count(), 500, "I80", "rastro");
    for (const auto& r : p.rastro) {
        xmlNodePtr d = AddGroup(g, "rastro");
        AddNode(d, T::tcStr, "I81", "nLote", 1, 20, 1, r.nLote, "Número do lote do produto");
        AddNode(d, T::tcDe3, "I82", "qLote", 1, 11, 1, r.qLote, "Quantidade de produto no lote");
        AddNode(d, T::tcDat, "I83", "dFab", 10, 10, 1, r.dFab, "Data de fabricação");
        AddNode(d, T::tcDat, "I84", "dVal", 10, 10, 1, r.dVal, "Data de validade");
        AddNode(d, T::tcStr, "I85", "cAgreg", 1, 20, 0, r.cAgreg, "Código de agregação");
    }

    // One specific product group at most, in the layout's order of choice.
    const auto& v = p.veicProd;
    // A non-blank chassi is checked first, then med, arma, a positive cProdANP, then nRECOPI. For
    // example, an item with both a chassi and med entries writes only veicProd.
    if (!Trim(v.chassi).empty()) {
        xmlNodePtr d = AddGroup(g, "veicProd");
        AddNode(d, T::tcStr, "J02", "tpOp", 1, 1, 1, v.tpOP, "Tipo da operação");
        AddNode(d, T::tcStr, "J03", "chassi", 17, 17, 1, v.chassi, "Chassi do veículo");
        AddNode(d, T::tcStr, "J04", "cCor", 1, 4, 1, v.cCor, "Cor");
        AddNode(d, T::tcStr, "J05", "xCor", 1, 40, 1, v.xCor, "Descrição da cor");
        AddNode(d, T::tcStr, "J06", "pot", 1, 4, 1, v.pot, "Potência do motor");
        AddNode(d, T::tcStr, "J07", "cilin", 1, 4, 1, v.Cilin, "Cilindradas");
        AddNode(d, T::tcStr, "J08", "pesoL", 1, 9, 1, v.pesoL, "Peso líquido");
        AddNode(d, T::tcStr, "J09", "pesoB", 1, 9, 1, v.pesoB, "Peso bruto");
        AddNode(d, T::tcStr, "J10", "nSerie", 1, 9, 1, v.nSerie, "Serial");
        AddNode(d, T::tcStr, "J11", "tpComb", 1, 2, 1, v.tpComb, "Tipo de combustível");
        AddNode(d, T::tcStr, "J12", "nMotor", 1, 21, 1, v.nMotor, "Número do motor");
        AddNode(d, T::tcStr, "J13", "CMT", 1, 9, 1, v.CMT, "Capacidade máxima de tração");
        AddNode(d, T::tcStr, "J14", "dist", 1, 4, 1, v.dist, "Distância entre eixos");
        // The year fields are tcInt with an exact length of 4 and go through I(). anoMod and
        // anoFab of 0 or of more than four digits therefore fail the length rule.
        AddNode(d, T::tcInt, "J16", "anoMod", 4, 4, 1, I(v.anoMod), "Ano modelo de fabricação");
        AddNode(d, T::tcInt, "J17", "anoFab", 4, 4, 1, I(v.anoFab), "Ano de fabricação");
        AddNode(d, T::tcStr, "J18", "tpPint", 1, 1, 1, v.tpPint, "Tipo de pintura");
        AddNode(d, T::tcInt, "J19", "tpVeic", 1, 2, 1, I(v.tpVeic), "Tipo de veículo");
        AddNode(d, T::tcInt, "J20", "espVeic", 1, 1, 1, I(v.espVeic), "Espécie de veículo");
        AddNode(d, T::tcStr, "J21", "VIN", 1, 1, 1, v.VIN, "Condição do VIN");
        AddNode(d, T::tcStr, "J22", "condVeic", 1, 1, 1, Code(v.condVeic), "Condição do veículo");
        AddNode(d, T::tcStr, "J23", "cMod", 1, 6, 1, v.cMod, "Código marca modelo");
        AddNode(d, T::tcStr, "J24", "cCorDENATRAN", 1, 2, 1, v.cCorDENATRAN, "Código da cor DENATRAN");
        AddNode(d, T::tcInt, "J25", "lota", 1, 3, 1, I(v.lota), "Capacidade máxima de lotação");
        AddNode(d, T::tcInt, "J26", "tpRest", 1, 1, 1, I(v.tpRest), "Restrição");
    } else if (!p.med.Empty()) {
        // The med limit is 1 for version 4.0 and later, and 500 otherwise. The loop still writes
        // every entry.
        AlertaOcorrencias(p.med.Count(), VersaoDF >= 4.0 ? 1 : 500, "K01", "med");
        for (const auto& m : p.med) {
            xmlNodePtr d = AddGroup(g, "med");
            AddNode(d, T::tcStr, "K01a", "cProdANVISA", 11, 13, 1, m.cProdANVISA,
                    "Código de produto da ANVISA");
            AddNode(d, T::tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, m.xMotivoIsencao,
                    "Motivo da isenção da ANVISA");
            AddNode(d, T::tcDe2, "K06", "vPMC", 1, 15, 1, m.vPMC, "Preço máximo ao consumidor");
        }
    } else if (!p.arma.Empty()) {
        // Up to 500 arma groups are allowed before an alert. Each has four mandatory fields.
        AlertaOcorrencias(p.arma.Count(), 500, "L01", "arma");
        for (const auto& a : p.arma) {
            xmlNodePtr d = AddGroup(g, "arma");
            AddNode(d, T::tcStr, "L02", "tpArma", 1, 1, 1, Code(a.tpArma), "Indicador do tipo de arma");
            AddNode(d, T::tcStr, "L03", "nSerie", 1, 15, 1, a.nSerie, "Número de série da arma");
            AddNode(d, T::tcStr, "L04", "nCano", 1, 15, 1, a.nCano, "Número de série do cano");
            AddNode(d, T::tcStr, "L05", "descr", 1, 256, 1, a.descr, "Descrição completa da arma");
        }
    } else if (p.comb.cProdANP > 0) {
        Gerar_Comb(g, p.comb);
    } else if (!Trim(p.nRECOPI).empty()) {
        // nRECOPI must be exactly 20 characters and is written as given, without trimming.
        AddNode(g, T::tcStr, "LB01", "nRECOPI", 20, 20, 1, p.nRECOPI, "Número do RECOPI");
    }
}

// Writes the comb group. cProdANP, descANP and UFCons are always written. The GLP percentages,
// CIDE and encerrante subgroups, and each origComb entry, appear only when their own conditions
// hold.
void TNFeXmlWriter::Gerar_Comb(xmlNodePtr prod, const TComb& c) {
    xmlNodePtr g = AddGroup(prod, "comb");
    AddNode(g, T::tcInt, "LA02", "cProdANP", 9, 9, 1, I(c.cProdANP), "Código de produto da ANP");
    AddNode(g, T::tcStr, "LA03", "descANP", 2, 95, 1, c.descANP, "Descrição do produto conforme ANP");
    // The three GLP and natural gas percentages are written only for product code 210203001, and
    // then always with occurrence 1.
    if (c.cProdANP == 210203001) {
        // The layout caps these at 100 and accepts 100 only as "100.00".
        auto perc = [&](const char* id, const char* tag, Money v, const char* desc) {
            // Any value other than exactly 100 uses tcDe4. For example, 45.5 is written with four
            // decimals, while 100 switches to tcDe2.
            AddNode(g, v == Money(100.0) ? T::tcDe2 : T::tcDe4, id, tag, 1, 7, 1, v, desc);
        };
        perc("LA03a", "pGLP", c.pGLP, "Percentual do GLP derivado do petróleo");
        perc("LA03b", "pGNn", c.pGNn, "Percentual de gás natural nacional");
        perc("LA03c", "pGNi", c.pGNi, "Percentual de gás natural importado");
    }
    AddNode(g, T::tcDe2, "LA03d", "vPart", 1, 15, 0, c.vPart, "Valor de partida");
    // CODIF is written as tcEsp and optional, so an empty value adds nothing.
    AddNode(g, T::tcEsp, "LA04", "CODIF", 1, 21, 0, c.CODIF, "Código de autorização CODIF");
    AddNode(g, T::tcDe4, "LA05", "qTemp", 1, 16, 0, c.qTemp, "Quantidade faturada à temperatura ambiente");
    AddNode(g, T::tcStr, "LA06", "UFCons", 2, 2, 1, c.UFcons, "UF de consumo");
    // The CIDE group appears when any of its three values is positive. All three are then written,
    // including the zero ones.
    if (Pos(c.CIDE.qBCProd) || Pos(c.CIDE.vAliqProd) || Pos(c.CIDE.vCIDE)) {
        xmlNodePtr d = AddGroup(g, "CIDE");
        AddNode(d, T::tcDe4, "LA08", "qBCProd", 1, 16, 1, c.CIDE.qBCProd, "BC da CIDE");
        AddNode(d, T::tcDe4, "LA09", "vAliqProd", 1, 15, 1, c.CIDE.vAliqProd, "Alíquota da CIDE");
        AddNode(d, T::tcDe2, "LA10", "vCIDE", 1, 15, 1, c.CIDE.vCIDE, "Valor da CIDE");
    }
    // encerrante is keyed on a positive nBico. nBomba inside it stays optional while the tank and
    // meter readings are mandatory.
    if (c.encerrante.nBico > 0) {
        xmlNodePtr d = AddGroup(g, "encerrante");
        AddNode(d, T::tcInt, "LA12", "nBico", 1, 3, 1, I(c.encerrante.nBico), "Número do bico");
        AddNode(d, T::tcInt, "LA13", "nBomba", 1, 3, 0, I(c.encerrante.nBomba), "Número da bomba");
        AddNode(d, T::tcInt, "LA14", "nTanque", 1, 3, 1, I(c.encerrante.nTanque), "Número do tanque");
        AddNode(d, T::tcDe3, "LA15", "vEncIni", 1, 15, 1, c.encerrante.vEncIni, "Encerrante no início");
        AddNode(d, T::tcDe3, "LA16", "vEncFin", 1, 15, 1, c.encerrante.vEncFin, "Encerrante no final");
    }
    AddNode(g, T::tcDe4, "LA17", "pBio", 1, 7, 0, c.pBio, "Percentual do índice de mistura do biodiesel");
    // Up to 30 origComb groups are allowed before an alert.
    AlertaOcorrencias(c.origComb.Count(), 30, "LA18", "origComb");
    for (const auto& o : c.origComb) {
        xmlNodePtr d = AddGroup(g, "origComb");
        AddNode(d, T::tcStr, "LA19", "indImport", 1, 1, 1, Code(o.indImport), "Indicador de importação");
        AddNode(d, T::tcInt, "LA20", "cUFOrig", 2, 2, 1, I(o.cUFOrig), "UF de origem");
        AddNode(d, T::tcDe4, "LA21", "pOrig", 1, 7, 1, o.pOrig, "Percentual originário");
    }
}

// ---- item taxes -----------------------------------------------------------------

void TNFeXmlWriter::Gerar_Imposto(xmlNodePtr det, TDetCollectionItem& d) {
    // imp is a non-const reference because Gerar_IPI may write cEnq back into the item's IPI.
    auto& imp = d.Imposto;
    const auto& ide = NFe.Ide;
    xmlNodePtr g = AddGroup(det, "imposto");
    AddNode(g, T::tcDe2, "M02", "vTotTrib", 1, 15, 0, imp.vTotTrib, "Valor aproximado total de tributos");

    // Credit and debit notes (and government purchases paid by the buyer)
    // carry the regular taxes only when they adjust the operation itself.
    const bool notaCredDeb = ide.finNFe == TFinalidadeNFe::fnCredito ||
                             ide.finNFe == TFinalidadeNFe::fnDebito ||
                             ide.gCompraGov.tpOperGov == TtpOperGov::togRecebimentoPag;
    // An ordinary note always takes the regular taxes. A credit or debit note takes them only for
    // the listed credit types or a stock-loss debit. For example, a credit note with any other
    // tpNFCredito skips ICMS, IPI, PIS and COFINS, but still reaches the IS and IBS/CBS calls
    // below.
    const bool regulares = !notaCredDeb || ide.tpNFCredito == TtpNFCredito::tcRetorno ||
                           ide.tpNFCredito == TtpNFCredito::tcReducaoValores ||
                           ide.tpNFCredito == TtpNFCredito::tcRetornoRecusaParcial ||
                           ide.tpNFDebito == TtpNFDebito::tdPerdaEmEstoque;
    // When the regular taxes apply to an advance-payment debit note, ICMS, IPI, II and ISSQN are
    // skipped. PIS, COFINS and ICMSUFDest are still written.
    const bool semPrimeiraParte = notaCredDeb && ide.tpNFDebito == TtpNFDebito::tdPagamentoAntecipado;
    if (regulares) {
        if (!semPrimeiraParte) {
            // An item counts as a service when its ISSQN CST is set or cListServ is non-blank. It
            // then gets IPI and ISSQN in place of ICMS and II, so ICMS and ISSQN never appear
            // together.
            const bool issqn = imp.ISSQN.cSitTrib != TISSQNcSitTrib::ISSQNcSitTribVazio ||
                               !Trim(imp.ISSQN.cListServ).empty();
            if (issqn) {
                Gerar_IPI(g, imp.IPI);
                Gerar_ISSQN(g, imp.ISSQN);
            } else {
                Gerar_ICMS(g, imp.ICMS);
                Gerar_IPI(g, imp.IPI);
                // II receives the CFOP reduced to digits, so its check for a leading "3" works on
                // values typed with a dot.
                Gerar_II(g, imp.II, OnlyDigits(d.Prod.CFOP));
            }
        }
        Gerar_PIS_COFINS(g, imp);
        // ICMSUFDest is written only when the partilha percentage is positive. The other
        // destination-state values do not trigger it.
        if (Pos(imp.ICMSUFDest.pICMSInterPart)) Gerar_ICMSUFDest(g, imp.ICMSUFDest);
    }
    // IS depends only on its own CST and a positive base, outside the regulares branch. It is
    // therefore written for credit and debit notes too.
    if (!Trim(imp.ISel.CSTIS).empty() && imp.ISel.vBCIS > 0) Gerar_IS(g, imp.ISel);
    // The IBS/CBS writer is called for every item, last, whatever the note's purpose.
    Gerar_IBSCBS(g, imp.IBSCBS);
}

// Adds nothing unless one of the three FCP values is positive. The caller's occurrence then
// applies to all three: CST 90 passes 0, the others pass 1.
void TNFeXmlWriter::Gerar_FCP(xmlNodePtr g, const TICMS& i, int occ) {
    if (!(Pos(i.vBCFCP) || Pos(i.pFCP) || Pos(i.vFCP))) return;
    AddNode(g, T::tcDe2, "N17a", "vBCFCP", 1, 15, occ, i.vBCFCP, "Base de cálculo do FCP");
    AddNode(g, FormatoValor4ou2, "N17b", "pFCP", 1, 7, occ, i.pFCP, "Percentual do FCP");
    AddNode(g, T::tcDe2, "N17c", "vFCP", 1, 15, occ, i.vFCP, "Valor do FCP");
}

// Works like Gerar_FCP for the FCP retained by ST, with the N23a, N23b and N23d ids. Gerar_ST
// always passes occurrence 1.
void TNFeXmlWriter::Gerar_FCPST(xmlNodePtr g, const TICMS& i, int occ) {
    if (!(Pos(i.vBCFCPST) || Pos(i.pFCPST) || Pos(i.vFCPST))) return;
    AddNode(g, T::tcDe2, "N23a", "vBCFCPST", 1, 15, occ, i.vBCFCPST, "Base de cálculo do FCP retido por ST");
    AddNode(g, FormatoValor4ou2, "N23b", "pFCPST", 1, 7, occ, i.pFCPST, "Percentual do FCP retido por ST");
    AddNode(g, T::tcDe2, "N23d", "vFCPST", 1, 15, occ, i.vFCPST, "Valor do FCP retido por ST");
}

// A positive vICMSDeson makes the reason code mandatory. indDeduzDeson is added only when it is
// set to something other than tieNenhum.
void TNFeXmlWriter::Gerar_Deson(xmlNodePtr g, const TICMS& i) {
    if (!Pos(i.vICMSDeson)) return;
    AddNode(g, T::tcDe2, "N28a", "vICMSDeson", 1, 15, 1, i.vICMSDeson, "Valor do ICMS desonerado");
    AddNode(g, T::tcStr, "N28", "motDesICMS", 1, 2, 1, Code(i.motDesICMS), "Motivo da desoneração do ICMS");
    if (i.indDeduzDeson != TIndicadorEx::tieNenhum)
        AddNode(g, T::tcStr, "N28b", "indDeduzDeson", 1, 1, 1, Code(i.indDeduzDeson),
                "Indica se o ICMS desonerado é deduzido do item");
}

// Written only for a positive vICMSSTDeson. Both the value and its reason code are then mandatory.
void TNFeXmlWriter::Gerar_DesonST(xmlNodePtr g, const TICMS& i) {
    if (!Pos(i.vICMSSTDeson)) return;
    AddNode(g, T::tcDe2, "N33a", "vICMSSTDeson", 1, 15, 1, i.vICMSSTDeson, "Valor do ICMS-ST desonerado");
    AddNode(g, T::tcStr, "N33b", "motDesICMSST", 1, 2, 1, Code(i.motDesICMSST),
            "Motivo da desoneração do ICMS-ST");
}

// Shared by CST 10, 30 and 70 and by CSOSN 201, 202, 203 and 900. pMVASTDe2 picks tcDe2 for pMVAST
// in place of FormatoValor4ou2, while every other percentage follows FormatoValor4ou2.
void TNFeXmlWriter::Gerar_ST(xmlNodePtr g, const TICMS& i, bool pMVASTDe2) {
    AddNode(g, T::tcStr, "N18", "modBCST", 1, 1, 1, Code(i.modBCST),
            "Modalidade de determinação da BC do ICMS ST");
    AddNode(g, pMVASTDe2 ? T::tcDe2 : FormatoValor4ou2, "N19", "pMVAST", 1, 7, 0, i.pMVAST,
            "Percentual da margem de valor adicionado do ICMS ST");
    AddNode(g, FormatoValor4ou2, "N20", "pRedBCST", 1, 7, 0, i.pRedBCST,
            "Percentual da redução de BC do ICMS ST");
    AddNode(g, T::tcDe2, "N21", "vBCST", 1, 15, 1, i.vBCST, "Valor da BC do ICMS ST");
    AddNode(g, FormatoValor4ou2, "N22", "pICMSST", 1, 7, 1, i.pICMSST, "Alíquota do imposto do ICMS ST");
    AddNode(g, T::tcDe2, "N23", "vICMSST", 1, 15, 1, i.vICMSST, "Valor do ICMS ST");
    Gerar_FCPST(g, i, 1);
}

// ICMS60, ICMSSN500: the ST retained before and the effective values.
void TNFeXmlWriter::Gerar_ICMS_Retido(xmlNodePtr g, const TICMS& i) {
    // When the 938 option applies, the retained ST block is written even with all values at zero,
    // and vICMSSubstituto becomes mandatory. Otherwise the block appears only when some value is
    // positive, and vICMSSubstituto stays optional.
    const bool forcar938 = ForcarAplica(opcoes_.ForcarGerarTagRejeicao938);
    if (Pos(i.vBCSTRet) || Pos(i.pST) || Pos(i.vICMSSubstituto) || Pos(i.vICMSSTRet) || forcar938) {
        AddNode(g, T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, i.vBCSTRet, "Valor da BC do ICMS ST retido");
        AddNode(g, FormatoValor4ou2, "N26a", "pST", 1, 7, 1, i.pST,
                "Alíquota suportada pelo consumidor final");
        AddNode(g, T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, forcar938 ? 1 : 0, i.vICMSSubstituto,
                "Valor do ICMS próprio do substituto");
        AddNode(g, T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, i.vICMSSTRet, "Valor do ICMS ST retido");
    }
    if (Pos(i.vBCFCPSTRet) || Pos(i.pFCPSTRet) || Pos(i.vFCPSTRet)) {
        AddNode(g, T::tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 1, i.vBCFCPSTRet,
                "BC do FCP retido anteriormente por ST");
        AddNode(g, FormatoValor4ou2, "N27b", "pFCPSTRet", 1, 7, 1, i.pFCPSTRet,
                "Percentual do FCP retido por ST");
        AddNode(g, T::tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, i.vFCPSTRet, "Valor do FCP retido por ST");
    }
    // Forcing the effective-value block depends on the 906 option and on the buyer being a final
    // consumer. For any other buyer the block needs a positive value.
    const bool forcar906 = NFe.Ide.indFinal == TConsumidorFinal::cfConsumidorFinal &&
                           ForcarAplica(opcoes_.ForcarGerarTagRejeicao906);
    // pRedBCEfet, vBCEfet, pICMSEfet and vICMSEfet are written together, all mandatory, once any
    // of them is positive or the block is forced.
    if (Pos(i.pRedBCEfet) || Pos(i.vBCEfet) || Pos(i.pICMSEfet) || Pos(i.vICMSEfet) || forcar906) {
        AddNode(g, FormatoValor4ou2, "N34", "pRedBCEfet", 1, 7, 1, i.pRedBCEfet,
                "Percentual de redução da BC efetiva");
        AddNode(g, T::tcDe2, "N35", "vBCEfet", 1, 15, 1, i.vBCEfet, "Valor da BC efetiva");
        AddNode(g, FormatoValor4ou2, "N36", "pICMSEfet", 1, 7, 1, i.pICMSEfet, "Alíquota do ICMS efetiva");
        AddNode(g, T::tcDe2, "N37", "vICMSEfet", 1, 15, 1, i.vICMSEfet, "Valor do ICMS efetivo");
    }
}

// Adds the ICMS group and picks the CST or CSOSN writer. CSTs 02, 15, 53 and 61 always use the CST
// path. For example, a Simples Nacional emitter with CST 02 gets ICMS02, while the same emitter
// with CST 00 goes to the CSOSN path.
void TNFeXmlWriter::Gerar_ICMS(xmlNodePtr imposto, const TICMS& icms) {
    xmlNodePtr g = AddGroup(imposto, "ICMS");
    const bool monofasico = icms.CST == TCSTIcms::cst02 || icms.CST == TCSTIcms::cst15 ||
                            icms.CST == TCSTIcms::cst53 || icms.CST == TCSTIcms::cst61;
    const auto crt = NFe.Emit.CRT;
    if (monofasico || crt == TCRT::crtSimplesExcessoReceita || crt == TCRT::crtRegimeNormal)
        Gerar_ICMS_CST(g, icms);
    else
        Gerar_ICMS_CSOSN(g, icms);
}

void TNFeXmlWriter::Gerar_ICMS_CST(xmlNodePtr icms, const TICMS& i) {
    using C = TCSTIcms;
    // Several CSTs share a group: 40, 41 and 50 use ICMS40, 20 and its partilha form use ICMS20,
    // and both partilha forms of 10 and 90 use ICMSPart. The repasse of 41 uses ICMSST, and the
    // repasse of 60 uses ICMSST from version 4.0 and ICMS60 before it.
    const char* tag = nullptr;
    switch (i.CST) {
        case C::cst00:
            tag = "ICMS00";
            break;
        case C::cst02:
            tag = "ICMS02";
            break;
        case C::cst10:
            tag = "ICMS10";
            break;
        case C::cst15:
            tag = "ICMS15";
            break;
        case C::cst20:
        case C::cstPart20:
            tag = "ICMS20";
            break;
        case C::cst30:
            tag = "ICMS30";
            break;
        case C::cst40:
        case C::cst41:
        case C::cst50:
            tag = "ICMS40";
            break;
        case C::cst51:
            tag = "ICMS51";
            break;
        case C::cst53:
            tag = "ICMS53";
            break;
        case C::cst60:
            tag = "ICMS60";
            break;
        case C::cst61:
            tag = "ICMS61";
            break;
        case C::cst70:
            tag = "ICMS70";
            break;
        case C::cst90:
            tag = "ICMS90";
            break;
        case C::cstPart10:
        case C::cstPart90:
            tag = "ICMSPart";
            break;
        case C::cstRep41:
            tag = "ICMSST";
            break;
        case C::cstRep60:
            tag = VersaoDF >= 4.0 ? "ICMSST" : "ICMS60";
            break;
        default:
            break;
    }
    // An unmapped CST only raises an alert. The ICMS group that Gerar_ICMS already added stays
    // without a child.
    if (!tag) {
        AdicionarAlerta("N12", "CST", "Tributação do ICMS", "Conteúdo inválido");
        return;
    }
    xmlNodePtr g = AddGroup(icms, tag);
    // tagStr is kept so the lambda and the repasse case can compare the chosen group by value.
    const std::string tagStr = tag;
    AddNode(g, T::tcStr, "N11", "orig", 1, 1, 1, Code(i.orig), "Origem da mercadoria");
    // The CST code is cut to two characters to match the CST tag's fixed length of 2.
    std::string cst = Code(i.CST).substr(0, 2);
    AddNode(g, T::tcStr, "N12", "CST", 2, 2, 1, cst, "Tributação do ICMS");
    // Writes the operation's own ICMS. pRedBC comes before vBC and only when pRedBC is true,
    // except in ICMS90 and ICMSPart. There it follows vBC and is written whatever the flag says.
    auto proprio = [&](bool pRedBC, TZuTipoCampo tipoRedBC, int occRedBC) {
        AddNode(g, T::tcStr, "N13", "modBC", 1, 1, 1, Code(i.modBC),
                "Modalidade de determinação da BC do ICMS");
        if (pRedBC && tagStr != "ICMS90" && tagStr != "ICMSPart")
            AddNode(g, tipoRedBC, "N14", "pRedBC", 1, 7, occRedBC, i.pRedBC, "Percentual da redução de BC");
        AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, 1, i.vBC, "Valor da BC do ICMS");
        if (tagStr == "ICMS90" || tagStr == "ICMSPart")
            AddNode(g, tipoRedBC, "N14", "pRedBC", 1, 7, occRedBC, i.pRedBC, "Percentual da redução de BC");
        AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, 1, i.pICMS, "Alíquota do imposto");
        AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, 1, i.vICMS, "Valor do ICMS");
    };
    // part10 changes two formats below: pRedBC becomes mandatory tcDe2, and pMVAST follows
    // FormatoValor4ou2 in place of tcDe2.
    const bool part10 = i.CST == C::cstPart10;
    switch (i.CST) {
        case C::cst00:
            // CST 00 writes no pRedBC, then FCP when it has values.
            proprio(false, FormatoValor4ou2, 0);
            Gerar_FCP(g, i, 1);
            break;
        case C::cst02:
            // The monophasic CSTs write quantities and ad rem rates with tcDe4 whatever
            // FormatoValor4ou2 says.
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 1, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 1, i.vICMSMono, "Valor do ICMS próprio");
            break;
        case C::cst15:
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 1, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 1, i.vICMSMono, "Valor do ICMS próprio");
            AddNode(g, T::tcDe4, "N37d", "qBCMonoReten", 1, 15, 0, i.qBCMonoReten,
                    "Quantidade tributada sujeita a retenção");
            AddNode(g, T::tcDe4, "N37e", "adRemICMSReten", 1, 7, 1, i.adRemICMSReten,
                    "Alíquota ad rem com retenção");
            AddNode(g, T::tcDe2, "N37f", "vICMSMonoReten", 1, 15, 1, i.vICMSMonoReten,
                    "Valor do ICMS com retenção");
            // The ad rem reduction and its reason are written only together, and only for a
            // positive pRedAdRem.
            if (Pos(i.pRedAdRem)) {
                AddNode(g, T::tcDe2, "N37g", "pRedAdRem", 1, 5, 1, i.pRedAdRem,
                        "Percentual de redução do ad rem");
                AddNode(g, T::tcStr, "N37h", "motRedAdRem", 1, 1, 1, Code(i.motRedAdRem),
                        "Motivo da redução do ad rem");
            }
            break;
        case C::cst10:
            // CST 10 writes the own ICMS without pRedBC, then FCP, ST and the ST exoneration, in
            // that order.
            proprio(false, T::tcDe2, 0);
            Gerar_FCP(g, i, 1);
            Gerar_ST(g, i, false);
            Gerar_DesonST(g, i);
            break;
        case C::cst20:
        case C::cstPart20:
            // For CST 20, pRedBC is mandatory and written before vBC.
            proprio(true, FormatoValor4ou2, 1);
            Gerar_FCP(g, i, 1);
            Gerar_Deson(g, i);
            break;
        case C::cst30:
            // CST 30 has no own ICMS block, only ST and the exoneration.
            Gerar_ST(g, i, false);
            Gerar_Deson(g, i);
            break;
        case C::cst40:
        case C::cst41:
        case C::cst50:
            // CSTs 40, 41 and 50 write only orig, CST and, when vICMSDeson is positive, the
            // exoneration.
            Gerar_Deson(g, i);
            break;
        case C::cst51: {
            // RJ, SP and PR require the deferral fields even when zero.
            const int occ = NFe.Ide.cUF == 33 || NFe.Ide.cUF == 35 || NFe.Ide.cUF == 41 ? 1 : 0;
            // modBC is skipped when it is dbiNenhum, even in the states where the other deferral
            // fields are required.
            if (i.modBC != TDeterminacaoBaseIcms::dbiNenhum)
                AddNode(g, T::tcStr, "N13", "modBC", 1, 1, occ, Code(i.modBC),
                        "Modalidade de determinação da BC do ICMS");
            AddNode(g, FormatoValor4ou2, "N14", "pRedBC", 1, 7, occ, i.pRedBC, "Percentual da redução de BC");
            AddNode(g, T::tcStr, "N14a", "cBenefRBC", 8, 10, 0, i.cBenefRBC,
                    "Código de benefício fiscal da redução de BC");
            AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, occ, i.vBC, "Valor da BC do ICMS");
            AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, occ, i.pICMS, "Alíquota do imposto");
            AddNode(g, T::tcDe2, "N16a", "vICMSOp", 1, 15, occ, i.vICMSOp, "Valor do ICMS da operação");
            AddNode(g, FormatoValor4ou2, "N16b", "pDif", 1, 7, occ, i.pDif, "Percentual do diferimento");
            AddNode(g, T::tcDe2, "N16c", "vICMSDif", 1, 15, occ, i.vICMSDif, "Valor do ICMS diferido");
            AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, occ, i.vICMS, "Valor do ICMS");
            Gerar_FCP(g, i, 1);
            // The FCP deferral block appears when any of its three values is positive. vFCPEfet
            // inside it stays optional.
            if (Pos(i.pFCPDif) || Pos(i.vFCPDif) || Pos(i.vFCPEfet)) {
                AddNode(g, FormatoValor4ou2, "N17d", "pFCPDif", 1, 7, 1, i.pFCPDif,
                        "Percentual do diferimento do FCP");
                AddNode(g, T::tcDe2, "N17e", "vFCPDif", 1, 15, 1, i.vFCPDif, "Valor do FCP diferido");
                AddNode(g, T::tcDe2, "N17f", "vFCPEfet", 1, 15, 0, i.vFCPEfet, "Valor efetivo do FCP");
            }
            break;
        }
        case C::cst53:
            // Every CST 53 field has occurrence 0.
            AddNode(g, T::tcDe4, "N37a", "qBCMono", 1, 15, 0, i.qBCMono, "Quantidade tributada");
            AddNode(g, T::tcDe4, "N37b", "adRemICMS", 1, 7, 0, i.adRemICMS, "Alíquota ad rem do imposto");
            AddNode(g, T::tcDe2, "N37i", "vICMSMonoOp", 1, 15, 0, i.vICMSMonoOp, "Valor do ICMS da operação");
            AddNode(g, T::tcDe4, "N37j", "pDif", 1, 7, 0, i.pDif, "Percentual do diferimento");
            AddNode(g, T::tcDe2, "N37k", "vICMSMonoDif", 1, 15, 0, i.vICMSMonoDif, "Valor do ICMS diferido");
            AddNode(g, T::tcDe2, "N37c", "vICMSMono", 1, 15, 0, i.vICMSMono, "Valor do ICMS próprio devido");
            AddNode(g, T::tcDe4, "N37l", "qBCMonoDif", 1, 15, 0, i.qBCMonoDif,
                    "Quantidade tributada diferida");
            AddNode(g, T::tcDe4, "N37m", "adRemICMSDif", 1, 7, 0, i.adRemICMSDif, "Alíquota ad rem diferida");
            break;
        case C::cst60:
            Gerar_ICMS_Retido(g, i);
            break;
        case C::cst61:
            // For CST 61, qBCMonoRet is optional while the retained rate and value are mandatory.
            AddNode(g, T::tcDe4, "N37n", "qBCMonoRet", 1, 15, 0, i.qBCMonoRet, "Quantidade tributada retida");
            AddNode(g, T::tcDe4, "N37o", "adRemICMSRet", 1, 7, 1, i.adRemICMSRet, "Alíquota ad rem retida");
            AddNode(g, T::tcDe2, "N37p", "vICMSMonoRet", 1, 15, 1, i.vICMSMonoRet, "Valor do ICMS retido");
            break;
        case C::cst70:
            // CST 70 combines everything: own ICMS with a mandatory pRedBC, FCP, ST, and both
            // exonerations.
            proprio(true, FormatoValor4ou2, 1);
            Gerar_FCP(g, i, 1);
            Gerar_ST(g, i, false);
            Gerar_Deson(g, i);
            Gerar_DesonST(g, i);
            break;
        case C::cst90:
        case C::cstPart90:
        case C::cstPart10: {
            const bool cst90 = i.CST == C::cst90;
            // CST 90 writes its own ICMS only when vBC or vICMS is positive. The partilha forms
            // always write it. For example, a CST 90 item with only ST values has no modBC or vBC.
            if (Pos(i.vBC) || Pos(i.vICMS) || !cst90) {
                proprio(true, part10 ? T::tcDe2 : FormatoValor4ou2, part10 ? 1 : 0);
                // FCP is added only for CST 90 and with occurrence 0. The partilha forms get no
                // FCP here.
                if (cst90) Gerar_FCP(g, i, 0);
            }
            // The ST block follows the same rule: for CST 90 it needs a positive vBCST, vICMSST or
            // pICMSST, while the partilha forms always write it.
            if (Pos(i.vBCST) || Pos(i.vICMSST) || Pos(i.pICMSST) || !cst90) {
                AddNode(g, T::tcStr, "N18", "modBCST", 1, 1, 1, Code(i.modBCST),
                        "Modalidade de determinação da BC do ICMS ST");
                AddNode(g, part10 ? FormatoValor4ou2 : T::tcDe2, "N19", "pMVAST", 1, 7, 0, i.pMVAST,
                        "Percentual da margem de valor adicionado do ICMS ST");
                AddNode(g, FormatoValor4ou2, "N20", "pRedBCST", 1, 7, 0, i.pRedBCST,
                        "Percentual da redução de BC do ICMS ST");
                AddNode(g, T::tcDe2, "N21", "vBCST", 1, 15, 1, i.vBCST, "Valor da BC do ICMS ST");
                AddNode(g, FormatoValor4ou2, "N22", "pICMSST", 1, 7, 1, i.pICMSST,
                        "Alíquota do imposto do ICMS ST");
                AddNode(g, T::tcDe2, "N23", "vICMSST", 1, 15, 1, i.vICMSST, "Valor do ICMS ST");
                // The FCP retained by ST is optional for CST 90 and mandatory for the partilha
                // forms.
                Gerar_FCPST(g, i, cst90 ? 0 : 1);
            }
            if (cst90) {
                Gerar_Deson(g, i);
                Gerar_DesonST(g, i);
            } else {
                // The partilha forms close with pBCOp and UFST, both mandatory. CST 90 closes with
                // the exonerations instead.
                AddNode(g, FormatoValor4ou2, "N25", "pBCOp", 1, 7, 1, i.pBCOp,
                        "Percentual da BC da operação própria");
                AddNode(g, T::tcStr, "N24", "UFST", 2, 2, 1, i.UFST, "UF para a qual é devido o ICMS ST");
            }
            break;
        }
        case C::cstRep41:
        case C::cstRep60: {
            // Before version 4.0 the repasse of 60 maps to ICMS60 and is written exactly like CST
            // 60.
            if (tagStr == "ICMS60") {
                Gerar_ICMS_Retido(g, i);
                break;
            }
            // Here the retained ST block is always written. The 938 option only makes pST and
            // vICMSSubstituto mandatory.
            const bool forcar938 = ForcarAplica(opcoes_.ForcarGerarTagRejeicao938);
            AddNode(g, T::tcDe2, "N26", "vBCSTRet", 1, 15, 1, i.vBCSTRet, "Valor da BC do ICMS ST retido");
            AddNode(g, FormatoValor4ou2, "N26a", "pST", 1, 7, forcar938 ? 1 : 0, i.pST,
                    "Alíquota suportada pelo consumidor final");
            AddNode(g, T::tcDe2, "N26b", "vICMSSubstituto", 1, 15, forcar938 ? 1 : 0, i.vICMSSubstituto,
                    "Valor do ICMS próprio do substituto");
            AddNode(g, T::tcDe2, "N27", "vICMSSTRet", 1, 15, 1, i.vICMSSTRet, "Valor do ICMS ST retido");
            if (Pos(i.vBCFCPSTRet) || Pos(i.pFCPSTRet) || Pos(i.vFCPSTRet)) {
                AddNode(g, T::tcDe2, "N27a", "vBCFCPSTRet", 1, 15, 1, i.vBCFCPSTRet,
                        "BC do FCP retido anteriormente por ST");
                AddNode(g, FormatoValor4ou2, "N27b", "pFCPSTRet", 1, 7, 1, i.pFCPSTRet,
                        "Percentual do FCP retido por ST");
                AddNode(g, T::tcDe2, "N27d", "vFCPSTRet", 1, 15, 1, i.vFCPSTRet,
                        "Valor do FCP retido por ST");
            }
            // The destination-state base and value are always mandatory in ICMSST, even at zero.
            AddNode(g, T::tcDe2, "N31", "vBCSTDest", 1, 15, 1, i.vBCSTDest,
                    "Valor da BC do ICMS ST da UF de destino");
            AddNode(g, T::tcDe2, "N32", "vICMSSTDest", 1, 15, 1, i.vICMSSTDest,
                    "Valor do ICMS ST da UF de destino");
            // The effective-value block needs a positive value here; the 906 option does not
            // apply.
            if (Pos(i.pRedBCEfet) || Pos(i.vBCEfet) || Pos(i.pICMSEfet) || Pos(i.vICMSEfet)) {
                AddNode(g, FormatoValor4ou2, "N34", "pRedBCEfet", 1, 7, 1, i.pRedBCEfet,
                        "Percentual de redução da BC efetiva");
                AddNode(g, T::tcDe2, "N35", "vBCEfet", 1, 15, 1, i.vBCEfet, "Valor da BC efetiva");
                AddNode(g, FormatoValor4ou2, "N36", "pICMSEfet", 1, 7, 1, i.pICMSEfet,
                        "Alíquota do ICMS efetiva");
                AddNode(g, T::tcDe2, "N37", "vICMSEfet", 1, 15, 1, i.vICMSEfet, "Valor do ICMS efetivo");
            }
            break;
        }
        default:
            break;
    }
}

void TNFeXmlWriter::Gerar_ICMS_CSOSN(xmlNodePtr icms, const TICMS& i) {
    using S = TCSOSNIcms;
    const char* tag = nullptr;
    // CSOSNs 102, 103, 300 and 400 share ICMSSN102, and 202 and 203 share ICMSSN202. Any other
    // value leaves the tag null.
    switch (i.CSOSN) {
        case S::csosn101:
            tag = "ICMSSN101";
            break;
        case S::csosn102:
        case S::csosn103:
        case S::csosn300:
        case S::csosn400:
            tag = "ICMSSN102";
            break;
        case S::csosn201:
            tag = "ICMSSN201";
            break;
        case S::csosn202:
        case S::csosn203:
            tag = "ICMSSN202";
            break;
        case S::csosn500:
            tag = "ICMSSN500";
            break;
        case S::csosn900:
            tag = "ICMSSN900";
            break;
        default:
            break;
    }
    // An unmapped CSOSN only raises an alert. The ICMS group already added stays without a child.
    if (!tag) {
        AdicionarAlerta("N12a", "CSOSN", "Código de situação da operação - Simples Nacional",
                        "Conteúdo inválido");
        return;
    }
    xmlNodePtr g = AddGroup(icms, tag);
    // For 102, 103, 300, 400 and 900, orig is left out when it is oeVazio. The other CSOSNs always
    // write it.
    const bool origOpcional = i.CSOSN == S::csosn102 || i.CSOSN == S::csosn103 || i.CSOSN == S::csosn300 ||
                              i.CSOSN == S::csosn400 || i.CSOSN == S::csosn900;
    if (!(origOpcional && i.orig == TOrigemMercadoria::oeVazio))
        AddNode(g, T::tcStr, "N11", "orig", 1, 1, 1, Code(i.orig), "Origem da mercadoria");
    AddNode(g, T::tcStr, "N12a", "CSOSN", 3, 3, 1, Code(i.CSOSN),
            "Código de situação da operação - Simples Nacional");
    // Writes the Simples Nacional credit rate and value with the given occurrence. Each shown call
    // passes 1.
    auto credito = [&](int occ) {
        AddNode(g, FormatoValor4ou2, "N29", "pCredSN", 1, 7, occ, i.pCredSN,
                "Alíquota aplicável de cálculo do crédito");
        AddNode(g, T::tcDe2, "N30", "vCredICMSSN", 1, 15, occ, i.vCredICMSSN, "Valor do crédito do ICMS");
    };
    switch (i.CSOSN) {
        case S::csosn101:
            credito(1);
            break;
        case S::csosn201:
            // CSOSN 201 writes ST before the credit fields, following the layout order.
            Gerar_ST(g, i, false);
            credito(1);
            break;
        case S::csosn202:
        case S::csosn203:
            Gerar_ST(g, i, false);
            break;
        case S::csosn500:
            Gerar_ICMS_Retido(g, i);
            break;
        case S::csosn900:
            // The own ICMS block of CSOSN 900 needs a positive vBC or vICMS. Here pRedBC is
            // optional and placed after vBC.
            if (Pos(i.vBC) || Pos(i.vICMS)) {
                AddNode(g, T::tcStr, "N13", "modBC", 1, 1, 1, Code(i.modBC),
                        "Modalidade de determinação da BC do ICMS");
                AddNode(g, T::tcDe2, "N15", "vBC", 1, 15, 1, i.vBC, "Valor da BC do ICMS");
                AddNode(g, FormatoValor4ou2, "N14", "pRedBC", 1, 7, 0, i.pRedBC,
                        "Percentual da redução de BC");
                AddNode(g, FormatoValor4ou2, "N16", "pICMS", 1, 7, 1, i.pICMS, "Alíquota do imposto");
                AddNode(g, T::tcDe2, "N17", "vICMS", 1, 15, 1, i.vICMS, "Valor do ICMS");
            }
            // ST for CSOSN 900 needs a positive vBCST or vICMSST, and the credit fields need a
            // positive pCredSN. Each part is decided on its own.
            if (Pos(i.vBCST) || Pos(i.vICMSST)) Gerar_ST(g, i, false);
            if (Pos(i.pCredSN)) credito(1);
            break;
        default:
            break;
    }
}

// IPI is written only for model 55. NFC-e items never get it.
void TNFeXmlWriter::Gerar_IPI(xmlNodePtr imposto, TIPI& ipi) {
    if (ModeloDF != 55) return;
    const bool vazio = !(Pos(ipi.vBC) || Pos(ipi.qUnid) || Pos(ipi.vUnid) || Pos(ipi.pIPI) || Pos(ipi.vIPI));
    // An item with blank cEnq, CST 00 and no positive value gets no IPI group at all. This is the
    // case for a default-built item.
    if (Trim(ipi.cEnq).empty() && ipi.CST == TCstIpi::ipi00 && vazio) return;
    // An empty cEnq is replaced with "999" in the document itself, so the change stays after
    // generation.
    if (Trim(ipi.cEnq).empty()) ipi.cEnq = "999";
    xmlNodePtr g = AddGroup(imposto, "IPI");
    AddNode(g, T::tcStr, "O03", "CNPJProd", 14, 14, 0, OnlyDigits(ipi.CNPJProd),
            "CNPJ do produtor da mercadoria");
    AddNode(g, T::tcStr, "O04", "cSelo", 1, 60, 0, ipi.cSelo, "Código do selo de controle IPI");
    AddNode(g, T::tcInt, "O05", "qSelo", 1, 12, 0, I(ipi.qSelo), "Quantidade de selo de controle");
    AddNode(g, T::tcStr, "O06", "cEnq", 1, 3, 1, ipi.cEnq, "Código de enquadramento legal do IPI");
    using C = TCstIpi;
    // The listed CSTs take the IPINT form, and any other CST takes IPITrib. If
    // GerarTagIPIparaNaoTributado is off, the IPI group keeps only the fields above, without
    // IPINT.
    const bool naoTributado = ipi.CST == C::ipi01 || ipi.CST == C::ipi02 || ipi.CST == C::ipi03 ||
                              ipi.CST == C::ipi04 || ipi.CST == C::ipi05 || ipi.CST == C::ipi51 ||
                              ipi.CST == C::ipi52 || ipi.CST == C::ipi53 || ipi.CST == C::ipi54 ||
                              ipi.CST == C::ipi55;
    if (naoTributado) {
        if (!opcoes_.GerarTagIPIparaNaoTributado) return;
        xmlNodePtr nt = AddGroup(g, "IPINT");
        AddNode(nt, T::tcStr, "O09", "CST", 2, 2, 1, Code(ipi.CST), "Código da situação tributária do IPI");
        return;
    }
    xmlNodePtr t = AddGroup(g, "IPITrib");
    AddNode(t, T::tcStr, "O09", "CST", 2, 2, 1, Code(ipi.CST), "Código da situação tributária do IPI");
    // Quantity mode is chosen when qUnid plus vUnid is positive. For example, qUnid 10, vUnid 0.5
    // and vBC 100 raise the conflict alert, and qUnid and vUnid are written.
    const bool quantidade = Pos(ipi.qUnid + ipi.vUnid);
    if (quantidade && Pos(ipi.vBC + ipi.pIPI))
        AdicionarAlerta(
            "O10", "vBC", "IPI",
            "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
    if (quantidade) {
        AddNode(t, T::tcDe4, "O11", "qUnid", 1, 16, 1, ipi.qUnid, "Quantidade total na unidade padrão");
        AddNode(t, T::tcDe4, "O12", "vUnid", 1, 15, 1, ipi.vUnid, "Valor por unidade tributável");
    } else {
        AddNode(t, T::tcDe2, "O10", "vBC", 1, 15, 1, ipi.vBC, "Valor da BC do IPI");
        AddNode(t, FormatoValor4ou2, "O13", "pIPI", 1, 7, 1, ipi.pIPI, "Alíquota do IPI");
    }
    AddNode(t, T::tcDe2, "O14", "vIPI", 1, 15, 1, ipi.vIPI, "Valor do IPI");
}

void TNFeXmlWriter::Gerar_II(xmlNodePtr imposto, const TII& ii, const std::string& cfop) {
    // II is written when any of its values is positive or the CFOP digits start with "3". For
    // example, CFOP "3102" with all values at zero still writes four zero fields.
    if (!(Pos(ii.vBc) || Pos(ii.vDespAdu) || Pos(ii.vII) || Pos(ii.vIOF) || cfop.starts_with("3"))) return;
    xmlNodePtr g = AddGroup(imposto, "II");
    AddNode(g, T::tcDe2, "P02", "vBC", 1, 15, 1, ii.vBc, "Valor da BC do imposto de importação");
    AddNode(g, T::tcDe2, "P03", "vDespAdu", 1, 15, 1, ii.vDespAdu, "Valor das despesas aduaneiras");
    AddNode(g, T::tcDe2, "P04", "vII", 1, 15, 1, ii.vII, "Valor do imposto de importação");
    AddNode(g, T::tcDe2, "P05", "vIOF", 1, 15, 1, ii.vIOF, "Valor do IOF");
}

// Writes PIS and then COFINS, each followed by its ST group when that group has a positive value.
// The group type under each tax is chosen from the numeric value of its CST.
void TNFeXmlWriter::Gerar_PIS_COFINS(xmlNodePtr imposto, const TImposto& imp) {
    // PIS and COFINS share their shape; only the names differ.
    struct Tax {
        const char* nome;  // "PIS" / "COFINS"
        const char* aliq;  // pPIS / pCOFINS
        std::string cst;
        Money vBC, p, v, qBCProd, vAliqProd;
        const char* id;
    };
    // Copies each tax's values into one table so the same code writes both. The id letter becomes
    // the prefix of every layout id, so "Q" plus "07" gives "Q07" for PIS's vBC.
    const Tax taxes[2] = {
        {"PIS", "pPIS", Code(imp.PIS.CST), imp.PIS.vBC, imp.PIS.pPIS, imp.PIS.vPIS, imp.PIS.qBCProd,
         imp.PIS.vAliqProd, "Q"},
        {"COFINS", "pCOFINS", Code(imp.COFINS.CST), imp.COFINS.vBC, imp.COFINS.pCOFINS, imp.COFINS.vCOFINS,
         imp.COFINS.qBCProd, imp.COFINS.vAliqProd, "S"},
    };
    auto conflito = [&](const Tax& t) {
        return "As TAG <vBC> e <" + std::string(t.aliq) +
               "> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>";
    };
    // Shared by PISOutr, COFINSOutr, PISST and COFINSST. When both quantity and percentage values
    // are present, an alert is raised and the quantity fields win.
    auto outr = [&](xmlNodePtr g, const Tax& t, const std::string& id, Money vBC, Money p, Money q,
                    Money vAliq, Money v) {
        const bool quantidade = Pos(q + vAliq);
        if (quantidade && Pos(vBC + p)) AdicionarAlerta(id + "07", "vBC", t.nome, conflito(t));
        if (quantidade) {
            AddNode(g, T::tcDe4, id + "10", "qBCProd", 1, 16, 1, q, "Quantidade vendida");
            AddNode(g, T::tcDe4, id + "11", "vAliqProd", 1, 15, 1, vAliq, "Alíquota em reais");
        } else {
            AddNode(g, T::tcDe2, id + "07", "vBC", 1, 15, 1, vBC, "Valor da base de cálculo");
            AddNode(g, FormatoValor4ou2, id + "08", t.aliq, 1, 7, 1, p, "Alíquota em percentual");
        }
        // The value tag is built as "v" plus the tax name, giving vPIS or vCOFINS. PISST therefore
        // also ends with vPIS.
        AddNode(g, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, v, "Valor");
    };
    for (int k = 0; k < 2; ++k) {
        const Tax& t = taxes[k];
        const std::string id = t.id;
        // NFC-e (model 65) skips a tax whose values are all zero. Model 55 always writes both PIS
        // and COFINS.
        if (ModeloDF == 65 && !(Pos(t.vBC) || Pos(t.p) || Pos(t.v) || Pos(t.qBCProd) || Pos(t.vAliqProd)))
            continue;
        xmlNodePtr g = AddGroup(imposto, t.nome);
        // The CST is read as a number. For example, "01" and "02" give Aliq, "03" gives Qtde, "04"
        // to "09" give NT, and "49", "99" or a non-numeric code (read as 0) give Outr.
        const int n = std::atoi(t.cst.c_str());
        xmlNodePtr s;
        if (n == 1 || n == 2) {
            s = AddGroup(g, (std::string(t.nome) + "Aliq").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            AddNode(s, T::tcDe2, id + "07", "vBC", 1, 15, 1, t.vBC, "Valor da base de cálculo");
            AddNode(s, FormatoValor4ou2, id + "08", t.aliq, 1, 7, 1, t.p, "Alíquota em percentual");
            AddNode(s, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, t.v, "Valor");
        } else if (n == 3) {
            s = AddGroup(g, (std::string(t.nome) + "Qtde").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            AddNode(s, T::tcDe4, id + "10", "qBCProd", 1, 16, 1, t.qBCProd, "Quantidade vendida");
            AddNode(s, T::tcDe4, id + "11", "vAliqProd", 1, 15, 1, t.vAliqProd, "Alíquota em reais");
            AddNode(s, T::tcDe2, id + "09", std::string("v") + t.nome, 1, 15, 1, t.v, "Valor");
        } else if (n >= 4 && n <= 9) {
            s = AddGroup(g, (std::string(t.nome) + "NT").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
        } else {
            s = AddGroup(g, (std::string(t.nome) + "Outr").c_str());
            AddNode(s, T::tcStr, id + "06", "CST", 2, 2, 1, t.cst, "Código de situação tributária");
            outr(s, t, id, t.vBC, t.p, t.qBCProd, t.vAliqProd, t.v);
        }
        // PISST follows PIS, COFINSST follows COFINS.
        if (k == 0) {
            const auto& st = imp.PISST;
            // PISST is added under imposto, not under PIS, and only when one of its values is
            // positive.
            if (Pos(st.vBc) || Pos(st.pPis) || Pos(st.qBCProd) || Pos(st.vAliqProd) || Pos(st.vPIS)) {
                xmlNodePtr x = AddGroup(imposto, "PISST");
                // Passes the PIS table entry, so the percentage tag is pPIS and the alert names
                // PIS. The "R" prefix builds ids such as "R07".
                outr(x, t, "R", st.vBc, st.pPis, st.qBCProd, st.vAliqProd, st.vPIS);
                // indSomaPISST is written only when set, after the values written by outr.
                if (st.indSomaPISST != TIndSomaPISST::ispNenhum)
                    AddNode(x, T::tcStr, "R07", "indSomaPISST", 1, 1, 1, Code(st.indSomaPISST),
                            "Indica se compõe o total");
            }
        } else {
            const auto& st = imp.COFINSST;
            // COFINSST follows the same rule with the "T" prefix. It takes pCOFINS and vCOFINS
            // from the COFINS table entry.
            if (Pos(st.vBC) || Pos(st.pCOFINS) || Pos(st.qBCProd) || Pos(st.vAliqProd) || Pos(st.vCOFINS)) {
                xmlNodePtr x = AddGroup(imposto, "COFINSST");
                outr(x, t, "T", st.vBC, st.pCOFINS, st.qBCProd, st.vAliqProd, st.vCOFINS);
                if (st.indSomaCOFINSST != TIndSomaCOFINSST::iscNenhum)
                    AddNode(x, T::tcStr, "T07", "indSomaCOFINSST", 1, 1, 1, Code(st.indSomaCOFINSST),
                            "Indica se compõe o total");
            }
        }
    }
}

// Called only for service items. cListServ must be exactly 5 characters and is written as given,
// for example "01.01".
void TNFeXmlWriter::Gerar_ISSQN(xmlNodePtr imposto, const TISSQN& s) {
    xmlNodePtr g = AddGroup(imposto, "ISSQN");
    AddNode(g, T::tcDe2, "U02", "vBC", 1, 15, 1, s.vBC, "Valor da BC do ISSQN");
    AddNode(g, FormatoValor4ou2, "U03", "vAliq", 1, 7, 1, s.vAliq, "Alíquota do ISSQN");
    AddNode(g, T::tcDe2, "U04", "vISSQN", 1, 15, 1, s.vISSQN, "Valor do ISSQN");
    // cMunFG goes through I() as tcInt with an exact length of 7, so a zero or short code fails
    // the length rule.
    AddNode(g, T::tcInt, "U05", "cMunFG", 7, 7, 1, I(s.cMunFG), "Município de ocorrência do fato gerador");
    AddNode(g, T::tcStr, "U06", "cListServ", 5, 5, 1, s.cListServ, "Item da lista de serviços");
    AddNode(g, T::tcDe2, "U07", "vDeducao", 1, 15, 0, s.vDeducao, "Valor dedução");
    AddNode(g, T::tcDe2, "U08", "vOutro", 1, 15, 0, s.vOutro, "Valor outras retenções");
    AddNode(g, T::tcDe2, "U09", "vDescIncond", 1, 15, 0, s.vDescIncond, "Valor desconto incondicionado");
    AddNode(g, T::tcDe2, "U10", "vDescCond", 1, 15, 0, s.vDescCond, "Valor desconto condicionado");
    AddNode(g, T::tcDe2, "U11", "vISSRet", 1, 15, 0, s.vISSRet, "Valor retenção ISS");
    // indISS and indIncentivo are mandatory and written from their codes even when the optional
    // fields above are empty.
    AddNode(g, T::tcStr, "U12", "indISS", 1, 1, 1, Code(s.indISS), "Indicador da exigibilidade do ISS");
    AddNode(g, T::tcStr, "U13", "cServico", 1, 20, 0, s.cServico, "Código do serviço prestado");
    AddNode(g, T::tcInt, "U14", "cMun", 7, 7, 0, I(s.cMun), "Código do município de incidência");
    AddNode(g, T::tcInt, "U15", "cPais", 1, 4, 0, I(s.cPais), "Código do país");
    AddNode(g, T::tcStr, "U16", "nProcesso", 1, 30, 0, s.nProcesso, "Número do processo judicial");
    AddNode(g, T::tcStr, "U17", "indIncentivo", 1, 1, 1, Code(s.indIncentivo),
            "Indicador de incentivo fiscal");
}

// Reached only when pICMSInterPart is positive, and then all nine fields are mandatory. pICMSInter
// is fixed at tcDe2 with length 1..5, while the other rates follow FormatoValor4ou2.
void TNFeXmlWriter::Gerar_ICMSUFDest(xmlNodePtr imposto, const TICMSUFDest& d) {
    xmlNodePtr g = AddGroup(imposto, "ICMSUFDest");
    AddNode(g, T::tcDe2, "NA03", "vBCUFDest", 1, 15, 1, d.vBCUFDest, "Valor da BC do ICMS na UF de destino");
    AddNode(g, T::tcDe2, "NA04", "vBCFCPUFDest", 1, 15, 1, d.vBCFCPUFDest,
            "Valor da BC do FCP na UF de destino");
    AddNode(g, FormatoValor4ou2, "NA05", "pFCPUFDest", 1, 7, 1, d.pFCPUFDest,
            "Percentual do FCP na UF de destino");
    AddNode(g, FormatoValor4ou2, "NA07", "pICMSUFDest", 1, 7, 1, d.pICMSUFDest,
            "Alíquota interna da UF de destino");
    AddNode(g, T::tcDe2, "NA09", "pICMSInter", 1, 5, 1, d.pICMSInter, "Alíquota interestadual");
    AddNode(g, FormatoValor4ou2, "NA11", "pICMSInterPart", 1, 7, 1, d.pICMSInterPart,
            "Percentual de partilha");
    AddNode(g, T::tcDe2, "NA13", "vFCPUFDest", 1, 15, 1, d.vFCPUFDest, "Valor do FCP da UF de destino");
    AddNode(g, T::tcDe2, "NA15", "vICMSUFDest", 1, 15, 1, d.vICMSUFDest, "Valor do ICMS da UF de destino");
    AddNode(g, T::tcDe2, "NA17", "vICMSUFRemet", 1, 15, 1, d.vICMSUFRemet,
            "Valor do ICMS da UF do remetente");
}

}  // namespace zunfe
