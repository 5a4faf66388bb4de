/*
 * Fills one item of the note model from its det element, handing prod, imposto and each of their
 * groups to a reader of its own. Every reader takes a node that may be empty, as Filho gives for
 * an absent tag, plus a reference into the model. Most readers return at once on an empty node, so
 * an absent group leaves its part of the model as it was. Repeated elements are appended in
 * document order through New(). Scalar fields go through the node's typed getters or through the
 * LerValores/LerDecimais tables, which pair tag names with member pointers; the getters throw on
 * text they refuse.
 */
#include "nfe/nfe_xml_reader_det.h"

#include <utility>

namespace zunfe {
namespace {

using No = TZuXmlNo;

// ---- prod -----------------------------------------------------------------------

void LerDI(const No& x, TDICollectionItem& di) {
    // Dates go through DataHora: empty text gives the zero date, and malformed text throws.
    di.nDi = x.Str("nDI");
    di.dDi = x.DataHora("dDI");
    di.xLocDesemb = x.Str("xLocDesemb");
    di.UFDesemb = x.Str("UFDesemb");
    di.dDesemb = x.DataHora("dDesemb");
    // Enumerations pass the field's current value along with the tag.
    di.tpViaTransp = x.Enum("tpViaTransp", di.tpViaTransp);
    di.vAFRMM = x.Valor("vAFRMM");
    di.tpIntermedio = x.Enum("tpIntermedio", di.tpIntermedio);
    // CNPJCPF reads CNPJ and falls back to CPF when CNPJ is empty.
    di.CNPJ = x.CNPJCPF();
    di.UFTerceiro = x.Str("UFTerceiro");
    di.cExportador = x.Str("cExportador");
    // Each adi becomes a new entry of di.adi, in document order.
    for (const No& a : x.Filhos("adi")) {
        auto& adi = di.adi.New();
        adi.nAdicao = a.Int("nAdicao");
        adi.nSeqAdi = a.Int("nSeqAdic");
        adi.cFabricante = a.Str("cFabricante");
        adi.vDescDI = a.Valor("vDescDI");
        adi.nDraw = a.Str("nDraw");
    }
}

void LerVeicProd(const No& x, TveicProd& v) {
    // An absent veicProd arrives as an empty node and leaves v untouched.
    if (!x) return;
    v.tpOP = x.Str("tpOp");
    v.chassi = x.Str("chassi");
    v.cCor = x.Str("cCor");
    v.xCor = x.Str("xCor");
    v.pot = x.Str("pot");
    v.Cilin = x.Str("cilin");
    v.pesoL = x.Str("pesoL");
    v.pesoB = x.Str("pesoB");
    v.nSerie = x.Str("nSerie");
    v.tpComb = x.Str("tpComb");
    v.nMotor = x.Str("nMotor");
    v.CMT = x.Str("CMT");
    v.dist = x.Str("dist");
    // Int throws on text that is not a whole number or does not fit 32 bits; empty text gives 0.
    v.anoMod = x.Int("anoMod");
    v.anoFab = x.Int("anoFab");
    v.tpPint = x.Str("tpPint");
    v.tpVeic = x.Int("tpVeic");
    v.espVeic = x.Int("espVeic");
    v.VIN = x.Str("VIN");
    v.condVeic = x.Enum("condVeic", v.condVeic);
    v.cMod = x.Str("cMod");
    v.cCorDENATRAN = x.Str("cCorDENATRAN");
    v.lota = x.Int("lota");
    v.tpRest = x.Int("tpRest");
}

void LerComb(const No& x, TComb& c) {
    if (!x) return;
    c.cProdANP = x.Int("cProdANP");
    c.descANP = x.Str("descANP");
    // These Money fields are listed as pairs of tag name and member pointer, read from the comb
    // node itself.
    LerValores<TComb>(x, c,
                      {{"pMixGN", &TComb::pMixGN},
                       {"pGLP", &TComb::pGLP},
                       {"pGNn", &TComb::pGNn},
                       {"pGNi", &TComb::pGNi},
                       {"vPart", &TComb::vPart},
                       {"qTemp", &TComb::qTemp},
                       {"pBio", &TComb::pBio}});
    c.CODIF = x.Str("CODIF");
    c.UFcons = x.Str("UFCons");
    // CIDE and encerrante are each read only when present; otherwise their model parts keep their
    // values.
    if (const No d = x.Filho("CIDE"))
        LerValores<TCIDE>(
            d, c.CIDE,
            {{"qBCProd", &TCIDE::qBCProd}, {"vAliqProd", &TCIDE::vAliqProd}, {"vCIDE", &TCIDE::vCIDE}});
    if (const No d = x.Filho("encerrante")) {
        c.encerrante.nBico = d.Int("nBico");
        c.encerrante.nBomba = d.Int("nBomba");
        c.encerrante.nTanque = d.Int("nTanque");
        c.encerrante.vEncIni = d.Valor("vEncIni");
        c.encerrante.vEncFin = d.Valor("vEncFin");
    }
    // Each origComb appends one entry, so several origins stay in document order.
    for (const No& d : x.Filhos("origComb")) {
        auto& o = c.origComb.New();
        o.indImport = d.Enum("indImport", o.indImport);
        o.cUFOrig = d.Int("cUFOrig");
        o.pOrig = d.Valor("pOrig");
    }
}

void LerProd(const No& g, TProd& p) {
    // An absent prod leaves p as it was; LerDet still sets nItem afterwards.
    if (!g) return;
    p.cProd = g.Str("cProd");
    p.cEAN = g.Str("cEAN");
    p.cBarra = g.Str("cBarra");
    p.xProd = g.Str("xProd");
    p.NCM = g.Str("NCM");
    // Each NVE is appended with its trimmed text.
    for (const No& n : g.Filhos("NVE")) p.NVE.New().NVE = n.Texto();
    p.CEST = g.Str("CEST");
    p.indEscala = g.Enum("indEscala", p.indEscala);
    p.CNPJFab = g.Str("CNPJFab");
    p.cBenef = g.Str("cBenef");
    for (const No& c : g.Filhos("gCred")) {
        auto& cred = p.CredPresumido.New();
        cred.cCredPresumido = c.Str("cCredPresumido");
        // gCred values are doubles read through Dec, unlike the Money fields around them.
        cred.pCredPresumido = c.Dec("pCredPresumido");
        cred.vCredPresumido = c.Dec("vCredPresumido");
    }
    p.tpCredPresIBSZFM = g.Enum("tpCredPresIBSZFM", p.tpCredPresIBSZFM);
    p.EXTIPI = g.Str("EXTIPI");
    p.CFOP = g.Str("CFOP");
    p.uCom = g.Str("uCom");
    // Quantities and totals use Money, bounded to 14 integer digits, while unit prices use Dec,
    // which has no such bound.
    p.qCom = g.Valor("qCom");
    p.vUnCom = g.Dec("vUnCom");
    p.vProd = g.Valor("vProd");
    p.cEANTrib = g.Str("cEANTrib");
    p.cBarraTrib = g.Str("cBarraTrib");
    p.uTrib = g.Str("uTrib");
    p.qTrib = g.Valor("qTrib");
    p.vUnTrib = g.Dec("vUnTrib");
    LerValores<TProd>(g, p,
                      {{"vFrete", &TProd::vFrete},
                       {"vSeg", &TProd::vSeg},
                       {"vDesc", &TProd::vDesc},
                       {"vOutro", &TProd::vOutro}});
    p.IndTot = g.Enum("indTot", p.IndTot);
    p.indBemMovelUsado = g.Enum("indBemMovelUsado", p.indBemMovelUsado);
    // Each DI is appended first and then filled in place by LerDI.
    for (const No& d : g.Filhos("DI")) LerDI(d, p.DI.New());
    for (const No& d : g.Filhos("detExport")) {
        auto& e = p.detExport.New();
        e.nDraw = d.Str("nDraw");
        // exportInd is looked up without a check. When it is absent, ind is an empty node whose
        // own lookups find no child.
        const No ind = d.Filho("exportInd");
        e.nRE = ind.Str("nRE");
        e.chNFe = ind.Str("chNFe");
        e.qExport = ind.Valor("qExport");
    }
    p.xPed = g.Str("xPed");
    p.nItemPed = g.Str("nItemPed");
    p.nFCI = g.Str("nFCI");
    // Each rastro entry reads its batch quantity as Money and both of its dates through DataHora.
    for (const No& d : g.Filhos("rastro")) {
        auto& r = p.rastro.New();
        r.nLote = d.Str("nLote");
        r.qLote = d.Valor("qLote");
        r.dFab = d.DataHora("dFab");
        r.dVal = d.DataHora("dVal");
        r.cAgreg = d.Str("cAgreg");
    }
    // LerVeicProd returns at once when veicProd is absent, as LerComb does for comb below.
    LerVeicProd(g.Filho("veicProd"), p.veicProd);
    for (const No& d : g.Filhos("med")) {
        auto& m = p.med.New();
        m.cProdANVISA = d.Str("cProdANVISA");
        m.xMotivoIsencao = d.Str("xMotivoIsencao");
        m.nLote = d.Str("nLote");
        m.qLote = d.Valor("qLote");
        m.dFab = d.DataHora("dFab");
        m.dVal = d.DataHora("dVal");
        m.vPMC = d.Valor("vPMC");
    }
    // Each arma element appends one entry, with its type read as an enumeration.
    for (const No& d : g.Filhos("arma")) {
        auto& a = p.arma.New();
        a.tpArma = d.Enum("tpArma", a.tpArma);
        a.nSerie = d.Str("nSerie");
        a.nCano = d.Str("nCano");
        a.descr = d.Str("descr");
    }
    LerComb(g.Filho("comb"), p.comb);
    p.nRECOPI = g.Str("nRECOPI");
}

// ---- classic taxes ----------------------------------------------------------------

void LerICMS(const No& g, TICMS& i) {
    if (!g) return;
    using T = TICMS;
    i.orig = g.Enum("orig", i.orig);
    // The partition and the ST-transfer groups reuse two-digit CSTs of their
    // own: the group name tells them apart ("10part", "41rep"...).
    std::string cst = g.Str("CST");
    // Trace: CST "10" inside ICMSPart becomes "10part", and CST "41" inside ICMSST becomes
    // "41rep"; elsewhere the CST stays as written. An empty CST gets no suffix, so LerEnum still
    // sees empty text.
    if (!cst.empty() && g.Nome() == "ICMSPart") cst += "part";
    if (!cst.empty() && g.Nome() == "ICMSST") cst += "rep";
    // LerEnum throws on a code outside the table.
    i.CST = LerEnum(cst, i.CST);
    i.CSOSN = g.Enum("CSOSN", i.CSOSN);
    i.modBC = g.Enum("modBC", i.modBC);
    i.modBCST = g.Enum("modBCST", i.modBCST);
    i.motDesICMS = g.Enum("motDesICMS", i.motDesICMS);
    i.motDesICMSST = g.Enum("motDesICMSST", i.motDesICMSST);
    i.motRedAdRem = g.Enum("motRedAdRem", i.motRedAdRem);
    i.indDeduzDeson = g.Enum("indDeduzDeson", i.indDeduzDeson);
    i.UFST = g.Str("UFST");
    i.cBenefRBC = g.Str("cBenefRBC");
    // The same list serves every ICMS variant, whichever group name g has.
    LerValores<T>(g, i,
                  {{"pRedBC", &T::pRedBC},
                   {"vBC", &T::vBC},
                   {"pICMS", &T::pICMS},
                   {"vICMS", &T::vICMS},
                   {"pMVAST", &T::pMVAST},
                   {"pRedBCST", &T::pRedBCST},
                   {"vBCST", &T::vBCST},
                   {"pICMSST", &T::pICMSST},
                   {"vICMSST", &T::vICMSST},
                   {"pBCOp", &T::pBCOp},
                   {"vBCSTRet", &T::vBCSTRet},
                   {"vICMSSTRet", &T::vICMSSTRet},
                   {"pCredSN", &T::pCredSN},
                   {"vCredICMSSN", &T::vCredICMSSN},
                   {"vBCSTDest", &T::vBCSTDest},
                   {"vICMSSTDest", &T::vICMSSTDest},
                   {"vICMSDeson", &T::vICMSDeson},
                   {"vICMSOp", &T::vICMSOp},
                   {"pDif", &T::pDif},
                   {"vICMSDif", &T::vICMSDif},
                   {"vBCFCP", &T::vBCFCP},
                   {"pFCP", &T::pFCP},
                   {"vFCP", &T::vFCP},
                   {"vBCFCPST", &T::vBCFCPST},
                   {"pFCPST", &T::pFCPST},
                   {"vFCPST", &T::vFCPST},
                   {"vBCFCPSTRet", &T::vBCFCPSTRet},
                   {"pFCPSTRet", &T::pFCPSTRet},
                   {"vFCPSTRet", &T::vFCPSTRet},
                   {"pST", &T::pST},
                   {"pRedBCEfet", &T::pRedBCEfet},
                   {"vBCEfet", &T::vBCEfet},
                   {"pICMSEfet", &T::pICMSEfet},
                   {"vICMSEfet", &T::vICMSEfet},
                   {"vICMSSubstituto", &T::vICMSSubstituto},
                   {"vICMSSTDeson", &T::vICMSSTDeson},
                   {"pFCPDif", &T::pFCPDif},
                   {"vFCPDif", &T::vFCPDif},
                   {"vFCPEfet", &T::vFCPEfet},
                   {"adRemICMS", &T::adRemICMS},
                   {"vICMSMono", &T::vICMSMono},
                   {"qBCMono", &T::qBCMono},
                   {"adRemICMSReten", &T::adRemICMSReten},
                   {"vICMSMonoReten", &T::vICMSMonoReten},
                   {"qBCMonoReten", &T::qBCMonoReten},
                   {"pRedAdRem", &T::pRedAdRem},
                   {"vICMSMonoOp", &T::vICMSMonoOp},
                   {"qBCMonoDif", &T::qBCMonoDif},
                   {"adRemICMSDif", &T::adRemICMSDif},
                   {"vICMSMonoDif", &T::vICMSMonoDif},
                   {"adRemICMSRet", &T::adRemICMSRet},
                   {"vICMSMonoRet", &T::vICMSMonoRet},
                   {"qBCMonoRet", &T::qBCMonoRet}});
}

void LerIPI(const No& g, TIPI& ipi) {
    if (!g) return;
    ipi.clEnq = g.Str("clEnq");
    ipi.CNPJProd = g.Str("CNPJProd");
    ipi.cSelo = g.Str("cSelo");
    ipi.qSelo = g.Int("qSelo");
    ipi.cEnq = g.Str("cEnq");
    // The CST comes from IPITrib when it is present and from IPINT only when IPITrib is absent.
    const No trib = g.Filho("IPITrib");
    const No cst = trib ? trib : g.Filho("IPINT");
    ipi.CST = cst.Enum("CST", ipi.CST);
    // The amounts come only from IPITrib; for an IPINT item, trib is an empty node.
    LerValores<TIPI>(trib, ipi,
                     {{"vBC", &TIPI::vBC},
                      {"qUnid", &TIPI::qUnid},
                      {"vUnid", &TIPI::vUnid},
                      {"pIPI", &TIPI::pIPI},
                      {"vIPI", &TIPI::vIPI}});
}

void LerPISCOFINS(const No& imposto, TImposto& imp) {
    // PIS wraps a single variant whose name is not checked: the first element child is read,
    // whatever it is called. An absent PIS gives an empty node, and the block is skipped.
    if (const No g = imposto.Filho("PIS").PrimeiroFilho()) {
        imp.PIS.CST = g.Enum("CST", imp.PIS.CST);
        LerValores<TPIS>(g, imp.PIS,
                         {{"vBC", &TPIS::vBC},
                          {"pPIS", &TPIS::pPIS},
                          {"vPIS", &TPIS::vPIS},
                          {"qBCProd", &TPIS::qBCProd},
                          {"vAliqProd", &TPIS::vAliqProd}});
    }
    // PISST sits directly under imposto, so no first-child step is taken.
    if (const No g = imposto.Filho("PISST")) {
        LerValores<TPISST>(g, imp.PISST,
                           {{"vBC", &TPISST::vBc},
                            {"pPIS", &TPISST::pPis},
                            {"qBCProd", &TPISST::qBCProd},
                            {"vAliqProd", &TPISST::vAliqProd},
                            {"vPIS", &TPISST::vPIS}});
        imp.PISST.indSomaPISST = g.Enum("indSomaPISST", imp.PISST.indSomaPISST);
    }
    // COFINS follows the same first-child rule as PIS.
    if (const No g = imposto.Filho("COFINS").PrimeiroFilho()) {
        imp.COFINS.CST = g.Enum("CST", imp.COFINS.CST);
        LerValores<TCOFINS>(g, imp.COFINS,
                            {{"vBC", &TCOFINS::vBC},
                             {"pCOFINS", &TCOFINS::pCOFINS},
                             {"vCOFINS", &TCOFINS::vCOFINS},
                             {"qBCProd", &TCOFINS::qBCProd},
                             {"vAliqProd", &TCOFINS::vAliqProd}});
    }
    // COFINSST, like PISST, is read directly and also carries its indSoma flag.
    if (const No g = imposto.Filho("COFINSST")) {
        LerValores<TCOFINSST>(g, imp.COFINSST,
                              {{"vBC", &TCOFINSST::vBC},
                               {"pCOFINS", &TCOFINSST::pCOFINS},
                               {"qBCProd", &TCOFINSST::qBCProd},
                               {"vAliqProd", &TCOFINSST::vAliqProd},
                               {"vCOFINS", &TCOFINSST::vCOFINS}});
        imp.COFINSST.indSomaCOFINSST = g.Enum("indSomaCOFINSST", imp.COFINSST.indSomaCOFINSST);
    }
}

void LerISSQN(const No& g, TISSQN& s) {
    if (!g) return;
    using T = TISSQN;
    LerValores<T>(g, s,
                  {{"vBC", &T::vBC},
                   {"vAliq", &T::vAliq},
                   {"vISSQN", &T::vISSQN},
                   {"vDeducao", &T::vDeducao},
                   {"vOutro", &T::vOutro},
                   {"vDescIncond", &T::vDescIncond},
                   {"vDescCond", &T::vDescCond},
                   {"vISSRet", &T::vISSRet}});
    s.cMunFG = g.Int("cMunFG");
    s.cListServ = g.Str("cListServ");
    s.cSitTrib = g.Enum("cSitTrib", s.cSitTrib);
    s.indISSRet = g.Enum("indISSRet", s.indISSRet);
    s.indISS = g.Enum("indISS", s.indISS);
    s.cServico = g.Str("cServico");
    s.cMun = g.Int("cMun");
    s.cPais = g.Int("cPais");
    s.nProcesso = g.Str("nProcesso");
    s.indIncentivo = g.Enum("indIncentivo", s.indIncentivo);
}

// ---- tax reform ---------------------------------------------------------------------

// gIBSUF, gIBSMun and gCBS share their inner shape.
template <class G>
void LerAliquota(const No& x, G& g, const char* tagAliq, double G::*aliq, const char* tagValor,
                 double G::*valor) {
    if (!x) return;
    // The caller names the rate and value tags, and the member pointers route them into the
    // group's own fields.
    g.*aliq = x.Dec(tagAliq);
    if (const No d = x.Filho("gDif")) {
        g.gDif.pDif = d.Dec("pDif");
        g.gDif.vDif = d.Dec("vDif");
    }
    // Each subgroup is filled only when its element is present.
    if (const No d = x.Filho("gDevTrib")) g.gDevTrib.vDevTrib = d.Dec("vDevTrib");
    if (const No d = x.Filho("gRed")) {
        g.gRed.pRedAliq = d.Dec("pRedAliq");
        g.gRed.pAliqEfet = d.Dec("pAliqEfet");
    }
    g.*valor = x.Dec(tagValor);
}

void LerGIBSCBS(const No& x, TgIBSCBS& g) {
    if (!x) return;
    g.vBC = x.Dec("vBC");
    // The same helper serves gIBSUF, gIBSMun and gCBS; each call names its own tags and members.
    LerAliquota(x.Filho("gIBSUF"), g.gIBSUF, "pIBSUF", &TgIBSUFValores::pIBSUF, "vIBSUF",
                &TgIBSUFValores::vIBSUF);
    LerAliquota(x.Filho("gIBSMun"), g.gIBSMun, "pIBSMun", &TgIBSMunValores::pIBSMun, "vIBSMun",
                &TgIBSMunValores::vIBSMun);
    g.vIBS = x.Dec("vIBS");
    LerAliquota(x.Filho("gCBS"), g.gCBS, "pCBS", &TgCBSValores::pCBS, "vCBS", &TgCBSValores::vCBS);
    if (const No t = x.Filho("gTribRegular")) {
        using T = TgTribRegular;
        g.gTribRegular.CSTReg = t.Enum("CSTReg", g.gTribRegular.CSTReg);
        g.gTribRegular.cClassTribReg = t.Str("cClassTribReg");
        // LerDecimais fills doubles, whereas LerValores above fills Money.
        LerDecimais<T>(t, g.gTribRegular,
                       {{"pAliqEfetRegIBSUF", &T::pAliqEfetRegIBSUF},
                        {"vTribRegIBSUF", &T::vTribRegIBSUF},
                        {"pAliqEfetRegIBSMun", &T::pAliqEfetRegIBSMun},
                        {"vTribRegIBSMun", &T::vTribRegIBSMun},
                        {"pAliqEfetRegCBS", &T::pAliqEfetRegCBS},
                        {"vTribRegCBS", &T::vTribRegCBS}});
    }
    if (const No t = x.Filho("gTribCompraGov")) {
        using T = TgTribCompraGov;
        LerDecimais<T>(t, g.gTribCompraGov,
                       {{"pAliqIBSUF", &T::pAliqIBSUF},
                        {"vTribIBSUF", &T::vTribIBSUF},
                        {"pAliqIBSMun", &T::pAliqIBSMun},
                        {"vTribIBSMun", &T::vTribIBSMun},
                        {"pAliqCBS", &T::pAliqCBS},
                        {"vTribCBS", &T::vTribCBS}});
    }
}

// The layout merges the ad-rem and ad-valorem sources of the model: each value
// goes back to the source the writer takes first.
void LerGIBSCBSMono(const No& x, TgIBSCBSMono& m) {
    if (!x) return;
    // These are short aliases for the four sources that the merged layout feeds.
    auto& ir = m.gIBSMonoAdRem;
    auto& cr = m.gCBSMonoAdRem;
    auto& iv = m.gIBSMonoAdValorem;
    auto& cv = m.gCBSMonoAdValorem;
    // gMonoPadrao is split across the sources. The quantity and the IBS ad-rem rate go to
    // gIBSMonoAdRem and the CBS ad-rem rate to gCBSMonoAdRem, while the two tax values go to the
    // ad-valorem sources.
    if (const No g = x.Filho("gMonoPadrao")) {
        ir.gMonoPadrao.qBCMono = g.Dec("qBCMono");
        ir.gMonoPadrao.adRemIBS = g.Dec("adRemIBS");
        cr.gMonoPadrao.adRemCBS = g.Dec("adRemCBS");
        iv.gMonoPadrao.vIBSMono = g.Dec("vIBSMono");
        cv.gMonoPadrao.vCBSMono = g.Dec("vCBSMono");
    }
    // The retention groups go wholly to the ad-rem sources, with the IBS values and the CBS values
    // kept apart.
    if (const No g = x.Filho("gMonoReten")) {
        ir.gMonoReten.qBCMonoReten = g.Dec("qBCMonoReten");
        ir.gMonoReten.adRemIBSReten = g.Dec("adRemIBSReten");
        ir.gMonoReten.vIBSMonoReten = g.Dec("vIBSMonoReten");
        cr.gMonoReten.adRemCBSReten = g.Dec("adRemCBSReten");
        cr.gMonoReten.vCBSMonoReten = g.Dec("vCBSMonoReten");
    }
    if (const No g = x.Filho("gMonoRet")) {
        ir.gMonoRet.qBCMonoRet = g.Dec("qBCMonoRet");
        ir.gMonoRet.adRemIBSRet = g.Dec("adRemIBSRet");
        ir.gMonoRet.vIBSMonoRet = g.Dec("vIBSMonoRet");
        cr.gMonoRet.adRemCBSRet = g.Dec("adRemCBSRet");
        cr.gMonoRet.vCBSMonoRet = g.Dec("vCBSMonoRet");
    }
    if (const No g = x.Filho("gMonoDif")) {
        using T = TgMonoDif;
        LerDecimais<T>(g, m.gMonoDif,
                       {{"pDifIBS", &T::pDifIBS},
                        {"vIBSMonoDif", &T::vIBSMonoDif},
                        {"pDifCBS", &T::pDifCBS},
                        {"vCBSMonoDif", &T::vCBSMonoDif}});
    }
    m.vTotIBSMonoItem = x.Dec("vTotIBSMonoItem");
    m.vTotCBSMonoItem = x.Dec("vTotCBSMonoItem");
}

// Both gIBSCredPres and gCBSCredPres are read through this function.
void LerCredPres(const No& x, TgCredPres& c) {
    c.pCredPres = x.Dec("pCredPres");
    c.vCredPres = x.Dec("vCredPres");
    c.vCredPresCondSus = x.Dec("vCredPresCondSus");
}

void LerIBSCBS(const No& g, TIBSCBS& b) {
    if (!g) return;
    b.CST = g.Enum("CST", b.CST);
    b.cClassTrib = g.Str("cClassTrib");
    b.indDoacao = g.Enum("indDoacao", b.indDoacao);
    // Each subgroup reader returns at once on its own absence, so a missing gIBSCBS or gIBSCBSMono
    // changes nothing.
    LerGIBSCBS(g.Filho("gIBSCBS"), b.gIBSCBS);
    LerGIBSCBSMono(g.Filho("gIBSCBSMono"), b.gIBSCBSMono);
    if (const No t = g.Filho("gTransfCred")) {
        b.gTransfCred.vIBS = t.Dec("vIBS");
        b.gTransfCred.vCBS = t.Dec("vCBS");
    }
    if (const No t = g.Filho("gAjusteCompet")) {
        // competApur goes through DataHora, so a "yyyy-mm" text falls on day 1.
        b.gAjusteCompet.competApur = t.DataHora("competApur");
        b.gAjusteCompet.vIBS = t.Dec("vIBS");
        b.gAjusteCompet.vCBS = t.Dec("vCBS");
    }
    if (const No t = g.Filho("gEstornoCred")) {
        b.gEstornoCred.vIBSEstCred = t.Dec("vIBSEstCred");
        b.gEstornoCred.vCBSEstCred = t.Dec("vCBSEstCred");
    }
    if (const No t = g.Filho("gCredPresOper")) {
        auto& c = b.gCredPresOper;
        c.vBCCredPres = t.Dec("vBCCredPres");
        c.cCredPres = t.Enum("cCredPres", c.cCredPres);
        LerCredPres(t.Filho("gIBSCredPres"), c.gIBSCredPres);
        LerCredPres(t.Filho("gCBSCredPres"), c.gCBSCredPres);
    }
    if (const No t = g.Filho("gCredPresIBSZFM")) {
        auto& z = b.gCredPresIBSZFM;
        z.competApur = t.DataHora("competApur");
        z.tpCredPresIBSZFM = t.Enum("tpCredPresIBSZFM", z.tpCredPresIBSZFM);
        z.vCredPresIBSZFM = t.Dec("vCredPresIBSZFM");
    }
}

void LerImposto(const No& g, TImposto& imp) {
    if (!g) return;
    imp.vTotTrib = g.Valor("vTotTrib");
    // ICMS wraps one variant, and its element name is what LerICMS uses to tell the partition and
    // ST-transfer CSTs apart.
    LerICMS(g.Filho("ICMS").PrimeiroFilho(), imp.ICMS);
    LerIPI(g.Filho("IPI"), imp.IPI);
    if (const No ii = g.Filho("II"))
        LerValores<TII>(
            ii, imp.II,
            {{"vBC", &TII::vBc}, {"vDespAdu", &TII::vDespAdu}, {"vII", &TII::vII}, {"vIOF", &TII::vIOF}});
    // PIS, PISST, COFINS and COFINSST are all looked up under imposto, so the imposto node itself
    // is passed.
    LerPISCOFINS(g, imp);
    LerISSQN(g.Filho("ISSQN"), imp.ISSQN);
    if (const No d = g.Filho("ICMSUFDest")) {
        using T = TICMSUFDest;
        LerValores<T>(d, imp.ICMSUFDest,
                      {{"vBCUFDest", &T::vBCUFDest},
                       {"vBCFCPUFDest", &T::vBCFCPUFDest},
                       {"pFCPUFDest", &T::pFCPUFDest},
                       {"pICMSUFDest", &T::pICMSUFDest},
                       {"pICMSInter", &T::pICMSInter},
                       {"pICMSInterPart", &T::pICMSInterPart},
                       {"vFCPUFDest", &T::vFCPUFDest},
                       {"vICMSUFDest", &T::vICMSUFDest},
                       {"vICMSUFRemet", &T::vICMSUFRemet}});
    }
    // The IS group is stored in imp.ISel, and its pISEspec tag fills adRemIS.
    if (const No s = g.Filho("IS")) {
        imp.ISel.CSTIS = s.Str("CSTIS");
        imp.ISel.cClassTribIS = s.Str("cClassTribIS");
        imp.ISel.uTrib = s.Str("uTrib");
        LerDecimais<TgIS>(s, imp.ISel,
                          {{"vBCIS", &TgIS::vBCIS},
                           {"pIS", &TgIS::pIS},
                           {"pISEspec", &TgIS::adRemIS},
                           {"qTrib", &TgIS::qTrib},
                           {"vIS", &TgIS::vIS}});
    }
    LerIBSCBS(g.Filho("IBSCBS"), imp.IBSCBS);
}

// xCampo comes from an attribute of the element, xTexto from a child element.
void LerObs(const No& x, TobsItem& o) {
    if (!x) return;
    o.xCampo = x.Atributo("xCampo");
    o.xTexto = x.Str("xTexto");
}

}  // namespace

void LerDet(const TZuXmlNo& det, TDetCollectionItem& item, int numero) {
    item.infAdProd = det.Str("infAdProd");
    LerProd(det.Filho("prod"), item.Prod);
    // nItem is set after LerProd, so the position in the document wins over any value read from
    // the XML.
    item.Prod.nItem = numero;
    LerImposto(det.Filho("imposto"), item.Imposto);
    // vIPIDevol sits inside the IPI child of impostoDevol.
    if (const No dev = det.Filho("impostoDevol")) {
        item.pDevol = dev.Valor("pDevol");
        item.vIPIDevol = dev.Filho("IPI").Valor("vIPIDevol");
    }
    // obsItem is not checked. When it is absent, the Filho calls on the empty node give empty
    // nodes, and LerObs returns without change.
    const No obs = det.Filho("obsItem");
    LerObs(obs.Filho("obsCont"), item.obsCont);
    LerObs(obs.Filho("obsFisco"), item.obsFisco);
    item.vItem = det.Valor("vItem");
    // The referenced document is filled only when DFeReferenciado is present.
    if (const No r = det.Filho("DFeReferenciado")) {
        item.DFeReferenciado.chaveAcesso = r.Str("chaveAcesso");
        item.DFeReferenciado.nItem = r.Int("nItem");
    }
}

}  // namespace zunfe
