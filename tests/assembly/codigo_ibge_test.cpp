// State and municipality codes, and the text folding of the item texts.
#include <gtest/gtest.h>

#include <string>

#include "assembly/assembly_text.h"
#include "assembly/codigo_ibge.h"
#include "fixtures/temp_dir.h"

namespace zunfe::test {
namespace {

TEST(CodigoIBGEDaUF, PublishedCodesOnlyForUpperCaseAbbreviations) {
    const std::pair<const char*, int> kCases[] = {
        {"SP", 35}, {"RO", 11}, {"DF", 53}, {"BA", 29}, {"RS", 43}, {"sp", 0}, {"EX", 0}, {"", 0}, {"SPX", 0},
    };
    for (const auto& [uf, code] : kCases) EXPECT_EQ(CodigoIBGEDaUF(uf), code) << uf;
}

// A small state file where the fault shows: a longer name containing the
// searched one comes first.
class MunicipiosFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "MunIBGE");
        WriteFile(dir / "MunIBGE" / "MunIBGE-UF25.txt",
                  "2207959 Nova Santa Rita\r\n"
                  "2513703 Santa Rita\r\n"
                  "2500106 Água Branca\r\n"
                  "2504009 Campina Grande\r\n"
                  "2503209 Cabedelo\r\n"
                  "2500000 Campina\r\n");
    }
    TempDir dir;
};

TEST_F(MunicipiosFolder, ExactNameWinsOverAnEarlierLongerName) {
    const struct {
        const char* nome;
        const char* uf;
        int code;
    } kCases[] = {
        {"SANTA RITA", "PB", 2513703},   // not "Nova Santa Rita" of the line before
        {"santa rita", "PB", 2513703},   // case does not matter
        {"agua branca", "PB", 2500106},  // accents are folded
        {" ÁGUA BRANCA ", "PB", 2500106},
        {"CAMPINA", "PB", 2500000},  // exact, although "Campina Grande" comes first
        {"GRANDE", "PB", 2504009},   // no exact name: the first line containing it
        {"CABEDELO", "pb", 0},       // lower-case state is no state
        {"CABEDELO", "SP", 0},       // no file for the state
        {"", "PB", 0},               // a blank name matches nothing
        {"   ", "PB", 0},
        {"RECIFE", "PB", 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(CodigoMunicipioIBGE(c.nome, c.uf, dir.path()), c.code) << c.nome;
}

TEST(CodigoMunicipioIBGE, ReadsTheInstalledFilesBesideTheProgram) {
    const std::filesystem::path bin = ZUNFE_BIN_DIR;
    EXPECT_EQ(CodigoMunicipioIBGE("São Paulo", "SP", bin), 3550308);
    EXPECT_EQ(CodigoMunicipioIBGE("SAO PAULO", "SP", bin), 3550308);
    EXPECT_EQ(CodigoMunicipioIBGE("Santa Rita", "PB", bin), 2513703);
    EXPECT_EQ(CodigoMunicipioIBGE("Santa Rita", "MA", bin), 2110203);
    EXPECT_EQ(CodigoMunicipioIBGE("Brasília", "DF", bin), 5300108);
    EXPECT_EQ(CodigoMunicipioIBGE("Nome Que Nao Existe", "SP", bin), 0);
}

TEST(TextoItem, FoldsAsTheErpSendsIt) {
    const std::pair<const char*, const char*> kCases[] = {
        {"Cor: azul/verde, tam. M", "Cor: azul_verde tam. M"},
        {"AÇÃO ÉPICA, ÚNICA", "ACAO EPICA UNICA"},  // ", " gives two blanks, collapsed
        {"a    b", "a  b"},
        {"ñ ü ß", "ñ u ß"},  // only the ERP's own letters change
    };
    for (const auto& [in, out] : kCases) EXPECT_EQ(NormalizarTextoItem(in), out) << in;
    EXPECT_EQ(FoldUpper("Santa Rita d'Oeste ÇÃO"), "SANTA RITA D'OESTE CAO");
}

}  // namespace
}  // namespace zunfe::test
