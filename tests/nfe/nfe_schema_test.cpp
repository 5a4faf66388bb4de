#include <gtest/gtest.h>

#include "fixtures/nfe_samples.h"
#include "fixtures/xml_check.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Every sample document, written, signed by xmlsec1 with the test PKI and
// checked by xmllint against the layout's schema.
TEST(NFeSchema, EverySampleIsSignedAndValid) {
    for (const auto& name : test::NFeSampleNames()) {
        SCOPED_TRACE(name);
        TNFe nfe = test::NFeSample(name);
        auto out = GerarXmlNFe(nfe);
        EXPECT_EQ(out.alertas, std::vector<std::string>{}) << Joined(out.alertas);
        const std::string signedXml = test::SignNFeWithXmlsec(out.xml);
        EXPECT_EQ(test::SchemaErrors(signedXml), "");
        EXPECT_EQ(test::SignatureErrors(signedXml), "");
    }
}

// The forms the options force (zeros of rejections 938 and 906, billing
// without discount, per-state offsets) stay inside the layout.
TEST(NFeSchema, OptionVariantsStayValid) {
    TNFeXmlWriterOptions o;
    o.CamposFatObrigatorios = false;
    o.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;
    o.ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtSempre;
    o.TimeZone = {TZuModoTimeZone::tzTabelaAntiga, ""};
    for (const char* name : {"venda_normal", "substituicao", "simples_nacional"}) {
        SCOPED_TRACE(name);
        TNFe nfe = test::NFeSample(name);
        nfe.Ide.indFinal = TConsumidorFinal::cfConsumidorFinal;
        auto out = GerarXmlNFe(nfe, o);
        EXPECT_TRUE(out.alertas.empty()) << Joined(out.alertas);
        EXPECT_EQ(test::SchemaErrors(test::SignNFeWithXmlsec(out.xml)), "");
    }
}

TEST(NFeSchema, LargeNoteIsValid) {
    TNFe nfe = test::NFeSampleWithItems(120);
    auto out = GerarXmlNFe(nfe);
    EXPECT_TRUE(out.alertas.empty()) << Joined(out.alertas);
    EXPECT_EQ(test::SchemaErrors(test::SignNFeWithXmlsec(out.xml)), "");
}

}  // namespace
}  // namespace zunfe
