// The notes the engine's own writer makes, signed, are what the simulator
// exists to receive: every sample goes through the program unchanged.
#include <gtest/gtest.h>

#include <ctime>

#include "fixtures/nfe_samples.h"
#include "fixtures/xml_check.h"
#include "nfe/nfe_xml_writer.h"
#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

TEST(SimSamples, EverySampleNoteOfTheWriterIsAuthorized) {
    TempDir dir;
    SimProcess sim(dir / "sefaz.db");
    int nNF = 500;
    for (const std::string& name : NFeSampleNames()) {
        SCOPED_TRACE(name);
        TNFe nfe = NFeSample(name);
        nfe.Ide.tpAmb = TZuTipoAmbiente::taHomologacao;
        nfe.Ide.nNF = ++nNF;
        // The samples are dated in March; the authority takes notes of the last 30
        // days only. A day ago in UTC is in the past in any zone the writer names.
        const std::time_t ontem = std::time(nullptr) - 24 * 3600;
        std::tm tm{};
        gmtime_r(&ontem, &tm);
        nfe.Ide.dEmi = nfe.Ide.dSaiEnt = LocalDateTime::FromTm(tm);
        const TNFeXmlGerado gerado = GerarXmlNFe(nfe);
        const HttpResult r =
            Post(sim.port(), "/ws/NFeAutorizacao4",
                 SoapEnvelope("NFeAutorizacao4", EnviNFe(OneLine(SignNFeWithXmlsec(gerado.xml)), true)));
        const std::string ret = Result(r.body);
        EXPECT_EQ(Field(ret, "cStat", 1), "100") << ret;
        EXPECT_EQ(Field(ret, "chNFe"), gerado.chave);
    }
}

}  // namespace
}  // namespace zunfe::test::sim
