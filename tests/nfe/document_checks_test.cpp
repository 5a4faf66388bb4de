#include "nfe/document_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zunfe {
namespace {

TEST(DocumentChecks, CnpjCpfAndGtin) {
    for (auto ok : {"11222333000181", "12345678000195", "98765432000198", "55566677000183"})
        EXPECT_EQ(ValidarCNPJ(ok), "") << ok;
    for (auto bad : {"11222333000180", "11222333000191", "00000000000000", "1122233300018", "1122233300018a"})
        EXPECT_EQ(ValidarCNPJ(bad), "CNPJ inválido") << bad;
    for (auto ok : {"12345678909", "52998224725"}) EXPECT_EQ(ValidarCPF(ok), "") << ok;
    for (auto bad : {"12345678900", "11111111111", "1234567890"})
        EXPECT_EQ(ValidarCPF(bad), "CPF inválido") << bad;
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
    // Published examples of each state's rule.
    const Case valid[] = {{"110042490114", "SP"}, {"0623079040081", "MG"}, {"ISENTO", "RJ"}};
    for (const auto& c : valid) EXPECT_EQ(ValidarIE(c.ie, c.uf), "") << c.uf << " " << c.ie;
    // One digit changed, wrong length, letters.
    const Case invalid[] = {{"110042490115", "SP"},
                            {"110042491114", "SP"},
                            {"11004249011", "SP"},
                            {"0623079040082", "MG"},
                            {"ABC", "SP"}};
    for (const auto& c : invalid) EXPECT_EQ(ValidarIE(c.ie, c.uf), "Inscrição Estadual inválida") << c.ie;
}

TEST(DocumentChecks, EveryIbgeMunicipalityPassesTheCheck) {
    const auto dir = std::filesystem::path(ZUNFE_BIN_DIR) / "MunIBGE";
    int count = 0;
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
    EXPECT_TRUE(CodigoMunicipioValido(9999999));
    EXPECT_FALSE(CodigoMunicipioValido(3550309));  // São Paulo with a wrong digit
    EXPECT_FALSE(CodigoMunicipioValido(355030));
    EXPECT_FALSE(CodigoMunicipioValido(0));
}

TEST(DocumentChecks, StateCodes) {
    EXPECT_TRUE(CodigoUFValido(35));
    EXPECT_TRUE(CodigoUFValido(91));
    EXPECT_FALSE(CodigoUFValido(34));
    EXPECT_EQ(UFDoCodigo(53), "DF");
    EXPECT_EQ(CodigoDaUF("RS"), 43);
    EXPECT_TRUE(SiglaUFValida("EX"));
    EXPECT_FALSE(SiglaUFValida("XX"));
}

}  // namespace
}  // namespace zunfe
