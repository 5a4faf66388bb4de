/*
 * Plain data holders for the IBS, CBS and selective-tax (IS) groups of a document item, their
 * totals, and the government-purchase and advance-payment references of ide. TIBSCBS is the
 * per-item root, and its CST decides which nested group the writer emits. TIBSCBSTot, TISTot and
 * TgIS are handed to the writer separately. Numbers default to zero and most enums to a Nenhum
 * value, and for most optional groups the writer treats zero or Nenhum as absent and drops the
 * group.
 */
#pragma once
#include <string>

#include "nfe/nfe_enums.h"
#include "nfe/nfe_types.h"

// Groups of the tax reform (IBS, CBS and the selective tax IS), shared by the
// fiscal documents. Their values are doubles, as the layout's reform types
// carry more places than money4 would keep.
namespace zunfe {

// The writer emits gDif only when pDif is positive, so a vDif set while pDif stays at zero is not
// written.
struct TgDif {
    double pDif = 0;
    double vDif = 0;
};

struct TgDevTrib {
    double vDevTrib = 0;
};

// Written as gRed when either member is positive, and also when the writer's own pRedutor is
// positive; in that case both members may go out as zero.
struct TgRed {
    double pRedAliq = 0;
    double pAliqEfet = 0;
};

// gIBSUF, gIBSMun and gCBS each go through the same Gerar_Aliquota call. It writes the rate first,
// then the optional gDif, gDevTrib and gRed, and the amount last.
struct TgIBSUFValores {
    double pIBSUF = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vIBSUF = 0;
};

struct TgIBSMunValores {
    double pIBSMun = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vIBSMun = 0;
};

struct TgALCZFMCBS {
    TtpALCZFMCBS tpALCZFMCBS{};
    double pRedALCZFMCBS = 0;
    double vRedALCZFMCBS = 0;
};

// Besides the shared rate layout this carries gALCZFMCBS, but Gerar_gIBSCBS passes on only the
// rate, gDif, gDevTrib, gRed and vCBS.
struct TgCBSValores {
    double pCBS = 0;
    TgDif gDif;
    TgDevTrib gDevTrib;
    TgRed gRed;
    double vCBS = 0;
    TgALCZFMCBS gALCZFMCBS;
};

// Written only when CSTReg differs from cstNenhum. All eight values then go out, zeros included.
struct TgTribRegular {
    TCSTIBSCBS CSTReg = TCSTIBSCBS::cstNenhum;
    std::string cClassTribReg;
    double pAliqEfetRegIBSUF = 0;
    double vTribRegIBSUF = 0;
    double pAliqEfetRegIBSMun = 0;
    double vTribRegIBSMun = 0;
    double pAliqEfetRegCBS = 0;
    double vTribRegCBS = 0;
};

// Written only when pAliqIBSUF is positive and the writer's tpEnteGov is set. The other five
// members do not take part in that test.
struct TgTribCompraGov {
    double pAliqIBSUF = 0;
    double vTribIBSUF = 0;
    double pAliqIBSMun = 0;
    double vTribIBSMun = 0;
    double pAliqCBS = 0;
    double vTribCBS = 0;
};

struct TgIBSCBS {
    double vBC = 0;
    double vIBS = 0;
    TgIBSUFValores gIBSUF;
    TgIBSMunValores gIBSMun;
    TgCBSValores gCBS;
    TgTribRegular gTribRegular;
    TgTribCompraGov gTribCompraGov;
};

// Monophasic fuel taxation. The ad-rem groups carry the quantity-based
// amounts, the ad-valorem groups the rate-based ones; the writer merges both
// into the layout's gMonoPadrao / gMonoReten / gMonoRet / gMonoDif groups.
struct TgIBSMonoAdRem {
    // The writer pairs each quantity and amount here with the matching CBS ad-rem or ad-valorem
    // value and keeps the first non-zero of the two.
    struct {
        double qBCMono = 0;
        double adRemIBS = 0;
        double vIBSMono = 0;
    } gMonoPadrao;
    struct {
        double qBCMonoReten = 0;
        double adRemIBSReten = 0;
        double vIBSMonoReten = 0;
    } gMonoReten;
    struct {
        double qBCMonoRet = 0;
        double adRemIBSRet = 0;
        double vIBSMonoRet = 0;
    } gMonoRet;
    struct {
        double qBCBioComb = 0;
        double vIBSDiferenca = 0;
    } gpBioDiferenca;
};

struct TgCBSMonoAdRem {
    struct {
        double qBCMono = 0;
        double adRemCBS = 0;
        double vCBSMono = 0;
    } gMonoPadrao;
    struct {
        double qBCMonoReten = 0;
        double adRemCBSReten = 0;
        double vCBSMonoReten = 0;
    } gMonoReten;
    struct {
        double qBCMonoRet = 0;
        double adRemCBSRet = 0;
        double vCBSMonoRet = 0;
    } gMonoRet;
    struct {
        double qBCBioComb = 0;
        double vCBSDiferenca = 0;
    } gpBioDiferenca;
};

struct TgIBSMonoAdValorem {
    struct {
        double vBCMono = 0;
        double pAliqMonoUF = 0;
        double vIBSMonoUF = 0;
        double pAliqMonoMun = 0;
        double vIBSMonoMun = 0;
        double vIBSMono = 0;
    } gMonoPadrao;
    struct {
        double vBCMonoReten = 0;
        double pAliqMonoReten = 0;
        double vIBSMonoReten = 0;
    } gMonoReten;
    struct {
        double vIBSMonoRet = 0;
    } gMonoRet;
    struct {
        double vIBSDiferenca = 0;
    } gpBioDiferenca;
};

struct TgCBSMonoAdValorem {
    struct {
        double vBCMono = 0;
        double pAliqMonoCBS = 0;
        double vCBSMono = 0;
    } gMonoPadrao;
    struct {
        double vBCMonoReten = 0;
        double pAliqMonoReten = 0;
        double vCBSMonoReten = 0;
    } gMonoReten;
    struct {
        double vCBSMonoRet = 0;
    } gMonoRet;
    struct {
        double vCBSDiferenca = 0;
    } gpBioDiferenca;
};

// Deferral of the monophasic tax (layout group gMonoDif).
struct TgMonoDif {
    // gMonoDif is written when any of these four is positive.
    double pDifIBS = 0;
    double vIBSMonoDif = 0;
    double pDifCBS = 0;
    double vCBSMonoDif = 0;
};

// Read only for CST 620. vTotIBSMonoItem and vTotCBSMonoItem are written even when every subgroup
// is omitted.
struct TgIBSCBSMono {
    TgIBSMonoAdRem gIBSMonoAdRem;
    TgIBSMonoAdValorem gIBSMonoAdValorem;
    TgCBSMonoAdRem gCBSMonoAdRem;
    TgCBSMonoAdValorem gCBSMonoAdValorem;
    TgMonoDif gMonoDif;
    double vTotIBSMonoItem = 0;
    double vTotCBSMonoItem = 0;
};

struct TgTransfCred {
    double vIBS = 0;
    double vCBS = 0;
};

struct TgAjusteCompet {
    LocalDateTime competApur;  // only year and month are written
    double vIBS = 0;
    double vCBS = 0;
};

struct TgEstornoCred {
    double vIBSEstCred = 0;
    double vCBSEstCred = 0;
};

// When vCredPresCondSus is positive it is written instead of vCredPres. The group is skipped when
// all three are zero or negative.
struct TgCredPres {
    double pCredPres = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

// A cCredPres other than cpNenhum makes the writer emit this group and skip gCredPresIBSZFM, even
// if that one is filled.
struct TgCredPresOper {
    double vBCCredPres = 0;
    TcCredPres cCredPres = TcCredPres::cpNenhum;
    TgCredPres gIBSCredPres;
    TgCredPres gCBSCredPres;
};

// Written only for NF-e, and only when tpCredPresIBSZFM is set and cCredPres is cpNenhum.
// competApur goes out as year and month only.
struct TgCredPresIBSZFM {
    LocalDateTime competApur;
    TTpCredPresIBSZFM tpCredPresIBSZFM = TTpCredPresIBSZFM::tcpNenhum;
    double vCredPresIBSZFM = 0;
};

// Nothing of it is written unless CST is set and cClassTrib is non-blank. indDoacao is written
// only when it is tieSim.
struct TIBSCBS {
    TCSTIBSCBS CST = TCSTIBSCBS::cstNenhum;
    std::string cClassTrib;
    TIndicadorEx indDoacao = TIndicadorEx::tieNenhum;
    TgIBSCBS gIBSCBS;
    TgIBSCBSMono gIBSCBSMono;
    TgTransfCred gTransfCred;
    TgAjusteCompet gAjusteCompet;
    TgEstornoCred gEstornoCred;
    TgCredPresOper gCredPresOper;
    TgCredPresIBSZFM gCredPresIBSZFM;
};

// Selective tax (IS) of an item.
struct TgIS {
    // uTrib and qTrib are written as a pair, only when uTrib is non-blank after trimming. The
    // other members always go out.
    std::string CSTIS;
    std::string cClassTribIS;
    double vBCIS = 0;
    double pIS = 0;
    double adRemIS = 0;  // the layout's specific rate pISEspec
    std::string uTrib;
    double qTrib = 0;
    double vIS = 0;
};

struct TgIBSUFTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vIBSUF = 0;
};

struct TgIBSMunTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vIBSMun = 0;
};

struct TgIBSTot {
    TgIBSUFTot gIBSUFTot;
    TgIBSMunTot gIBSMunTot;
    double vIBS = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

struct TgCBSTot {
    double vDif = 0;
    double vDevTrib = 0;
    double vCBS = 0;
    double vCredPres = 0;
    double vCredPresCondSus = 0;
};

struct TgMonoTot {
    double vIBSMono = 0;
    double vCBSMono = 0;
    double vIBSMonoReten = 0;
    double vCBSMonoReten = 0;
    double vIBSMonoRet = 0;
    double vCBSMonoRet = 0;
};

struct TgEstornoCredTot {
    double vIBSEstCred = 0;
    double vCBSEstCred = 0;
};

// vBCIBSCBS is always written. gIBS, gCBS, gMono and gEstornoCred are each written only when one
// of their tested amounts is positive.
struct TIBSCBSTot {
    double vBCIBSCBS = 0;
    TgIBSTot gIBS;
    TgCBSTot gCBS;
    TgMonoTot gMono;
    TgEstornoCredTot gEstornoCred;
};

struct TISTot {
    double vIS = 0;
};

// Government purchase (ide/gCompraGov).
struct TrefDFeAntCollectionItem {
    std::string refDFeChave;
};

struct TgCompraGov {
    TtpEnteGov tpEnteGov = TtpEnteGov::tcgNenhum;
    double pRedutor = 0;
    TtpOperGov tpOperGov = TtpOperGov::togNenhum;
    TZuObjectList<TrefDFeAntCollectionItem> refDFeAnt;
};

// Advance payment references (ide/gPagAntecipado).
struct TrefDFePagAntCollectionItem {
    std::string refDFEChave;
};

struct TgPagAntecipado {
    TZuObjectList<TrefDFePagAntCollectionItem> refNFe;
};

}  // namespace zunfe
