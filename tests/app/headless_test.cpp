#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "app/settings.h"
#include "common/text_encoding.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Headless, FatalSettingsWriteTheGeneralLogAndExitOne) {
    TempDir dir;
    auto ini = dir / "ZUNFe.ini";
    WriteFile(ini, "[Banco de Dados]\r\nTipo=9\r\n");
    HeadlessOptions options{.configFile = ini.string(), .cycles = 1};
    int code = RunHeadless("zunfe", options, [](ServiceContext&) { return HeadlessServices{}; });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(ReadFile(dir / "ZUNFeGeral.txt"), std::string(kMsgBancoDeDados) + "\r\n");
}

TEST(Headless, RunsTheCyclesSavesTheSettingsAndTrimsTheLogs) {
    TempDir dir;
    auto ini = dir / "ZUNFe.ini";
    WriteFile(ini, "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nSenha=" +
                       EncodePasswordLegacy("pfx-senha") +
                       "\r\nCaminho=/c.pfx\r\n[Geral]\r\nLimiteLog=5000\r\n");
    std::string lines;
    for (int i = 0; i < 5003; ++i) lines += "x\r\n";
    WriteFile(dir / "ZUNFeEnvio.txt", lines);

    int cycles = 0;
    bool disconnected = false;
    HeadlessOptions options{
        .configFile = ini.string(), .cycles = 2, .cycleInterval = std::chrono::milliseconds(1)};
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.hooks.disconnect = [&] { disconnected = true; };
        s.steps.push_back({"envio", StepGate::Always, [&] { ++cycles; }});
        return s;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cycles, 2);
    EXPECT_TRUE(disconnected);
    std::string saved = ReadFile(ini);
    EXPECT_EQ(saved.find(EncodePasswordLegacy("pfx-senha")), std::string::npos);
    EXPECT_NE(saved.find("Senha=enc1:"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "ZUNFeEnvio.txt").size(), 5000u * 3);
    // The save warnings (no NFe folder) became lines of the general log.
    EXPECT_NE(ReadFile(dir / "ZUNFeGeral.txt").find(" ERRO] Por favor, selecione um diretório"),
              std::string::npos);
}

TEST(Headless, AFailedConnectionExitsOne) {
    TempDir dir;
    auto ini = dir / "ZUNFe.ini";
    WriteFile(ini, "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nNumSerie=1\r\n");
    HeadlessOptions options{.configFile = ini.string(), .cycles = 3};
    int connects = 0;
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [&] { return ++connects, false; };
        s.hooks.disconnect = [] {};
        return s;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(connects, 1);
    EXPECT_NE(ReadFile(dir / "ZUNFeGeral.txt").find(kMsgFalhaConexao), std::string::npos);
}

// Old-style passwords and a key that others can read: the service does not
// start, so the passwords are not left readable while it runs.
TEST(Headless, AnUnusableKeyStopsTheStart) {
    TempDir dir;
    auto ini = dir / "ZUNFe.ini";
    const std::string text = "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nSenha=" +
                             EncodePasswordLegacy("pfx-senha") + "\r\nCaminho=/c.pfx\r\n";
    WriteFile(ini, text);
    WriteFile(dir / "ZUNFe.key", std::string(64, 'a'));
    std::filesystem::permissions(dir / "ZUNFe.key", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::others_read);
    int cycles = 0;
    HeadlessOptions options{.configFile = ini.string(), .cycles = 1};
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.steps.push_back({"envio", StepGate::Always, [&] { ++cycles; }});
        return s;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(cycles, 0);
    EXPECT_NE(ReadFile(dir / "ZUNFeGeral.txt").find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace zunfe
