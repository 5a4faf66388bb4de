// Items of the invoice with their lots and every tax group.
#include <string>

#include "assembly/assembly_steps.h"
#include "assembly/assembly_text.h"
#include "common/text_encoding.h"

namespace zunfe {

namespace {

// Zero-fills on the left up to width; longer text comes back unchanged. «1» at width 2 gives «01»,
// and «5» at width 3 gives «005».
std::string PadLeft(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

// Null, or not longer than one character after trimming, counts as absent.
bool TemCodigo(const ErpRow& r, const char* coluna) {
    return !r.IsNull(coluna) && r.Trimmed(coluna).size() > 1;
}

// Copies the product fields of one item row into det. It may also fill the invoice-level purchase
// group, and the header decides whether the tax-reform fields are read.
void LerProduto(const ErpRow& r, const PassoMontagem& passo, TDetCollectionItem& det) {
    TProd& p = det.Prod;
    p.nItem = r.Int32("nitem");
    p.cProd = r.Trimmed("cprod");
    // A barcode also becomes the taxable-unit barcode. The next line overrides that only when
    // ceantrib has its own value, so this order must stay.
    if (const std::string cean = r.Trimmed("cean"); !cean.empty()) p.cEAN = p.cEANTrib = cean;
    if (const std::string ceantrib = r.Trimmed("ceantrib"); !ceantrib.empty()) p.cEANTrib = ceantrib;
    p.xProd = CollapseDoubleBlanks(r.Trimmed("xprod"));
    // A zero NCM or CEST is treated as absent.
    if (const std::string ncm = r.Trimmed("NCM"); !ncm.empty() && ncm != "0") p.NCM = ncm;
    if (const std::string cest = r.Trimmed("CEST"); !cest.empty() && cest != "0") p.CEST = cest;
    p.CFOP = r.Trimmed("cfop");
    p.uCom = r.Trimmed("ucom");
    p.uTrib = r.Trimmed("utrib");
    p.qCom = r.Money4("qcom");
    p.qTrib = r.Money4("qtrib");
    p.vProd = r.Money4("vprod");
    p.vFrete = r.Money4("vfrete");
    p.vSeg = r.Money4("vseg");
    p.vDesc = r.Money4("vdesc");
    p.vOutro = r.Money4("voutro");
    p.vUnCom = r.Double("vuncom");
    p.vUnTrib = r.Double("vuntrib");
    p.indEscala = LenientEnum<TIndEscala>(r.Text("indescala"));
    p.CNPJFab = r.Text("cnpjfab");
    if (const std::string cbenef = r.Trimmed("cbenef"); !cbenef.empty() && cbenef != "0")
        p.cBenef = r.Text("cbenef");
    p.nFCI = r.Trimmed("nfci");
    if (const std::string xped = r.Trimmed("xped"); !xped.empty()) {
        p.xPed = xped;
        p.nItemPed = r.Text("nitemped");
    }
    // The commitment note belongs to the whole invoice. Every item that carries one overwrites it,
    // so the last such item row wins.
    if (const std::string xnemp = r.Trimmed("xnemp"); !xnemp.empty()) {
        passo.nfe.compra.xNEmp = xnemp;
        passo.nfe.compra.xPed = r.Trimmed("xped");
    }
    // Normalization runs before the «#-#» separator is replaced, so the «; » it inserts is not
    // touched by the blank collapsing. «Lote A#-#Val 12/26» becomes «Lote A; Val 12_26».
    if (!r.Trimmed("infadprod").empty())
        det.infAdProd = ReplaceAll(Trim(NormalizarTextoItem(r.Text("infadprod"))), "#-#", "; ");
    // A null fuel code reads as 0, so the fuel group is filled only for a positive ANP code.
    if (r.Int("cprodanp") > 0) {
        TComb& comb = p.comb;
        comb.cProdANP = r.Int32("cprodanp");
        comb.descANP = r.Trimmed("descanp");
        comb.UFcons = r.Trimmed("ufcons");
        comb.pGLP = r.Money4("pGLP");
        comb.pGNn = r.Money4("pGNN");
        comb.pGNi = r.Money4("pGNI");
        comb.vPart = r.Money4("vPart");
    }
    // Each row with a declaration number adds one import declaration carrying a single addition.
    if (!r.Trimmed("ndi").empty()) {
        TDICollectionItem& di = p.DI.New();
        di.nDi = r.Trimmed("ndi");
        di.dDi = r.Date("ddi");
        di.xLocDesemb = r.Trimmed("xlocdesemb");
        di.UFDesemb = r.Trimmed("ufdesemb");
        di.dDesemb = r.Date("ddesemb");
        di.cExportador = r.Trimmed("cexportador");
        // The transport type is read as an integer and turned back into text for the code table. A
        // null column gives «0», and an unknown code gives the first value.
        di.tpViaTransp = LenientEnum<TTipoViaTransp>(std::to_string(r.Int("tpViaTransp")));
        di.vAFRMM = r.Money4("vAFRMM");
        TAdiCollectionItem& adi = di.adi.New();
        adi.nAdicao = r.Int32("nadicao");
        adi.nSeqAdi = r.Int32("nseqadic");
        adi.cFabricante = r.Trimmed("cfabricante");
        adi.vDescDI = r.Money4("vdescdi");
    }
    if (passo.cabecalho.reforma) {
        p.indBemMovelUsado = TIndicadorEx::tieNenhum;
        det.vItem = r.Money4("vItem");
        if (const std::string chave = r.Trimmed("chaveAcessoRef"); !chave.empty()) {
            det.DFeReferenciado.chaveAcesso = chave;
            // On a debit note of type 03 the referenced item number is always 0; otherwise it
            // comes from nItemRef.
            det.DFeReferenciado.nItem = passo.cabecalho.notaDebito03 ? 0 : r.Int32("nItemRef");
        }
    }
    // The lot comes from the left-joined lot table and is null when the item has none. The
    // medicine group is filled only inside a lot, and only when cprodanvisa is not null.
    if (!r.IsNull("nlote")) {
        TRastroCollectionItem& lote = p.rastro.New();
        lote.nLote = r.Text("nlote");
        lote.qLote = r.Money4("qlote");
        lote.dFab = r.Date("dfab");
        lote.dVal = r.Date("dval");
        if (!r.IsNull("cprodanvisa")) {
            TMedCollectionItem& med = p.med.New();
            med.cProdANVISA = r.Text("cprodanvisa");
            med.vPMC = r.Money4("vpmc");
        }
    }
    // The approximate tax total is always set to zero here.
    det.Imposto.vTotTrib = Money{};
    det.pDevol = r.Money4("pdevol");
    det.vIPIDevol = r.Money4("vipidevol");
}

// ---- ICMS -----------------------------------------------------------------------

void BaseST(const ErpRow& r, TICMS& i) {
    const int64_t modbcst = r.Int("modbcst");
    // Mode 6 is the operation value and 5 the fixed price list. Any other value, including a null
    // column read as 0, is the added-value margin.
    i.modBCST = modbcst == 6   ? TDeterminacaoBaseIcmsST::dbisValordaOperacao
                : modbcst == 5 ? TDeterminacaoBaseIcmsST::dbisPauta
                               : TDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    i.pMVAST = r.Money4("pmvast");
    i.pRedBCST = r.Money4("predbcst");
    i.vBCST = r.Money4("vbcst");
    i.pICMSST = r.Money4("picmsst");
    i.vICMSST = r.Money4("vicmsst");
}

void Desoneracao(const ErpRow& r, TICMS& i) {
    // The relief group is filled only for a positive relieved amount. Its deduction indicator is
    // read strictly, so a text outside its table raises.
    if (r.Money4("vicmsdeson") <= Money{}) return;
    i.indDeduzDeson = StrictEnum<TIndicadorEx>(r.Text("inddeduzdeson"));
    i.vICMSDeson = r.Money4("vicmsdeson");
    i.motDesICMS = LenientEnum<TMotivoDesoneracaoICMS>(r.Text("motdesicms"));
}

void ProprioICMS(const ErpRow& r, TICMS& i, bool comReducao) {
    i.modBC = LenientEnum<TDeterminacaoBaseIcms>(r.Text("modbc"));
    // Only callers passing true read the base reduction; otherwise pRedBC is left untouched.
    if (comReducao) i.pRedBC = r.Money4("predbc");
    i.vBC = r.Money4("vbc");
    i.pICMS = r.Money4("picms");
    i.vICMS = r.Money4("vicms");
}

void Retido(const ErpRow& r, TICMS& i) {
    i.vBCSTRet = r.Money4("vbcstret");
    i.vICMSSTRet = r.Money4("vicmsstret");
    i.pST = r.Money4("pst");
    i.pRedBCEfet = r.Money4("predbcefet");
    i.vBCEfet = r.Money4("vbcefet");
    i.pICMSEfet = r.Money4("picmsefet");
    i.vICMSEfet = r.Money4("vicmsefet");
    i.vICMSSubstituto = r.Money4("vicmssubstituto");
    // The destination ST fields are always zeroed for retained ICMS.
    i.vBCSTDest = Money{};
    i.vICMSSTDest = Money{};
}

void CreditoSN(const ErpRow& r, TICMS& i) {
    i.pCredSN = r.Money4("pcredsn");
    i.vCredICMSSN = r.Money4("vcredicmssn");
}

// Fills the groups each CST needs; CSTs without a case keep only what LerICMS already set.
void PorCST(const ErpRow& r, TICMS& i) {
    using C = TCSTIcms;
    switch (i.CST) {
        case C::cst00:
            ProprioICMS(r, i, false);
            break;
        case C::cst10:
            ProprioICMS(r, i, false);
            BaseST(r, i);
            break;
        case C::cst20:
            ProprioICMS(r, i, true);
            Desoneracao(r, i);
            break;
        case C::cst30:
            BaseST(r, i);
            Desoneracao(r, i);
            break;
        case C::cst40:
            i.vICMS = r.Money4("vicms");
            // Desoneracao reads the same motdesicms column, so when there is a relieved amount the
            // reason is read twice with the same result.
            i.motDesICMS = LenientEnum<TMotivoDesoneracaoICMS>(r.Text("motdesicms"));
            Desoneracao(r, i);
            break;
        case C::cst41:
        case C::cst50:
            i.vICMS = r.Money4("vicms");
            // The fixed reason «outros» is replaced by the row's motdesicms when Desoneracao finds
            // a positive relieved amount.
            i.motDesICMS = TMotivoDesoneracaoICMS::mdiOutros;
            Desoneracao(r, i);
            break;
        case C::cst51:
            i.modBC = LenientEnum<TDeterminacaoBaseIcms>(r.Text("modbc"));
            i.pRedBC = r.Money4("predbc");
            i.vICMS = r.Money4("vicms");
            // For CST 51 the base and rate come from the deferral columns vbcdif and picmsdif, not
            // vbc and picms.
            i.vBC = r.Money4("vbcdif");
            i.pICMS = r.Money4("picmsdif");
            i.vICMSOp = r.Money4("vicmsop");
            i.vICMSDif = r.Money4("vicmsdif");
            i.pDif = r.Money4("pdif");
            break;
        case C::cst60:
            Retido(r, i);
            break;
        case C::cst70:
        case C::cst90:
        case C::cstPart10:
        case C::cstPart90:
            ProprioICMS(r, i, true);
            BaseST(r, i);
            Desoneracao(r, i);
            // The partition CSTs read the full set and then clear UFST and zero pBCOp.
            if (i.CST == C::cstPart10 || i.CST == C::cstPart90) {
                i.UFST.clear();
                i.pBCOp = Money{};
            }
            break;
        case C::cstRep41:
        case C::cstRep60:
            Retido(r, i);
            break;
        case C::cst61:
            i.qBCMonoRet = r.Money4("qbcmonoret");
            i.adRemICMSRet = r.Money4("adremicmsret");
            i.vICMSMonoRet = r.Money4("vicmsmonoret");
            break;
        default:
            break;
    }
}

void PorCSOSN(const ErpRow& r, TICMS& i) {
    using S = TCSOSNIcms;
    // The code goes through Int, so a text like « 101 » still matches 101; anything outside the
    // CSOSN table raises.
    i.CSOSN = StrictEnum<TCSOSNIcms>(std::to_string(r.Int("CSOSN")));
    switch (i.CSOSN) {
        case S::csosn101:
            CreditoSN(r, i);
            break;
        case S::csosn201:
            BaseST(r, i);
            CreditoSN(r, i);
            break;
        case S::csosn202:
        case S::csosn203:
            BaseST(r, i);
            break;
        case S::csosn500:
            Retido(r, i);
            break;
        case S::csosn900:
            ProprioICMS(r, i, true);
            BaseST(r, i);
            CreditoSN(r, i);
            break;
        default:
            break;
    }
}

void LerICMS(const ErpRow& r, TCRT crt, TICMS& i) {
    // When neither code is present, the ICMS group is left as it was.
    if (r.IsNull("CST") && r.IsNull("CSOSN")) return;
    // Going through Int and to_string drops leading zeros («00» gives «0»), and a null CST also
    // gives «0», which maps to CST 00.
    const std::string cst = std::to_string(r.Int("CST"));
    // CST 60 on a fuel item with a positive GLP percentage becomes the variant cstRep60.
    if (cst == "60" && r.Int("cprodanp") > 0 && r.Money4("pGLP") > Money{})
        i.CST = TCSTIcms::cstRep60;
    else
        i.CST = cst != "0" ? StrictEnum<TCSTIcms>(cst) : TCSTIcms::cst00;
    i.orig = StrictEnum<TOrigemMercadoria>(r.Text("orig"));
    i.vBCFCP = r.Money4("vbcfcp");
    i.pFCP = r.Money4("pfcp");
    i.vFCP = r.Money4("vfcp");
    i.vBCFCPST = r.Money4("vbcfcpst");
    i.pFCPST = r.Money4("pfcpst");
    i.vFCPST = r.Money4("vfcpst");
    i.vBCFCPSTRet = r.Money4("vbcfcpstret");
    i.pFCPSTRet = r.Money4("pfcpstret");
    i.vFCPSTRet = r.Money4("vfcpstret");
    // The regime decides the branch; the CST set above stays on Simples Nacional items too.
    if (crt == TCRT::crtSimplesNacional)
        PorCSOSN(r, i);
    else
        PorCST(r, i);
}

// ---- IPI, PIS, COFINS, interstate partition, import tax -------------------------

void LerIPI(const ErpRow& r, TIPI& ipi) {
    std::string c = r.Trimmed("cstipi");
    // A blank IPI code counts as 99 and a blank enquadramento as 999. The producer CNPJ is always
    // fourteen zeros.
    if (c.empty()) c = "99";
    ipi.CNPJProd = "00000000000000";
    const std::string cfop = r.Trimmed("cfop");
    // For import CFOPs (first digit 3), a code of «50» becomes IPI 00 and any other code at or
    // above it becomes IPI 05. Other items look the code up padded to two digits, and an unknown
    // one gives the first value.
    if (!cfop.empty() && cfop[0] == '3' && c >= "50")
        ipi.CST = c == "50" ? TCstIpi::ipi00 : TCstIpi::ipi05;
    else
        ipi.CST = LenientEnum<TCstIpi>(PadLeft(c, 2));
    ipi.cEnq = r.Trimmed("cenqipi");
    if (ipi.cEnq.empty()) ipi.cEnq = "999";
    // IntegerOf raises for a non-numeric IPI code. Base, rate and value are read only for codes 0,
    // 49, 50 and 99.
    const int64_t cst = IntegerOf(c);
    if (cst == 0 || cst == 49 || cst == 50 || cst == 99) {
        ipi.vBC = r.Money4("vbcipi");
        ipi.pIPI = r.Money4("pipi");
        ipi.vIPI = r.Money4("vipi");
    }
}

void LerPisCofins(const ErpRow& r, TImposto& imp) {
    // A blank PIS or COFINS code pads to «00», which, like an explicit «00», maps to code 01. Any
    // other code must be in its table.
    const std::string pis = PadLeft(r.Trimmed("cstpis"), 2);
    imp.PIS.CST = pis == "00" ? TCSTPis::pis01 : StrictEnum<TCSTPis>(pis);
    imp.PIS.vBC = r.Money4("vbcpis");
    imp.PIS.pPIS = r.Money4("ppis");
    imp.PIS.vPIS = r.Money4("vpis");
    const std::string cofins = PadLeft(r.Trimmed("cstcofins"), 2);
    imp.COFINS.CST = cofins == "00" ? TCSTCofins::cof01 : StrictEnum<TCSTCofins>(cofins);
    imp.COFINS.vBC = r.Money4("vbcofins");
    imp.COFINS.pCOFINS = r.Money4("pcofins");
    imp.COFINS.vCOFINS = r.Money4("vcofins");
}

void LerICMSUFDest(const ErpRow& r, TICMSUFDest& d) {
    d.vBCUFDest = r.Money4("vBCUFDest");
    d.pFCPUFDest = r.Money4("pFCPUFDest");
    d.pICMSUFDest = r.Money4("pICMSUFDest");
    d.pICMSInter = r.Money4("pICMSInter");
    d.pICMSInterPart = r.Money4("pICMSInterPart");
    d.vFCPUFDest = r.Money4("vFCPUFDest");
    d.vICMSUFDest = r.Money4("vICMSUFDest");
    d.vICMSUFRemet = r.Money4("vICMSUFRemet");
    d.vBCFCPUFDest = r.Money4("vbcfcpufdest");
}

// ---- tax reform ------------------------------------------------------------------

void LerIS(const ErpRow& r, TgIS& is) {
    // The selective tax group is skipped unless CSTIS has more than one character; the code is
    // zero-filled to three digits.
    if (!TemCodigo(r, "CSTIS")) return;
    is.CSTIS = PadLeft(r.Trimmed("CSTIS"), 3);
    if (TemCodigo(r, "cClassTribIS")) is.cClassTribIS = r.Trimmed("cClassTribIS");
    is.vBCIS = r.Double("vBCIS");
    is.pIS = r.Double("pIS");
    is.vIS = r.Double("vIS");
}

template <class G>
void Aliquota(const ErpRow& r, G& g, const char* pDif, const char* vDif, const char* pRed,
              const char* pEfet) {
    g.gDif.pDif = r.Double(pDif);
    g.gDif.vDif = r.Double(vDif);
    g.gRed.pRedAliq = r.Double(pRed);
    // The effective rate is read only when there is a rate reduction; otherwise it is zero.
    g.gRed.pAliqEfet = g.gRed.pRedAliq > 0 ? r.Double(pEfet) : 0;
}

LocalDateTime CompetenciaDe(const std::string& competapur) {
    // «2026-03»: year in characters 1-4, month in 6-7.
    const auto ano = static_cast<int>(IntegerOf(competapur.substr(0, 4)));
    // A text shorter than seven characters gives month 0 and raises. «2026-03» gives the date
    // 2026-03-01, and the error message quotes the value as day 01 of that month.
    const auto mes = competapur.size() >= 7 ? static_cast<int>(IntegerOf(competapur.substr(5, 2))) : 0;
    if (mes < 1 || mes > 12 || ano < 1)
        throw EZuDFeException("'01/" + (competapur.size() >= 7 ? competapur.substr(5, 2) : std::string()) +
                              "/" + competapur.substr(0, 4) + "' não é uma data válida");
    return LocalDateTime::Date(ano, mes, 1);
}

void LerIBSCBS(const ErpRow& r, const CabecalhoLido& cab, TIBSCBS& t) {
    if (TemCodigo(r, "CSTCBSIBS")) t.CST = StrictEnum<TCSTIBSCBS>(PadLeft(r.Trimmed("CSTCBSIBS"), 3));
    if (TemCodigo(r, "cClassTribCBSIBS")) t.cClassTrib = r.Trimmed("cClassTribCBSIBS");
    TgIBSCBS& g = t.gIBSCBS;
    g.vBC = r.Double("vBCCBSIBS");
    const double vIBS = r.Double("vIBS");
    // A zero IBS value, including a null column, is stored as 0.001, so vIBS is never exactly
    // zero.
    g.vIBS = vIBS != 0 ? vIBS : 0.001;
    g.gIBSUF.pIBSUF = r.Double("pIBSUF");
    g.gIBSUF.vIBSUF = r.Double("vIBSUF");
    Aliquota(r, g.gIBSUF, "pDifUF", "vDifUF", "pRedAliqUF", "pAliqEfetUF");
    g.gIBSMun.pIBSMun = r.Double("pIBSMun");
    g.gIBSMun.vIBSMun = r.Double("vIBSMun");
    Aliquota(r, g.gIBSMun, "pDifMun", "vDifMun", "pRedAliqMun", "pAliqEfetMun");
    g.gCBS.pCBS = r.Double("pCBS");
    g.gCBS.vCBS = r.Double("vCBS");
    Aliquota(r, g.gCBS, "pDifCBS", "vDifCBS", "pRedAliqCBS", "pAliqEfetCBS");
    // The regular-taxation group is filled only when CSTReg has a code. The government-purchase
    // and monophase groups below are always filled, with zeros for null columns.
    if (TemCodigo(r, "CSTReg")) {
        TgTribRegular& reg = g.gTribRegular;
        reg.CSTReg = StrictEnum<TCSTIBSCBS>(PadLeft(r.Trimmed("CSTReg"), 3));
        if (TemCodigo(r, "cClassTribReg")) reg.cClassTribReg = r.Trimmed("cClassTribReg");
        reg.pAliqEfetRegIBSUF = r.Double("pAliqEfetRegIBSUF");
        reg.vTribRegIBSUF = r.Double("vTribRegIBSUF");
        reg.pAliqEfetRegIBSMun = r.Double("pAliqEfetRegIBSMun");
        reg.vTribRegIBSMun = r.Double("vTribRegIBSMun");
        reg.pAliqEfetRegCBS = r.Double("pAliqEfetRegCBS");
        reg.vTribRegCBS = r.Double("vTribRegCBS");
    }
    TgTribCompraGov& gov = g.gTribCompraGov;
    gov.pAliqIBSUF = r.Double("pAliqIBSUFgov");
    gov.vTribIBSUF = r.Double("vTribIBSUFgov");
    gov.pAliqIBSMun = r.Double("pAliqIBSMungov");
    gov.vTribIBSMun = r.Double("vTribIBSMungov");
    gov.pAliqCBS = r.Double("pAliqCBSgov");
    gov.vTribCBS = r.Double("vTribCBSgov");

    TgIBSCBSMono& mono = t.gIBSCBSMono;
    mono.gIBSMonoAdRem.gMonoPadrao.qBCMono = r.Double("qBCMono");
    mono.gIBSMonoAdRem.gMonoPadrao.adRemIBS = r.Double("adRemIBS");
    mono.gCBSMonoAdRem.gMonoPadrao.adRemCBS = r.Double("adRemCBS");
    mono.gIBSMonoAdValorem.gMonoPadrao.vIBSMono = r.Double("vIBSMono");
    mono.gCBSMonoAdValorem.gMonoPadrao.vCBSMono = r.Double("vCBSMono");
    mono.gIBSMonoAdRem.gMonoReten.qBCMonoReten = r.Double("qBCMonoRetIBSCBS");
    mono.gIBSMonoAdRem.gMonoReten.adRemIBSReten = r.Double("adRemIBSRet");
    mono.gIBSMonoAdRem.gMonoRet.vIBSMonoRet = r.Double("vIBSMonoRet");
    mono.gCBSMonoAdRem.gMonoReten.adRemCBSReten = r.Double("adRemCBSRet");
    mono.gCBSMonoAdRem.gMonoRet.vCBSMonoRet = r.Double("vCBSMonoRet");
    mono.vTotIBSMonoItem = r.Double("vTotIBSMonoItem");
    mono.vTotCBSMonoItem = r.Double("vTotCBSMonoItem");

    t.gEstornoCred.vIBSEstCred = r.Double("vIBSEstCred");
    t.gEstornoCred.vCBSEstCred = r.Double("vCBSEstCred");
    // The competence adjustment uses the header's competApur; CompetenciaDe raises when that is
    // not a valid year and month.
    if (cab.competApur.size() > 1) {
        t.gAjusteCompet.competApur = CompetenciaDe(cab.competApur);
        t.gAjusteCompet.vIBS = r.Double("vIBSAjuste");
        t.gAjusteCompet.vCBS = r.Double("vCBSAJuste");
    }
}

}  // namespace

bool MontarItens(const PassoMontagem& passo) {
    // Lots join on ritem and the tax-reform table on nitem. Rows come in item order, and with no
    // matching lot or tax row those columns read as null.
    const std::string sql =
        "select * from dadositemnfe di   left join dadoslotenfe dl on dl.numord = di.numord and dl.ritem = "
        "di.nitem left join dadositemtributos dit on dit.numord = di.numord and dit.nitem = di.nitem where "
        "di.numord = " +
        passo.numord + " order by di.nitem";
    // Each row appends a new item and fills it in place. An exception from any reader leaves the
    // items appended so far in nfe.Det, and no row at all gives false.
    const std::size_t itens = ForEachRow(passo.sql, sql, [&](const ErpRow& r) {
        TDetCollectionItem& det = passo.nfe.Det.New();
        LerProduto(r, passo, det);
        TImposto& imp = det.Imposto;
        LerICMS(r, passo.cabecalho.crt, imp.ICMS);
        LerIPI(r, imp.IPI);
        LerPisCofins(r, imp);
        LerICMSUFDest(r, imp.ICMSUFDest);
        // The import tax group is read only for CFOPs starting with 3.
        if (const std::string cfop = r.Trimmed("cfop"); !cfop.empty() && cfop[0] == '3') {
            imp.II.vBc = r.Money4("vbcimp");
            imp.II.vDespAdu = r.Money4("vdespadu");
            imp.II.vII = r.Money4("vii");
            imp.II.vIOF = r.Money4("viof");
        }
        if (passo.cabecalho.reforma) {
            LerIS(r, imp.ISel);
            LerIBSCBS(r, passo.cabecalho, imp.IBSCBS);
        }
        // The pump callback runs after every row, when one was given.
        passo.Pump();
    });
    return itens > 0;
}

}  // namespace zunfe
