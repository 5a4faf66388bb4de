/*
 * Holds an NF-e in memory as a tree of plain structs. TNFe owns each group by value, and each
 * repeating group is a TZuObjectList of a *CollectionItem struct. The leaves are strings, 32-bit
 * integers, Money, LocalDateTime, a few doubles and the enumerations of nfe_enums.h. No type here
 * computes or checks anything: a caller fills fields and the writer turns the tree into XML.
 * Defaults decide what an untouched group carries: an enumerated field starts either at a value
 * whose code is empty, which the writer leaves out, or at a real code, which looks as set as any
 * value a caller chose.
 */
#pragma once
#include <string>

#include "common/money.h"
#include "nfe/nfe_enums.h"
#include "nfe/nfe_types.h"
#include "nfe/rtc_classes.h"

// The NF-e document (model 55, and the model 65 fields the layout shares), one
// struct per XML group with the layout's element names. Every group is a
// member object, so the whole tree exists from construction: an optional group
// is empty, never absent, and the writer decides from its content whether it
// is written. The model holds data only; rounding and formats belong to the
// assembly and the writer.
namespace zunfe {

// ---- identification -------------------------------------------------------

struct TinfNFe {
    std::string ID;     // "NFe" + access key, set by the writer
    double Versao = 0;  // layout version, 4.00
};

// Reference to a note by its parts rather than by access key. AAMM is text, so its width and
// leading zeros are exactly what the caller stores.
struct TRefNF {
    int32_t cUF = 0;
    std::string AAMM;
    std::string CNPJ;
    int32_t modelo = 0;
    int32_t serie = 0;
    int32_t nNF = 0;
};

// Unlike TRefNF, modelo is text here and the issuer is one CNPJCPF field. That field carries
// either a 14-digit CNPJ or an 11-digit CPF, and per document_checks.h only the length tells
// which.
struct TRefNFP {
    int32_t cUF = 0;
    std::string AAMM;
    std::string CNPJCPF;
    std::string IE;
    std::string modelo;
    int32_t serie = 0;
    int32_t nNF = 0;
};

struct TRefECF {
    // Starts at ECFModRefVazio, whose code is empty, so an untouched RefECF carries no model code.
    TECFModRef modelo = TECFModRef::ECFModRefVazio;
    std::string nECF;
    std::string nCOO;
};

// Every reference kind exists in every item because each is a member object. The kind an item
// stands for is shown only by which members a caller filled, and nothing here stops two of them
// being filled.
struct TNFrefCollectionItem {
    std::string refNFe;
    std::string refNFeSig;
    std::string refCTe;
    TRefNF RefNF;
    TRefECF RefECF;
    TRefNFP RefNFP;
};

struct TIde {
    // IBGE state code; CodigoUFValido in document_checks.h accepts 11..53 plus 90 and 91, and 0 is
    // the unset default.
    int32_t cUF = 0;
    int32_t cNF = 0;  // 0: the writer draws a random code and stores it here
    std::string natOp;
    // Defaults to ipVista, which has the real code "0". TpagCollectionItem::indPag instead starts
    // at ipNenhum, which has no code.
    TIndicadorPagamento indPag = TIndicadorPagamento::ipVista;
    int32_t modelo = 0;
    int32_t serie = 0;
    int32_t nNF = 0;
    LocalDateTime dEmi;
    LocalDateTime dSaiEnt;
    LocalDateTime hSaiEnt;
    TTipoNFe tpNF = TTipoNFe::tnEntrada;
    TDestinoOperacao idDest = TDestinoOperacao::doInterna;
    int32_t cMunFG = 0;
    // Empty by default; each entry is one referenced document.
    TZuObjectList<TNFrefCollectionItem> NFref;
    TZuTipoImpressao tpImp = TZuTipoImpressao::tiSemGeracao;
    TZuTipoEmissao tpEmis = TZuTipoEmissao::teNormal;
    int32_t cDV = 0;
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taProducao;
    TFinalidadeNFe finNFe = TFinalidadeNFe::fnNormal;
    TConsumidorFinal indFinal = TConsumidorFinal::cfNao;
    TPresencaComprador indPres = TPresencaComprador::pcNao;
    // Starts at iiSemOperacao, whose code is empty, so the indicator stays absent until a caller
    // picks one of the two coded values.
    TindIntermed indIntermed = TindIntermed::iiSemOperacao;
    std::string cIndOp;
    TZuProcessoEmissao procEmi = TZuProcessoEmissao::peAplicativoContribuinte;
    std::string verProc;
    LocalDateTime dhCont;
    std::string xJust;
    LocalDateTime dPrevEntrega;
    int32_t cMunFGIBS = 0;
    // tdNenhum and tcNenhum (next line) both have empty codes, so neither debit nor credit type is
    // set on a fresh note.
    TtpNFDebito tpNFDebito = TtpNFDebito::tdNenhum;
    TtpNFCredito tpNFCredito = TtpNFCredito::tcNenhum;
    TgCompraGov gCompraGov;
    TgPagAntecipado gPagAntecipado;
    // Zone offsets as written in a note that was read ("-03:00"); empty for a
    // note built here, whose offsets the writer works out. Writing a read note
    // again thus gives back its own text whatever zone the machine runs in.
    std::string fusoEmi;
    std::string fusoSaiEnt;
    std::string fusoCont;
};

// ---- parties and places ---------------------------------------------------

struct TEndereco {
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int32_t cMun = 0;
    std::string xMun;
    std::string UF;
    // Kept as a number, so a leading zero is lost: the postal code 01310100 is stored as 1310100,
    // and whoever formats it has to pad it back to eight digits.
    int32_t CEP = 0;
    // Unlike TLocal, whose cPais starts at 0 and xPais empty, emitter and recipient addresses
    // start with country 1058 and the name "BRASIL". These fields are therefore filled even when a
    // caller never touches them.
    int32_t cPais = 1058;
    std::string xPais = "BRASIL";
    std::string fone;
};
// Adds no member, so a function taking TEndereco& accepts both TenderEmit and TEnderDest.
struct TenderEmit : TEndereco {};
struct TEnderDest : TEndereco {};

struct TEmit {
    // One field for either document of the emitter; its length, 14 or 11 digits, shows whether it
    // is a CNPJ or a CPF.
    std::string CNPJCPF;
    std::string xNome;
    std::string xFant;
    TenderEmit EnderEmit;
    std::string IE;
    std::string IEST;
    std::string IM;
    std::string CNAE;
    // Defaults to crtRegimeNormal, coded "3", so an untouched emitter reads as a coded regime
    // rather than as unset.
    TCRT CRT = TCRT::crtRegimeNormal;
    std::string ISUFEmit;
};

struct TDest {
    std::string CNPJCPF;
    std::string idEstrangeiro;
    std::string xNome;
    TEnderDest EnderDest;
    // Defaults to inContribuinte, coded "1"; there is no uncoded value in TindIEDest to mean "not
    // given".
    TindIEDest indIEDest = TindIEDest::inContribuinte;
    std::string IE;
    std::string ISUF;
    std::string IM;
    std::string Email;
};

// Shared by pickup and delivery places. Its address fields are inline rather than a TEndereco, and
// its country fields default to 0 and empty.
struct TLocal {
    std::string CNPJCPF;
    std::string xNome;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    int32_t cMun = 0;
    std::string xMun;
    std::string UF;
    int32_t CEP = 0;
    int32_t cPais = 0;
    std::string xPais;
    std::string fone;
    std::string Email;
    std::string IE;
};
// TRetirada and TEntrega add nothing to TLocal, so the same filling code serves both places.
struct TRetirada : TLocal {};
struct TEntrega : TLocal {};

struct TautXMLCollectionItem {
    std::string CNPJCPF;
};

struct TinfIntermed {
    std::string CNPJ;
    std::string idCadIntTran;
};

struct TExporta {
    std::string UFembarq;
    std::string xLocEmbarq;
    std::string UFSaidaPais;
    std::string xLocExporta;
    std::string xLocDespacho;
};

struct TCompra {
    std::string xNEmp;
    std::string xPed;
    std::string xCont;
};

struct TAvulsa {
    std::string CNPJ;
    std::string xOrgao;
    std::string matr;
    std::string xAgente;
    std::string fone;
    std::string UF;
    std::string nDAR;
    LocalDateTime dEmi;
    Money vDAR;
    std::string repEmi;
    LocalDateTime dPag;
};

// ---- items: product ---------------------------------------------------------

struct TNVECollectionItem {
    std::string NVE;
};

struct TAdiCollectionItem {
    int32_t nAdicao = 0;
    int32_t nSeqAdi = 0;
    std::string cFabricante;
    Money vDescDI;
    std::string nDraw;
};

struct TDICollectionItem {
    std::string nDi;
    LocalDateTime dDi;
    std::string xLocDesemb;
    std::string UFDesemb;
    LocalDateTime dDesemb;
    TTipoViaTransp tpViaTransp = TTipoViaTransp::tvMaritima;
    Money vAFRMM;
    TTipoIntermedio tpIntermedio = TTipoIntermedio::tiContaPropria;
    std::string CNPJ;
    std::string UFTerceiro;
    std::string cExportador;
    TZuObjectList<TAdiCollectionItem> adi;
};

struct TdetExportCollectionItem {
    std::string nDraw;
    std::string nRE;
    std::string chNFe;
    Money qExport;
};

struct TRastroCollectionItem {
    std::string nLote;
    Money qLote;
    LocalDateTime dFab;
    LocalDateTime dVal;
    std::string cAgreg;
};

// Vehicle data is held mostly as text. tpOP is a string here, not the TTipoOperacao enumeration,
// while condVeic starts at cvAcabado, which is coded "1".
struct TveicProd {
    std::string tpOP, chassi, cCor, xCor, pot, Cilin, pesoL, pesoB, nSerie, tpComb, CombDescricao, nMotor,
        CMT, dist;
    int32_t anoMod = 0;
    int32_t anoFab = 0;
    std::string tpPint;
    int32_t tpVeic = 0;
    int32_t espVeic = 0;
    std::string VIN;
    TCondicaoVeiculo condVeic = TCondicaoVeiculo::cvAcabado;
    std::string cMod;
    std::string cCorDENATRAN;
    int32_t lota = 0;
    int32_t tpRest = 0;
};

struct TMedCollectionItem {
    std::string cProdANVISA;
    std::string xMotivoIsencao;
    std::string nLote;
    Money qLote;
    LocalDateTime dFab;
    LocalDateTime dVal;
    Money vPMC;
};

struct TArmaCollectionItem {
    TTipoArma tpArma = TTipoArma::taUsoPermitido;
    std::string nSerie;
    std::string nCano;
    std::string descr;
};

struct TCIDE {
    Money qBCProd;
    Money vAliqProd;
    Money vCIDE;
};

struct TICMSComb {
    Money vBCICMS, vICMS, vBCICMSST, vICMSST;
};

struct TICMSInter {
    Money vBCICMSSTDest, vICMSSTDest;
};

struct TICMSCons {
    Money vBCICMSSTCons, vICMSSTCons;
    std::string UFcons;
};

struct Tencerrante {
    int32_t nBico = 0;
    int32_t nBomba = 0;
    int32_t nTanque = 0;
    Money vEncIni;
    Money vEncFin;
};

struct TorigCombCollectionItem {
    TindImport indImport = TindImport::iiNacional;
    int32_t cUFOrig = 0;
    Money pOrig;
};

struct TComb {
    int32_t cProdANP = 0;
    Money pMixGN;
    std::string descANP;
    Money pGLP, pGNn, pGNi, vPart;
    std::string CODIF;
    Money qTemp;
    std::string UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
    Money pBio;
    TZuObjectList<TorigCombCollectionItem> origComb;
};

struct TCredPresumidoCollectionItem {
    std::string cCredPresumido;
    // A double rather than Money, like vCredPresumido below, unlike most values in the model.
    double pCredPresumido = 0;
    double vCredPresumido = 0;
};

struct TProd {
    std::string cProd;
    int32_t nItem = 0;
    std::string cEAN;
    std::string cBarra;
    std::string xProd;
    std::string NCM;
    TZuObjectList<TNVECollectionItem> NVE;
    std::string EXTIPI;
    std::string CFOP;
    std::string uCom;
    Money qCom;
    // Unit values are double while quantities and line totals are Money. Nothing here relates
    // vProd to qCom × vUnCom; that consistency is left to whoever fills the item.
    double vUnCom = 0;
    Money vProd;
    std::string cEANTrib;
    std::string cBarraTrib;
    std::string uTrib;
    Money qTrib;
    double vUnTrib = 0;
    Money vFrete, vSeg, vDesc, vOutro;
    // Defaults to itSomaTotalNFe, coded "1": the item counts toward the note's total unless a
    // caller changes it.
    TIndicadorTotal IndTot = TIndicadorTotal::itSomaTotalNFe;
    TZuObjectList<TDICollectionItem> DI;
    std::string xPed;
    std::string nItemPed;
    TZuObjectList<TdetExportCollectionItem> detExport;
    TZuObjectList<TRastroCollectionItem> rastro;
    TveicProd veicProd;
    TZuObjectList<TMedCollectionItem> med;
    TZuObjectList<TArmaCollectionItem> arma;
    TComb comb;
    std::string nRECOPI;
    std::string nFCI;
    std::string CEST;
    // Starts at ieNenhum (empty code), as do indBemMovelUsado and tpCredPresIBSZFM below, so none
    // of the three is present on a fresh item.
    TIndEscala indEscala = TIndEscala::ieNenhum;
    std::string CNPJFab;
    std::string cBenef;
    TZuObjectList<TCredPresumidoCollectionItem> CredPresumido;
    TIndicadorEx indBemMovelUsado = TIndicadorEx::tieNenhum;
    TTpCredPresIBSZFM tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpNenhum;
};

// ---- items: taxes -----------------------------------------------------------

struct TICMS {
    // Holds the fields of every ICMS situation at once. CST and CSOSN both start with empty codes,
    // so which one applies depends on which one a caller sets.
    TOrigemMercadoria orig = TOrigemMercadoria::oeNacional;
    TCSTIcms CST = TCSTIcms::cstVazio;
    TCSOSNIcms CSOSN = TCSOSNIcms::csosnVazio;
    // Defaults to dbiMargemValorAgregado, coded "0", not to dbiNenhum (empty code). An untouched
    // item therefore carries a real base-determination code.
    TDeterminacaoBaseIcms modBC = TDeterminacaoBaseIcms::dbiMargemValorAgregado;
    Money pRedBC, vBC, pICMS, vICMS;
    TDeterminacaoBaseIcmsST modBCST = TDeterminacaoBaseIcmsST::dbisPrecoTabelado;
    Money pMVAST, pRedBCST, vBCST, pICMSST, vICMSST;
    std::string UFST;
    Money pBCOp, vBCSTRet, vICMSSTRet;
    // Defaults to mdiTaxi, coded "1", as does motDesICMSST below. A fresh item looks as if this
    // reason were chosen.
    TMotivoDesoneracaoICMS motDesICMS = TMotivoDesoneracaoICMS::mdiTaxi;
    Money pCredSN, vCredICMSSN, vBCSTDest, vICMSSTDest, vICMSDeson, vICMSOp, pDif, vICMSDif, vBCFCP, pFCP,
        vFCP, vBCFCPST, pFCPST, vFCPST, vBCFCPSTRet, pFCPSTRet, vFCPSTRet, pST, pRedBCEfet, vBCEfet,
        pICMSEfet, vICMSEfet, vICMSSubstituto, vICMSSTDeson;
    TMotivoDesoneracaoICMS motDesICMSST = TMotivoDesoneracaoICMS::mdiTaxi;
    Money pFCPDif, vFCPDif, vFCPEfet, adRemICMS, vICMSMono, qBCMono, adRemICMSReten, vICMSMonoReten,
        qBCMonoReten, pRedAdRem;
    TmotRedAdRem motRedAdRem = TmotRedAdRem::motTranspColetivo;
    Money vICMSMonoOp, qBCMonoDif, adRemICMSDif, vICMSMonoDif, adRemICMSRet, vICMSMonoRet, qBCMonoRet;
    // Starts at tieNenhum, which has an empty code.
    TIndicadorEx indDeduzDeson = TIndicadorEx::tieNenhum;
    std::string cBenefRBC;
};

struct TIPI {
    std::string clEnq;
    std::string CNPJProd;
    std::string cSelo;
    int32_t qSelo = 0;
    std::string cEnq;
    // Defaults to ipi00, coded "00"; TCstIpi has no uncoded value.
    TCstIpi CST = TCstIpi::ipi00;
    Money vBC, qUnid, vUnid, pIPI, vIPI;
};

struct TII {
    Money vBc, vDespAdu, vII, vIOF;
};

struct TPIS {
    // Defaults to pis01, coded "01", and COFINS defaults to cof01. Neither enumeration has an
    // uncoded value.
    TCSTPis CST = TCSTPis::pis01;
    Money vBC, pPIS, vPIS, qBCProd, vAliqProd;
};

struct TCOFINS {
    TCSTCofins CST = TCSTCofins::cof01;
    Money vBC, pCOFINS, vCOFINS, vBCProd, vAliqProd, qBCProd;
};

struct TPISST {
    Money vBc, pPis, qBCProd, vAliqProd, vPIS;
    // Starts at ispNenhum, which has an empty code; ispNaoCompoe is the value that carries "0".
    TIndSomaPISST indSomaPISST = TIndSomaPISST::ispNenhum;
};

struct TCOFINSST {
    Money vBC, pCOFINS, qBCProd, vAliqProd, vCOFINS;
    TIndSomaCOFINSST indSomaCOFINSST = TIndSomaCOFINSST::iscNenhum;
};

struct TISSQN {
    Money vBC, vAliq, vISSQN;
    int32_t cMunFG = 0;
    std::string cListServ;
    // cSitTrib starts with an empty code, while indISSRet, indISS and indIncentivo start at coded
    // values ("1").
    TISSQNcSitTrib cSitTrib = TISSQNcSitTrib::ISSQNcSitTribVazio;
    Money vDeducao, vOutro, vDescIncond, vDescCond;
    TindISSRet indISSRet = TindISSRet::iirSim;
    Money vISSRet;
    TindISS indISS = TindISS::iiExigivel;
    std::string cServico;
    int32_t cMun = 0;
    int32_t cPais = 0;
    std::string nProcesso;
    TindIncentivo indIncentivo = TindIncentivo::iiSim;
};

struct TICMSUFDest {
    Money vBCUFDest, vBCFCPUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, pICMSInterPart, vFCPUFDest,
        vICMSUFDest, vICMSUFRemet;
};

// Every tax group is present in every item; ISel and IBSCBS are types from rtc_classes.h.
struct TImposto {
    Money vTotTrib;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
    TgIS ISel;
    TIBSCBS IBSCBS;
};

struct TobsItem {
    std::string xCampo;
    std::string xTexto;
};

struct TDFeReferenciado {
    std::string chaveAcesso;
    int32_t nItem = 0;
};

// One item of the note. Its Prod.nItem is a separate field, and nothing here keeps it equal to the
// item's position in TNFe::Det.
struct TDetCollectionItem {
    TProd Prod;
    TImposto Imposto;
    Money pDevol;
    Money vIPIDevol;
    std::string infAdProd;
    TobsItem obsCont;
    TobsItem obsFisco;
    Money vItem;
    TDFeReferenciado DFeReferenciado;
};

// ---- totals -------------------------------------------------------------------

struct TICMSTot {
    // Totals are stored, not summed: nothing here derives vProd or vNF from the items, so they
    // match Det only if whoever fills them makes them match.
    Money vBC, vICMS, vICMSDeson, vFCPUFDest, vICMSUFDest, vICMSUFRemet, vFCP, vBCST, vST, vFCPST, vFCPSTRet,
        vProd, vFrete, vSeg, vDesc, vII, vIPI, vIPIDevol, vPIS, vCOFINS, vOutro, vNF, vTotTrib, vICMSMono,
        vICMSMonoReten, vICMSMonoRet, qBCMono, qBCMonoReten, qBCMonoRet;
};

struct TISSQNtot {
    Money vServ, vBC, vISS, vPIS, vCOFINS;
    LocalDateTime dCompet;
    Money vDeducao, vOutro, vDescIncond, vDescCond, vISSRet;
    TRegTribISSQN cRegTrib = TRegTribISSQN::RTISSMicroempresaMunicipal;
};

struct TretTrib {
    Money vRetPIS, vRetCOFINS, vRetCSLL, vBCIRRF, vIRRF, vBCRetPrev, vRetPrev;
};

struct TTotal {
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
    TISTot ISTot;
    TIBSCBSTot IBSCBSTot;
    // A double, unlike the Money totals beside it.
    double vNFTot = 0;
};

// ---- transport ----------------------------------------------------------------

struct TTransporta {
    std::string CNPJCPF, xNome, IE, xEnder, xMun, UF;
};

struct TretTransp {
    Money vServ, vBCRet, pICMSRet, vICMSRet;
    std::string CFOP;
    int32_t cMunFG = 0;
};

struct TveicTransp {
    std::string placa, UF, RNTC;
};

struct TReboqueCollectionItem {
    std::string placa, UF, RNTC;
};

struct TLacresCollectionItem {
    std::string nLacre;
};

struct TVolCollectionItem {
    int32_t qVol = 0;
    std::string esp;
    std::string marca;
    std::string nVol;
    Money pesoL;
    Money pesoB;
    TZuObjectList<TLacresCollectionItem> Lacres;
};

struct TTransp {
    // Defaults to mfContaEmitente, coded "0". A fresh note therefore carries a freight mode even
    // when nothing is shipped; mfSemFrete, coded "9", must be set explicitly.
    TModalidadeFrete modFrete = TModalidadeFrete::mfContaEmitente;
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TZuObjectList<TVolCollectionItem> Vol;
    TZuObjectList<TReboqueCollectionItem> Reboque;
    std::string vagao;
    std::string balsa;
};

// ---- billing and payment --------------------------------------------------------

struct TFat {
    std::string nFat;
    Money vOrig, vDesc, vLiq;
};

struct TDupCollectionItem {
    std::string nDup;
    LocalDateTime dVenc;
    Money vDup;
};

struct TCobr {
    TFat Fat;
    TZuObjectList<TDupCollectionItem> Dup;
};

struct TpagCollectionItem {
    // Starts at ipNenhum (empty code), unlike TIde::indPag, which starts at ipVista.
    TIndicadorPagamento indPag = TIndicadorPagamento::ipNenhum;
    TFormaPagamento tPag = TFormaPagamento::fpDinheiro;
    std::string xPag;
    Money vPag;
    TtpIntegra tpIntegra = TtpIntegra::tiNaoInformado;
    std::string CNPJ;
    // Starts at kBandeiraNaoInformada, a value outside the enumeration; EnumToStr returns an empty
    // code for it, so no brand code is written.
    TBandeiraCartao tBand = kBandeiraNaoInformada;
    std::string cAut;
    LocalDateTime dPag;
    std::string CNPJPag;
    std::string UFPag;
    std::string CNPJReceb;
    std::string idTermPag;
};

// The payment list with the change value of the whole payment group.
struct TpagCollection : TZuObjectList<TpagCollectionItem> {
    // Because TpagCollection inherits the list rather than holding one, NFe.pag is filled and
    // iterated directly as a TZuObjectList. vTroco is the single value that is not per payment.
    Money vTroco;
};

// ---- additional information -----------------------------------------------------

struct TobsContCollectionItem {
    // Same fields as TobsItem but a distinct type. TobsFiscoCollectionItem is an alias of this
    // one, so entries move between obsCont and obsFisco without conversion.
    std::string xCampo;
    std::string xTexto;
};
using TobsFiscoCollectionItem = TobsContCollectionItem;

struct TprocRefCollectionItem {
    std::string nProc;
    // indProc defaults to ipSEFAZ, coded "0", while tpAto starts at taNenhum, which has an empty
    // code.
    TIndicadorProcesso indProc = TIndicadorProcesso::ipSEFAZ;
    TtpAto tpAto = TtpAto::taNenhum;
};

struct TInfAdic {
    std::string infAdFisco;
    std::string infCpl;
    TZuObjectList<TobsContCollectionItem> obsCont;
    TZuObjectList<TobsFiscoCollectionItem> obsFisco;
    TZuObjectList<TprocRefCollectionItem> procRef;
};

struct TinfRespTec {
    std::string CNPJ;
    std::string xContato;
    std::string email;
    std::string fone;
    int32_t idCSRT = 0;
    std::string hashCSRT;
};

struct TinfNFeSupl {
    std::string qrCode;
    std::string urlChave;
};

// ---- groups this system never fills (sugar cane, agriculture, PAA) --------------

struct TForDiaCollectionItem {
    int32_t dia = 0;
    Money qtde;
};

struct TDeducCollectionItem {
    std::string xDed;
    Money vDed;
};

struct Tcana {
    std::string safra;
    std::string ref;
    TZuObjectList<TForDiaCollectionItem> fordia;
    Money qTotMes, qTotAnt, qTotGer;
    TZuObjectList<TDeducCollectionItem> deduc;
    Money vFor, vTotDed, vLiqFor;
};

struct TdefensivoCollectionItem {
    std::string nReceituario;
    std::string CPFRespTec;
};

struct TguiaTransito {
    std::string UFGuia;
    TtpGuia tpGuia = TtpGuia::tpgGTA;
    std::string serieGuia;
    std::string nGuia;
};

struct Tagropecuario {
    TZuObjectList<TdefensivoCollectionItem> defensivo;
    TguiaTransito guiaTransito;
};

struct TinfPAA {
    std::string CNPJPAA;
    std::string SignatureValue;
    std::string Modulus;
    std::string Exponent;
};

// ---- signature and authorization protocol ---------------------------------------

struct TSignature {
    std::string URI;
    std::string DigestValue;
    std::string SignatureValue;
    std::string X509Certificate;
    std::string IdSignature;
    std::string IdSignatureValue;
};

struct TProcDFe {
    std::string versao;
    std::string namespace_;  // the layout's namespace of the protocol
    std::string TagGrupoMae;
    std::string TagDocumento;
    std::string TagProcessamento;
    std::string PathDFe;
    std::string PathRetConsReciDFe;
    std::string PathRetConsSitDFe;
    std::string Id;
    // tpAmb defaults to taProducao like TIde::tpAmb; cStat and cMsg start at 0 and every text
    // starts empty, so an untouched protocol has no status.
    TZuTipoAmbiente tpAmb = TZuTipoAmbiente::taProducao;
    std::string verAplic;
    std::string chDFe;
    LocalDateTime dhRecbto;
    std::string fusoRecbto;  // the offset read with dhRecbto; empty: the writer's own
    std::string nProt;
    std::string digVal;
    int32_t cStat = 0;
    std::string xMotivo;
    int32_t cMsg = 0;
    std::string xMsg;
    std::string XML_DFe;
    std::string XML_prot;
};

// ---- the document -------------------------------------------------------------

struct TNFe {
    TinfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TZuObjectList<TautXMLCollectionItem> autXML;
    // Items in note order; an empty list is a note with no items, and nothing here refuses it.
    TZuObjectList<TDetCollectionItem> Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    Tcana cana;
    TinfNFeSupl infNFeSupl;
    TSignature signature;
    TProcDFe procNFe;
    TinfRespTec infRespTec;
    Tagropecuario agropecuario;
    TinfPAA infPAA;
};

}  // namespace zunfe
