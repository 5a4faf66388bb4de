// A text of many notes one after the other: every note, in order, whatever
// lies between them.
#include <gtest/gtest.h>

#include <string>

#include "common/engine_error.h"
#include "fixtures/nfe_samples.h"
#include "nfe/nfe_xml_reader.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

TEST(TNotasFiscaisXml, ManyNotesBackToBackAreReadInOrder) {
    const char* separadores[] = {"", "\n", "\r\n", "  \t", "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"};
    TNFe nfe = test::NFeSample("venda_normal");
    std::string texto = std::string(kDeclaracaoXmlUTF8);
    std::vector<std::string> ids;
    for (int i = 1; i <= 60; ++i) {
        nfe.Ide.nNF = i;
        const TNFeXmlGerado gerado = GerarXmlNFe(nfe);
        ids.push_back("NFe" + gerado.chave);
        texto += gerado.xml + separadores[i % 5];
    }
    TNotasFiscaisXml notas;
    ASSERT_TRUE(notas.LoadFromString(texto));
    ASSERT_EQ(notas.Count(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(notas[i].NFe.infNFe.ID, ids[i]) << i;
        EXPECT_EQ(notas[i].NFe.Ide.nNF, static_cast<int>(i + 1));
    }
    // Whatever follows the last note that is no note is left alone; a note cut short is an error.
    notas.Clear();
    EXPECT_TRUE(notas.LoadFromString(texto + "<fim/>"));
    EXPECT_EQ(notas.Count(), ids.size());
    notas.Clear();
    EXPECT_THROW(notas.LoadFromString(texto + "<x></NFe>"), EZuDFeException);
    EXPECT_EQ(notas.Count(), ids.size());
}

}  // namespace
}  // namespace zunfe
