// The rules that turn ERP rows into document fields, and the recorded
// failures, each shown on a complete invoice of the ERP test data with the
// few rows changed that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "assembly/assembly_text.h"
#include "assembly_fixture.h"
#include "nfe/access_key.h"

namespace zunfe::test {
namespace {

// The same "{N}" substitution as in the kinds test, done with ReplaceAll.
std::string Expand(std::string sql, const std::string& numord) {
    return ReplaceAll(sql, "{N}", numord);
}

// All cases share one database. Each case inserts its own fresh invoice under a new order number,
// so the changes made for one case never reach another.
class MontarRegras : public ::testing::Test {
  protected:
    // Created once for the suite. Invoices are added only through Invoice, as each case needs
    // them.
    static void SetUpTestSuite() { db_ = new ErpDb(); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    // A fresh invoice of `kind`, changed by `sql` ("{N}" is its numord).
    static std::string Invoice(ErpInvoiceKind kind, const std::vector<std::string>& sql = {}) {
        // Numbers come from next_, which starts at 100 and only grows during the run. Every call
        // therefore gets an unused numord, even within one test.
        const std::string n = std::to_string(next_++);
        db_->Insert(kind, n);
        // The changes run after the insert and in the given order. UPDATEs then find the rows the
        // fixture created, and INSERTs add rows beside them.
        for (const auto& s : sql) db_->Exec(Expand(s, n));
        return n;
    }
    static ErpDb* db_;
    static int next_;
};
ErpDb* MontarRegras::db_ = nullptr;
int MontarRegras::next_ = 100;

// One rule case: the kind to insert, the SQL that changes it, and a check on the assembled TNFe.
struct RegraCase {
    const char* nome;
    ErpInvoiceKind kind;
    std::vector<std::string> sql;
    std::function<void(const TNFe&)> check;
};

// kChave44 is a 44-character access key used in the reference rows. kChave43 is the same key
// without its last character, so the cases can show what the length rules do.
const std::string kChave44 = "35261160543210000158550010000482131739204510";  // check digit not relevant here
const std::string kChave43 = kChave44.substr(0, 43);

const RegraCase kRegras[] = {
    {"header country, places and their defaults",
     ErpInvoiceKind::VendaIcms,
     {"INSERT INTO dadoslocalnfe (numord, tipolocal, xnome, cep, cpais, xpais, fone, email, ie, cnpj, xlgr, "
      "nro, "
      "xbairro, xmun, uf, cmun) VALUES ({N}, 'E', ' LOJA CENTRO ', '01001000', '55', 'BRASIL', ' 1 ', '', "
      "'', "
      "'123', 'PRACA DA SE', '  ', 'SE', 'São Paulo', 'SP', 3550308)",
      "INSERT INTO dadoslocalnfe (numord, tipolocal, xnome, cep, cpais, xpais, fone, email, ie, cnpj, xlgr, "
      "nro, "
      "xbairro, xmun, uf, cmun) VALUES ({N}, ' R', 'DEPOSITO', '11013000', '1058', 'BRASIL', ' 1 ', '', '', "
      "'123', 'RUA DO PORTO', '12', 'CENTRO', 'SANTOS', 'SP', 0)",
      "INSERT INTO dadoslocalnfe (numord, tipolocal, xnome, cep, cpais) VALUES ({N}, 'X', 'IGNORADO', 'x', "
      "'x')"},
     [](const TNFe& n) {
         // The issuer's country comes out as 1058, but a place keeps the cpais it was given: '55'
         // stays 55.
         EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
         EXPECT_EQ(n.Entrega.cPais, 55);  // no translation for places
         // The blanks around ' LOJA CENTRO ' are trimmed.
         EXPECT_EQ(n.Entrega.xNome, "LOJA CENTRO");
         // The delivery place keeps CNPJ '123' as read, while the pickup place gets it zero-padded
         // to 14 digits. The row with tipolocal ' R' is still read as pickup, and the row with 'X'
         // adds nothing.
         EXPECT_EQ(n.Entrega.CNPJCPF, "123");
         EXPECT_EQ(n.Retirada.CNPJCPF, "00000000000123");
         // A number made only of blanks ('  ') becomes "SEM NUMERO".
         EXPECT_EQ(n.Entrega.nro, "SEM NUMERO");
         EXPECT_EQ(n.Retirada.nro, "12");
         EXPECT_EQ(n.Entrega.fone, "");              // one character after trimming
         EXPECT_EQ(n.Retirada.fone, " 1 ");          // always, untrimmed
         EXPECT_EQ(n.Retirada.cMun, 3548500);        // looked up by name
         EXPECT_EQ(n.Dest.EnderDest.cMun, 3509502);  // the fixture leaves the customer's code out
         // cNF is derived from nNF through CalcularCNF rather than read from a column.
         EXPECT_EQ(n.Ide.cNF, CalcularCNF(n.Ide.nNF));
         EXPECT_EQ(n.Ide.tpImp, TZuTipoImpressao::tiRetrato);
         // Portrait printing and the homologation environment come from the default test options.
         EXPECT_EQ(n.Ide.tpAmb, TZuTipoAmbiente::taHomologacao);
         EXPECT_EQ(n.Ide.verProc.substr(0, 4), "ZU: ");
     }},
    {"recipient phone, CRT 2, intermediary, texts",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadosnotanfe SET foned = '12345', crt = '2', indintermed = 1, cnpjintermed = ' 02345678000131 "
      "', "
      "idcadinttran = 'LOJA-77', infcpl_xml = 'Linha 1#-#Linha 2 ', infadfisco = 'Fisco#-#x' WHERE numord = "
      "{N}"},
     [](const TNFe& n) {
         // A five-character recipient phone ('12345') is dropped entirely.
         EXPECT_EQ(n.Dest.EnderDest.fone, "");
         // crt '2' gives crtSimplesExcessoReceita, and in the next case '3' gives crtRegimeNormal.
         EXPECT_EQ(n.Emit.CRT, TCRT::crtSimplesExcessoReceita);
         EXPECT_EQ(n.Ide.indIntermed, TindIntermed::iiOperacaoComIntermediador);
         // The intermediary CNPJ is trimmed of its surrounding blanks.
         EXPECT_EQ(n.infIntermed.CNPJ, "02345678000131");
         EXPECT_EQ(n.infIntermed.idCadIntTran, "LOJA-77");
         // Each "#-#" becomes "; " and the trailing blank is kept. A non-blank infcpl_xml is taken
         // over infcpl, and infadfisco gets the same separator rule.
         EXPECT_EQ(n.InfAdic.infCpl, "Linha 1; Linha 2 ");
         EXPECT_EQ(n.InfAdic.infAdFisco, "Fisco; x");
     }},
    {"long phone cut to 14, blank infcpl_xml falls back, intermediary null",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadosnotanfe SET foned = '(31) 3333-44445555', infcpl_xml = '   ', infcpl = 'A#-#B', "
      "indintermed = NULL, crt = '3' WHERE numord = {N}"},
     [](const TNFe& n) {
         // The phone is cut to its first 14 characters: '(31) 3333-44445555' becomes '(31)
         // 3333-4444'.
         EXPECT_EQ(n.Dest.EnderDest.fone, "(31) 3333-4444");
         // An infcpl_xml of only blanks falls back to infcpl, with the same separator replacement:
         // 'A#-#B' becomes "A; B".
         EXPECT_EQ(n.InfAdic.infCpl, "A; B");
         // A null intermediary indicator gives iiSemOperacao, not a failure.
         EXPECT_EQ(n.Ide.indIntermed, TindIntermed::iiSemOperacao);
         EXPECT_EQ(n.Emit.CRT, TCRT::crtRegimeNormal);
     }},
    {"Bahia adds SEFAZ-BA first among the authorized parties",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadosnotanfe SET cuf = 29 WHERE numord = {N}"},
     [](const TNFe& n) {
         // cuf 29 puts an extra authorized party at the head of the list, before the one the
         // fixture supplies.
         ASSERT_EQ(n.autXML.Count(), 2u);
         EXPECT_EQ(n.autXML[0].CNPJCPF, "13937073000156");
         EXPECT_EQ(n.autXML[1].CNPJCPF, "47882033000176");
     }},
    {"Bahia in SVC-RS does not",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadosnotanfe SET cuf = 29, tpemis = 7, xjust = 'SEFAZ fora do ar ha mais de uma hora', dhcont "
      "= "
      "'2026-12-10 08:00:00' WHERE numord = {N}"},
     [](const TNFe& n) {
         // With tpemis 7 the extra party is not added. tpemis 7 gives teSVCRS, and xjust and
         // dhcont carry over into the header.
         ASSERT_EQ(n.autXML.Count(), 1u);
         EXPECT_EQ(n.autXML[0].CNPJCPF, "47882033000176");
         EXPECT_EQ(n.Ide.tpEmis, TZuTipoEmissao::teSVCRS);
         EXPECT_EQ(n.Ide.xJust, "SEFAZ fora do ar ha mais de uma hora");
         EXPECT_EQ(n.Ide.dhCont, (LocalDateTime{2026, 12, 10, 8, 0, 0}));
     }},
    {"references of every kind",
     ErpInvoiceKind::VendaIcms,
     {"INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, cUF, AAMM, CNPJ, Serie, nNF, "
      "ModECF) "
      "VALUES ({N}, 'RefNF', '35', '2611', '60543210000158', '1', '4521', '03')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, cUF, AAMM, CNPJ, Serie, nNF, "
      "ModECF) "
      "VALUES ({N}, 'RefNF', '35', '2611', '60543210000158', '2', '4522', '02')",
      "INSERT INTO complementonfsaida (numord, chavedeacessonfe) VALUES (8{N}, '" + kChave43 + "')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, numordnfsaida, RefNfe) VALUES ({N}, 8{N}, "
      "'')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, chavedeacessonfe) VALUES ({N}, "
      "'PagAnt', '" +
          kChave44 + "')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, chavedeacessonfe) VALUES ({N}, "
      "'PagAnt', '" +
          kChave43 + "')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, chavedeacessonfe) VALUES ({N}, "
      "'RefCTe', '" +
          kChave44 + "')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, nECF, nCOO, ModECF) VALUES ({N}, "
      "'RefECF', '001', '123456', '2D')"},
     [](const TNFe& n) {
         // Of the eight rows, the two 'PagAnt' rows go to the advance-payment group instead of
         // NFref. The other six give the five NFref items counted below, because the row holding
         // only its numordnfsaida (through an inner INSERT into complementonfsaida) and the RefNF
         // rows are each read once.
         ASSERT_EQ(n.Ide.NFref.Count(), 5u);
         // The counters find each expected item regardless of its position, and each must be seen
         // exactly once.
         int refNF1 = 0, refNF2 = 0, semChave = 0, cte = 0, ecf = 0;
         for (const auto& r : n.Ide.NFref) {
             if (r.RefNF.nNF == 4521 && r.RefNF.modelo == 1 && r.RefNF.cUF == 35 && r.RefNF.AAMM == "2611")
                 ++refNF1;
             if (r.RefNF.nNF == 4522 && r.RefNF.modelo == 2 && r.RefNF.serie == 2) ++refNF2;
             // This is the item built from the sales invoice whose stored key has 43 characters.
             // It carries no number, no key and no ECF data.
             if (r.RefNF.nNF == 0 && r.refNFe.empty() && r.refCTe.empty() && r.RefECF.nECF.empty())
                 ++semChave;
             // The 'RefCTe' row fills refCTe and leaves refNFe empty.
             if (r.refCTe == kChave44 && r.refNFe.empty()) ++cte;
             // ModECF '2D' gives ECFModRef2D, and nCOO is kept as read.
             if (r.RefECF.modelo == TECFModRef::ECFModRef2D && r.RefECF.nCOO == "123456") ++ecf;
         }
         EXPECT_EQ(refNF1, 1);
         EXPECT_EQ(refNF2, 1);
         EXPECT_EQ(semChave, 1);  // a 43-character key gives an item without refNFe
         EXPECT_EQ(cte, 1);
         EXPECT_EQ(ecf, 1);
         ASSERT_EQ(n.Ide.gPagAntecipado.refNFe.Count(), 1u);  // the 43-character one adds nothing
         EXPECT_EQ(n.Ide.gPagAntecipado.refNFe[0].refDFEChave, kChave44);
     }},
    {"item-level references suppress NFref but not advance payments",
     ErpInvoiceKind::VendaIcms,
     {"INSERT INTO dadositemtributos (numord, nitem, ChaveAcessoRef, nItemRef) VALUES ({N}, 1, '" + kChave44 +
          "', 3)",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, cUF, AAMM, CNPJ, Serie, nNF, "
      "ModECF) "
      "VALUES ({N}, 'RefNF', '35', '2611', '60543210000158', '1', '4521', '01')",
      "INSERT INTO referencianfcomplementar (numordnfcomplementar, RefNfe, chavedeacessonfe) VALUES ({N}, "
      "'PagAnt', '" +
          kChave44 + "')"},
     [](const TNFe& n) {
         // An item row with a non-blank ChaveAcessoRef removes every NFref item, matching the "not
         // exists" clause of ReferencesSql. The PagAnt branch has no such clause, so the advance
         // payment stays.
         EXPECT_EQ(n.Ide.NFref.Count(), 0u);
         EXPECT_EQ(n.Ide.gPagAntecipado.refNFe.Count(), 1u);
         // reform off: the item reference itself is not taken
         EXPECT_EQ(n.Det[0].DFeReferenciado.chaveAcesso, "");
     }},
    {"ICMS, IPI, PIS and product text rules",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadositemnfe SET CST = 60, cprodanp = 210203001, descanp = 'GLP', pGLP = 50, cstipi = NULL, "
      "vbcipi = 10, pipi = 1, vipi = 0.1, cstpis = '1', cstcofins = '', xprod = 'CAIXA    GRANDE', "
      "infadprod = ' Cor: azul/verde, tam. M#-#Ok ', xnemp = 'EMP-1', xped = 'PED-1', vbcstret = 5 "
      "WHERE numord = {N} AND nitem = 1",
      "UPDATE dadositemnfe SET cstipi = '51', cfop = '3102', xnemp = 'EMP-2', xped = 'PED-2', NCM = '0', "
      "cbenef = ' SP000202', vbcimp = 100, vii = 16 WHERE numord = {N} AND nitem = 2"},
     [](const TNFe& n) {
         // Item 1 gets the ICMS 60, fuel, IPI-without-CST, PIS/COFINS and text changes. Item 2
         // gets the import and IPI 51 changes.
         ASSERT_EQ(n.Det.Count(), 2u);
         const auto& a = n.Det[0];
         // CST 60 gives cstRep60, and vbcstret is carried over into vBCSTRet.
         EXPECT_EQ(a.Imposto.ICMS.CST, TCSTIcms::cstRep60);
         EXPECT_EQ(a.Imposto.ICMS.vBCSTRet, Money(5.0));
         EXPECT_EQ(a.Prod.comb.cProdANP, 210203001);
         // A null cstipi gives ipi99, with enquadramento "999", the row's IPI base and value, and
         // a producer CNPJ of 14 zeros.
         EXPECT_EQ(a.Imposto.IPI.CST, TCstIpi::ipi99);
         EXPECT_EQ(a.Imposto.IPI.cEnq, "999");
         EXPECT_EQ(a.Imposto.IPI.vBC, Money(10.0));
         EXPECT_EQ(a.Imposto.IPI.vIPI, Money(0.1));
         EXPECT_EQ(a.Imposto.IPI.CNPJProd, "00000000000000");
         // cstpis '1' gives pis01, and the empty cstcofins still ends as cof01.
         EXPECT_EQ(a.Imposto.PIS.CST, TCSTPis::pis01);
         EXPECT_EQ(a.Imposto.COFINS.CST, TCSTCofins::cof01);
         // The four blanks in 'CAIXA    GRANDE' become two, as NormalizarTextoItem does with "a
         // b".
         EXPECT_EQ(a.Prod.xProd, "CAIXA  GRANDE");
         // infadprod is trimmed and folded by the item text rules ('/' becomes '_', and ", "
         // collapses to a single blank), then "#-#" becomes "; ".
         EXPECT_EQ(a.infAdProd, "Cor: azul_verde tam. M; Ok");
         const auto& b = n.Det[1];
         // cstipi '51' gives ipi05, and its base and value are left empty.
         EXPECT_EQ(b.Imposto.IPI.CST, TCstIpi::ipi05);
         EXPECT_TRUE(b.Imposto.IPI.vBC.IsZero());  // 51: no values
         EXPECT_EQ(b.Imposto.II.vII, Money(16.0));
         // NCM '0' becomes empty, while cBenef keeps its leading blank.
         EXPECT_EQ(b.Prod.NCM, "");
         EXPECT_EQ(b.Prod.cBenef, " SP000202");  // as read
         EXPECT_TRUE(a.Imposto.II.vII.IsZero());
         // The purchase group ends with the second item's xnemp and xped, not the first item's.
         EXPECT_EQ(n.compra.xNEmp, "EMP-2");
         EXPECT_EQ(n.compra.xPed, "PED-2");
     }},
    {"import IPI 50 gives 00 with values; Simples CSOSN 102 keeps CST 00",
     ErpInvoiceKind::SimplesNacional,
     {"UPDATE dadositemnfe SET cstipi = '50', cfop = '3102', vbcipi = 20, pipi = 10, vipi = 2 "
      "WHERE numord = {N} AND nitem = 1"},
     [](const TNFe& n) {
         // On this Simples invoice with cfop 3102, cstipi '50' gives ipi00 and keeps the base,
         // rate and value of the row.
         EXPECT_EQ(n.Det[0].Imposto.IPI.CST, TCstIpi::ipi00);
         EXPECT_EQ(n.Det[0].Imposto.IPI.vIPI, Money(2.0));
         // The CSOSN 102 item still carries CST cst00 beside its CSOSN.
         EXPECT_EQ(n.Det[1].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
         EXPECT_EQ(n.Det[1].Imposto.ICMS.CST, TCSTIcms::cst00);
         EXPECT_EQ(n.Det[0].Imposto.ICMS.CSOSN, TCSOSNIcms::csosn101);
         EXPECT_EQ(n.Det[0].Imposto.ICMS.vCredICMSSN, Money(11.75));
     }},
    {"several lots of one item give one item per lot",
     ErpInvoiceKind::VendaIcms,
     {"INSERT INTO dadoslotenfe (numord, ritem, nlote, qlote, dfab, dval, cprodanvisa, vpmc) VALUES "
      "({N}, 1, 'L-A', 4, '2026-01-10 00:00:00', '2028-01-10 00:00:00', '1234567890123', 12.5)",
      "INSERT INTO dadoslotenfe (numord, ritem, nlote, qlote, dfab, dval) VALUES "
      "({N}, 1, 'L-B', 6, '2026-02-10 00:00:00', '2028-02-10 00:00:00')"},
     [](const TNFe& n) {
         // Two lots of item 1 give two items, both with nItem 1, followed by item 2: three items
         // in all.
         ASSERT_EQ(n.Det.Count(), 3u);
         EXPECT_EQ(n.Det[0].Prod.nItem, 1);
         EXPECT_EQ(n.Det[1].Prod.nItem, 1);
         // The lot numbers are sorted because the order of the two lot items is not part of the
         // rule.
         std::vector<std::string> lotes{n.Det[0].Prod.rastro[0].nLote, n.Det[1].Prod.rastro[0].nLote};
         std::sort(lotes.begin(), lotes.end());
         EXPECT_EQ(lotes, (std::vector<std::string>{"L-A", "L-B"}));
         for (int i = 0; i < 2; ++i) {
             const auto& p = n.Det[i].Prod;
             // Only lot L-A has cprodanvisa, so only its item gets a medicine group, with vPMC
             // 12.5. Its dval is read as a date alone.
             EXPECT_EQ(p.med.Count(), p.rastro[0].nLote == "L-A" ? 1u : 0u);
             if (p.rastro[0].nLote == "L-A") {
                 EXPECT_EQ(p.rastro[0].dVal, LocalDateTime::Date(2028, 1, 10));
                 EXPECT_EQ(p.med[0].vPMC, Money(12.5));
             }
         }
         EXPECT_EQ(n.Det[2].Prod.nItem, 2);
     }},
    {"vehicle only inside the state; empty volume rows",
     ErpInvoiceKind::Ipi,
     {"INSERT INTO dadostransportenfe (numord, modFrete, cnpj, cpf, xnome, placa, ufplaca, nVol, marca, esp, "
      "pesob, pesol, qVol) VALUES ({N}, 1, '', '52998224725', 'JOSE TRANSPORTADOR', 'abc1d23', 'SP', '0', "
      "'', '', "
      "0, 0, 0)",
      "INSERT INTO dadostransportenfe (numord, nVol, marca, esp, pesob, pesol, qVol) VALUES ({N}, '0', '', "
      "'', "
      "0, 0, 1)"},
     [](const TNFe& n) {
         // modFrete 1 gives mfContaDestinatario. The transporter's cnpj is empty, so its cpf is
         // used.
         EXPECT_EQ(n.Transp.modFrete, TModalidadeFrete::mfContaDestinatario);
         EXPECT_EQ(n.Transp.Transporta.CNPJCPF, "52998224725");
         // The plate 'abc1d23' is not carried for this invoice.
         EXPECT_EQ(n.Transp.veicTransp.placa, "");
         // The row with qVol 0 yields no volume.
         ASSERT_EQ(n.Transp.Vol.Count(), 1u);  // only the row with qVol 1
         EXPECT_EQ(n.Transp.Vol[0].qVol, 1);
     }},
    {"payment description only for 99; card fields without integration",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadospagamentonfe SET xpag = 'Permuta', tpintegra = 0, tband = '03', indpag = NULL "
      "WHERE numord = {N}"},
     [](const TNFe& n) {
         // xpag 'Permuta' is dropped because tPag is not 99. tpintegra 0 gives tiNaoInformado,
         // tband '03' is still read, and a null indpag gives ipNenhum.
         ASSERT_EQ(n.pag.Count(), 1u);
         EXPECT_EQ(n.pag[0].tPag, TFormaPagamento::fpDinheiro);
         EXPECT_EQ(n.pag[0].xPag, "");
         EXPECT_EQ(n.pag[0].tpIntegra, TtpIntegra::tiNaoInformado);
         EXPECT_EQ(n.pag[0].tBand, TBandeiraCartao::bcAmericanExpress);
         EXPECT_EQ(n.pag[0].indPag, TIndicadorPagamento::ipNenhum);
         // With no dadostransportenfe row, freight falls back to mfContaEmitente with no volumes,
         // and no instalments exist.
         EXPECT_EQ(n.Transp.modFrete, TModalidadeFrete::mfContaEmitente);  // no transport row
         EXPECT_EQ(n.Transp.Vol.Count(), 0u);
         EXPECT_EQ(n.Cobr.Dup.Count(), 0u);
     }},
    {"bill net of retained taxes, numbered by the billing invoice",
     ErpInvoiceKind::CobrancaDuplicatas,
     {"UPDATE dadosnotanfe SET vnf = 1000.00, virrf = 15.00, vretpis = 6.50, vretcofins = 30.00, "
      "vretcsll = 10.00, nfsimplesfaturamento = 77 WHERE numord = {N}",
      "UPDATE dadoscobrancanfe SET ndup = '  ' WHERE numord = {N} AND ndup = '002'"},
     [](const TNFe& n) {
         // nfsimplesfaturamento 77 becomes the bill number in place of nnf.
         EXPECT_EQ(n.Cobr.Fat.nFat, "77");
         // vOrig is vnf minus the retained taxes: 1000 − 15 − 6.50 − 30 − 10 = 938.50. vLiq gets
         // the same value, and there is no discount.
         EXPECT_EQ(n.Cobr.Fat.vOrig, Money(938.5));
         EXPECT_EQ(n.Cobr.Fat.vLiq, Money(938.5));
         EXPECT_TRUE(n.Cobr.Fat.vDesc.IsZero());
         ASSERT_EQ(n.Cobr.Dup.Count(), 3u);     // blocked and null-flag rows are not read
         EXPECT_EQ(n.Cobr.Dup[0].nDup, "001");  // by due date
         EXPECT_EQ(n.Cobr.Dup[1].nDup, "");     // blank number: an empty instalment
         EXPECT_TRUE(n.Cobr.Dup[1].vDup.IsZero());
         EXPECT_EQ(n.Cobr.Dup[2].nDup, "003");
         // The retained IRRF also reaches the totals.
         EXPECT_EQ(n.Total.retTrib.vIRRF, Money(15.0));
     }},
    {"no readable instalment, no bill",
     ErpInvoiceKind::CobrancaDuplicatas,
     {"UPDATE dadoscobrancanfe SET bloqueiaimpfatdup = 1 WHERE numord = {N}"},
     [](const TNFe& n) {
         // When every instalment is blocked, no bill number is set and no instalment is written.
         EXPECT_EQ(n.Cobr.Fat.nFat, "");
         EXPECT_EQ(n.Cobr.Dup.Count(), 0u);
     }},
    {"reform switch off: reform columns ignored",
     ErpInvoiceKind::VendaIcms,
     {"INSERT INTO dadosnotatributos (numord, vNFTot, cMunFGIBS, tpNFDebito, tpEnteGov, pRedutor, vIBS) "
      "VALUES ({N}, NULL, 3550308, '03', 1, 10, 5)",
      "INSERT INTO dadositemtributos (numord, nitem, vItem, CSTCBSIBS, vIBS) VALUES ({N}, 1, 10, '000', 0)"},
     [](const TNFe& n) {
         // The reform rows exist here, but finnfe keeps the fixture value, unlike the next case,
         // so every reform field stays at its empty value.
         EXPECT_EQ(n.Ide.cMunFGIBS, 0);
         EXPECT_EQ(n.Ide.tpNFDebito, TtpNFDebito::tdNenhum);
         EXPECT_EQ(n.Ide.gCompraGov.tpEnteGov, TtpEnteGov::tcgNenhum);
         EXPECT_EQ(n.Total.IBSCBSTot.gIBS.vIBS, 0);
         EXPECT_TRUE(n.Det[0].vItem.IsZero());
         EXPECT_EQ(n.Det[0].Imposto.IBSCBS.CST, TCSTIBSCBS::cstNenhum);
         EXPECT_EQ(n.Det[0].Imposto.IBSCBS.gIBSCBS.vIBS, 0);
     }},
    {"reform switch on",
     ErpInvoiceKind::VendaIcms,
     {"UPDATE dadosnotanfe SET finnfe = 6 WHERE numord = {N}",
      "INSERT INTO dadosnotatributos (numord, vNFTot, cMunFGIBS, tpNFDebito, tpEnteGov, tpOperGov, pRedutor, "
      "competapur, vIBS, vCBS, vIBSMono) VALUES ({N}, 1234.56, 3550308, '03', 1, 2, 10.5, '2026-03', 5, 7, "
      "0)",
      "INSERT INTO dadositemtributos (numord, nitem, vItem, ChaveAcessoRef, nItemRef, CSTCBSIBS, "
      "cClassTribCBSIBS, CSTIS, vBCCBSIBS, vIBS, pRedAliqUF, pAliqEfetUF, pAliqEfetMun, vIBSAjuste) VALUES "
      "({N}, 1, 459, '" +
          kChave44 + "', 4, '0', '000001', '2', 459, 0, 0, 9, 8, 1.5)"},
     [](const TNFe& n) {
         // With finnfe 6, the header, government purchase and totals are read from
         // dadosnotatributos.
         EXPECT_EQ(n.Ide.cMunFGIBS, 3550308);
         // tpNFDebito '03' gives tdDebitosNaoProcessadas.
         EXPECT_EQ(n.Ide.tpNFDebito, TtpNFDebito::tdDebitosNaoProcessadas);
         EXPECT_EQ(n.Ide.gCompraGov.tpOperGov, static_cast<TtpOperGov>(2));
         EXPECT_DOUBLE_EQ(n.Ide.gCompraGov.pRedutor, 10.5);
         EXPECT_DOUBLE_EQ(n.Total.vNFTot, 1234.56);
         EXPECT_DOUBLE_EQ(n.Total.IBSCBSTot.gCBS.vCBS, 7);
         EXPECT_EQ(n.Total.IBSCBSTot.gMono.vIBSMono, 0);
         const auto& d = n.Det[0];
         // vItem is read from dadositemtributos as 459.
         EXPECT_EQ(d.vItem, Money(459.0));
         EXPECT_EQ(d.DFeReferenciado.chaveAcesso, kChave44);
         EXPECT_EQ(d.DFeReferenciado.nItem, 0);                   // debit note "03"
         EXPECT_EQ(d.Imposto.IBSCBS.CST, TCSTIBSCBS::cstNenhum);  // one character: absent
         EXPECT_EQ(d.Imposto.ISel.CSTIS, "");
         EXPECT_DOUBLE_EQ(d.Imposto.IBSCBS.gIBSCBS.vIBS, 0.001);
         EXPECT_EQ(d.Imposto.IBSCBS.gIBSCBS.gIBSUF.gRed.pAliqEfet, 0);  // no reduction
         // The month text '2026-03' becomes the first day of that month.
         EXPECT_EQ(d.Imposto.IBSCBS.gAjusteCompet.competApur, LocalDateTime::Date(2026, 3, 1));
         EXPECT_DOUBLE_EQ(d.Imposto.IBSCBS.gAjusteCompet.vIBS, 1.5);
         // Item 2 has no dadositemtributos row, so it carries no referenced document.
         EXPECT_EQ(n.Det[1].DFeReferenciado.chaveAcesso, "");
     }},
};

// For each case: a fresh invoice with the case's SQL, assembly with the default command and
// options, then the check. When assembly fails, the last pane line is printed.
TEST_F(MontarRegras, FillsTheDocumentFromTheRows) {
    for (const auto& c : kRegras) {
        SCOPED_TRACE(c.nome);
        const std::string n = Invoice(c.kind, c.sql);
        auto m = Montar(*db_, n);
        ASSERT_TRUE(m->ok) << (m->pane.lines.empty() ? "" : m->pane.lines.back());
        c.check(m->nota.nfe);
    }
}

// In homologation, the responsible party and its token appear only when mostrarResponsavel is set,
// and the token is the homologation one.
TEST_F(MontarRegras, TechnicalResponsibleAndItsTokenFollowTheEnvironment) {
    const std::string n = Invoice(ErpInvoiceKind::VendaIcms);
    MontagemOpcoes o = OpcoesDeTeste();
    o.mostrarResponsavel = true;
    o.csrtHomologacao = "HOMOLOGACAO0123456789ABCDEFGHIJKLMNO";
    auto m = Montar(*db_, n, "criarenviarnfe", o);
    ASSERT_TRUE(m->ok);
    EXPECT_EQ(m->nota.nfe.infRespTec.CNPJ, kResponsavelTecnico.CNPJ);
    // Homologation gives idCSRT 2, which the XML writes as "02" next to a 28-character hashCSRT.
    EXPECT_EQ(m->nota.idCSRT, 2);
    EXPECT_EQ(m->nota.csrt, o.csrtHomologacao);
    const XmlView x(XmlDe(m->nota));
    EXPECT_EQ(x.Text("//n:infRespTec/n:idCSRT"), "02");
    EXPECT_EQ(x.Text("//n:infRespTec/n:hashCSRT").size(), 28u);

    // With the switch off, the same invoice gets neither the responsible party nor the token.
    o.mostrarResponsavel = false;
    auto sem = Montar(*db_, n, "criarenviarnfe", o);
    EXPECT_EQ(sem->nota.nfe.infRespTec.CNPJ, "");
    EXPECT_EQ(sem->nota.csrt, "");
}

// The window is given a turn for every row of the long loops: two items, one
// payment, two observations and one authorized party of the sale.
TEST_F(MontarRegras, LetsTheWindowBreatheBetweenRows) {
    // MontarNFeDoBanco is called directly rather than through Montar, so the test supplies its own
    // pane and pump.
    const std::string n = Invoice(ErpInvoiceKind::VendaIcms);
    MemoryPane pane;
    int vezes = 0;
    MontagemEntrada e;
    e.numord = n;
    e.painelCriacao = &pane;
    // Each call to the pump is counted.
    e.pump = [&] { ++vezes; };
    NFeMontada nota;
    ASSERT_TRUE(MontarNFeDoBanco(db_->Context(), e, OpcoesDeTeste(), nota));
    // The count must be exactly 6: two items, one payment, two observations and one authorized
    // party.
    EXPECT_EQ(vezes, 6);
    ASSERT_EQ(nota.nfe.InfAdic.obsCont.Count(), 2u);
    // The first observation of the sale is "JOAO PEREIRA".
    EXPECT_EQ(nota.nfe.InfAdic.obsCont[0].xTexto, "JOAO PEREIRA");
}

// ---- failures ---------------------------------------------------------------------

struct FalhaCase {
    // Each failure case names the command and the code, state, history title and message the
    // command must record.
    const char* nome;
    std::vector<std::string> sql;  // on a fresh sale; "DELETE-ALL" removes the whole invoice
    ErpInvoiceKind kind;
    // In the table, the command sets the code letter and the title: criarenviarnfe gives N,
    // enviardpecnfe gives D with [DPEC], and contingencianfe and criararquivofsda give T with
    // [FSDA].
    const char* comando;
    // In the table, the last digit is 1 for a missing header row, 2 for missing item rows, and 3
    // for a value that does not convert.
    const char* codigo;
    // In the table, state B goes with the N and D codes and state G with the T codes.
    const char* estado;
    const char* titulo;
    std::string mensagem;  // inconsistency text
};

const FalhaCase kFalhas[] = {
    {"no header row",
     {"DELETE FROM dadosnotanfe WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "criarenviarnfe",
     "N01",
     "B",
     "Erro ao enviar NFe.",
     "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe]."},
    {"no item row",
     {"DELETE FROM dadositemnfe WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "enviardpecnfe",
     "D02",
     "B",
     "Erro ao enviar NFe [DPEC].",
     "Erro ao enviar NFe. Mensagem: Nenhum registro encontrado na tabela [dadositemnfe]."},
    {"hyphenated issuer CEP",
     {"UPDATE dadosnotanfe SET cep = '01310-100' WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "contingencianfe",
     "T03",
     "G",
     "Erro ao enviar NFe [FSDA].",
     "Erro ao enviar NFe. Mensagem: '01310-100' não é um valor inteiro válido"},
    {"no header row, FS-DA kind",
     {"DELETE FROM dadosnotanfe WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "criararquivofsda",
     "T01",
     "G",
     "Erro ao enviar NFe [FSDA].",
     "Erro ao enviar NFe. Mensagem: Registro não encontrado na tabela [dadosnotanfe]."},
    {"recipient IE indicator outside the table",
     {"UPDATE dadosnotanfe SET indiedest = 3 WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "criarenviarnfe",
     "N03",
     "B",
     "Erro ao enviar NFe.",
     "Erro ao enviar NFe. Mensagem: Valor string inválido para TindIEDest: 3"},
    {"payment indicator 3",
     {"UPDATE dadospagamentonfe SET indpag = '3' WHERE numord = {N}"},
     ErpInvoiceKind::VendaIcms,
     "enviardpecnfe",
     "D03",
     "B",
     "Erro ao enviar NFe [DPEC].",
     "Erro ao enviar NFe. Mensagem: Valor string inválido para TIndicadorPagamento: 3"},
    {"CST 2",
     {"UPDATE dadositemnfe SET CST = 2 WHERE numord = {N} AND nitem = 2"},
     ErpInvoiceKind::VendaIcms,
     "criarenviarnfe",
     "N03",
     "B",
     "Erro ao enviar NFe.",
     "Erro ao enviar NFe. Mensagem: Valor string inválido para TCSTIcms: 2"},
    {"Simples issuer without CSOSN",
     {"UPDATE dadositemnfe SET CST = 0, CSOSN = NULL WHERE numord = {N}"},
     ErpInvoiceKind::SimplesNacional,
     "criarenviarnfe",
     "N03",
     "B",
     "Erro ao enviar NFe.",
     "Erro ao enviar NFe. Mensagem: Valor string inválido para TCSOSNIcms: 0"},
    {"empty delivery CEP",
     {"INSERT INTO dadoslocalnfe (numord, tipolocal, cep, cpais) VALUES ({N}, 'E', '', '1058')"},
     ErpInvoiceKind::VendaIcms,
     "criarenviarnfe",
     "N03",
     "B",
     "Erro ao enviar NFe.",
     "Erro ao enviar NFe. Mensagem: Texto vazio não é um valor inteiro válido"},
};

TEST_F(MontarRegras, RecordsEachFailureWithItsCodeAndState) {
    for (const auto& c : kFalhas) {
        SCOPED_TRACE(c.nome);
        const std::string n = Invoice(c.kind, c.sql);
        auto m = Montar(*db_, n, c.comando);
        EXPECT_FALSE(m->ok);
        const std::string tipo = c.kind == ErpInvoiceKind::Importacao ? "E" : "S";
        EXPECT_EQ(db_->Column("select codmensagem from inconsistencianfe where numord = " + n),
                  std::vector<std::string>{c.codigo});
        // the record layer drops quotes from inconsistency texts
        EXPECT_EQ(db_->Column("select descricao from inconsistencianfe where numord = " + n),
                  std::vector<std::string>{ReplaceAll(c.mensagem, "'", "")});
        // Only the first history entry is checked against the title.
        const auto historico = db_->Column("select historico from historiconfe where numord = " + n);
        ASSERT_FALSE(historico.empty());
        EXPECT_EQ(historico.front(), c.titulo);
        // The state is written both to the return queue and to complementonfsaida.
        EXPECT_EQ(db_->Column("select situacaonfe from filaretornonfe where numord = " + n),
                  std::vector<std::string>{c.estado});
        EXPECT_EQ(db_->Column("select situacaonfe from complementonfsaida where numord = " + n),
                  std::vector<std::string>{c.estado});
        // A failed invoice leaves no row in filanfe.
        EXPECT_EQ(db_->Scalar("select count(*) from filanfe where numord = " + n), "0");
        ASSERT_EQ(m->pane.lines.size(), 1u);
        // For a code ending in '3', the pane drops the first 30 characters, "Erro ao enviar NFe.
        // Mensagem: ", so only the conversion text remains. For other codes the whole message is
        // shown.
        const std::string tail = std::string(c.mensagem).substr(c.codigo[2] == '3' ? 30 : 0);
        EXPECT_NE(m->pane.lines[0].find(" ERRO] Numord: " + n + ". " + tail), std::string::npos)
            << m->pane.lines[0];
    }
    // The log file got the same lines.
    const std::string log = ReadFile(db_->log);
    // Lines in the log file end in CRLF.
    EXPECT_NE(log.find("Valor string inválido para TCSTIcms: 2\r\n"), std::string::npos);
}

TEST_F(MontarRegras, RefusesAnOrderNumberThatIsNotDigitsBeforeAnySql) {
    const std::string antes = *db_->Scalar("select count(*) from inconsistencianfe");
    // "1 or 1=1" is not all digits. It is refused before any statement runs, so the inconsistency
    // count stays unchanged and the pane gets one line.
    auto m = Montar(*db_, "1 or 1=1");
    EXPECT_FALSE(m->ok);
    ASSERT_EQ(m->pane.lines.size(), 1u);
    EXPECT_NE(m->pane.lines[0].find("somente dígitos"), std::string::npos) << m->pane.lines[0];
    EXPECT_EQ(db_->Scalar("select count(*) from inconsistencianfe"), antes);

    // An empty order number gets its own message instead of the digits-only one.
    auto vazio = Montar(*db_, "");
    EXPECT_FALSE(vazio->ok);
    ASSERT_EQ(vazio->pane.lines.size(), 1u);
    EXPECT_NE(vazio->pane.lines[0].find(" ERRO] Numord vazio."), std::string::npos);
}

// The ERP servers' texts, character for character (SQLite and PostgreSQL run
// the SQL Server one with coalesce, above).
TEST(ReferencesSql, SqlServerAndOracleTexts) {
    // S is the shared select list of each branch, X is the "not exists" clause on item-level
    // references, and R opens a union branch that reads the reference's own key.
    const std::string S =
        "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, "
        "r.ModECF ";
    const std::string X =
        " and not exists (select 1 from dadositemtributos dit where dit.numord = r.numordnfcomplementar and "
        "isnull(dit.ChaveAcessoRef, '' ) != '' ) ";
    const std::string R =
        " UNION select r.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, "
        "r.nNF, "
        "r.ModECF  from referencianfcomplementar r where ";
    // With true, SQL Server gets five branches. The first three use X: a filled RefNfe without a
    // key joined on the entry invoice, an empty RefNfe joined on the sales invoice, and a filled
    // RefNfe with its own key. The fourth is the RefECF branch, with its own "not exists" on
    // numordnfsaida. The last is the PagAnt branch, with no such clause.
    EXPECT_EQ(
        ReferencesSql(Dialect(DbKind::SqlServer), "42", true),
        S +
            " from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra "
            "where  r.RefNfe != '' and isnull(r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = 42" +
            X + " UNION " + S +
            " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfsaida "
            "where r.RefNfe = '' and isnull( r.chavedeacessonfe, '' ) = '' and r.numordnfcomplementar = 42" +
            X + R +
            "r.RefNfe != '' and isnull(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = 42" + X +
            " UNION " + S +
            " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
            "where r.RefNfe = 'RefECF' and r.numordnfsaida = 42 and not exists (select 1 from "
            "dadositemtributos dit where dit.numord = r.numordnfsaida and isnull(dit.ChaveAcessoRef, '' ) != "
            "'' ) " +
            R +
            "r.RefNfe = 'PagAnt' and isnull(r.chavedeacessonfe, '' ) != '' and r.numordnfcomplementar = 42");
    // With false, Oracle gets only three branches, written with Nvl/Length/Trim. They have no "not
    // exists" clause and no key or PagAnt branch, and the first two use the opposite joins from
    // the SQL Server text.
    EXPECT_EQ(
        ReferencesSql(Dialect(DbKind::Oracle), "42", false),
        S +
            " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfsaida "
            "where  Nvl(Length(Trim(r.RefNfe)),0) > 0 and r.numordnfcomplementar = 42 UNION " +
            S +
            " from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra "
            "where Nvl(Length(Trim(r.RefNfe)),0) = 0 and r.numordnfcomplementar = 42 UNION " +
            S +
            " from referencianfcomplementar r left join complementonfsaida c on c.numord = r.numordnfentra "
            "where trim(r.RefNfe) = 'RefECF' and r.numordnfsaida = 42");
}

}  // namespace
}  // namespace zunfe::test
