/*
 * Checks the standalone document validators: CNPJ, CPF and GTIN check digits, the per-state
 * Inscrição Estadual rules, IBGE municipality codes against the installed MunIBGE tables, and the
 * lookups between state codes and abbreviations. Each validator returns an empty string when the
 * value passes and a fixed Portuguese message when it fails.
 */
#include "nfe/document_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zunfe {
namespace {

TEST(DocumentChecks, CnpjCpfAndGtin) {
    // The last one is the alphanumeric example the Receita Federal published.
    for (auto ok : {"11222333000181", "12345678000195", "98765432000198", "55566677000183", "12ABC34501DE35"})
        EXPECT_EQ(ValidarCNPJ(ok), "") << ok;
    // Rejected cases are a wrong check digit, all zeros, thirteen characters and a stray letter.
    // The alphanumeric example is also rejected with a wrong digit, in lower case, or with a
    // letter in a check position.
    for (auto bad : {"11222333000180", "11222333000191", "00000000000000", "1122233300018", "1122233300018a",
                     "12ABC34501DE34", "12abc34501de35", "12ABC34501DEA5"})
        EXPECT_EQ(ValidarCNPJ(bad), "CNPJ inválido") << bad;
    for (auto ok : {"12345678909", "52998224725"}) EXPECT_EQ(ValidarCPF(ok), "") << ok;
    for (auto bad : {"12345678900", "11111111111", "1234567890"})
        EXPECT_EQ(ValidarCPF(bad), "CPF inválido") << bad;
    // Thirteen-, fourteen-, eight- and twelve-digit codes pass. A wrong final digit, a five-digit
    // code, a twelve-digit prefix of a thirteen-digit code, and a letter O in place of a zero all
    // fail.
    for (auto ok : {"7891000315507", "7891234567895", "17891234567892", "96385074", "036000291452"})
        EXPECT_EQ(ValidarGTIN(ok), "") << ok;
    for (auto bad : {"7891000315508", "789100031550", "12345", "78910003155O7"})
        EXPECT_EQ(ValidarGTIN(bad), "GTIN inválido") << bad;
}

TEST(DocumentChecks, StateRegistration) {
    struct Case {
        const char* ie;
        const char* uf;
    };
    // The examples each state publishes for its rule.
    const Case valid[] = {
        {"0100482300112", "AC"}, {"240000048", "AL"},      {"030123459", "AP"},     {"12345663", "BA"},
        {"61234557", "BA"},      {"100000306", "BA"},      {"060000015", "CE"},     {"0730000100109", "DF"},
        {"109876547", "GO"},     {"120000385", "MA"},      {"0623079040081", "MG"}, {"283115947", "MS"},
        {"00130000019", "MT"},   {"159999995", "PA"},      {"060000015", "PB"},     {"032141840", "PE"},
        {"012345679", "PI"},     {"1234567850", "PR"},     {"99999993", "RJ"},      {"200400401", "RN"},
        {"2000400400", "RN"},    {"00000000625213", "RO"}, {"240066281", "RR"},     {"2243658792", "RS"},
        {"251040852", "SC"},     {"271234563", "SE"},      {"110042490114", "SP"},  {"29010227836", "TO"},
        {"ISENTO", "RJ"},
    };
    // Each published number must pass. The same number with its last character stepped by one,
    // with 9 wrapping to 0, must then fail, so every state's example here ends in a checked digit.
    // ISENTO is accepted as it stands and skipped for the altered check.
    for (const auto& c : valid) {
        EXPECT_EQ(ValidarIE(c.ie, c.uf), "") << c.uf << " " << c.ie;
        std::string changed = c.ie;
        if (changed == "ISENTO") continue;
        changed.back() = changed.back() == '9' ? '0' : static_cast<char>(changed.back() + 1);
        EXPECT_EQ(ValidarIE(changed, c.uf), "Inscrição Estadual inválida") << c.uf << " " << changed;
    }
    // A number that is valid for SP fails under MG, so the rule applied follows the state passed
    // in.
    const Case invalid[] = {
        {"110042491114", "SP"}, {"11004249011", "SP"}, {"ABC", "SP"}, {"110042490114", "MG"}};
    for (const auto& c : invalid) EXPECT_EQ(ValidarIE(c.ie, c.uf), "Inscrição Estadual inválida") << c.ie;
}

TEST(DocumentChecks, EveryIbgeMunicipalityPassesTheCheck) {
    const auto dir = std::filesystem::path(ZUNFE_BIN_DIR) / "MunIBGE";
    int count = 0;
    // Reads every line of every file beside the built programs, takes the first seven characters
    // as the code and skips shorter lines. A line starting with non-digits would make stoi throw
    // and end the test.
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() < 7) continue;
            const int code = std::stoi(line.substr(0, 7));
            EXPECT_TRUE(CodigoMunicipioValido(code)) << line;
            ++count;
        }
    }
    EXPECT_GT(count, 5500);
    // 9999999 is accepted as well, although it is not a row of the tables.
    EXPECT_TRUE(CodigoMunicipioValido(9999999));
    EXPECT_FALSE(CodigoMunicipioValido(3550309));  // São Paulo with a wrong digit
    EXPECT_FALSE(CodigoMunicipioValido(355030));
    EXPECT_FALSE(CodigoMunicipioValido(0));
}

TEST(DocumentChecks, StateCodes) {
    EXPECT_TRUE(CodigoUFValido(35));
    // 91 is accepted alongside the real state codes, and EX alongside the real abbreviations.
    EXPECT_TRUE(CodigoUFValido(91));
    EXPECT_FALSE(CodigoUFValido(34));
    EXPECT_EQ(UFDoCodigo(53), "DF");
    EXPECT_EQ(CodigoDaUF("RS"), 43);
    EXPECT_TRUE(SiglaUFValida("EX"));
    EXPECT_FALSE(SiglaUFValida("XX"));
}

}  // namespace
}  // namespace zunfe
