/*
 * Builds the tax-reform parts of a document's XML through the writer's AddGroup and AddNode: the
 * government-purchase group of ide, each item's IS and IBSCBS groups, and the ISTot and IBSCBSTot
 * totals. Gerar_IBSCBS is the per-item entry point. It filters on CST and cClassTrib, picks one
 * detail group by CST and model, and hands off to Gerar_gIBSCBS, which calls Gerar_Aliquota for
 * each rate group, or to Gerar_gIBSCBSMono. Besides its arguments the code reads writer state
 * (ModelosDFe, tpNFDebito, tpEnteGov, pRedutor) and sets GerarGrupoIBSCBSTot. Elements are
 * appended in call order, so reordering calls reorders the output.
 */
#include <cstdio>

#include "common/text_encoding.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

using T = TZuTipoCampo;
// Turns a layout enum into its code text through EnumToStr, as a std::string that AddNode can
// take.
std::string Code(auto e) {
    return std::string(EnumToStr(e));
}

// Writes only year and month, zero-padded: a four-digit year and a month give exactly seven
// characters, which matches the 7, 7 bounds on the competApur nodes. Month 3, for example, becomes
// "03".
std::string AnoMes(const LocalDateTime& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d", d.year, d.month);
    return buf;
}

// The first non-zero of two sources of the same layout value.
double Either(double a, double b) {
    // Any non-zero value wins, negatives included. Either(0, 12.5) is 12.5, Either(-1, 5) is -1
    // and Either(3, 7) is 3.
    return a != 0 ? a : b;
}

}  // namespace

// Writes the three members unconditionally, with the enums as their codes.
void TDFeRTCXmlWriter::Gerar_gCompraGov(xmlNodePtr ide, const TgCompraGov& g) {
    xmlNodePtr x = AddGroup(ide, "gCompraGov");
    AddNode(x, T::tcStr, "B31", "tpEnteGov", 1, 1, 1, Code(g.tpEnteGov), "Tipo de ente governamental");
    AddNode(x, T::tcDe4, "B32", "pRedutor", 1, 7, 1, g.pRedutor,
            "Percentual de redução de alíquota em compra governamental");
    AddNode(x, T::tcStr, "B33", "tpOperGov", 1, 1, 1, Code(g.tpOperGov),
            "Tipo de operação com o ente governamental");
}

// pISEspec is the one node here passed with 0 where the others pass 1. Its value comes from
// adRemIS.
void TDFeRTCXmlWriter::Gerar_IS(xmlNodePtr imposto, const TgIS& is) {
    xmlNodePtr g = AddGroup(imposto, "IS");
    AddNode(g, T::tcStr, "UB02", "CSTIS", 3, 3, 1, is.CSTIS,
            "Código de situação tributária do Imposto Seletivo");
    AddNode(g, T::tcStr, "UB03", "cClassTribIS", 6, 6, 1, is.cClassTribIS,
            "Código de classificação tributária do IS");
    AddNode(g, T::tcDe2, "UB05", "vBCIS", 1, 15, 1, is.vBCIS, "Valor da BC do Imposto Seletivo");
    AddNode(g, T::tcDe4, "UB06", "pIS", 1, 7, 1, is.pIS, "Alíquota do Imposto Seletivo");
    AddNode(g, T::tcDe4, "UB07", "pISEspec", 1, 7, 0, is.adRemIS,
            "Alíquota específica por unidade de medida");
    // Trimming first means an all-space unit counts as blank, and then both uTrib and qTrib are
    // left out together.
    if (!Trim(is.uTrib).empty()) {
        AddNode(g, T::tcStr, "UB09", "uTrib", 1, 6, 1, is.uTrib, "Unidade de medida tributável");
        AddNode(g, T::tcDe4, "UB10", "qTrib", 1, 15, 1, is.qTrib, "Quantidade tributável");
    }
    AddNode(g, T::tcDe2, "UB11", "vIS", 1, 15, 1, is.vIS, "Valor do Imposto Seletivo");
}

// Shared by gIBSUF, gIBSMun and gCBS. The caller supplies the group and tag names, so one body
// writes the rate, the optional subgroups and the amount in a fixed order. Every node gets the
// generic id "UB" rather than a per-field one.
void TDFeRTCXmlWriter::Gerar_Aliquota(xmlNodePtr parent, const char* grupo, const char* tagAliq, double aliq,
                                      const TgDif& dif, const TgDevTrib& dev, const TgRed& red,
                                      const char* tagValor, double valor) {
    xmlNodePtr g = AddGroup(parent, grupo);
    AddNode(g, T::tcDe4, "UB", tagAliq, 1, 7, 1, aliq, "Alíquota");
    // A deferral amount without a positive percentage is not written.
    if (dif.pDif > 0) {
        xmlNodePtr d = AddGroup(g, "gDif");
        AddNode(d, T::tcDe4, "UB", "pDif", 1, 7, 1, dif.pDif, "Percentual do diferimento");
        AddNode(d, T::tcDe2, "UB", "vDif", 1, 15, 1, dif.vDif, "Valor do diferimento");
    }
    if (dev.vDevTrib > 0) {
        xmlNodePtr d = AddGroup(g, "gDevTrib");
        AddNode(d, T::tcDe2, "UB", "vDevTrib", 1, 15, 1, dev.vDevTrib, "Valor do tributo devolvido");
    }
    // pRedutor here is not a parameter but writer state. A positive value adds gRed to all three
    // rate groups even when red holds only zeros.
    if (red.pRedAliq > 0 || red.pAliqEfet > 0 || pRedutor > 0) {
        xmlNodePtr d = AddGroup(g, "gRed");
        AddNode(d, T::tcDe4, "UB", "pRedAliq", 1, 7, 1, red.pRedAliq, "Percentual da redução de alíquota");
        AddNode(d, T::tcDe4, "UB", "pAliqEfet", 1, 7, 1, red.pAliqEfet, "Alíquota efetiva");
    }
    AddNode(g, T::tcDe2, "UB", tagValor, 1, 15, 1, valor, "Valor");
}

// Appends vBC, gIBSUF, gIBSMun, vIBS and gCBS in that order. vIBS sits between the municipal and
// CBS groups, so moving these calls changes the document.
void TDFeRTCXmlWriter::Gerar_gIBSCBS(xmlNodePtr parent, const TgIBSCBS& g) {
    xmlNodePtr x = AddGroup(parent, "gIBSCBS");
    AddNode(x, T::tcDe2, "UB15", "vBC", 1, 15, 1, g.vBC, "Base de cálculo do IBS e da CBS");
    Gerar_Aliquota(x, "gIBSUF", "pIBSUF", g.gIBSUF.pIBSUF, g.gIBSUF.gDif, g.gIBSUF.gDevTrib, g.gIBSUF.gRed,
                   "vIBSUF", g.gIBSUF.vIBSUF);
    Gerar_Aliquota(x, "gIBSMun", "pIBSMun", g.gIBSMun.pIBSMun, g.gIBSMun.gDif, g.gIBSMun.gDevTrib,
                   g.gIBSMun.gRed, "vIBSMun", g.gIBSMun.vIBSMun);
    AddNode(x, T::tcDe2, "UB35", "vIBS", 1, 15, 1, g.vIBS, "Valor do IBS");
    Gerar_Aliquota(x, "gCBS", "pCBS", g.gCBS.pCBS, g.gCBS.gDif, g.gCBS.gDevTrib, g.gCBS.gRed, "vCBS",
                   g.gCBS.vCBS);
    const auto& r = g.gTribRegular;
    // cstNenhum marks the regular-taxation block as absent. Once it is present, all eight nodes go
    // out, zeros included.
    if (r.CSTReg != TCSTIBSCBS::cstNenhum) {
        xmlNodePtr t = AddGroup(x, "gTribRegular");
        AddNode(t, T::tcStr, "UB69", "CSTReg", 3, 3, 1, Code(r.CSTReg), "CST da tributação regular");
        AddNode(t, T::tcStr, "UB70", "cClassTribReg", 6, 6, 1, r.cClassTribReg,
                "Classificação tributária regular");
        AddNode(t, T::tcDe4, "UB71", "pAliqEfetRegIBSUF", 1, 7, 1, r.pAliqEfetRegIBSUF,
                "Alíquota efetiva regular do IBS UF");
        AddNode(t, T::tcDe2, "UB72", "vTribRegIBSUF", 1, 15, 1, r.vTribRegIBSUF, "Valor regular do IBS UF");
        AddNode(t, T::tcDe4, "UB73", "pAliqEfetRegIBSMun", 1, 7, 1, r.pAliqEfetRegIBSMun,
                "Alíquota efetiva regular do IBS município");
        AddNode(t, T::tcDe2, "UB74", "vTribRegIBSMun", 1, 15, 1, r.vTribRegIBSMun,
                "Valor regular do IBS município");
        AddNode(t, T::tcDe4, "UB75", "pAliqEfetRegCBS", 1, 7, 1, r.pAliqEfetRegCBS,
                "Alíquota efetiva regular da CBS");
        AddNode(t, T::tcDe2, "UB76", "vTribRegCBS", 1, 15, 1, r.vTribRegCBS, "Valor regular da CBS");
    }
    const auto& c = g.gTribCompraGov;
    // Needs both a positive IBS UF rate and the writer-level tpEnteGov. A gTribCompraGov filled on
    // an item while no entity is set is dropped.
    if (c.pAliqIBSUF > 0 && tpEnteGov != TtpEnteGov::tcgNenhum) {
        xmlNodePtr t = AddGroup(x, "gTribCompraGov");
        AddNode(t, T::tcDe4, "UB82a", "pAliqIBSUF", 1, 7, 1, c.pAliqIBSUF, "Alíquota do IBS UF");
        AddNode(t, T::tcDe2, "UB82b", "vTribIBSUF", 1, 15, 1, c.vTribIBSUF, "Valor do IBS UF");
        AddNode(t, T::tcDe4, "UB82c", "pAliqIBSMun", 1, 7, 1, c.pAliqIBSMun, "Alíquota do IBS município");
        AddNode(t, T::tcDe2, "UB82d", "vTribIBSMun", 1, 15, 1, c.vTribIBSMun, "Valor do IBS município");
        AddNode(t, T::tcDe4, "UB82e", "pAliqCBS", 1, 7, 1, c.pAliqCBS, "Alíquota da CBS");
        AddNode(t, T::tcDe2, "UB82f", "vTribCBS", 1, 15, 1, c.vTribCBS, "Valor da CBS");
    }
}

// Merges the ad-rem and ad-valorem inputs into single layout groups with Either. gMonoPadrao,
// gMonoReten and gMonoRet are each written only when one of their five merged or read values is
// positive, and gMonoDif when one of its four is. The two item totals are always written.
void TDFeRTCXmlWriter::Gerar_gIBSCBSMono(xmlNodePtr parent, const TgIBSCBSMono& m) {
    xmlNodePtr x = AddGroup(parent, "gIBSCBSMono");
    const auto& ir = m.gIBSMonoAdRem;
    const auto& cr = m.gCBSMonoAdRem;
    const auto& iv = m.gIBSMonoAdValorem;
    const auto& cv = m.gCBSMonoAdValorem;

    // The quantity prefers the IBS ad-rem source and the amounts the ad-valorem one. For example,
    // iv vIBSMono 0 with ir vIBSMono 40 gives 40, while iv 25 with ir 40 gives 25.
    const double qBCMono = Either(ir.gMonoPadrao.qBCMono, cr.gMonoPadrao.qBCMono);
    const double vIBSMono = Either(iv.gMonoPadrao.vIBSMono, ir.gMonoPadrao.vIBSMono);
    const double vCBSMono = Either(cv.gMonoPadrao.vCBSMono, cr.gMonoPadrao.vCBSMono);
    if (qBCMono > 0 || ir.gMonoPadrao.adRemIBS > 0 || cr.gMonoPadrao.adRemCBS > 0 || vIBSMono > 0 ||
        vCBSMono > 0) {
        xmlNodePtr g = AddGroup(x, "gMonoPadrao");
        AddNode(g, T::tcDe4, "UB85", "qBCMono", 1, 15, 1, qBCMono, "Quantidade tributada na monofasia");
        AddNode(g, T::tcDe4, "UB86", "adRemIBS", 1, 7, 1, ir.gMonoPadrao.adRemIBS, "Alíquota ad rem do IBS");
        AddNode(g, T::tcDe4, "UB87", "adRemCBS", 1, 7, 1, cr.gMonoPadrao.adRemCBS, "Alíquota ad rem da CBS");
        AddNode(g, T::tcDe2, "UB88", "vIBSMono", 1, 15, 1, vIBSMono, "Valor do IBS monofásico");
        AddNode(g, T::tcDe2, "UB89", "vCBSMono", 1, 15, 1, vCBSMono, "Valor da CBS monofásica");
    }
    // For retention the precedence flips: the ad-rem amount comes first, and the ad-valorem one
    // only fills a zero.
    const double qReten = Either(ir.gMonoReten.qBCMonoReten, cr.gMonoReten.qBCMonoReten);
    const double vIBSReten = Either(ir.gMonoReten.vIBSMonoReten, iv.gMonoReten.vIBSMonoReten);
    const double vCBSReten = Either(cr.gMonoReten.vCBSMonoReten, cv.gMonoReten.vCBSMonoReten);
    if (qReten > 0 || ir.gMonoReten.adRemIBSReten > 0 || cr.gMonoReten.adRemCBSReten > 0 || vIBSReten > 0 ||
        vCBSReten > 0) {
        xmlNodePtr g = AddGroup(x, "gMonoReten");
        AddNode(g, T::tcDe4, "UB91", "qBCMonoReten", 1, 15, 1, qReten,
                "Quantidade tributada sujeita a retenção");
        AddNode(g, T::tcDe4, "UB92", "adRemIBSReten", 1, 7, 1, ir.gMonoReten.adRemIBSReten,
                "Alíquota ad rem do IBS retido");
        AddNode(g, T::tcDe2, "UB93", "vIBSMonoReten", 1, 15, 1, vIBSReten, "Valor do IBS sujeito a retenção");
        AddNode(g, T::tcDe4, "UB94", "adRemCBSReten", 1, 7, 1, cr.gMonoReten.adRemCBSReten,
                "Alíquota ad rem da CBS retida");
        AddNode(g, T::tcDe2, "UB95", "vCBSMonoReten", 1, 15, 1, vCBSReten, "Valor da CBS sujeita a retenção");
    }
    // Uses the same ad-rem-first order as retention.
    const double qRet = Either(ir.gMonoRet.qBCMonoRet, cr.gMonoRet.qBCMonoRet);
    const double vIBSRet = Either(ir.gMonoRet.vIBSMonoRet, iv.gMonoRet.vIBSMonoRet);
    const double vCBSRet = Either(cr.gMonoRet.vCBSMonoRet, cv.gMonoRet.vCBSMonoRet);
    if (qRet > 0 || ir.gMonoRet.adRemIBSRet > 0 || cr.gMonoRet.adRemCBSRet > 0 || vIBSRet > 0 ||
        vCBSRet > 0) {
        xmlNodePtr g = AddGroup(x, "gMonoRet");
        AddNode(g, T::tcDe4, "UB97", "qBCMonoRet", 1, 15, 1, qRet,
                "Quantidade tributada retida anteriormente");
        AddNode(g, T::tcDe4, "UB98", "adRemIBSRet", 1, 7, 1, ir.gMonoRet.adRemIBSRet,
                "Alíquota ad rem do IBS retido");
        AddNode(g, T::tcDe2, "UB99", "vIBSMonoRet", 1, 15, 1, vIBSRet, "Valor do IBS retido anteriormente");
        AddNode(g, T::tcDe4, "UB100", "adRemCBSRet", 1, 7, 1, cr.gMonoRet.adRemCBSRet,
                "Alíquota ad rem da CBS retida");
        AddNode(g, T::tcDe2, "UB101", "vCBSMonoRet", 1, 15, 1, vCBSRet, "Valor da CBS retida anteriormente");
    }
    const auto& d = m.gMonoDif;
    if (d.pDifIBS > 0 || d.vIBSMonoDif > 0 || d.pDifCBS > 0 || d.vCBSMonoDif > 0) {
        xmlNodePtr g = AddGroup(x, "gMonoDif");
        AddNode(g, T::tcDe4, "UB103", "pDifIBS", 1, 7, 1, d.pDifIBS, "Percentual do diferimento do IBS");
        AddNode(g, T::tcDe2, "UB104", "vIBSMonoDif", 1, 15, 1, d.vIBSMonoDif, "Valor do IBS diferido");
        AddNode(g, T::tcDe4, "UB105", "pDifCBS", 1, 7, 1, d.pDifCBS, "Percentual do diferimento da CBS");
        AddNode(g, T::tcDe2, "UB106", "vCBSMonoDif", 1, 15, 1, d.vCBSMonoDif, "Valor da CBS diferida");
    }
    // Written even when every subgroup above was skipped, so gIBSCBSMono always holds at least
    // these two nodes.
    AddNode(x, T::tcDe2, "UB107", "vTotIBSMonoItem", 1, 15, 1, m.vTotIBSMonoItem,
            "Total do IBS monofásico do item");
    AddNode(x, T::tcDe2, "UB108", "vTotCBSMonoItem", 1, 15, 1, m.vTotCBSMonoItem,
            "Total da CBS monofásica do item");
}

// Both a CST and a non-blank cClassTrib are required. Otherwise nothing is written and the totals
// flag keeps its previous value.
void TDFeRTCXmlWriter::Gerar_IBSCBS(xmlNodePtr imposto, const TIBSCBS& b) {
    if (b.CST == TCSTIBSCBS::cstNenhum || Trim(b.cClassTrib).empty()) return;
    // Raised before any node is added, so every item that passes the check sets the writer-wide
    // GerarGrupoIBSCBSTot; nothing here clears it.
    GerarGrupoIBSCBSTot = true;
    xmlNodePtr g = AddGroup(imposto, "IBSCBS");
    AddNode(g, T::tcStr, "UB13", "CST", 3, 3, 1, Code(b.CST),
            "Código de situação tributária do IBS e da CBS");
    AddNode(g, T::tcStr, "UB14", "cClassTrib", 6, 6, 1, b.cClassTrib,
            "Código de classificação tributária do IBS e da CBS");
    if (b.indDoacao == TIndicadorEx::tieSim)
        AddNode(g, T::tcStr, "UB14a", "indDoacao", 1, 1, 1, Code(b.indDoacao), "Indicador de doação");

    using C = TCSTIBSCBS;
    // The model decides which CSTs select a detail group. cst000 and cst200 take gIBSCBS for any
    // model, while cst510, cst515, cst550 and cst830 do so only for NF-e. For example, cst510 on
    // another model falls through every branch and gets no detail group.
    const bool nfe = ModelosDFe == TModeloDFe::moNFe;
    const C cst = b.CST;
    const bool cheio =
        cst == C::cst000 || cst == C::cst200 ||
        (nfe && (cst == C::cst510 || cst == C::cst515 || cst == C::cst550 || cst == C::cst830));
    if (cheio) {
        Gerar_gIBSCBS(g, b.gIBSCBS);
    } else if (cst == C::cst620) {
        Gerar_gIBSCBSMono(g, b.gIBSCBSMono);
    } else if (nfe && cst == C::cst800) {
        xmlNodePtr t = AddGroup(g, "gTransfCred");
        AddNode(t, T::tcDe2, "UB107", "vIBS", 1, 15, 1, b.gTransfCred.vIBS, "Valor do IBS a transferir");
        AddNode(t, T::tcDe2, "UB108", "vCBS", 1, 15, 1, b.gTransfCred.vCBS, "Valor da CBS a transferir");
    } else if (nfe && cst == C::cst811) {
        xmlNodePtr t = AddGroup(g, "gAjusteCompet");
        AddNode(t, T::tcStr, "UB113", "competApur", 7, 7, 1, AnoMes(b.gAjusteCompet.competApur),
                "Ano e mês de competência");
        AddNode(t, T::tcDe2, "UB114", "vIBS", 1, 15, 1, b.gAjusteCompet.vIBS, "Valor do IBS");
        AddNode(t, T::tcDe2, "UB115", "vCBS", 1, 15, 1, b.gAjusteCompet.vCBS, "Valor da CBS");
    }
    const auto& e = b.gEstornoCred;
    // For NF-e with tpNFDebito tdPerdaEmEstoque the group is forced, even when both amounts are
    // zero.
    if (e.vIBSEstCred > 0 || e.vCBSEstCred > 0 || (nfe && tpNFDebito == TtpNFDebito::tdPerdaEmEstoque)) {
        xmlNodePtr t = AddGroup(g, "gEstornoCred");
        AddNode(t, T::tcDe2, "UB117", "vIBSEstCred", 1, 15, 1, e.vIBSEstCred, "Valor do IBS a estornar");
        AddNode(t, T::tcDe2, "UB118", "vCBSEstCred", 1, 15, 1, e.vCBSEstCred, "Valor da CBS a estornar");
    }
    // The credit groups below exist only for NF-e, so other models stop after gEstornoCred.
    if (!nfe) return;
    const auto& cp = b.gCredPresOper;
    // A set cCredPres takes precedence, and gCredPresIBSZFM is then skipped whatever it holds.
    if (cp.cCredPres != TcCredPres::cpNenhum) {
        xmlNodePtr t = AddGroup(g, "gCredPresOper");
        AddNode(t, T::tcDe2, "UB120", "vBCCredPres", 1, 15, 1, cp.vBCCredPres,
                "Base de cálculo do crédito presumido");
        AddNode(t, T::tcStr, "UB121", "cCredPres", 2, 2, 1, Code(cp.cCredPres),
                "Código de classificação do crédito presumido");
        // Skips a credit subgroup with no positive value. Otherwise it writes pCredPres and
        // exactly one amount, the suspended one when that is positive. For example, pCredPres 1.5,
        // vCredPres 30 and vCredPresCondSus 0 write pCredPres and vCredPres; with vCredPresCondSus
        // 10, vCredPres is dropped instead.
        auto credito = [&](const char* tag, const TgCredPres& c) {
            if (!(c.pCredPres > 0 || c.vCredPres > 0 || c.vCredPresCondSus > 0)) return;
            xmlNodePtr p = AddGroup(t, tag);
            AddNode(p, T::tcDe4, "UB123", "pCredPres", 1, 7, 1, c.pCredPres,
                    "Percentual do crédito presumido");
            if (c.vCredPresCondSus > 0)
                AddNode(p, T::tcDe2, "UB125", "vCredPresCondSus", 1, 15, 1, c.vCredPresCondSus,
                        "Valor do crédito presumido em condição suspensiva");
            else
                AddNode(p, T::tcDe2, "UB124", "vCredPres", 1, 15, 1, c.vCredPres,
                        "Valor do crédito presumido");
        };
        credito("gIBSCredPres", cp.gIBSCredPres);
        credito("gCBSCredPres", cp.gCBSCredPres);
    } else if (b.gCredPresIBSZFM.tpCredPresIBSZFM != TTpCredPresIBSZFM::tcpNenhum) {
        const auto& z = b.gCredPresIBSZFM;
        xmlNodePtr t = AddGroup(g, "gCredPresIBSZFM");
        AddNode(t, T::tcStr, "UB132", "competApur", 7, 7, 1, AnoMes(z.competApur),
                "Ano e mês de competência");
        AddNode(t, T::tcStr, "UB133", "tpCredPresIBSZFM", 1, 1, 1, Code(z.tpCredPresIBSZFM),
                "Tipo de crédito presumido na ZFM");
        AddNode(t, T::tcDe2, "UB134", "vCredPresIBSZFM", 1, 15, 1, z.vCredPresIBSZFM,
                "Valor do crédito presumido na ZFM");
    }
}

// Always writes ISTot with its single total, with no zero check.
void TDFeRTCXmlWriter::Gerar_ISTot(xmlNodePtr total, const TISTot& tot) {
    xmlNodePtr g = AddGroup(total, "ISTot");
    AddNode(g, T::tcDe2, "W31", "vIS", 1, 15, 1, tot.vIS, "Valor total do Imposto Seletivo");
}

// vBCIBSCBS is written unconditionally. Each subgroup after it is gated by a positivity test on
// its own amounts.
void TDFeRTCXmlWriter::Gerar_IBSCBSTot(xmlNodePtr total, const TIBSCBSTot& t) {
    xmlNodePtr g = AddGroup(total, "IBSCBSTot");
    AddNode(g, T::tcDe2, "W34", "vBCIBSCBS", 1, 15, 1, t.vBCIBSCBS,
            "Total da base de cálculo do IBS e da CBS");
    const auto& i = t.gIBS;
    // The test does not look at vIBSUF or vIBSMun. When it passes, gIBSUF and gIBSMun are both
    // written, with zeros where empty.
    if (i.vIBS > 0 || i.gIBSUFTot.vDif > 0 || i.gIBSUFTot.vDevTrib > 0 || i.gIBSMunTot.vDif > 0 ||
        i.gIBSMunTot.vDevTrib > 0 || i.vCredPres > 0 || i.vCredPresCondSus > 0) {
        xmlNodePtr x = AddGroup(g, "gIBS");
        xmlNodePtr uf = AddGroup(x, "gIBSUF");
        AddNode(uf, T::tcDe2, "W37", "vDif", 1, 15, 1, i.gIBSUFTot.vDif, "Total do diferimento");
        AddNode(uf, T::tcDe2, "W38", "vDevTrib", 1, 15, 1, i.gIBSUFTot.vDevTrib,
                "Total de devoluções de tributos");
        AddNode(uf, T::tcDe2, "W39", "vIBSUF", 1, 15, 1, i.gIBSUFTot.vIBSUF, "Total do IBS da UF");
        xmlNodePtr mun = AddGroup(x, "gIBSMun");
        AddNode(mun, T::tcDe2, "W41", "vDif", 1, 15, 1, i.gIBSMunTot.vDif, "Total do diferimento");
        AddNode(mun, T::tcDe2, "W42", "vDevTrib", 1, 15, 1, i.gIBSMunTot.vDevTrib,
                "Total de devoluções de tributos");
        AddNode(mun, T::tcDe2, "W43", "vIBSMun", 1, 15, 1, i.gIBSMunTot.vIBSMun, "Total do IBS do município");
        AddNode(x, T::tcDe2, "W44", "vIBS", 1, 15, 1, i.vIBS, "Total do IBS");
        AddNode(x, T::tcDe2, "W45", "vCredPres", 1, 15, 1, i.vCredPres, "Total do crédito presumido");
        AddNode(x, T::tcDe2, "W46", "vCredPresCondSus", 1, 15, 1, i.vCredPresCondSus,
                "Total do crédito presumido em condição suspensiva");
    }
    const auto& c = t.gCBS;
    // gCBS has no UF or municipal split, so its five amounts sit directly in the group.
    if (c.vCBS > 0 || c.vDif > 0 || c.vDevTrib > 0 || c.vCredPres > 0 || c.vCredPresCondSus > 0) {
        xmlNodePtr x = AddGroup(g, "gCBS");
        AddNode(x, T::tcDe2, "W48", "vDif", 1, 15, 1, c.vDif, "Total do diferimento");
        AddNode(x, T::tcDe2, "W49", "vDevTrib", 1, 15, 1, c.vDevTrib, "Total de devoluções de tributos");
        AddNode(x, T::tcDe2, "W50", "vCBS", 1, 15, 1, c.vCBS, "Total da CBS");
        AddNode(x, T::tcDe2, "W51", "vCredPres", 1, 15, 1, c.vCredPres, "Total do crédito presumido");
        AddNode(x, T::tcDe2, "W52", "vCredPresCondSus", 1, 15, 1, c.vCredPresCondSus,
                "Total do crédito presumido em condição suspensiva");
    }
    const auto& m = t.gMono;
    // If any one of the six monophasic totals is positive, all six are written.
    if (m.vIBSMono > 0 || m.vCBSMono > 0 || m.vIBSMonoReten > 0 || m.vCBSMonoReten > 0 || m.vIBSMonoRet > 0 ||
        m.vCBSMonoRet > 0) {
        xmlNodePtr x = AddGroup(g, "gMono");
        AddNode(x, T::tcDe2, "W54", "vIBSMono", 1, 15, 1, m.vIBSMono, "Total do IBS monofásico");
        AddNode(x, T::tcDe2, "W55", "vCBSMono", 1, 15, 1, m.vCBSMono, "Total da CBS monofásica");
        AddNode(x, T::tcDe2, "W56", "vIBSMonoReten", 1, 15, 1, m.vIBSMonoReten,
                "Total do IBS monofásico sujeito a retenção");
        AddNode(x, T::tcDe2, "W57", "vCBSMonoReten", 1, 15, 1, m.vCBSMonoReten,
                "Total da CBS monofásica sujeita a retenção");
        AddNode(x, T::tcDe2, "W58", "vIBSMonoRet", 1, 15, 1, m.vIBSMonoRet,
                "Total do IBS monofásico retido anteriormente");
        AddNode(x, T::tcDe2, "W59", "vCBSMonoRet", 1, 15, 1, m.vCBSMonoRet,
                "Total da CBS monofásica retida anteriormente");
    }
    const auto& e = t.gEstornoCred;
    // Unlike the item-level gEstornoCred, no model or debit-note type forces this group.
    if (e.vIBSEstCred > 0 || e.vCBSEstCred > 0) {
        xmlNodePtr x = AddGroup(g, "gEstornoCred");
        AddNode(x, T::tcDe2, "W59a", "vIBSEstCred", 1, 15, 1, e.vIBSEstCred, "Total do IBS a estornar");
        AddNode(x, T::tcDe2, "W59b", "vCBSEstCred", 1, 15, 1, e.vCBSEstCred, "Total da CBS a estornar");
    }
}

}  // namespace zunfe
