/*
 * Drives RunHeadless inside the test process with a factory that returns HeadlessServices. Its
 * hooks connect and disconnect, and its steps run each cycle, so every test decides what a cycle
 * does. The tests check the exit code (1 for a start that stops, 0 otherwise) and the text that
 * ends up in ZUNFeGeral.txt, the settings file and the pane log files. QuietSettings gives a start
 * with nothing to warn about, so any line in the general log comes from the case under test. Lines
 * splits a log into its CRLF-ended lines.
 */
#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "app/processing_cycle.h"
#include "app/settings.h"
#include "common/activity_log.h"
#include "common/text_encoding.h"
#include "fixtures/machine_time_zone.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Tipo=9 is no known database type. The general log holds exactly the database message and its
// CRLF, with no timestamp prefix and nothing logged before it.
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
    // The certificate password is written in the legacy encoding, and LimiteLog=5000 sets how many
    // lines a pane log keeps.
    WriteFile(ini, "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nSenha=" +
                       EncodePasswordLegacy("pfx-senha") +
                       "\r\nCaminho=/c.pfx\r\n[Geral]\r\nLimiteLog=5000\r\n");
    std::string lines;
    // 5003 lines of "x\r\n" at 3 bytes each. After the run only 5000 lines, 15000 bytes, should
    // remain.
    for (int i = 0; i < 5003; ++i) lines += "x\r\n";
    WriteFile(dir / "ZUNFeEnvio.txt", lines);

    // The lambdas below capture these locals by reference; they stay valid because RunHeadless
    // returns before the test ends.
    int cycles = 0;
    bool disconnected = false;
    HeadlessOptions options{
        .configFile = ini.string(), .cycles = 2, .cycleInterval = std::chrono::milliseconds(1)};
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.hooks.disconnect = [&] { disconnected = true; };
        // An Always step counts the cycles: two cycles 1 ms apart should run it twice.
        s.steps.push_back({"envio", StepGate::Always, [&] { ++cycles; }});
        return s;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(cycles, 2);
    EXPECT_TRUE(disconnected);
    std::string saved = ReadFile(ini);
    // Saving rewrites the legacy password as an "enc1:" value, so the legacy text must be gone
    // from the file.
    EXPECT_EQ(saved.find(EncodePasswordLegacy("pfx-senha")), std::string::npos);
    EXPECT_NE(saved.find("Senha=enc1:"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "ZUNFeEnvio.txt").size(), 5000u * 3);
    // The save warnings (no NFe folder) became lines of the general log.
    EXPECT_NE(ReadFile(dir / "ZUNFeGeral.txt").find(" ERRO] Por favor, selecione um diretório"),
              std::string::npos);
}

// connect increments the counter and returns false through the comma expression. Only one attempt
// is expected even with three cycles, so a failed connection ends the run instead of being retried
// each cycle.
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
    // 64 'a' characters form a well-shaped hex key; only the others_read mode set next makes it
    // unusable.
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
    // The start stops before any cycle, so the step never runs and the exit code is 1.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(cycles, 0);
    EXPECT_NE(ReadFile(dir / "ZUNFeGeral.txt").find("chmod 600"), std::string::npos);
}

// A service folder whose start has nothing to warn about: the save finds its
// folders, the libraries are the server's, the zone is Brazil's own.
std::string QuietSettings(const TempDir& dir) {
    // The returned text names the created folders by full path, and Ambiente=2 appears once so
    // tests can replace it.
    std::filesystem::create_directory(dir / "nfe");
    std::filesystem::create_directory(dir / "inu");
    return "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nNumSerie=1\r\n"
           "XmlSignLib=4\r\nHttpLib=3\r\nCryptLib=1\r\n[WebService]\r\nAmbiente=2\r\n[Arquivo]\r\nPathNFe=" +
           (dir / "nfe").string() + "\r\nPathInu=" + (dir / "inu").string() + "\r\n";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    // Only text ending in CRLF becomes a line: a trailing piece without CRLF is dropped, and a
    // lone "\n" does not split. This lets the forged-line test catch a bare LF too.
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// SEFAZ's text in a failure that reaches the general log: its line break does
// not write a second, forged line, and 20 MB of answer do not become 20 MB of log.
TEST(Headless, OutsideTextInAFailureIsOneBoundedLineOfTheGeneralLog) {
    TempDir dir;
    // "<-03>3" is a POSIX TZ string for UTC-03:00, a Brazilian offset, so the start adds no zone
    // warning to the log.
    test::FusoDaMaquina fuso("<-03>3");
    WriteFile(dir / "ZUNFe.ini", QuietSettings(dir));
    // forged looks like a complete log line with an OK tag; it must survive only as text inside
    // the one error line.
    const std::string forged = "[01/01/2026 10:00:00 OK] Nota 123 autorizada";
    HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(), .cycles = 1};
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.hooks.disconnect = [] {};
        // The thrown text holds a CRLF, a bare LF and 20u << 20 = 20,971,520 'x' characters.
        s.steps.push_back({"envio", StepGate::Always, [&] {
                               throw std::runtime_error("999 - Rejeicao\r\n" + forged + "\n" +
                                                        std::string(20u << 20, 'x'));
                           }});
        return s;
    });
    // A step that throws is logged but does not fail the run, so the exit code stays 0.
    EXPECT_EQ(code, 0);
    const std::string log = ReadFile(dir / "ZUNFeGeral.txt");
    const auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 1u) << log.substr(0, 2000);
    // The whole file holds exactly one LF, so neither the CRLF nor the bare LF from the exception
    // survived.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    // Each line break becomes one space: "Rejeicao\r\n" gives "Rejeicao ", the "\n" after forged
    // gives " ", and the x's follow.
    EXPECT_NE(
        lines[0].find(" ERRO] " + std::string(kMsgFalhaProcessamento) + "999 - Rejeicao " + forged + " xxx"),
        std::string::npos);
    // The 20 MiB tail is cut to under 20,000 characters, and the line says how many bytes were
    // left out.
    EXPECT_LT(lines[0].size(), 20000u);
    EXPECT_NE(lines[0].find(" bytes omitidos]"), std::string::npos);
}

TEST(Headless, ANumberOutsideItsKeysRangeStopsTheStart) {
    TempDir dir;
    std::string text = QuietSettings(dir);
    // 4294967297 is 2^32 + 1, which would be 1 (production) if cut to 32 bits. The 10 characters
    // replaced are exactly "Ambiente=2".
    text.replace(text.find("Ambiente=2"), 10, "Ambiente=4294967297");
    WriteFile(dir / "ZUNFe.ini", text);
    int cycles = 0;
    HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(), .cycles = 1};
    int code = RunHeadless("zunfe", options, [&](ServiceContext&) {
        HeadlessServices s;
        s.hooks.connect = [] { return true; };
        s.steps.push_back({"envio", StepGate::Always, [&] { ++cycles; }});
        return s;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(cycles, 0);
    // A fatal start message is written bare, as the whole file, with no timestamp or level tag.
    EXPECT_EQ(ReadFile(dir / "ZUNFeGeral.txt"),
              "Verifique as configurações setadas no arquivo .ini para [WebService] Ambiente: use 1 "
              "(produção) ou 2 "
              "(homologação). Valor encontrado: 4294967297\r\n");
}

// Settings that start well and can only fail are said at start, one line each
// naming the key to set.
TEST(Headless, SettingsThatCanOnlyFailAreWarnedAtStart) {
    // Each case gives the machine zone as a TZ string, an optional text swap in the quiet
    // settings, and the warnings expected in order.
    struct Case {
        const char* zone;
        std::string from, to;  // changed in the quiet settings
        std::vector<std::string> warnings;
    };
    const std::string libs = "XmlSignLib=4\r\nHttpLib=3\r\nCryptLib=1\r\n";
    // -02:00 and -05:00 are the ends of the accepted range, while +00:00 and -06:00 fall outside
    // it. The library case replaces all three library lines with XmlSignLib=0 alone, so the
    // missing HttpLib and CryptLib count as 0 and each gets its own warning, three lines in all.
    const Case cases[] = {
        {"<-03>3", "", "", {}},
        {"<-02>2", "", "", {}},
        {"<-05>5", "", "", {}},
        {"<-03>3",
         libs,
         "XmlSignLib=0\r\n",
         {"Configuração [Certificado] XmlSignLib=0 (nenhuma biblioteca): nenhuma nota será assinada "
          "(\"Assinar, não implementado\"). Defina XmlSignLib=4 (libxml2) no arquivo .ini.",
          "Configuração [Certificado] HttpLib=0 (nenhuma biblioteca): nenhuma mensagem chegará à SEFAZ. "
          "Defina HttpLib=3 (OpenSSL) no arquivo .ini.",
          "Configuração [Certificado] CryptLib=0 (nenhuma biblioteca): o certificado não será lido. "
          "Defina CryptLib=1 (OpenSSL) no arquivo .ini."}},
        {"UTC0",
         "",
         "",
         {"Fuso horário da máquina +00:00 fora dos fusos do Brasil (-02:00 a -05:00): as datas da NF-e "
          "sairão "
          "com +00:00 ao lado dos horários do ERP. Defina TZ=America/Sao_Paulo no serviço ou TZAntigo=1 em "
          "[WebService] no arquivo .ini."}},
        {"<-06>6",
         "",
         "",
         {"Fuso horário da máquina -06:00 fora dos fusos do Brasil (-02:00 a -05:00): as datas da NF-e "
          "sairão "
          "com -06:00 ao lado dos horários do ERP. Defina TZ=America/Sao_Paulo no serviço ou TZAntigo=1 em "
          "[WebService] no arquivo .ini."}},
        {"UTC0", "Ambiente=2", "Ambiente=2\r\nTZAntigo=1", {}},  // the old table gives Brazil's offsets
    };
    for (const auto& c : cases) {
        TempDir dir;
        test::FusoDaMaquina fuso(c.zone);
        std::string text = QuietSettings(dir);
        // An empty from leaves the quiet settings unchanged.
        if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
        WriteFile(dir / "ZUNFe.ini", text);
        HeadlessOptions options{.configFile = (dir / "ZUNFe.ini").string(), .cycles = 1};
        const int code = RunHeadless("zunfe", options, [](ServiceContext&) {
            HeadlessServices s;
            s.hooks.connect = [] { return true; };
            s.hooks.disconnect = [] {};
            return s;
        });
        EXPECT_EQ(code, 0) << c.zone;
        std::error_code ec;
        // With nothing to warn about, the log may never be created. ec keeps exists from throwing,
        // and a missing file counts as no lines.
        const std::string log =
            std::filesystem::exists(dir / "ZUNFeGeral.txt", ec) ? ReadFile(dir / "ZUNFeGeral.txt") : "";
        const auto lines = Lines(log);
        ASSERT_EQ(lines.size(), c.warnings.size()) << c.zone << "\n" << log;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(20), " Atenção] " + c.warnings[i]) << c.zone;
    }
}

}  // namespace
}  // namespace zunfe
