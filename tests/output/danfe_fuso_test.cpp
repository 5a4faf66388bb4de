// The DANFE of a note read from its XML prints the note's own local date and
// time, whatever zone the machine runs in.
#include <gtest/gtest.h>

#include "fixtures/machine_time_zone.h"
#include "fixtures/temp_dir.h"
#include "nfe/nfe_xml_reader.h"
#include "nfe/nfe_xml_writer.h"
#include "output/danfe_nota.h"
#include "output/danfe_pdf.h"
#include "output/danfe_tools.h"

namespace zunfe {
namespace {

using namespace zunfe::test;

TEST(DanfeFuso, ReadNotePrintsItsOwnLocalDateAndTime) {
    // Late in the evening at -03:00: in UTC it is already the next day.
    TNFe nfe = NotaAutorizada("venda_normal");
    nfe.Ide.dEmi = {2026, 3, 10, 23, 30, 0};
    nfe.Ide.dSaiEnt = {2026, 3, 10, 23, 45, 10};
    nfe.Ide.hSaiEnt = {};
    TNFeXmlWriterOptions manual;
    manual.TimeZone = {TZuModoTimeZone::tzManual, "-03:00"};
    const std::string xml = GerarXmlNFe(nfe, manual).xml;
    ASSERT_NE(xml.find("<dhSaiEnt>2026-03-10T23:45:10-03:00</dhSaiEnt>"), std::string::npos);

    TempDir dir;
    for (const char* tz : {"UTC", "America/Sao_Paulo"}) {
        SCOPED_TRACE(tz);
        FusoDaMaquina zona(tz);
        TNFe lida;
        TNFeXmlReader(&lida).LerXml(xml);
        const auto pdf = dir / (std::string("danfe-") + (tz[0] == 'U' ? "utc" : "sp") + ".pdf");
        TZuNFeDANFeRL danfe;
        danfe.GerarPDF(lida, pdf);
        const std::string texto = Normalizar(TextoPdf(pdf));
        EXPECT_TRUE(Contem(texto, "EMISSÃO: 10/03/2026")) << texto;
        EXPECT_EQ(texto.find("11/03/2026"), std::string::npos) << texto;
        EXPECT_NE(texto.find("23:45:10"), std::string::npos) << texto;  // HORA DA SAÍDA
    }
}

}  // namespace
}  // namespace zunfe
