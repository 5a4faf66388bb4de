/*
 * Pins down the 44-digit NF-e access key. It checks the check digit taken from the remainder of a
 * weighted sum and the field layout MontarChaveAcesso builds from DadosChaveAcesso. It checks how
 * GerarXmlNFe writes the key into infNFe Id, cDV and cNF. It also checks that the drawn cNF avoids
 * its forbidden values and stays on the note, so a later generation reuses it.
 */
#include "nfe/access_key.h"

#include <gtest/gtest.h>

#include <set>

#include "common/engine_error.h"
#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

TEST(AccessKey, CheckDigitOfKnownKeys) {
    struct Case {
        const char* digits43;
        int dv;
    };
    // Each expected digit is 11 minus the remainder, except that remainders 0 and 1 both give 0.
    // So remainder 4 gives 7 and remainder 10 gives 1.
    const Case cases[] = {
        {"3526031234567800019555001000000123100001234", 7},  // weighted sum 521, remainder 4
        {"3526031234567800019555001000000123100001005", 0},  // remainder 0
        {"3526031234567800019555001000000123100001000", 0},  // remainder 1
        {"3526031234567800019555001000000123100001013", 1},  // remainder 10
    };
    for (const auto& c : cases) EXPECT_EQ(CalcularDigitoChave(c.digits43), c.dv) << c.digits43;
}

TEST(AccessKey, BuildsTheFortyFourDigits) {
    DadosChaveAcesso d;
    d.cUF = 35;
    d.dEmi = {2026, 3, 10, 14, 5, 0};
    d.documento = "12.345.678/0001-95";
    d.modelo = 55;
    d.serie = 1;
    d.nNF = 123;
    d.tpEmis = TZuTipoEmissao::teNormal;
    d.cNF = 1234;
    // The key reads as 35|2603|12345678000195|55|001|000000123|1|00001234|7. These are the state,
    // the year and month of dEmi, the issuer digits without punctuation, the model, the series,
    // nNF to nine digits, tpEmis, cNF to eight digits and the check digit.
    EXPECT_EQ(MontarChaveAcesso(d), "35260312345678000195550010000001231000012347");

    d.documento = "123.456.789-09";  // a CPF issuer is padded to 14 digits
    d.tpEmis = TZuTipoEmissao::teSVCAN;
    EXPECT_EQ(MontarChaveAcesso(d).substr(6, 14), "00012345678909");
    // Character 34 holds tpEmis, and teSVCAN is written there as 6.
    EXPECT_EQ(MontarChaveAcesso(d)[34], '6');

    d.nNF = 1000000000;  // ten digits do not fit the key
    EXPECT_THROW(MontarChaveAcesso(d), EZuDFeException);
}

TEST(AccessKey, WriterSetsIdCheckDigitAndCode) {
    TNFe nfe = test::NFeSample("venda_normal");
    nfe.Emit.CNPJCPF = "12345678000195";
    nfe.Ide.nNF = 123;
    nfe.Ide.cNF = 1234;
    nfe.Ide.cDV = 9;
    // The preset cDV of 9 is overwritten with the computed 7, and the writer also stores the Id in
    // the note it was given.
    auto out = GerarXmlNFe(nfe);
    EXPECT_EQ(out.chave, "35260312345678000195550010000001231000012347");
    EXPECT_EQ(nfe.infNFe.ID, "NFe" + out.chave);
    EXPECT_EQ(nfe.Ide.cDV, 7);
    EXPECT_NE(out.xml.find("<infNFe Id=\"NFe35260312345678000195550010000001231000012347\" versao=\"4.00\">"),
              std::string::npos);
    EXPECT_NE(out.xml.find("<cNF>00001234</cNF>"), std::string::npos);
    EXPECT_NE(out.xml.find("<cDV>7</cDV>"), std::string::npos);

    nfe.Ide.nNF = 1000000000;
    EXPECT_THROW(GerarXmlNFe(nfe), EZuDFeException);
}

TEST(AccessKey, RandomCodeAvoidsForbiddenValuesAndIsKept) {
    // Zero, the repeated-digit codes and the ascending runs are refused whatever the second
    // argument is. A code equal to the second argument is also refused, so 4711 against 4711 fails
    // and 4711 against 4712 passes.
    const std::set<int> forbidden{0,        11111111, 22222222, 33333333, 44444444, 55555555, 66666666,
                                  77777777, 88888888, 99999999, 12345678, 23456789, 34567890, 45678901,
                                  56789012, 67890123, 78901234, 89012345, 90123456, 1234567};
    for (int f : forbidden) EXPECT_FALSE(CodigoNumericoPermitido(f, 1)) << f;
    EXPECT_FALSE(CodigoNumericoPermitido(4711, 4711));
    EXPECT_TRUE(CodigoNumericoPermitido(4711, 4712));

    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int code = SortearCodigoNumerico(5);
        ASSERT_TRUE(code >= 0 && code < 99999999);
        ASSERT_EQ(forbidden.count(code), 0u);
        ASSERT_NE(code, 5);
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 1900u);  // drawn, not a constant

    TNFe nfe = test::NFeSample("venda_normal");
    // With cNF at zero the writer draws a code and stores it back into the note. The key carries
    // that code zero-padded at positions 35 to 42.
    nfe.Ide.cNF = 0;
    auto first = GerarXmlNFe(nfe);
    EXPECT_NE(nfe.Ide.cNF, 0);
    EXPECT_EQ(first.chave.substr(35, 8),
              std::string(8 - std::to_string(nfe.Ide.cNF).size(), '0') + std::to_string(nfe.Ide.cNF));
    EXPECT_EQ(GerarXmlNFe(nfe).chave, first.chave);  // the drawn code stays with the note
}

TEST(AccessKey, CalcularCNFIsTheERPsDerivedCode) {
    // Fixed inputs give fixed outputs, so this code is computed rather than drawn.
    EXPECT_EQ(CalcularCNF(1), 17204277);
    EXPECT_EQ(CalcularCNF(123), 81837610);
    EXPECT_EQ(CalcularCNF(1001), 69434109);
}

}  // namespace
}  // namespace zunfe
