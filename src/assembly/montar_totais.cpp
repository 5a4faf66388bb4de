// Totals (as the ERP computed them), transport, payments, bill and observations.
#include <string>

#include "assembly/assembly_steps.h"
#include "common/text_encoding.h"

namespace zunfe {

// Copies the header row's totals into ICMSTot and retTrib as the ERP stored them; nothing is
// summed again from the items. The row's column names are passed as they stand, mixed case
// included. When reforma is false, the IS and IBS/CBS groups and vNFTot are not touched, so they
// keep whatever `nfe` already held.
void MontarTotais(const ErpRow& h, TNFe& nfe, bool reforma) {
    TICMSTot& t = nfe.Total.ICMSTot;
    t.vBC = h.Money4("vbc");
    t.vICMS = h.Money4("vicms");
    t.vFCPUFDest = h.Money4("vFCPUFDest");
    t.vICMSUFDest = h.Money4("vICMSUFDest");
    t.vICMSUFRemet = h.Money4("vICMSUFRemet");
    t.vBCST = h.Money4("vbcst");
    t.vST = h.Money4("vst");
    t.vProd = h.Money4("vprod");
    t.vFrete = h.Money4("vfrete");
    t.vSeg = h.Money4("vseg");
    t.vDesc = h.Money4("vdesc");
    t.vII = h.Money4("vii");
    t.vIPI = h.Money4("vipi");
    t.vPIS = h.Money4("vpis");
    t.vCOFINS = h.Money4("vcofins");
    t.vOutro = h.Money4("voutro");
    t.vNF = h.Money4("vnf");
    t.vICMSDeson = h.Money4("vicmsdeson");
    t.vFCP = h.Money4("vfcp");
    t.vFCPST = h.Money4("vfcpst");
    t.vFCPSTRet = h.Money4("vfcpstret");
    t.vIPIDevol = h.Money4("vipidevol");
    t.qBCMonoRet = h.Money4("qbcmonoret");
    t.vICMSMonoRet = h.Money4("vicmsmonoret");
    // vTotTrib is not read from the row: it is always left as a zero Money.
    t.vTotTrib = Money{};

    TretTrib& ret = nfe.Total.retTrib;
    ret.vBCIRRF = h.Money4("vbcirrf");
    ret.vIRRF = h.Money4("virrf");
    ret.vRetPIS = h.Money4("vretpis");
    ret.vRetCOFINS = h.Money4("vretcofins");
    ret.vRetCSLL = h.Money4("vretcsll");

    // The reform totals below are read with Double rather than Money4, so they keep whatever
    // precision the columns hold.
    if (!reforma) return;
    nfe.Total.ISTot.vIS = h.Double("vIS");
    TIBSCBSTot& r = nfe.Total.IBSCBSTot;
    r.vBCIBSCBS = h.Double("vBCIBSCBS");
    r.gIBS.vIBS = h.Double("vIBS");
    r.gIBS.gIBSUFTot.vDif = h.Double("vDifUF");
    r.gIBS.gIBSUFTot.vIBSUF = h.Double("vIBSUF");
    r.gIBS.gIBSMunTot.vDif = h.Double("vDifMun");
    r.gIBS.gIBSMunTot.vIBSMun = h.Double("vIBSMun");
    r.gCBS.vDif = h.Double("vDifCBS");
    r.gCBS.vCBS = h.Double("vCBS");
    nfe.Total.vNFTot = h.Double("vNFTot");
    // Writes the column into the field only when its value is above zero. A zero or negative value
    // leaves the field as it was, so the monophase and credit-reversal groups stay at their
    // defaults when the ERP stored nothing there. For example, vIBSMono 0 keeps gMono.vIBSMono
    // unchanged, while 12.5 sets it.
    const auto positivo = [&](const char* coluna, double& campo) {
        if (const double v = h.Double(coluna); v > 0) campo = v;
    };
    positivo("vIBSMono", r.gMono.vIBSMono);
    positivo("vCBSMono", r.gMono.vCBSMono);
    positivo("vIBSMonoRet", r.gMono.vIBSMonoRet);
    positivo("vCBSMonoRet", r.gMono.vCBSMonoRet);
    positivo("vIBSEstCred", r.gEstornoCred.vIBSEstCred);
    positivo("vCBSEstCred", r.gEstornoCred.vCBSEstCred);
}

namespace {

// A transport row counts as carrying no volume only when all of these hold: nVol is blank or "0",
// marca and esp are blank, both weights are zero and qVol is 0. For example, a row with only pesob
// 1.5 still yields a volume.
bool VolumeVazio(const ErpRow& r) {
    const std::string nVol = r.Trimmed("nVol");
    return (nVol.empty() || nVol == "0") && r.Trimmed("marca").empty() && r.Trimmed("esp").empty() &&
           r.Money4("pesob").IsZero() && r.Money4("pesol").IsZero() && r.Int("qVol") == 0;
}

}  // namespace

// Every dadostransportenfe row of the order is read. The first row alone supplies the freight
// mode, the carrier and the vehicle. Each row, the first included, may add one volume.
void MontarTransporte(const PassoMontagem& passo) {
    TTransp& transp = passo.nfe.Transp;
    bool primeira = true;
    ForEachRow(
        passo.sql, "select * from dadostransportenfe where numord = " + passo.numord, [&](const ErpRow& r) {
            if (primeira) {
                primeira = false;
                transp.modFrete = LenientEnum<TModalidadeFrete>(r.Text("modFrete"));
                TTransporta& t = transp.Transporta;
                // The two columns are trimmed and joined, so the field takes whichever of cnpj and
                // cpf the row fills.
                t.CNPJCPF = r.Trimmed("cnpj") + r.Trimmed("cpf");
                t.xNome = r.Trimmed("xnome");
                t.IE = r.Trimmed("ie");
                t.xEnder = r.Trimmed("xender");
                t.xMun = r.Trimmed("xmun");
                t.UF = r.Trimmed("uf");
                // A vehicle is informed only for operations inside the state.
                if (r.Trimmed("placa").size() > 1 && passo.cabecalho.idDest == TDestinoOperacao::doInterna) {
                    transp.veicTransp.placa = Trim(UpperAscii(r.Text("placa")));
                    transp.veicTransp.UF = r.Trimmed("ufplaca");
                    transp.veicTransp.RNTC = r.Trimmed("rntc");
                }
            }
            // Rows that VolumeVazio finds empty add nothing, so an order with only carrier data
            // ends with no Vol items.
            if (!VolumeVazio(r)) {
                TVolCollectionItem& vol = transp.Vol.New();
                vol.esp = r.Trimmed("esp");
                vol.marca = r.Trimmed("marca");
                vol.qVol = r.Int32("qVol");
                vol.nVol = r.Trimmed("nVol");
                vol.pesoL = r.Money4("pesol");
                vol.pesoB = r.Money4("pesob");
                // At most one seal per volume, and only when nlacre is not blank.
                if (const std::string lacre = r.Trimmed("nlacre"); !lacre.empty())
                    vol.Lacres.New().nLacre = lacre;
            }
            passo.Pump();
        });
}

// Each dadospagamentonfe row of the order adds one pag item, in the order the query returns the
// rows.
void MontarPagamentos(const PassoMontagem& passo) {
    ForEachRow(
        passo.sql,
        "select tpag, vPag,xpag, tpintegra, cnpj, tband, caut, indpag, dpag, idtermpag, cnpjreceb from "
        "dadospagamentonfe where numord = " +
            passo.numord,
        [&](const ErpRow& r) {
            TpagCollectionItem& pag = passo.nfe.pag.New();
            const std::string tpag = r.Text("tpag");
            pag.tPag = LenientEnum<TFormaPagamento>(tpag);
            // xPag is filled only for tpag "99"; for any other form it keeps its default.
            if (tpag == "99") pag.xPag = r.Text("xpag");
            pag.dPag = r.Date("dpag");
            pag.idTermPag = r.Text("idtermpag");
            pag.vPag = r.Money4("vPag");
            // A tpintegra of 0 means not informed. Any other number is turned into text and passed
            // through StrictEnum, whereas tPag and tBand go through LenientEnum.
            const int64_t tpIntegra = r.Int("tpintegra");
            pag.tpIntegra = tpIntegra == 0 ? TtpIntegra::tiNaoInformado
                                           : StrictEnum<TtpIntegra>(std::to_string(tpIntegra));
            pag.CNPJ = r.Text("cnpj");
            pag.tBand = LenientEnum<TBandeiraCartao>(r.Text("tband"));
            pag.cAut = r.Text("caut");
            pag.indPag = StrictEnum<TIndicadorPagamento>(r.Text("indpag"));
            pag.CNPJReceb = r.Text("cnpjreceb");
            passo.Pump();
        });
}

// Fills the bill from dadoscobrancanfe. Fat is set only once a duplicate row exists, so an order
// with no eligible rows leaves Cobr as it was.
void MontarCobranca(const PassoMontagem& passo) {
    TCobr& cobr = passo.nfe.Cobr;
    const CabecalhoLido& cab = passo.cabecalho;
    bool primeira = true;
    // Rows whose bloqueiaimpfatdup is 1 are left out. The rest come in due-date order, so the
    // duplicates follow dVenc.
    ForEachRow(passo.sql,
               "select ndup, dvenc, vliq from dadoscobrancanfe where numord = " + passo.numord +
                   " and bloqueiaimpfatdup <> 1 order by dvenc",
               [&](const ErpRow& r) {
                   if (primeira) {
                       primeira = false;
                       cobr.Fat.nFat = cab.numeroFatura;
                       // The original value is the note's total minus the four retentions read
                       // with the header. For example, vNF 1000.00 with IRRF 15.00, PIS 6.50,
                       // COFINS 30.00 and CSLL 10.00 gives 938.50. vLiq takes the same value
                       // because vDesc is zero.
                       cobr.Fat.vOrig = cab.vNF - (cab.vIRRF + cab.vRetPIS + cab.vRetCOFINS + cab.vRetCSLL);
                       cobr.Fat.vDesc = Money{};
                       cobr.Fat.vLiq = cobr.Fat.vOrig;
                   }
                   // The duplicate item is added before ndup is checked, so a row with a blank
                   // ndup still adds an item, left with its defaults.
                   TDupCollectionItem& dup = cobr.Dup.New();
                   if (const std::string nDup = r.Trimmed("ndup"); !nDup.empty()) {
                       dup.nDup = nDup;
                       dup.dVenc = r.Date("dvenc");
                       dup.vDup = r.Money4("vliq");
                   }
                   passo.Pump();
               });
}

// One obsCont item per dadosobservacao row of the order, with both fields trimmed.
void MontarObservacoes(const PassoMontagem& passo) {
    ForEachRow(passo.sql, "select xcampo, xtexto from dadosobservacao where numord = " + passo.numord,
               [&](const ErpRow& r) {
                   TobsContCollectionItem& obs = passo.nfe.InfAdic.obsCont.New();
                   obs.xCampo = r.Trimmed("xcampo");
                   obs.xTexto = r.Trimmed("xtexto");
                   passo.Pump();
               });
}

}  // namespace zunfe
