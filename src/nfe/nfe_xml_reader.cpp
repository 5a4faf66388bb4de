/*
 * Rebuilds a TNFe model from NF-e XML text, as the inverse of the writer. TNFeXmlReader::LerXml
 * parses the text and resets the model. For an nfeProc or procNFe root it first reads the
 * protocol, then locates infNFe and checks its Id and versao attributes. LerInfNFe then hands each
 * group node to a Ler* helper, which copies named children and attributes into model fields
 * through TZuXmlNo accessors. Most helpers return at once on an absent node, so missing groups
 * keep their construction defaults, and repeating groups are appended with New in document order.
 */
#include "nfe/nfe_xml_reader.h"

#include <optional>
#include <utility>

#include "common/engine_error.h"
#include "nfe/nfe_xml_reader_det.h"
#include "nfe/nfe_xml_reader_dom.h"

namespace zunfe {
namespace {

using No = TZuXmlNo;

// ---- protocol ---------------------------------------------------------------

void LerProtocolo(const No& raiz, TProcDFe& p) {
    // The protocol sits in protNFe/infProt under the root; without infProt nothing is read and
    // procNFe keeps its defaults, even when protNFe exists.
    const No prot = raiz.Filho("protNFe");
    const No inf = prot.Filho("infProt");
    if (!inf) return;
    // versao is an attribute of protNFe, while Id and every other field come from infProt.
    p.versao = prot.Atributo("versao");
    p.Id = inf.Atributo("Id");
    p.tpAmb = inf.Enum("tpAmb", p.tpAmb);
    p.verAplic = inf.Str("verAplic");
    p.chDFe = inf.Str("chNFe");
    p.dhRecbto = inf.DataHora("dhRecbto");
    // The same dhRecbto text is read twice: DataHora gives the local date-time and Fuso keeps the
    // zone offset beside it.
    p.fusoRecbto = inf.Fuso("dhRecbto");
    p.nProt = inf.Str("nProt");
    p.digVal = inf.Str("digVal");
    p.cStat = inf.Int("cStat");
    p.xMotivo = inf.Str("xMotivo");
    p.cMsg = inf.Int("cMsg");
    p.xMsg = inf.Str("xMsg");
}

// ---- identification -----------------------------------------------------------

void LerNFref(const No& n, TNFrefCollectionItem& r) {
    // Fills one referenced-document entry; any of the key texts and sub-groups may be present, and
    // absent sub-groups leave their fields untouched.
    r.refNFe = n.Str("refNFe");
    r.refNFeSig = n.Str("refNFeSig");
    r.refCTe = n.Str("refCTe");
    if (const No x = n.Filho("refNF")) {
        r.RefNF.cUF = x.Int("cUF");
        r.RefNF.AAMM = x.Str("AAMM");
        r.RefNF.CNPJ = x.Str("CNPJ");
        r.RefNF.modelo = x.Int("mod");
        r.RefNF.serie = x.Int("serie");
        r.RefNF.nNF = x.Int("nNF");
    }
    // Unlike refNF, refNFP keeps mod as text (Str), and it reads the party identifier through
    // CNPJCPF instead of a single CNPJ child.
    if (const No x = n.Filho("refNFP")) {
        r.RefNFP.cUF = x.Int("cUF");
        r.RefNFP.AAMM = x.Str("AAMM");
        r.RefNFP.CNPJCPF = x.CNPJCPF();
        r.RefNFP.IE = x.Str("IE");
        r.RefNFP.modelo = x.Str("mod");
        r.RefNFP.serie = x.Int("serie");
        r.RefNFP.nNF = x.Int("nNF");
    }
    if (const No x = n.Filho("refECF")) {
        r.RefECF.modelo = x.Enum("mod", r.RefECF.modelo);
        r.RefECF.nECF = x.Str("nECF");
        r.RefECF.nCOO = x.Str("nCOO");
    }
}

// Returns at once without ide, so the whole identification keeps its defaults; versao must already
// hold the parsed infNFe version.
void LerIde(const No& g, TIde& ide, double versao) {
    if (!g) return;
    ide.cUF = g.Int("cUF");
    ide.cNF = g.Int("cNF");
    if (ide.cNF == 0) ide.cNF = -2;  // read as zero: marked so that no random code replaces it
    ide.natOp = g.Str("natOp");
    // Reading indPag only when the child exists keeps the construction default instead of whatever
    // Enum would give for a missing tag.
    if (g.Filho("indPag")) ide.indPag = g.Enum("indPag", ide.indPag);  // layouts before 4.00 only
    ide.modelo = g.Int("mod");
    ide.serie = g.Int("serie");
    ide.nNF = g.Int("nNF");
    // Layouts 3 and later carry date and time together with a zone (dhEmi, dhSaiEnt); older ones
    // split the date (dEmi, dSaiEnt) from the exit time (hSaiEnt) and carry no zone, so the fuso
    // fields stay at their defaults.
    if (versao >= 3) {
        ide.dEmi = g.DataHora("dhEmi");
        ide.fusoEmi = g.Fuso("dhEmi");
        ide.dSaiEnt = g.DataHora("dhSaiEnt");
        ide.fusoSaiEnt = g.Fuso("dhSaiEnt");
    } else {
        ide.dEmi = g.DataHora("dEmi");
        ide.dSaiEnt = g.DataHora("dSaiEnt");
        ide.hSaiEnt = g.Hora("hSaiEnt");
    }
    ide.dPrevEntrega = g.DataHora("dPrevEntrega");
    // Each Enum call receives the field's current value, which at this point is its construction
    // default because LerXml reset the model.
    ide.tpNF = g.Enum("tpNF", ide.tpNF);
    ide.idDest = g.Enum("idDest", ide.idDest);
    ide.cMunFG = g.Int("cMunFG");
    ide.cMunFGIBS = g.Int("cMunFGIBS");
    ide.tpImp = g.Enum("tpImp", ide.tpImp);
    ide.tpEmis = g.Enum("tpEmis", ide.tpEmis);
    ide.cDV = g.Int("cDV");
    ide.tpAmb = g.Enum("tpAmb", ide.tpAmb);
    ide.finNFe = g.Enum("finNFe", ide.finNFe);
    ide.tpNFDebito = g.Enum("tpNFDebito", ide.tpNFDebito);
    ide.tpNFCredito = g.Enum("tpNFCredito", ide.tpNFCredito);
    ide.indFinal = g.Enum("indFinal", ide.indFinal);
    ide.indPres = g.Enum("indPres", ide.indPres);
    ide.indIntermed = g.Enum("indIntermed", ide.indIntermed);
    ide.cIndOp = g.Str("cIndOp");
    ide.procEmi = g.Enum("procEmi", ide.procEmi);
    ide.verProc = g.Str("verProc");
    ide.dhCont = g.DataHora("dhCont");
    ide.fusoCont = g.Fuso("dhCont");
    ide.xJust = g.Str("xJust");
    // Each NFref element becomes one new list item, in the order the elements appear.
    for (const No& n : g.Filhos("NFref")) LerNFref(n, ide.NFref.New());
    // gCompraGov is filled only when the group exists; otherwise its defaults remain.
    if (const No c = g.Filho("gCompraGov")) {
        auto& gov = ide.gCompraGov;
        gov.tpEnteGov = c.Enum("tpEnteGov", gov.tpEnteGov);
        gov.pRedutor = c.Dec("pRedutor");
        gov.tpOperGov = c.Enum("tpOperGov", gov.tpOperGov);
    }
    // Every refNFe under gPagAntecipado becomes one item whose key is the element's own text, not
    // a child tag.
    for (const No& r : g.Filho("gPagAntecipado").Filhos("refNFe"))
        ide.gPagAntecipado.refNFe.New().refDFEChave = r.Texto();
}

// ---- parties and places -----------------------------------------------------------

void LerEndereco(const No& g, TEndereco& e) {
    // Shared by emit and dest, whose address groups have the same children but different tag names
    // (enderEmit, enderDest).
    if (!g) return;
    e.xLgr = g.Str("xLgr");
    e.nro = g.Str("nro");
    e.xCpl = g.Str("xCpl");
    e.xBairro = g.Str("xBairro");
    e.cMun = g.Int("cMun");
    e.xMun = g.Str("xMun");
    e.UF = g.Str("UF");
    e.CEP = g.Int("CEP");
    e.cPais = g.Int("cPais");
    e.xPais = g.Str("xPais");
    e.fone = g.Str("fone");
}

void LerEmit(const No& g, TEmit& e) {
    if (!g) return;
    // The issuer identifier goes through CNPJCPF, which reads whichever identifier child the group
    // carries into one field.
    e.CNPJCPF = g.CNPJCPF();
    e.xNome = g.Str("xNome");
    e.xFant = g.Str("xFant");
    LerEndereco(g.Filho("enderEmit"), e.EnderEmit);
    e.IE = g.Str("IE");
    e.IEST = g.Str("IEST");
    e.IM = g.Str("IM");
    e.CNAE = g.Str("CNAE");
    e.CRT = g.Enum("CRT", e.CRT);
}

// avulsa is present only on notes issued by a tax office; its dates are read without zone.
void LerAvulsa(const No& g, TAvulsa& a) {
    if (!g) return;
    a.CNPJ = g.Str("CNPJ");
    a.xOrgao = g.Str("xOrgao");
    a.matr = g.Str("matr");
    a.xAgente = g.Str("xAgente");
    a.fone = g.Str("fone");
    a.UF = g.Str("UF");
    a.nDAR = g.Str("nDAR");
    a.dEmi = g.DataHora("dEmi");
    a.vDAR = g.Valor("vDAR");
    a.repEmi = g.Str("repEmi");
    a.dPag = g.DataHora("dPag");
}

// The e-mail tag is lower case (email) while the model field is Email.
void LerDest(const No& g, TDest& d) {
    if (!g) return;
    d.CNPJCPF = g.CNPJCPF();
    d.idEstrangeiro = g.Str("idEstrangeiro");
    d.xNome = g.Str("xNome");
    LerEndereco(g.Filho("enderDest"), d.EnderDest);
    d.indIEDest = g.Enum("indIEDest", d.indIEDest);
    d.IE = g.Str("IE");
    d.ISUF = g.Str("ISUF");
    d.IM = g.Str("IM");
    d.Email = g.Str("email");
}

// Serves both retirada and entrega, which share one flat layout with the address fields directly
// under the group.
void LerLocal(const No& g, TLocal& l) {
    if (!g) return;
    l.CNPJCPF = g.CNPJCPF();
    l.xNome = g.Str("xNome");
    l.xLgr = g.Str("xLgr");
    l.nro = g.Str("nro");
    l.xCpl = g.Str("xCpl");
    l.xBairro = g.Str("xBairro");
    l.cMun = g.Int("cMun");
    l.xMun = g.Str("xMun");
    l.UF = g.Str("UF");
    l.CEP = g.Int("CEP");
    l.cPais = g.Int("cPais");
    l.xPais = g.Str("xPais");
    l.fone = g.Str("fone");
    l.Email = g.Str("email");
    l.IE = g.Str("IE");
}

// ---- totals -------------------------------------------------------------------------

void LerIBSCBSTot(const No& g, TIBSCBSTot& t) {
    // vBCIBSCBS is read directly under IBSCBSTot; the remaining values come from sub-groups, each
    // filled only when present.
    if (!g) return;
    t.vBCIBSCBS = g.Dec("vBCIBSCBS");
    if (const No i = g.Filho("gIBS")) {
        // The UF and municipal totals live in nested gIBSUF and gIBSMun nodes; the gIBS-level sums
        // are then read from gIBS itself into the enclosing TgIBSTot.
        LerDecimais<TgIBSUFTot>(i.Filho("gIBSUF"), t.gIBS.gIBSUFTot,
                                {{"vDif", &TgIBSUFTot::vDif},
                                 {"vDevTrib", &TgIBSUFTot::vDevTrib},
                                 {"vIBSUF", &TgIBSUFTot::vIBSUF}});
        LerDecimais<TgIBSMunTot>(i.Filho("gIBSMun"), t.gIBS.gIBSMunTot,
                                 {{"vDif", &TgIBSMunTot::vDif},
                                  {"vDevTrib", &TgIBSMunTot::vDevTrib},
                                  {"vIBSMun", &TgIBSMunTot::vIBSMun}});
        LerDecimais<TgIBSTot>(i, t.gIBS,
                              {{"vIBS", &TgIBSTot::vIBS},
                               {"vCredPres", &TgIBSTot::vCredPres},
                               {"vCredPresCondSus", &TgIBSTot::vCredPresCondSus}});
    }
    // Each table pairs a tag name with a member pointer, so one LerDecimais call fills every
    // listed member of the target from its child.
    if (const No c = g.Filho("gCBS"))
        LerDecimais<TgCBSTot>(c, t.gCBS,
                              {{"vDif", &TgCBSTot::vDif},
                               {"vDevTrib", &TgCBSTot::vDevTrib},
                               {"vCBS", &TgCBSTot::vCBS},
                               {"vCredPres", &TgCBSTot::vCredPres},
                               {"vCredPresCondSus", &TgCBSTot::vCredPresCondSus}});
    if (const No m = g.Filho("gMono"))
        LerDecimais<TgMonoTot>(m, t.gMono,
                               {{"vIBSMono", &TgMonoTot::vIBSMono},
                                {"vCBSMono", &TgMonoTot::vCBSMono},
                                {"vIBSMonoReten", &TgMonoTot::vIBSMonoReten},
                                {"vCBSMonoReten", &TgMonoTot::vCBSMonoReten},
                                {"vIBSMonoRet", &TgMonoTot::vIBSMonoRet},
                                {"vCBSMonoRet", &TgMonoTot::vCBSMonoRet}});
    if (const No e = g.Filho("gEstornoCred"))
        LerDecimais<TgEstornoCredTot>(e, t.gEstornoCred,
                                      {{"vIBSEstCred", &TgEstornoCredTot::vIBSEstCred},
                                       {"vCBSEstCred", &TgEstornoCredTot::vCBSEstCred}});
}

// ICMS, ISSQN and withheld-tax totals are read through member-pointer tables with LerValores, and
// the newer tax groups through Dec.
void LerTotal(const No& g, TTotal& t) {
    if (!g) return;
    if (const No c = g.Filho("ICMSTot")) {
        using T = TICMSTot;
        LerValores<T>(c, t.ICMSTot,
                      {{"vBC", &T::vBC},
                       {"vICMS", &T::vICMS},
                       {"vICMSDeson", &T::vICMSDeson},
                       {"vFCPUFDest", &T::vFCPUFDest},
                       {"vICMSUFDest", &T::vICMSUFDest},
                       {"vICMSUFRemet", &T::vICMSUFRemet},
                       {"vFCP", &T::vFCP},
                       {"vBCST", &T::vBCST},
                       {"vST", &T::vST},
                       {"vFCPST", &T::vFCPST},
                       {"vFCPSTRet", &T::vFCPSTRet},
                       {"qBCMono", &T::qBCMono},
                       {"vICMSMono", &T::vICMSMono},
                       {"qBCMonoReten", &T::qBCMonoReten},
                       {"vICMSMonoReten", &T::vICMSMonoReten},
                       {"qBCMonoRet", &T::qBCMonoRet},
                       {"vICMSMonoRet", &T::vICMSMonoRet},
                       {"vProd", &T::vProd},
                       {"vFrete", &T::vFrete},
                       {"vSeg", &T::vSeg},
                       {"vDesc", &T::vDesc},
                       {"vII", &T::vII},
                       {"vIPI", &T::vIPI},
                       {"vIPIDevol", &T::vIPIDevol},
                       {"vPIS", &T::vPIS},
                       {"vCOFINS", &T::vCOFINS},
                       {"vOutro", &T::vOutro},
                       {"vNF", &T::vNF},
                       {"vTotTrib", &T::vTotTrib}});
    }
    if (const No s = g.Filho("ISSQNtot")) {
        using T = TISSQNtot;
        LerValores<T>(s, t.ISSQNtot,
                      {{"vServ", &T::vServ},
                       {"vBC", &T::vBC},
                       {"vISS", &T::vISS},
                       {"vPIS", &T::vPIS},
                       {"vCOFINS", &T::vCOFINS},
                       {"vDeducao", &T::vDeducao},
                       {"vOutro", &T::vOutro},
                       {"vDescIncond", &T::vDescIncond},
                       {"vDescCond", &T::vDescCond},
                       {"vISSRet", &T::vISSRet}});
        // dCompet is a date only, read outside the value table because it is not a number.
        t.ISSQNtot.dCompet = s.DataHora("dCompet");
        // The writer leaves cRegTrib out for "no special regime".
        t.ISSQNtot.cRegTrib =
            s.Filho("cRegTrib") ? s.Enum("cRegTrib", t.ISSQNtot.cRegTrib) : TRegTribISSQN::RTISSNenhum;
    }
    if (const No r = g.Filho("retTrib")) {
        using T = TretTrib;
        LerValores<T>(r, t.retTrib,
                      {{"vRetPIS", &T::vRetPIS},
                       {"vRetCOFINS", &T::vRetCOFINS},
                       {"vRetCSLL", &T::vRetCSLL},
                       {"vBCIRRF", &T::vBCIRRF},
                       {"vIRRF", &T::vIRRF},
                       {"vBCRetPrev", &T::vBCRetPrev},
                       {"vRetPrev", &T::vRetPrev}});
    }
    // ISTot holds a single value, vIS, read only when the group exists.
    if (const No i = g.Filho("ISTot")) t.ISTot.vIS = i.Dec("vIS");
    LerIBSCBSTot(g.Filho("IBSCBSTot"), t.IBSCBSTot);
    // vNFTot sits directly under total, beside the groups rather than inside ICMSTot.
    t.vNFTot = g.Dec("vNFTot");
}

// ---- transport, billing, payment ------------------------------------------------------

void LerTransp(const No& g, TTransp& t) {
    if (!g) return;
    // modFrete is read even when no carrier group follows.
    t.modFrete = g.Enum("modFrete", t.modFrete);
    if (const No x = g.Filho("transporta")) {
        auto& tr = t.Transporta;
        tr.CNPJCPF = x.CNPJCPF();
        tr.xNome = x.Str("xNome");
        tr.IE = x.Str("IE");
        tr.xEnder = x.Str("xEnder");
        tr.xMun = x.Str("xMun");
        tr.UF = x.Str("UF");
    }
    if (const No x = g.Filho("retTransp")) {
        using T = TretTransp;
        LerValores<T>(x, t.retTransp,
                      {{"vServ", &T::vServ},
                       {"vBCRet", &T::vBCRet},
                       {"pICMSRet", &T::pICMSRet},
                       {"vICMSRet", &T::vICMSRet}});
        t.retTransp.CFOP = x.Str("CFOP");
        t.retTransp.cMunFG = x.Int("cMunFG");
    }
    if (const No x = g.Filho("veicTransp")) {
        t.veicTransp.placa = x.Str("placa");
        t.veicTransp.UF = x.Str("UF");
        t.veicTransp.RNTC = x.Str("RNTC");
    }
    // Each reboque (trailer) element becomes its own item with the same three fields as
    // veicTransp.
    for (const No& x : g.Filhos("reboque")) {
        auto& r = t.Reboque.New();
        r.placa = x.Str("placa");
        r.UF = x.Str("UF");
        r.RNTC = x.Str("RNTC");
    }
    t.vagao = g.Str("vagao");
    t.balsa = g.Str("balsa");
    // Volumes are appended in order, and each volume's lacres go to that volume's own list.
    for (const No& x : g.Filhos("vol")) {
        auto& v = t.Vol.New();
        v.qVol = x.Int("qVol");
        v.esp = x.Str("esp");
        v.marca = x.Str("marca");
        v.nVol = x.Str("nVol");
        v.pesoL = x.Valor("pesoL");
        v.pesoB = x.Valor("pesoB");
        for (const No& l : x.Filhos("lacres")) v.Lacres.New().nLacre = l.Str("nLacre");
    }
}

void LerCobr(const No& g, TCobr& c) {
    if (!g) return;
    // The invoice number is text; the three amounts are read through the value table.
    if (const No f = g.Filho("fat")) {
        c.Fat.nFat = f.Str("nFat");
        LerValores<TFat>(f, c.Fat, {{"vOrig", &TFat::vOrig}, {"vDesc", &TFat::vDesc}, {"vLiq", &TFat::vLiq}});
    }
    // Each dup becomes one installment with its due date and value.
    for (const No& x : g.Filhos("dup")) {
        auto& d = c.Dup.New();
        d.nDup = x.Str("nDup");
        d.dVenc = x.DataHora("dVenc");
        d.vDup = x.Valor("vDup");
    }
}

// Each detPag element becomes one payment; this indPag belongs to the payment, not to ide.
void LerPag(const No& g, TpagCollection& pag) {
    if (!g) return;
    for (const No& x : g.Filhos("detPag")) {
        auto& p = pag.New();
        p.indPag = x.Enum("indPag", p.indPag);
        p.tPag = x.Enum("tPag", p.tPag);
        p.xPag = x.Str("xPag");
        p.vPag = x.Valor("vPag");
        p.dPag = x.DataHora("dPag");
        p.CNPJPag = x.Str("CNPJPag");
        p.UFPag = x.Str("UFPag");
        // The card data is stored on the payment itself, only when a card child exists.
        if (const No c = x.Filho("card")) {
            p.tpIntegra = c.Enum("tpIntegra", p.tpIntegra);
            p.CNPJ = c.Str("CNPJ");
            p.tBand = c.Enum("tBand", p.tBand);
            p.cAut = c.Str("cAut");
            p.CNPJReceb = c.Str("CNPJReceb");
            p.idTermPag = c.Str("idTermPag");
        }
    }
    // vTroco (change) belongs to the whole pag group and is read after all payments.
    pag.vTroco = g.Valor("vTroco");
}

// ---- additional groups ---------------------------------------------------------------

void LerInfAdic(const No& g, TInfAdic& a) {
    if (!g) return;
    a.infAdFisco = g.Str("infAdFisco");
    a.infCpl = g.Str("infCpl");
    // One lambda fills both observation lists: xCampo is an attribute of each element and xTexto a
    // child.
    auto obs = [&](const char* tag, TZuObjectList<TobsContCollectionItem>& lista) {
        for (const No& x : g.Filhos(tag)) {
            auto& o = lista.New();
            o.xCampo = x.Atributo("xCampo");
            o.xTexto = x.Str("xTexto");
        }
    };
    obs("obsCont", a.obsCont);
    obs("obsFisco", a.obsFisco);
    for (const No& x : g.Filhos("procRef")) {
        auto& p = a.procRef.New();
        p.nProc = x.Str("nProc");
        p.indProc = x.Enum("indProc", p.indProc);
        p.tpAto = x.Enum("tpAto", p.tpAto);
    }
}

// Reads the sugar-cane supply group: daily amounts, monthly totals, deductions and net values.
void LerCana(const No& g, Tcana& c) {
    if (!g) return;
    c.safra = g.Str("safra");
    c.ref = g.Str("ref");
    for (const No& x : g.Filhos("forDia")) {
        auto& f = c.fordia.New();
        // dia must parse as an integer from 0 to 31: "15" gives 15, while "32", "-1" or
        // non-numeric text throw with the text in the message. The bound check makes the cast to
        // int32_t exact.
        const std::string dia = x.Atributo("dia");
        const std::optional<int64_t> v = LerInteiro(dia);
        if (!v || *v < 0 || *v > 31) throw EZuDFeException("Valor numérico inválido no atributo dia: " + dia);
        f.dia = static_cast<int32_t>(*v);
        f.qtde = x.Valor("qtde");
    }
    // Both LerValores calls read direct children of cana into the same Tcana; they are split only
    // around the deduc list.
    LerValores<Tcana>(
        g, c, {{"qTotMes", &Tcana::qTotMes}, {"qTotAnt", &Tcana::qTotAnt}, {"qTotGer", &Tcana::qTotGer}});
    for (const No& x : g.Filhos("deduc")) {
        auto& d = c.deduc.New();
        d.xDed = x.Str("xDed");
        d.vDed = x.Valor("vDed");
    }
    LerValores<Tcana>(g, c,
                      {{"vFor", &Tcana::vFor}, {"vTotDed", &Tcana::vTotDed}, {"vLiqFor", &Tcana::vLiqFor}});
}

// The technical contact's CNPJ is read through CNPJCPF; idCSRT is numeric while hashCSRT stays
// text.
void LerInfRespTec(const No& g, TinfRespTec& r) {
    if (!g) return;
    r.CNPJ = g.CNPJCPF();
    r.xContato = g.Str("xContato");
    r.email = g.Str("email");
    r.fone = g.Str("fone");
    r.idCSRT = g.Int("idCSRT");
    r.hashCSRT = g.Str("hashCSRT");
}

void LerAgropecuario(const No& g, Tagropecuario& a) {
    if (!g) return;
    // Each defensivo becomes one item with the prescription number and the responsible person's
    // CPF.
    for (const No& x : g.Filhos("defensivo")) {
        auto& d = a.defensivo.New();
        d.nReceituario = x.Str("nReceituario");
        d.CPFRespTec = x.Str("CPFRespTec");
    }
    if (const No x = g.Filho("guiaTransito")) {
        auto& gt = a.guiaTransito;
        gt.tpGuia = x.Enum("tpGuia", gt.tpGuia);
        gt.UFGuia = x.Str("UFGuia");
        gt.serieGuia = x.Str("serieGuia");
        gt.nGuia = x.Str("nGuia");
    }
}

// Dispatches each infNFe child group to its reader in the layout's order; Ide gets the version
// already stored by LerXml.
void LerInfNFe(const No& inf, TNFe& nfe) {
    LerIde(inf.Filho("ide"), nfe.Ide, nfe.infNFe.Versao);
    LerEmit(inf.Filho("emit"), nfe.Emit);
    LerAvulsa(inf.Filho("avulsa"), nfe.Avulsa);
    LerDest(inf.Filho("dest"), nfe.Dest);
    LerLocal(inf.Filho("retirada"), nfe.Retirada);
    LerLocal(inf.Filho("entrega"), nfe.Entrega);
    for (const No& a : inf.Filhos("autXML")) nfe.autXML.New().CNPJCPF = a.CNPJCPF();
    // Items are numbered from 1: the first det gets 1, the second 2, and so on, passed to LerDet
    // with its new list item.
    int numero = 0;
    for (const No& d : inf.Filhos("det")) LerDet(d, nfe.Det.New(), ++numero);
    LerTotal(inf.Filho("total"), nfe.Total);
    LerTransp(inf.Filho("transp"), nfe.Transp);
    LerCobr(inf.Filho("cobr"), nfe.Cobr);
    LerPag(inf.Filho("pag"), nfe.pag);
    // infIntermed, exporta and compra are small enough to be read inline, and only when present.
    if (const No x = inf.Filho("infIntermed")) {
        nfe.infIntermed.CNPJ = x.Str("CNPJ");
        nfe.infIntermed.idCadIntTran = x.Str("idCadIntTran");
    }
    LerInfAdic(inf.Filho("infAdic"), nfe.InfAdic);
    if (const No x = inf.Filho("exporta")) {
        nfe.exporta.UFSaidaPais = x.Str("UFSaidaPais");
        nfe.exporta.xLocExporta = x.Str("xLocExporta");
        nfe.exporta.xLocDespacho = x.Str("xLocDespacho");
    }
    if (const No x = inf.Filho("compra")) {
        nfe.compra.xNEmp = x.Str("xNEmp");
        nfe.compra.xPed = x.Str("xPed");
        nfe.compra.xCont = x.Str("xCont");
    }
    LerCana(inf.Filho("cana"), nfe.cana);
    LerInfRespTec(inf.Filho("infRespTec"), nfe.infRespTec);
    LerAgropecuario(inf.Filho("agropecuario"), nfe.agropecuario);
}

// ---- outside infNFe --------------------------------------------------------------------

void LerSignature(const No& s, TSignature& sig) {
    // Only the reference URI, digest, signature value and certificate are kept; other signature
    // parts are not read.
    if (!s) return;
    // The Reference node is reached through SignedInfo, and the certificate through
    // KeyInfo/X509Data.
    const No ref = s.Filho("SignedInfo").Filho("Reference");
    sig.URI = ref.Atributo("URI");
    sig.DigestValue = ref.Str("DigestValue");
    sig.SignatureValue = s.Str("SignatureValue");
    sig.X509Certificate = s.Filho("KeyInfo").Filho("X509Data").Str("X509Certificate");
}

// The PAA signature's value and RSA key parts come from PAASignature and its RSAKeyValue child.
void LerInfPAA(const No& g, TinfPAA& p) {
    if (!g) return;
    p.CNPJPAA = g.Str("CNPJPAA");
    const No assinatura = g.Filho("PAASignature");
    p.SignatureValue = assinatura.Str("SignatureValue");
    p.Modulus = assinatura.Filho("RSAKeyValue").Str("Modulus");
    p.Exponent = assinatura.Filho("RSAKeyValue").Str("Exponent");
}

}  // namespace

void TNFeXmlReader::LerXml(std::string_view texto) {
    // A reader built with a null target stops here before any parsing.
    if (!NFe) throw EZuDFeException("Destino não informado, informe a classe [TNFe] de destino.");
    if (texto.empty()) throw EZuDFeException("Arquivo xml da Nfe não carregado.");
    // Parsing happens before the model is reset, so malformed text leaves *NFe as it was; a
    // failure after the reset leaves a partly filled model.
    XmlDocPtr doc = LerDocumentoXml(texto);
    *NFe = TNFe();

    const No raiz(xmlDocGetRootElement(doc.get()));
    No elementoNFe = raiz;
    // For a processed root the protocol is read first and the note is its NFe child; any other
    // root name is taken as the NFe element itself.
    if (raiz.Nome() == "nfeProc" || raiz.Nome() == "procNFe") {
        LerProtocolo(raiz, NFe->procNFe);
        elementoNFe = raiz.Filho("NFe");
    }
    // A processed root without an NFe child ends here with only the protocol filled.
    if (!elementoNFe) return;

    const No inf = elementoNFe.Filho("infNFe");
    // After the NFe element is found, infNFe and both its attributes are required; each missing
    // piece throws its own message.
    if (!inf) throw EZuDFeException("Arquivo xml incorreto.");
    if (!inf.TemAtributo("Id")) throw EZuDFeException("Não encontrei o atributo: Id");
    if (!inf.TemAtributo("versao")) throw EZuDFeException("Não encontrei o atributo: versao");
    NFe->infNFe.ID = inf.Atributo("Id");
    const std::string versao = inf.Atributo("versao");
    // The version text must be a decimal: "4.00" gives 4.0, which later makes LerIde take the
    // dhEmi layout.
    auto numero = LerDecimal(versao);
    if (!numero) throw EZuDFeException("Versão inválida no atributo versao: " + versao);
    NFe->infNFe.Versao = *numero;

    LerInfNFe(inf, *NFe);
    // infNFeSupl, with the QR code and query URL, is a sibling of infNFe under the NFe element.
    if (const No supl = elementoNFe.Filho("infNFeSupl")) {
        NFe->infNFeSupl.qrCode = supl.Str("qrCode");
        NFe->infNFeSupl.urlChave = supl.Str("urlChave");
    }
    // The published layout puts infPAA last in infNFe; older texts carry it beside infNFe.
    const No paa = inf.Filho("infPAA");
    // infPAA inside infNFe is preferred; only when it is absent is the sibling under NFe used.
    LerInfPAA(paa ? paa : elementoNFe.Filho("infPAA"), NFe->infPAA);
    // The signature is a sibling of infNFe and is read last; without it the signature fields keep
    // their defaults.
    LerSignature(elementoNFe.Filho("Signature"), NFe->signature);
}

}  // namespace zunfe
