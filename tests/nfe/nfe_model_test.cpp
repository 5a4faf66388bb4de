/*
 * Checks the defaults of a newly constructed TNFe, what the writer emits for a nearly empty one,
 * rounding of money fields, the behaviour of the TZuObjectList container, and the EnumToStr and
 * StrToEnum code tables, including that each table's codes read back to their own values.
 */
#include <gtest/gtest.h>

#include "nfe/nfe_classes.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

TEST(TNFe, ConstructionDefaults) {
    TNFe nfe;
    // Both addresses default to BRASIL with country code 1058, while the version, the emission
    // date and cNF start at zero.
    EXPECT_EQ(nfe.Emit.CRT, TCRT::crtRegimeNormal);
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    EXPECT_EQ(nfe.infNFe.Versao, 0);
    EXPECT_TRUE(nfe.Ide.dEmi.IsZero());
    EXPECT_EQ(nfe.Ide.cNF, 0);

    auto& item = nfe.Det.New();
    EXPECT_EQ(item.Prod.indEscala, TIndEscala::ieNenhum);
    EXPECT_EQ(item.Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieNenhum);
    EXPECT_EQ(item.Imposto.IBSCBS.CST, TCSTIBSCBS::cstNenhum);

    auto& pag = nfe.pag.New();
    // The no-brand value is a sentinel equal to 255 that converts to an empty code.
    EXPECT_EQ(pag.tBand, kBandeiraNaoInformada);
    EXPECT_EQ(static_cast<int>(pag.tBand), 255);
    EXPECT_EQ(EnumToStr(pag.tBand), "");
    EXPECT_EQ(pag.indPag, TIndicadorPagamento::ipNenhum);
}

TEST(TNFe, FreshDocumentWritesNoOptionalGroupContent) {
    TNFe nfe;
    nfe.infNFe.Versao = 4.00;
    nfe.Ide.modelo = 55;
    auto out = GerarXmlNFe(nfe);
    // None of these optional groups, and no CPF, appear in the XML until something fills them.
    for (const char* absent : {"<retirada>", "<entrega>", "<transporta>", "<vol>", "<cobr>", "<detPag>",
                               "<det ", "<infAdic>", "<exporta>", "<compra>", "<autXML>", "<CPF>"})
        EXPECT_EQ(out.xml.find(absent), std::string::npos) << absent;
    // transp and pag are still written, with modFrete 0 and an empty pag group.
    EXPECT_NE(out.xml.find("<transp><modFrete>0</modFrete></transp><pag></pag>"), std::string::npos);
    EXPECT_NE(out.xml.find("<enderDest><xLgr></xLgr>"), std::string::npos);  // model 55 always has dest
    EXPECT_FALSE(out.alertas.empty());                                       // and says what is missing
}

TEST(TNFe, MoneyFieldsRoundOnAssignment) {
    TNFe nfe;
    auto& item = nfe.Det.New();
    // The value is rounded to four places when stored, so both the four-place text and the double
    // read back as 1.2346.
    item.Prod.vProd = 1.23456;
    EXPECT_EQ(item.Prod.vProd.Format(4), "1.2346");
    EXPECT_DOUBLE_EQ(item.Prod.vProd.ToDouble(), 1.2346);
}

TEST(TZuObjectList, KeepsOrderReferencesAndCopiesDeeply) {
    TZuObjectList<TDupCollectionItem> dups;
    // The reference from the first New call must stay valid after 49 more items and must still be
    // element 0.
    auto& first = dups.New();
    first.nDup = "001";
    for (int i = 2; i <= 50; ++i) dups.New().nDup = std::to_string(i);
    EXPECT_EQ(first.nDup, "001");  // still valid after the list grew
    EXPECT_EQ(&first, &dups[0]);
    ASSERT_EQ(dups.Count(), 50u);
    EXPECT_EQ(dups[49].nDup, "50");

    TZuObjectList<TDupCollectionItem> copy;
    // Assignment discards the item copy already held, so the count afterwards is 50 rather than
    // 51.
    copy.New();
    copy = dups;  // Assign: replaces, never shares
    copy[0].nDup = "X";
    EXPECT_EQ(dups[0].nDup, "001");
    EXPECT_EQ(copy.Count(), 50u);

    TNFe a;
    a.Det.New().Prod.cProd = "A";
    // Copying a TNFe copies its item lists as well, so changing b leaves a untouched.
    TNFe b = a;
    b.Det[0].Prod.cProd = "B";
    EXPECT_EQ(a.Det[0].Prod.cProd, "A");

    int n = 0;
    for (const auto& d : dups) n += d.nDup.empty() ? 0 : 1;
    EXPECT_EQ(n, 50);
    dups.Clear();
    EXPECT_EQ(dups.Count(), 0u);
    // Items past the end throw std::out_of_range, which here means any index on the cleared list.
    EXPECT_THROW(dups.Items(0), std::out_of_range);
}

TEST(EnumCodes, CodesAndReverseLookup) {
    // Some ICMS codes carry a text suffix after the number, and the empty-value member converts to
    // an empty code.
    EXPECT_EQ(EnumToStr(TCSTIcms::cstPart10), "10part");
    EXPECT_EQ(EnumToStr(TCSTIcms::cstRep60), "60rep");
    EXPECT_EQ(EnumToStr(TCSTIcms::cstVazio), "");
    EXPECT_EQ(EnumToStr(TIndicadorEx::tieSim), "1");
    EXPECT_EQ(EnumToStr(TIndicadorEx::tieNao), "0");
    EXPECT_EQ(EnumToStr(TtpNFDebito::tdDesenquadramentodoSN), "08");
    EXPECT_EQ(EnumToStr(TMotivoDesoneracaoICMS::mdiSolicitadoFisco), "90");
    EXPECT_EQ(EnumToStr(TCSTPis::pis75), "75");
    EXPECT_EQ(EnumToStr(TCSTCofins::cof98), "98");
    EXPECT_EQ(EnumToStr(TBandeiraCartao::bcTicket), "27");
    EXPECT_EQ(EnumToStr(TFormaPagamento::fpTEFBookTransfer), "24");
    EXPECT_EQ(EnumToStr(TCSTIBSCBS::cst830), "830");
    EXPECT_EQ(EnumToStr(TOrigemMercadoria::oeReservadoParaUsoFuturo), "9");

    EXPECT_EQ(StrToEnum<TCSTIcms>("90part"), TCSTIcms::cstPart90);
    EXPECT_EQ(StrToEnum<TCSOSNIcms>("500"), TCSOSNIcms::csosn500);
    // A code missing from the table and the empty code both give nullopt.
    EXPECT_EQ(StrToEnum<TCSTIcms>("2"), std::nullopt);
    EXPECT_EQ(StrToEnum<TCSTIcms>(""), std::nullopt);  // no value owns the empty code
    EXPECT_EQ(EnumTypeName<TCSTIcms>(), "TCSTIcms");

    // Every code of a table appears once, so reading a code back is unambiguous.
    auto unique = []<class E>(E) {
        // Every non-empty code must read back as the value that owns it. A code listed twice would
        // return its first owner and fail for the second.
        for (const auto& [v, code] : EnumCodes<E>::table) {
            if (!code.empty()) {
                EXPECT_EQ(StrToEnum<E>(code), v) << EnumTypeName<E>() << " " << code;
            }
        }
    };
    unique(TCSTIcms{});
    unique(TCSTPis{});
    unique(TFormaPagamento{});
    unique(TBandeiraCartao{});
    unique(TMotivoDesoneracaoICMS{});
    unique(TCstIpi{});
}

}  // namespace
}  // namespace zunfe
