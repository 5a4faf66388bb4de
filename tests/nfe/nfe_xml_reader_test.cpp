/*
 * Checks that the NF-e XML reader is the inverse of the writer: notes are written, read back into
 * a TNFe and written again, and the two texts must match byte for byte. Escrever and Ler wrap
 * GerarXmlNFe and TNFeXmlReader::LerXml, and ErroAoLer turns a reader exception into its message
 * so error cases compare plain strings. Autorizada, DocumentoCompleto and NotaDebito fill the
 * protocol, the signature and the seldom-used groups so the round trip reaches those reading
 * paths. Other tests pin what the reader decides on its own, test the date and number parsers, and
 * test how TNotasFiscaisXml loads files, strings and streams.
 */
#include "nfe/nfe_xml_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "common/engine_error.h"
#include "fixtures/machine_time_zone.h"
#include "fixtures/nfe_samples.h"
#include "fixtures/temp_dir.h"
#include "nfe/nfe_xml_reader_campos.h"
#include "nfe/nfe_xml_writer.h"
#include "nfe/xml_parse.h"

namespace zunfe {
namespace {

// Keeps only the XML text of the writer's result, so tests compare whole documents as strings.
std::string Escrever(TNFe& nfe) {
    return GerarXmlNFe(nfe).xml;
}

// Reads into a default-constructed TNFe. Any exception from LerXml reaches the caller unchanged,
// which is what ErroAoLer and the EXPECT_THROW cases depend on.
TNFe Ler(std::string_view xml) {
    TNFe nfe;
    TNFeXmlReader(&nfe).LerXml(xml);
    return nfe;
}

// Raises EZuDFeException and returns its message ("" when nothing raised).
std::string ErroAoLer(std::string_view xml) {
    try {
        Ler(xml);
    } catch (const EZuDFeException& e) {
        return e.what();
    }
    // An empty result means the text was accepted, so a case that expected a message fails with a
    // readable string difference.
    return "";
}

// A sample with an authorization protocol and a signature, as SEFAZ returns it.
TNFe Autorizada() {
    // Starts from the venda_normal sample, so only the protocol and signature fields differ from
    // the plain round trip.
    TNFe nfe = test::NFeSample("venda_normal");
    auto& p = nfe.procNFe;
    p.tpAmb = TZuTipoAmbiente::taProducao;
    p.verAplic = "SP_NFE_PL009_V4";
    p.dhRecbto = {2026, 3, 10, 14, 6, 30};
    p.nProt = "135260000012345";
    p.digVal = "xq7JdGm8FvFh0qA3z1cFYq6n2xA=";
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
    auto& s = nfe.signature;
    // DigestValue repeats digVal, so the written nfeProc carries the same digest text in both
    // places.
    s.DigestValue = "xq7JdGm8FvFh0qA3z1cFYq6n2xA=";
    s.SignatureValue = "c2lnbmF0dXJl";
    s.X509Certificate = "Y2VydGlmaWNhZG8=";
    return nfe;
}

// Access key reused wherever the builders need a referenced key: the signed-note reference, the
// advance payment, the export detail, the item's DFe reference and the QR code text.
constexpr const char* kChave = "35260311222333000181550010000009991000009999";

// The groups and elements no sample fills (the system's assembly never sets
// them), so that the round trip covers every reading path.
TNFe DocumentoCompleto() {
    // Every field set here is one the samples leave empty, so a reader path that drops or misreads
    // it shows up as a difference in the second write.
    TNFe n = test::NFeSample("venda_normal");
    auto& ide = n.Ide;
    ide.dPrevEntrega = LocalDateTime::Date(2026, 3, 20);
    ide.cMunFGIBS = 3550308;
    ide.dhCont = {2026, 3, 10, 13, 0, 0};
    ide.xJust = "SEFAZ FORA DO AR NO MOMENTO";
    ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
    // NFref.New appends an item and returns a reference to it. Two references of different kinds
    // are added so both reading branches run.
    auto& sig = ide.NFref.New();
    sig.refNFeSig = kChave;
    auto& ecf = ide.NFref.New();
    ecf.RefECF = {TECFModRef::ECFModRef2D, "12", "345"};
    // Brace lists assign the group's members in declaration order, here and in the other aggregate
    // assignments below.
    ide.gCompraGov = {TtpEnteGov::tcgMunicipios, 10, TtpOperGov::togFornecimento, {}};
    ide.gPagAntecipado.refNFe.New().refDFEChave = kChave;

    n.Emit.IEST = "110042490114";
    n.Emit.IM = "12345";
    n.Emit.CNAE = "4751201";
    n.Dest.ISUF = "123456789";
    n.Dest.IM = "998877";
    n.Avulsa = {"00394460005887",
                "SEFAZ SP",
                "123",
                "AGENTE",
                "1133334444",
                "SP",
                "DAR1",
                LocalDateTime::Date(2026, 3, 9),
                12.5,
                "POSTO FISCAL",
                LocalDateTime::Date(2026, 3, 9)};
    // Retirada is filled field by field because Entrega copies it next.
    auto& r = n.Retirada;
    r.CNPJCPF = "98765432000198";
    r.xNome = "DEPOSITO";
    r.xLgr = "RUA B";
    r.nro = "10";
    r.xCpl = "FUNDOS";
    r.xBairro = "BRAS";
    r.cMun = 3550308;
    r.xMun = "SAO PAULO";
    r.UF = "SP";
    r.CEP = 3001000;
    r.cPais = 1058;
    r.xPais = "BRASIL";
    r.fone = "1133335555";
    r.Email = "deposito@empresa.com.br";
    r.IE = "110042490114";
    // Entrega is first reset to clear its own members. The cast then copies only the TLocal part
    // from Retirada, and CNPJCPF is changed to a CPF so the two groups are not identical.
    n.Entrega = {};
    static_cast<TLocal&>(n.Entrega) = r;
    n.Entrega.CNPJCPF = "12345678909";
    n.autXML.New().CNPJCPF = "12345678909";

    // The first item receives every optional product and tax field that the first sample item
    // lacks.
    auto& d0 = n.Det[0];
    auto& p = d0.Prod;
    p.cBarra = "ABC1234";
    p.cBarraTrib = "ABC1234";
    p.NVE.New().NVE = "AA0001";
    p.CEST = "0100100";
    p.indEscala = TIndEscala::ieNaoRelevante;
    p.CNPJFab = "98765432000198";
    p.cBenef = "SP123456";
    p.CredPresumido.New() = {"SP123456", 1.5, 2.25};
    p.tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpBensCapital;
    p.EXTIPI = "01";
    p.vFrete = 1.5;
    p.vSeg = 0.75;
    p.vOutro = 2;
    p.indBemMovelUsado = TIndicadorEx::tieSim;
    p.detExport.New() = {"20260000001", "123456789012", kChave, 1.5};
    p.xPed = "PED-77";
    p.nItemPed = "12";
    p.nFCI = "12345678-1234-1234-1234-123456789012";
    // Indexes an existing batch, so this needs the sample's first item to have at least one rastro
    // entry.
    p.rastro[0].cAgreg = "AGR1";
    auto& v = p.veicProd;
    v.tpOP = "1";
    v.chassi = "9BWZZZ377VT004251";
    v.cCor = "1";
    v.xCor = "BRANCO";
    v.pot = "110";
    v.Cilin = "1600";
    v.pesoL = "1000";
    v.pesoB = "1100";
    v.nSerie = "123";
    v.tpComb = "16";
    v.nMotor = "MOTOR1";
    v.CMT = "1500";
    v.dist = "2500";
    v.anoMod = 2026;
    v.anoFab = 2025;
    v.tpPint = "S";
    v.tpVeic = 6;
    v.espVeic = 1;
    v.VIN = "N";
    v.condVeic = TCondicaoVeiculo::cvInacabado;
    v.cMod = "123456";
    v.cCorDENATRAN = "02";
    v.lota = 5;
    v.tpRest = 0;
    auto& ipi = d0.Imposto.IPI;
    ipi.CNPJProd = "98765432000198";
    ipi.cSelo = "SELO1";
    ipi.qSelo = 3;
    ipi.qUnid = 2;
    ipi.vUnid = 1.25;
    ipi.vBC = 0;
    ipi.pIPI = 0;
    // PIS ST and COFINS ST carry opposite indSoma values, so both enumeration values get read.
    d0.Imposto.PISST = {10, 1.65, 0, 0, 0.17, TIndSomaPISST::ispCompoe};
    d0.Imposto.COFINSST = {0, 0, 3, 0.5, 1.5, TIndSomaCOFINSST::iscNaoCompoe};
    d0.pDevol = 50;
    d0.vIPIDevol = 1.1;
    d0.obsCont = {"CAMPO1", "TEXTO1"};
    d0.obsFisco = {"CAMPO2", "TEXTO2"};
    d0.vItem = 101.5;
    d0.DFeReferenciado = {kChave, 3};
    auto& is = d0.Imposto.ISel;
    is = {"000", "000001", 100, 2.5, 0.35, "KG", 3.5, 2.5};
    auto& b0 = d0.Imposto.IBSCBS;
    b0.CST = TCSTIBSCBS::cst000;
    b0.cClassTrib = "000001";
    b0.indDoacao = TIndicadorEx::tieSim;
    auto& g = b0.gIBSCBS;
    g.vBC = 100;
    g.gIBSUF = {0.1, {50, 0.05}, {0.01}, {10, 0.09}, 0.05};
    g.gIBSMun = {0.05, {0, 0}, {0}, {10, 0.045}, 0.04};
    g.vIBS = 0.09;
    g.gCBS = {0.9, {20, 0.18}, {0.02}, {10, 0.81}, 0.72, {}};
    g.gTribRegular = {TCSTIBSCBS::cst000, "000001", 0.1, 0.1, 0.05, 0.05, 0.9, 0.9};
    g.gTribCompraGov = {0.1, 0.1, 0.05, 0.05, 0.9, 0.9};
    b0.gEstornoCred = {0.01, 0.02};
    b0.gCredPresOper.vBCCredPres = 100;
    b0.gCredPresOper.cCredPres = TcCredPres::cp02;
    b0.gCredPresOper.gIBSCredPres = {1.5, 1.5, 0};
    b0.gCredPresOper.gCBSCredPres = {2, 0, 2};

    // Appends a copy of the second item, numbers it by the new count and sets its ICMS CST. With N
    // items before the call, the copy gets nItem N+1. This needs at least two items in the sample.
    auto novo = [&](TCSTIcms cst) -> TDetCollectionItem& {
        auto& d = n.Det.New();
        d = n.Det[1];
        d.Prod.nItem = static_cast<int32_t>(n.Det.Count());
        d.Imposto.ICMS.CST = cst;
        return d;
    };
    // This copy exercises the medicine group, deferred FCP fields, the cBenefRBC code and the
    // IBS/CBS monophase groups.
    auto& d2 = novo(TCSTIcms::cst51);
    d2.Prod.med.New() = {"1234567890123", "ISENTO ANVISA", "", {}, {}, {}, 45.9};
    auto& i2 = d2.Imposto.ICMS;
    i2.cBenefRBC = "SP654321";
    i2.pFCPDif = 1;
    i2.vFCPDif = 0.5;
    i2.vFCPEfet = 0.25;
    // IPI is cleared first so the fields copied from the second item do not remain next to cEnq
    // and the new CST.
    d2.Imposto.IPI = {};
    d2.Imposto.IPI.cEnq = "301";
    d2.Imposto.IPI.CST = TCstIpi::ipi52;
    auto& b2 = d2.Imposto.IBSCBS;
    b2.CST = TCSTIBSCBS::cst620;
    b2.cClassTrib = "620001";
    auto& m = b2.gIBSCBSMono;
    m.gIBSMonoAdRem.gMonoPadrao = {10, 0.5, 0};
    m.gCBSMonoAdRem.gMonoPadrao = {0, 0.9, 0};
    m.gIBSMonoAdValorem.gMonoPadrao.vIBSMono = 5;
    m.gCBSMonoAdValorem.gMonoPadrao.vCBSMono = 9;
    m.gIBSMonoAdRem.gMonoReten = {4, 0.4, 1.6};
    m.gCBSMonoAdRem.gMonoReten = {0, 0.8, 3.2};
    m.gIBSMonoAdRem.gMonoRet = {2, 0.3, 0.6};
    m.gCBSMonoAdRem.gMonoRet = {0, 0.7, 1.4};
    m.gMonoDif = {10, 0.5, 20, 1.8};
    m.vTotIBSMonoItem = 4.5;
    m.vTotCBSMonoItem = 7.2;

    // This copy exercises the weapon group, the ad rem ICMS monophase fields with reduction, and
    // the IBS/CBS credit transfer group.
    auto& d3 = novo(TCSTIcms::cst15);
    d3.Prod.arma.New() = {TTipoArma::taUsoRestrito, "SERIE1", "CANO1", "PISTOLA CAL 380"};
    auto& i3 = d3.Imposto.ICMS;
    i3.qBCMono = 10;
    i3.adRemICMS = 1.5;
    i3.vICMSMono = 15;
    i3.qBCMonoReten = 5;
    i3.adRemICMSReten = 1.2;
    i3.vICMSMonoReten = 6;
    i3.pRedAdRem = 10;
    i3.motRedAdRem = TmotRedAdRem::motOutros;
    d3.Imposto.IBSCBS.CST = TCSTIBSCBS::cst800;
    d3.Imposto.IBSCBS.cClassTrib = "800001";
    d3.Imposto.IBSCBS.gTransfCred = {1.25, 2.5};

    // This copy exercises the fuel group with CIDE, encerrante and origin, and the retained FCP ST
    // values.
    auto& d4 = novo(TCSTIcms::cst60);
    auto& c = d4.Prod.comb;
    c.cProdANP = 320102001;
    c.descANP = "GASOLINA C COMUM";
    c.vPart = 5.5;
    c.CODIF = "123456";
    c.qTemp = 10.5;
    c.UFcons = "SP";
    c.CIDE = {10, 0.1, 1};
    c.encerrante = {1, 2, 3, 1000.5, 1010.5};
    c.pBio = 12;
    c.origComb.New() = {TindImport::iiImportado, 35, 100};
    auto& i4 = d4.Imposto.ICMS;
    i4.vBCFCPSTRet = 10;
    i4.pFCPSTRet = 2;
    i4.vFCPSTRet = 0.2;
    d4.Imposto.IBSCBS.CST = TCSTIBSCBS::cst811;
    d4.Imposto.IBSCBS.cClassTrib = "811001";
    d4.Imposto.IBSCBS.gAjusteCompet = {LocalDateTime::Date(2026, 2, 1), 1.5, 2.5};

    // This copy exercises nRECOPI, pRedBCST and the IBS presumed-credit group with its own type.
    auto& d5 = novo(TCSTIcms::cst70);
    d5.Prod.nRECOPI = "20260310123456789012";
    d5.Imposto.ICMS.pRedBCST = 10;
    d5.Imposto.IBSCBS.CST = TCSTIBSCBS::cst000;
    d5.Imposto.IBSCBS.cClassTrib = "000001";
    d5.Imposto.IBSCBS.gCredPresIBSZFM = {LocalDateTime::Date(2026, 3, 1),
                                         TTpCredPresIBSZFM::tcpBensIntermediarios, 3.5};

    // ISSQN is reset before filling, so the copied item carries only service-tax values in that
    // group.
    auto& d6 = novo(TCSTIcms::cst00);
    auto& iss = d6.Imposto.ISSQN;
    iss = {};
    iss.vBC = 100;
    iss.vAliq = 5;
    iss.vISSQN = 5;
    iss.cMunFG = 3550308;
    iss.cListServ = "01.01";
    iss.vDeducao = 1;
    iss.vOutro = 2;
    iss.vDescIncond = 3;
    iss.vDescCond = 4;
    iss.vISSRet = 5;
    iss.indISS = TindISS::iiExportacao;
    iss.cServico = "SERV1";
    iss.cMun = 3550308;
    iss.cPais = 1058;
    iss.nProcesso = "PROC1";
    iss.indIncentivo = TindIncentivo::iiNao;

    // Totals for ISSQN, retentions, IS and IBS/CBS. The sample totals do not fill these groups.
    auto& t = n.Total;
    t.ISSQNtot = {100, 100, 5, 0.65, 3, LocalDateTime::Date(2026, 3, 10),
                  1,   2,   3, 4,    5, TRegTribISSQN::RTISSEstimativa};
    t.retTrib = {1, 2, 3, 4, 5, 6, 7};
    t.ISTot.vIS = 2.5;
    auto& tot = t.IBSCBSTot;
    tot.vBCIBSCBS = 100;
    tot.gIBS = {{0.05, 0.01, 0.05}, {0.02, 0.03, 0.04}, 0.09, 1.5, 0.5};
    tot.gCBS = {0.18, 0.02, 0.72, 0.1, 2};
    tot.gMono = {5, 9, 1.6, 3.2, 0.6, 1.4};
    tot.gEstornoCred = {0.01, 0.02};
    t.vNFTot = 300.25;

    // The second trailer has an empty RNTC, so an omitted optional element inside a repeated group
    // is also read.
    auto& tr = n.Transp;
    tr.retTransp = {100, 100, 12, 12, "5352", 3550308};
    tr.Reboque.New() = {"XYZ1234", "SP", "RNTC1"};
    tr.Reboque.New() = {"XYZ5678", "MG", ""};
    tr.vagao = "VAGAO1";
    tr.balsa = "BALSA1";
    auto& pg = n.pag[0];
    pg.xPag = "DINHEIRO VIVO";
    pg.dPag = LocalDateTime::Date(2026, 3, 10);
    pg.CNPJPag = "98765432000198";
    pg.UFPag = "SP";
    // Adds a second payment with every card field and a change value, next to the sample's cash
    // payment.
    auto& cartao = n.pag.New();
    cartao.tPag = TFormaPagamento::fpCartaoDebito;
    cartao.vPag = 1;
    cartao.tpIntegra = TtpIntegra::tiPagIntegrado;
    cartao.CNPJ = "98765432000198";
    cartao.tBand = TBandeiraCartao::bcElo;
    cartao.cAut = "AUT123";
    cartao.CNPJReceb = "11222333000181";
    cartao.idTermPag = "TERM01";
    n.pag.vTroco = 1;
    n.infIntermed = {"98765432000198", "LOJA-77"};
    auto& a = n.InfAdic;
    a.infAdFisco = "DOCUMENTO EMITIDO POR ME OU EPP";
    a.obsCont.New() = {"PEDIDO", "4711"};
    a.obsFisco.New() = {"REGIME", "ESPECIAL"};
    // The two process references use different indicator and act values, so each enumeration is
    // read with a non-default value.
    a.procRef.New() = {"PROC-1", TIndicadorProcesso::ipJusticaFederal, TtpAto::taTermoAcordo};
    a.procRef.New() = {"PROC-2", TIndicadorProcesso::ipOutros, TtpAto::taNenhum};
    n.exporta = {"", "", "SP", "PORTO DE SANTOS", "SANTOS"};
    n.compra = {"EMP-1", "PED-2", "CONT-3"};
    auto& cana = n.cana;
    cana.safra = "2025/2026";
    cana.ref = "03/2026";
    cana.fordia.New() = {1, 100.5};
    cana.fordia.New() = {2, 200.25};
    cana.qTotMes = 300.75;
    cana.qTotAnt = 1000;
    cana.qTotGer = 1300.75;
    cana.deduc.New() = {"TAXA", 10};
    cana.vFor = 500;
    cana.vTotDed = 10;
    cana.vLiqFor = 490;
    n.infRespTec = {"11222333000181", "RESPONSAVEL", "resp@empresa.com.br", "1133334444", 0, ""};
    n.agropecuario.defensivo.New() = {"REC-1", "12345678909"};
    // The QR code text contains '|' separators and the access key, and must come back unchanged.
    n.infNFeSupl = {
        "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + std::string(kChave) + "|2|1|1|ABC",
        "https://www.nfce.fazenda.sp.gov.br/consulta"};
    return n;
}

// A debit note with the agricultural transit guide and a QR code in CDATA.
TNFe NotaDebito() {
    TNFe n = test::NFeSample("venda_normal");
    // Debit-note purpose together with its debit type, which the writer emits only for this
    // purpose.
    n.Ide.finNFe = TFinalidadeNFe::fnDebito;
    n.Ide.tpNFDebito = TtpNFDebito::tdPerdaEmEstoque;
    n.agropecuario.guiaTransito = {"SP", TtpGuia::tpgPTV, "A1", "12345"};
    // This QR code contains '&', so reading must undo whatever protection the writer applies,
    // which the header comment says is CDATA.
    n.infNFeSupl = {"https://www.nfce.fazenda.sp.gov.br/qrcode?chNFe=" + std::string(kChave) + "&nVersao=100",
                    "https://www.nfce.fazenda.sp.gov.br/consulta"};
    // Every item gets the same IBS/CBS CST and class code.
    for (auto& d : n.Det) {
        d.Imposto.IBSCBS.CST = TCSTIBSCBS::cst000;
        d.Imposto.IBSCBS.cClassTrib = "000001";
    }
    return n;
}

// ---- the inverse of the writer ---------------------------------------------------

TEST(TNFeXmlReader, WriteReadWriteGivesTheSameXmlForEverySample) {
    // ASSERT_FALSE stops the test when the list is empty, so the loop cannot pass vacuously.
    auto nomes = test::NFeSampleNames();
    ASSERT_FALSE(nomes.empty());
    for (const auto& nome : nomes) {
        SCOPED_TRACE(nome);
        TNFe original = test::NFeSample(nome);
        const std::string primeiro = Escrever(original);
        TNFe lido = Ler(primeiro);
        EXPECT_EQ(Escrever(lido), primeiro);
    }
    // The same extra arguments go to both writes, so any difference can only come from reading.
    for (TNFe extra : {DocumentoCompleto(), NotaDebito()}) {
        const std::string primeiro = GerarXmlNFe(extra, {}, 1, "TOKEN-CSRT").xml;
        TNFe lido = Ler(primeiro);
        EXPECT_EQ(GerarXmlNFe(lido, {}, 1, "TOKEN-CSRT").xml, primeiro);
    }
    // A 120-item note checks that item count and order survive reading.
    TNFe grande = test::NFeSampleWithItems(120);
    const std::string primeiro = Escrever(grande);
    TNFe lido = Ler(primeiro);
    EXPECT_EQ(lido.Det.Count(), 120u);
    EXPECT_EQ(Escrever(lido), primeiro);
}

TEST(TNFeXmlReader, ProcessedNoteRoundTripsWithProtocolAndSignature) {
    TNFe original = Autorizada();
    const std::string primeiro = Escrever(original);
    // rfind with position 0 is a prefix test. Because the note has a protocol, the writer wraps it
    // in nfeProc.
    ASSERT_EQ(primeiro.rfind("<nfeProc", 0), 0u);

    TNFe lido = Ler(primeiro);
    EXPECT_EQ(Escrever(lido), primeiro);
    const auto& p = lido.procNFe;
    // chDFe was never set by Autorizada; the reader derives it from the Id by dropping the
    // three-character "NFe" prefix.
    EXPECT_EQ(p.chDFe, original.infNFe.ID.substr(3));
    EXPECT_EQ(p.dhRecbto, (LocalDateTime{2026, 3, 10, 14, 6, 30}));
    EXPECT_EQ(p.nProt, "135260000012345");
    EXPECT_EQ(p.digVal, "xq7JdGm8FvFh0qA3z1cFYq6n2xA=");
    EXPECT_EQ(p.cStat, 100);
    EXPECT_EQ(p.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(p.verAplic, "SP_NFE_PL009_V4");
    // URI is likewise not set by the builder; it reads back as "#" followed by the infNFe Id.
    EXPECT_EQ(lido.signature.URI, "#" + original.infNFe.ID);
    EXPECT_EQ(lido.signature.SignatureValue, "c2lnbmF0dXJl");
    EXPECT_EQ(lido.signature.X509Certificate, "Y2VydGlmaWNhZG8=");
}

// Values the round trip cannot show: what the reader itself decides.
TEST(TNFeXmlReader, ReadsHandWrittenDocument) {
    const std::string xml = R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe">
  <infNFe Id="NFe35260311222333000181550010000010011123456708" versao="4.00">
    <ide><cUF>35</cUF><cNF>00000000</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>1001</nNF>
      <dhEmi>2026-03-10T14:05:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>
      <tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>
      <indPres>1</indPres><procEmi>0</procEmi><verProc>ZuNFe</verProc></ide>
    <emit><CPF>12345678909</CPF><xNome>FULANO</xNome><CRT>1</CRT></emit>
    <dest><CNPJ>12345678000195</CNPJ><enderDest><xLgr>RUA A</xLgr></enderDest><indIEDest>9</indIEDest></dest>
    <det nItem="5"><prod><cProd>A</cProd><qCom>1.23456</qCom><vUnCom>12.3456789012</vUnCom><vProd>15.24</vProd></prod>
      <imposto><ICMS><ICMSSN102><CSOSN>102</CSOSN></ICMSSN102></ICMS></imposto></det>
    <det nItem="9"><prod><cProd>B</cProd></prod>
      <imposto><ICMS><ICMSPart><orig>0</orig><CST>10</CST></ICMSPart></ICMS></imposto></det>
    <pag><detPag><tPag>03</tPag><vPag>15.24</vPag><card><tpIntegra>2</tpIntegra></card></detPag></pag>
  </infNFe>
</NFe>)";
    TNFe n = Ler(xml);
    EXPECT_EQ(n.infNFe.ID, "NFe35260311222333000181550010000010011123456708");
    EXPECT_DOUBLE_EQ(n.infNFe.Versao, 4.0);
    EXPECT_EQ(n.Ide.cNF, -2);  // a zero code is marked, never replaced by a random one
    EXPECT_EQ(n.Ide.dEmi, (LocalDateTime{2026, 3, 10, 14, 5, 0}));  // the issuer's local time, offset dropped
    EXPECT_EQ(n.Ide.tpAmb, TZuTipoAmbiente::taHomologacao);
    EXPECT_EQ(n.Emit.CNPJCPF, "12345678909");
    EXPECT_EQ(n.Emit.CRT, TCRT::crtSimplesNacional);
    EXPECT_EQ(n.Dest.EnderDest.cPais, 0);  // present group, absent element: empty, not the model's 1058
    EXPECT_EQ(n.Dest.EnderDest.xPais, "");
    EXPECT_EQ(n.Retirada.cPais, 0);  // absent group: construction defaults
    EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);

    ASSERT_EQ(n.Det.Count(), 2u);
    const auto& i1 = n.Det[0];
    const auto& i2 = n.Det[1];
    EXPECT_EQ(i1.Prod.nItem, 1);  // position in the document, not the nItem attribute
    EXPECT_EQ(i2.Prod.nItem, 2);
    // qCom keeps at least the fifth decimal: Format(4) of 1.23456 gives 1.2346, the fifth place
    // rounding the fourth up.
    EXPECT_EQ(i1.Prod.qCom.Format(4), "1.2346");
    // vUnCom keeps all ten decimals, unlike the four-place money fields.
    EXPECT_DOUBLE_EQ(i1.Prod.vUnCom, 12.3456789012);
    EXPECT_EQ(i1.Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
    EXPECT_EQ(i1.Imposto.ICMS.orig, TOrigemMercadoria::oeVazio);  // omitted by the writer only for oeVazio
    EXPECT_EQ(i2.Imposto.ICMS.CST, TCSTIcms::cstPart10);

    ASSERT_EQ(n.pag.Count(), 1u);
    // No indPag element is present, so the payment indicator stays at ipNenhum.
    EXPECT_EQ(n.pag[0].indPag, TIndicadorPagamento::ipNenhum);
    // The code 03 maps to fpCartaoCredito.
    EXPECT_EQ(n.pag[0].tPag, TFormaPagamento::fpCartaoCredito);
    // tpIntegra 2 reads as tiPagNaoIntegrado.
    EXPECT_EQ(n.pag[0].tpIntegra, TtpIntegra::tiPagNaoIntegrado);
    // The card group has no tBand, so the brand stays at the not-informed marker.
    EXPECT_EQ(n.pag[0].tBand, kBandeiraNaoInformada);
}

// Reads the same text twice into an already filled object. If the reader appended instead of
// starting fresh, the payment count would grow and the rewrite would differ.
TEST(TNFeXmlReader, ReadingStartsFromAFreshDocument) {
    TNFe n = test::NFeSample("pagamentos");
    const std::string xml = Escrever(n);
    TNFeXmlReader(&n).LerXml(xml);
    TNFeXmlReader(&n).LerXml(xml);
    EXPECT_EQ(n.pag.Count(), test::NFeSample("pagamentos").pag.Count());
    EXPECT_EQ(Escrever(n), xml);
}

// Replaces only the first occurrence. ASSERT_NE inside this void helper returns from the helper
// alone, so the calling test keeps running after reporting the missing text.
void Substituir(std::string& texto, const std::string& de, const std::string& para) {
    const size_t at = texto.find(de);
    ASSERT_NE(at, std::string::npos) << de;
    texto.replace(at, de.size(), para);
}

// A note read on a server in UTC (or anywhere) is written back with the
// offsets it was issued with, so its digest still matches.
TEST(TNFeXmlReader, KeepsTheOffsetsWrittenInTheDocumentWhateverTheMachinesZone) {
    TNFe nfe = Autorizada();
    nfe.Ide.dhCont = {2026, 3, 10, 13, 0, 0};
    nfe.Ide.xJust = "SEFAZ FORA DO AR NO MOMENTO DA EMISSAO";
    TNFeXmlWriterOptions manual;
    // A manual -03:00 zone makes every written offset -03:00, so each replacement below gives one
    // field its own distinct offset.
    manual.TimeZone = {TZuModoTimeZone::tzManual, "-03:00"};
    std::string original = GerarXmlNFe(nfe, manual).xml;
    Substituir(original, "<dhSaiEnt>2026-03-10T15:00:00-03:00", "<dhSaiEnt>2026-03-10T15:00:00-04:00");
    Substituir(original, "<dhCont>2026-03-10T13:00:00-03:00", "<dhCont>2026-03-10T13:00:00-02:00");
    Substituir(original, "<dhRecbto>2026-03-10T14:06:30-03:00", "<dhRecbto>2026-03-10T14:06:30-05:00");

    // Each pass reads the same text under a different machine zone. The results must not depend on
    // it.
    for (const char* tz : {"UTC", "America/Sao_Paulo", "Asia/Tokyo"}) {
        SCOPED_TRACE(tz);
        test::FusoDaMaquina zona(tz);
        TNFe lido = Ler(original);
        // The -03:00 wall-clock time is kept as written, not converted to the machine's zone.
        EXPECT_EQ(lido.Ide.dEmi, (LocalDateTime{2026, 3, 10, 14, 5, 0}));  // the issuer's wall clock
        EXPECT_EQ(lido.Ide.fusoEmi, "-03:00");
        EXPECT_EQ(lido.Ide.dSaiEnt, (LocalDateTime{2026, 3, 10, 15, 0, 0}));
        // The offset edited to -04:00 is kept per field, apart from dhEmi's.
        EXPECT_EQ(lido.Ide.fusoSaiEnt, "-04:00");
        EXPECT_EQ(lido.procNFe.dhRecbto, (LocalDateTime{2026, 3, 10, 14, 6, 30}));
        // Rewriting reproduces the edited text, so each date keeps its own offset and the digest
        // would still match.
        EXPECT_EQ(Escrever(lido), original);
    }
}

// ---- errors --------------------------------------------------------------------------

TEST(TNFeXmlReader, RefusesWhatItCannotRead) {
    // Writes the sample once inside a lambda, so the temporary note does not outlive the setup.
    const std::string escrito = [] {
        TNFe n = test::NFeSample("venda_normal");
        return Escrever(n);
    }();
    struct Caso {
        std::string nome, xml, mensagem;
    };
    const Caso casos[] = {
        {"vazio", "", "Arquivo xml da Nfe não carregado."},
        {"raiz errada", "<cteProc><CTe/></cteProc>", "Arquivo xml incorreto."},
        {"sem Id", R"(<NFe><infNFe versao="4.00"/></NFe>)", "Não encontrei o atributo: Id"},
        {"sem versao", R"(<NFe><infNFe Id="NFe1"/></NFe>)", "Não encontrei o atributo: versao"},
        {"codigo fora da tabela",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><tpNF>7</tpNF></ide></infNFe></NFe>)",
         "Valor string inválido para TTipoNFe: 7"},
        {"virgula decimal",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><det><prod><vProd>12,50</vProd></prod></det></infNFe></NFe>)",
         "Valor numérico inválido na tag <vProd>: 12,50"},
        {"inteiro grande demais",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><cUF>99999999999999999999</cUF></ide></infNFe></NFe>)",
         "Valor numérico inválido na tag <cUF>: 99999999999999999999"},
        {"inteiro acima de 32 bits",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><nNF>4294967297</nNF></ide></infNFe></NFe>)",
         "Valor numérico inválido na tag <nNF>: 4294967297"},
        {"inteiro com letras",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><cMunFG>35503O8</cMunFG></ide></infNFe></NFe>)",
         "Valor numérico inválido na tag <cMunFG>: 35503O8"},
        {"data impossivel",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><dhEmi>2026-02-30T10:00:00-03:00</dhEmi></ide></infNFe></NFe>)",
         "Data inválida na tag <dhEmi>: 2026-02-30T10:00:00-03:00"},
    };
    // Each malformed input must produce exactly its reader message. The integer cases cover both
    // 64-bit overflow and values above 32 bits.
    for (const auto& c : casos) EXPECT_EQ(ErroAoLer(c.xml), c.mensagem) << c.nome;

    // Truncated anywhere: the parser's own reason, never a crash or a half-read note.
    for (size_t corte : {escrito.size() / 3, escrito.size() - 1}) {
        std::string m = ErroAoLer(escrito.substr(0, corte));
        EXPECT_EQ(m.rfind("XML inválido: ", 0), 0u) << corte << ": " << m;
    }
    // A null destination is refused by LerXml itself. Rethrowing in the catch lets EXPECT_THROW
    // check the type while EXPECT_STREQ checks the message.
    TNFe* semDestino = nullptr;
    EXPECT_THROW(
        {
            try {
                TNFeXmlReader(semDestino).LerXml(escrito);
            } catch (const EZuDFeException& e) {
                EXPECT_STREQ(e.what(), "Destino não informado, informe a classe [TNFe] de destino.");
                throw;
            }
        },
        EZuDFeException);
}

TEST(TNFeXmlReader, NeverLoadsOrExpandsEntities) {
    test::TempDir dir;
    const auto segredo = dir / "segredo.txt";
    test::WriteFile(segredo, "CONTEUDO-SECRETO");
    const std::string corpo =
        R"(<NFe><infNFe Id="NFe1" versao="4.00"><emit><xNome>&e;</xNome></emit></infNFe></NFe>)";
    // Builds nested declarations where each level refers ten times to the level before. Level l1
    // holds 10 copies of l0, l2 holds 100, and l11 would hold 10^11 copies of l0's text if
    // expanded.
    std::string risos = "<!ENTITY l0 \"rarararararararararara\">";
    for (int i = 1; i < 12; ++i) {
        risos += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) risos += "&l" + std::to_string(i - 1) + ";";
        risos += "\">";
    }
    // In order: an external general entity, an external parameter entity, an external DTD subset,
    // nested expansion, and a body with no DTD.
    const std::string textos[] = {
        "<!DOCTYPE NFe [<!ENTITY e SYSTEM \"file://" + segredo.string() + "\">]>" + corpo,
        "<!DOCTYPE NFe [<!ENTITY % p SYSTEM \"file://" + segredo.string() + "\"> %p;]>" + corpo,
        "<!DOCTYPE NFe SYSTEM \"file://" + segredo.string() + "\">" + corpo,
        "<!DOCTYPE NFe [" + risos + "<!ENTITY e \"&l11;\">]>" + corpo,
        corpo,  // no DTD: an undeclared entity is a plain well-formedness error
    };
    // Every DTD is refused as soon as its name is read, before any declaration
    // or external subset could be looked at.
    for (size_t i = 0; i < std::size(textos); ++i) {
        // Every text but the last carries a DOCTYPE.
        const bool comDtd = i + 1 < std::size(textos);
        // Each text is tried with and without the UTF-8 declaration, so a leading declaration
        // cannot change the outcome.
        for (const std::string& xml : {textos[i], std::string(kDeclaracaoXmlUTF8) + textos[i]}) {
            // The same parse serves the signer, the SOAP answers and the simulator.
            XmlParseError erro;
            EXPECT_FALSE(parseXml(xml, &erro)) << xml;
            // erro.doctype is set only when the refusal came from the DOCTYPE, not from another
            // well-formedness error.
            EXPECT_EQ(erro.doctype, comDtd) << xml;
            const std::string m = ErroAoLer(xml);
            if (comDtd)
                EXPECT_EQ(m, "XML inválido: declaração DOCTYPE não é aceita") << xml;
            else
                EXPECT_EQ(m.rfind("XML inválido: ", 0), 0u) << xml << "\n-> " << m;
            // The file's content must never reach the message, whatever the error.
            EXPECT_EQ(m.find("SECRETO"), std::string::npos);
        }
    }
}

// ---- field kinds -------------------------------------------------------------------

TEST(CamposDoLeitor, DatesAndTimes) {
    struct Caso {
        std::string_view texto;
        std::optional<LocalDateTime> esperado;
    };
    const Caso casos[] = {
        {"2026-03-10T14:05:00-03:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10T14:05:00+01:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10T14:05:00Z", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10 14:05:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10", LocalDateTime{2026, 3, 10, 0, 0, 0}},
        {"2024-02-29", LocalDateTime{2024, 2, 29, 0, 0, 0}},
        {"2026-03", LocalDateTime{2026, 3, 1, 0, 0, 0}},
        {"202603", LocalDateTime{2026, 3, 1, 0, 0, 0}},
        {"20260310", LocalDateTime{2026, 3, 10, 0, 0, 0}},
        {"0000-00-00", LocalDateTime{}},
        {"", LocalDateTime{}},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-03-10T24:00:00", std::nullopt},
        {"10/03/2026", std::nullopt},
        {"ontem", std::nullopt},
    };
    // Offsets and 'Z' do not shift the wall-clock time. Year-month forms give day 1, and empty or
    // all-zero text gives a default LocalDateTime. An impossible day, month or hour, another field
    // order or non-date text give nullopt.
    for (const auto& c : casos) EXPECT_EQ(LerDataHora(c.texto), c.esperado) << c.texto;

    const std::pair<std::string_view, std::string_view> fusos[] = {
        {"2026-03-10T14:05:00-03:00", "-03:00"},
        {"2026-03-10T14:05:00+01:00", "+01:00"},
        {"2026-03-10T14:05:00-0230", "-02:30"},
        {"2026-03-10T14:05:00.5-02", "-02:00"},
        {"2026-03-10T14:05:00", ""},
        {"2026-03-10T14:05:00Z", ""},
        {"2026-03-10", ""},
        {"2026-03-10T14:05:00-3:00", ""},
        {"2026-03-10T14:05:00-15:00", ""},
        {"", ""},
    };
    // LerFuso normalizes to a sign and HH:MM: "-0230" gives "-02:30", and an hours-only "-02"
    // after a fraction gives "-02:00". No offset, 'Z', a one-digit hour or -15:00 all give an
    // empty string.
    for (const auto& [texto, fuso] : fusos) EXPECT_EQ(LerFuso(texto), fuso) << texto;
    // A bare time lands on the fixed base day used for times, so it is not a zero value.
    EXPECT_EQ(LerHora("14:05:09"), (LocalDateTime{1899, 12, 30, 14, 5, 9}));
    EXPECT_FALSE(LerHora("14:05:09").value().IsZero());
}

TEST(CamposDoLeitor, Numbers) {
    // Raw holds the value times 10000. 1234.56785 gives 12345678.5, which rounds to 12345679, and
    // -0.00005 gives -0.5, which rounds to -1.
    EXPECT_EQ(LerValor("1234.56785")->Raw(), 12345679);  // rounded half away from zero to money4
    EXPECT_EQ(LerValor("-0.00005")->Raw(), -1);
    EXPECT_EQ(LerValor("")->Raw(), 0);
    EXPECT_EQ(LerValor(".5")->Raw(), 5000);
    // Comma decimals, two points, exponents, letters, a lone sign and values too large for the raw
    // integer are all refused.
    for (std::string_view ruim : {"1,5", "1.2.3", "1e3", "abc", "-", "99999999999999999999"})
        EXPECT_FALSE(LerValor(ruim)) << ruim;
    // LerDecimal keeps ten decimals, but it refuses exponent notation just as LerValor does.
    EXPECT_DOUBLE_EQ(*LerDecimal("0.1234567891"), 0.1234567891);
    EXPECT_FALSE(LerDecimal("1e3"));
    // Leading zeros are accepted, and empty text reads as zero, as in LerValor.
    EXPECT_EQ(LerInteiro("3550308"), 3550308);
    EXPECT_EQ(LerInteiro("00001234"), 1234);
    EXPECT_EQ(LerInteiro(""), 0);
    // Letters, decimals, a lone sign and overflow are refused for integers.
    for (std::string_view ruim : {"12a", "1.5", "-", "99999999999999999999"})
        EXPECT_FALSE(LerInteiro(ruim)) << ruim;
}

// ---- note files ---------------------------------------------------------------------

TEST(TNotasFiscaisXml, ProcessedFileGivesOneSignedNoteWithItsProtocol) {
    test::TempDir dir;
    TNFe nfe = Autorizada();
    const std::string xml = Escrever(nfe);
    const auto arquivo = dir / "proc-nfe.xml";
    test::WriteFile(arquivo, std::string(kDeclaracaoXmlUTF8) + xml);

    TNotasFiscaisXml notas;
    // The file starts with the UTF-8 declaration and holds one nfeProc, so exactly one note is
    // expected.
    ASSERT_TRUE(notas.LoadFromFile(arquivo.string()));
    ASSERT_EQ(notas.Count(), 1u);
    const auto& nota = notas[0];
    EXPECT_EQ(nota.NomeArq, arquivo.string());
    // XMLOriginal keeps the file's text, declaration included.
    EXPECT_EQ(nota.XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xml);
    // A signed note gets its signed text equal to the original. Unsigned notes leave it empty, as
    // the next test shows.
    EXPECT_EQ(nota.XMLAssinado, nota.XMLOriginal);
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100);
    EXPECT_EQ(nota.NFe.procNFe.nProt, "135260000012345");
}

TEST(TNotasFiscaisXml, SplitsTextsAndTakesTheirEncoding) {
    TNFe a = test::NFeSample("venda_normal");
    TNFe b = test::NFeSample("devolucao");
    const std::string xa = Escrever(a), xb = Escrever(b);

    TNotasFiscaisXml notas;
    // Two documents, each with its own declaration and separated by CRLF, are split into two notes
    // in order.
    ASSERT_TRUE(notas.LoadFromString(std::string(kDeclaracaoXmlUTF8) + xa + "\r\n" +
                                     std::string(kDeclaracaoXmlUTF8) + xb));
    ASSERT_EQ(notas.Count(), 2u);
    EXPECT_EQ(notas[0].NFe.infNFe.ID, a.infNFe.ID);
    EXPECT_EQ(notas[1].NFe.infNFe.ID, b.infNFe.ID);
    EXPECT_EQ(notas[1].XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xb);  // unsigned: no signed text
    EXPECT_EQ(notas[1].XMLAssinado, "");
    notas.Clear();
    // Text with no note root returns false rather than throwing.
    EXPECT_FALSE(notas.LoadFromString("<html>nada</html>"));

    // A file without declaration, and one with a byte-order mark, read as UTF-8;
    // a declared single-byte encoding is converted.
    test::TempDir dir;
    // Replaces the 11-character "Pedido 4711" text in the sample's infCpl.
    const std::string comAcento = [&] {
        std::string s = xa;
        s.replace(s.find("Pedido 4711"), 11, "Pedido \xC3\xA7");  // "Pedido ç"
        return s;
    }();
    struct Arquivo {
        std::string nome, bytes;
    };
    const Arquivo arquivos[] = {
        {"sem-declaracao.xml", comAcento},
        {"bom.xml", "\xEF\xBB\xBF" + std::string(kDeclaracaoXmlUTF8) + comAcento},
        {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                           std::string(xa).replace(xa.find("Pedido 4711"), 11, "Pedido \xE7")},
    };
    for (const auto& arq : arquivos) {
        test::WriteFile(dir / arq.nome, arq.bytes);
        TNotasFiscaisXml lidas;
        ASSERT_TRUE(lidas.LoadFromFile((dir / arq.nome).string())) << arq.nome;
        // All three files end as the same UTF-8 text in infCpl, the ISO-8859-1 byte included.
        EXPECT_EQ(lidas[0].NFe.InfAdic.infCpl, "Pedido \xC3\xA7") << arq.nome;
        // XMLOriginal always starts with the UTF-8 declaration, even for the file without one and
        // the converted one.
        EXPECT_EQ(lidas[0].XMLOriginal.rfind(kDeclaracaoXmlUTF8, 0), 0u) << arq.nome;
    }

    std::istringstream stream(xa);
    // The stream is left at offset 10, yet the test expects the whole note, including its Id, to
    // be read.
    stream.seekg(10);
    TNotasFiscaisXml doStream;
    EXPECT_TRUE(doStream.LoadFromStream(stream));
    EXPECT_EQ(doStream[0].NFe.infNFe.ID, a.infNFe.ID);
}

TEST(TNotasFiscaisXml, FailuresKeepTheNotesReadBefore) {
    TNFe a = test::NFeSample("venda_normal");
    const std::string bom = Escrever(a);
    TNotasFiscaisXml notas;
    // The second document lacks versao, so loading throws after the first note was added. That
    // first note is kept.
    EXPECT_THROW(notas.LoadFromString(bom + R"(<NFe><infNFe Id="NFe1"></infNFe></NFe>)"), EZuDFeException);
    ASSERT_EQ(notas.Count(), 1u);
    EXPECT_EQ(notas[0].NFe.infNFe.ID, a.infNFe.ID);
    // A closing tag without its opening one is a broken file, not a crash.
    EXPECT_THROW(notas.LoadFromString("<x></NFe></nfeProc>"), EZuDFeException);
    EXPECT_EQ(notas.Count(), 1u);

    try {
        // A missing path throws with the path in the message instead of returning false.
        notas.LoadFromFile("/nao/existe/nota.xml");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo: /nao/existe/nota.xml não encontrado.");
    }
}

TEST(TNotasFiscaisXml, RegeneratesWhenAsked) {
    TNFe a = test::NFeSample("venda_normal");
    const std::string xml = Escrever(a);
    TNotasFiscaisXml notas;
    int geradas = 0;
    // The callback counts calls and stamps the note's Id, so the test can see when regeneration
    // ran.
    notas.GerarXml = [&](NotaFiscalXml& nota) {
        ++geradas;
        nota.XMLOriginal = "regerada:" + nota.NFe.infNFe.ID;
    };
    // Without the second argument the callback is not called.
    notas.LoadFromString(xml);
    EXPECT_EQ(geradas, 0);
    notas.LoadFromString(xml, true);
    EXPECT_EQ(geradas, 1);
    // The first load already added a note, so the regenerated one is at index 1.
    EXPECT_EQ(notas[1].XMLOriginal, "regerada:" + a.infNFe.ID);

    // Without a custom callback, regeneration uses the writer. Its output, declaration included,
    // equals the text that was read.
    TNotasFiscaisXml padrao;  // the writer itself
    padrao.LoadFromString(xml, true);
    EXPECT_EQ(padrao[0].XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xml);
}

}  // namespace
}  // namespace zunfe
