#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/activity_log.h"
#include "common/base64.h"
#include "common/ini_file.h"
#include "common/text_encoding.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TextEncoding, AnsiRoundTripAndUnrepresentable) {
    std::string utf8 = "Ação é ÇÃO – €";
    std::string ansi = Utf8ToAnsi(utf8);
    EXPECT_EQ(ansi.size(), 14u);  // one byte per character in Windows-1252
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi("a\xE2\x82\xBF"
                         "b"),
              "a?b");  // the Bitcoin sign is not in the code page
}

TEST(Base64, MimeLinesAndLenientDecode) {
    std::string bytes(61, 'x');
    std::string mime = Base64EncodeMime(bytes);
    ASSERT_EQ(mime.substr(76, 2), "\r\n");
    EXPECT_EQ(mime.size(), 84u + 2u);
    EXPECT_EQ(mime.substr(mime.size() - 2), "==");  // no break after the last line
    EXPECT_EQ(Base64Decode(mime), bytes);
    EXPECT_EQ(Base64Decode("Y2Jh"), "cba");
    EXPECT_EQ(Base64Decode(""), "");
}

TEST(LogFileNames, BuiltFromTheBase) {
    auto names = LogFileNames::FromBase("/srv/zunfe/ZUNFe");
    EXPECT_EQ(names.arqLogEnvio, "/srv/zunfe/ZUNFeEnvio.txt");
    EXPECT_EQ(names.For(Channel::Geral), "/srv/zunfe/ZUNFeGeral.txt");
    EXPECT_EQ(names.For(Channel::Inutilizacao), "/srv/zunfe/ZUNFeInutilizacao.txt");
    EXPECT_EQ(names.For(Channel::CartaCorrecao), "");
}

TEST(AppendFileLine, AppendsUtf8WithCrLfAndSkipsWhatItMust) {
    TempDir dir;
    auto file = (dir / "ZUNFeGeral.txt").string();
    AppendFileLine(file, "Não autorizada");
    AppendFileLine(file, "");  // the file exists now: nothing is written
    AppendFileLine(file, "segunda");
    // UTF-8 as grep and tail on a Linux server expect; the settings file alone stays Windows-1252.
    EXPECT_EQ(ReadFile(file), "N\xC3\xA3o autorizada\r\nsegunda\r\n");
    AppendFileLine("", "sem arquivo");  // the correction-letter channel has no file
    EXPECT_THROW(AppendFileLine((dir / "sem-pasta" / "x.txt").string(), "x"), std::runtime_error);
}

TEST(FormatLogLine, BracketsTheTimeStampAndMarker) {
    std::string line = FormatLogLine("OK", "texto");
    ASSERT_EQ(line.size(), std::string("[dd/mm/yyyy hh:nn:ss OK] texto").size());
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line[3], '/');
    EXPECT_EQ(line[6], '/');
    EXPECT_EQ(line.substr(20), " OK] texto");
}

TEST(LogApplicationError, JoinsLinesWithABlank) {
    TempDir dir;
    MemoryPane pane;
    ActivityLog geral{&pane, (dir / "g.txt").string()};
    LogApplicationError(geral, "a\r\nb");
    ASSERT_EQ(pane.lines.size(), 1u);
    EXPECT_EQ(pane.lines[0].substr(20), " ERRO] a b");
    EXPECT_EQ(ReadFile(geral.file), pane.lines[0] + "\r\n");
}

// Outside text (an xMotivo, an ERP field, a mail server's reply) inside a
// message: whatever it holds, one entry is one line in the file and the pane.
TEST(LogChannel, OutsideTextNeverBreaksOrForgesALine) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"Rejeicao\r\n[01/01/2026 10:00:00 OK] Nota autorizada",
         "Rejeicao [01/01/2026 10:00:00 OK] Nota autorizada"},
        {"a\nb\rc\r\n\r\nd", "a b c  d"},
        {std::string("nul\0tab\tesc\x1b[2Jdel\x7f", 19), "nul tab esc [2Jdel "},
        {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9"
         "fim",
         "nel ls ps fim"},
        {"Não autorizada – ç € \xC2\xA0x", "Não autorizada – ç € \xC2\xA0x"},  // text itself is kept
    };
    TempDir dir;
    const auto file = (dir / "ZUNFeEnvio.txt").string();
    MemoryPane pane;
    std::string expected;
    for (const auto& c : cases) {
        AppendFileLine(file, c.text);
        AddPaneLine(&pane, c.text);
        expected += c.shown + "\r\n";
    }
    const std::string written = ReadFile(file);
    EXPECT_EQ(written, expected);
    const auto lines = static_cast<std::ptrdiff_t>(std::size(cases));
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), lines);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), lines);
    ASSERT_EQ(pane.lines.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(pane.lines[i], cases[i].shown);
}

// 20 MB of answer in one message gives one line of bounded size, cut on a
// character and saying how much was left out.
TEST(LogChannel, AHugeLineIsCutAndSaysSo) {
    TempDir dir;
    const auto file = (dir / "ZUNFeGeral.txt").string();
    std::string huge =
        "Falha: " + std::string(kLimiteLinhaLog - 8, 'x') + "ção" + std::string(20u << 20, 'y');
    huge[100] = '\n';
    AppendFileLine(file, huge);
    AppendFileLine(file, "seguinte");
    const std::string written = ReadFile(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
    const std::string first = written.substr(0, written.find("\r\n"));
    // The "ç" (two bytes) straddles the limit: it goes whole into the omitted part.
    EXPECT_EQ(first.size(), kLimiteLinhaLog - 1 + std::string(" [... mais 20971525 bytes omitidos]").size());
    EXPECT_EQ(first.substr(first.size() - 36), "x [... mais 20971525 bytes omitidos]");
    EXPECT_EQ(first[100], ' ');
    EXPECT_EQ(written.substr(written.size() - 10), "seguinte\r\n");
    // Within the limit nothing is cut.
    const std::string full(kLimiteLinhaLog, 'z');
    EXPECT_EQ(LogLineText(full), full);
}

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "linha " + std::to_string(i) + "\r\n";
    return text;
}

TEST(TrimLogFile, KeepsTheNewestLinesAndTellsTheGeneralPane) {
    TempDir dir;
    auto file = (dir / "ZUNFeEnvio.txt").string();
    WriteFile(file, NumberedLines(12000));
    MemoryPane geral;
    TrimLogFile(file, 5000, &geral);
    std::string kept = ReadFile(file);
    EXPECT_EQ(kept.substr(0, 14), "linha 7001\r\nli");
    EXPECT_EQ(kept.substr(kept.size() - 13), "linha 12000\r\n");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 5000);
    EXPECT_EQ(geral.lines,
              (std::vector<std::string>{"Ajustando o tamanho do arquivo: " + file,
                                        "Numero de Linhas atual: 12000", "Reduzindo para: 5000 linhas"}));
}

TEST(TrimLogFile, LeavesFilesWithinTheLimitAlone) {
    TempDir dir;
    auto file = (dir / "ZUNFeEnvio.txt").string();
    WriteFile(file, NumberedLines(5000));
    MemoryPane geral;
    TrimLogFile(file, 5000, &geral);
    TrimLogFile(file, 0, &geral);
    TrimLogFile((dir / "nao-existe.txt").string(), 10, &geral);
    EXPECT_EQ(ReadFile(file), NumberedLines(5000));
    EXPECT_TRUE(geral.lines.empty());
}

TEST(IniFile, CaseInsensitiveAnsiCrLfAndKeepsUnknownKeys) {
    TempDir dir;
    auto path = dir / "ZUNFe.ini";
    WriteFile(path, "[Geral]\r\nsalvarXmlBd=1\r\nChaveDoERP=Valor \xE9\r\n[WebService]\r\nTZAntigo=1\r\n");
    IniFile ini = IniFile::Load(path);
    EXPECT_TRUE(ini.ReadBool("GERAL", "SalvarXmlBd", false));
    EXPECT_TRUE(ini.ReadBool("webservice", "TzAntigo", false));
    EXPECT_EQ(ini.ReadString("Geral", "ChaveDoERP"), "Valor é");
    EXPECT_EQ(ini.ReadInteger("Geral", "Ausente", 42), 42);
    ini.WriteString("Geral", "Filial", "01,02");
    ini.Save(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("ChaveDoERP=Valor \xE9\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Filial=01,02\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A section line that lost its "]" (a hand edit) reads as the section up to the line end, and
// saving gives back the same file each time instead of one that grows a broken line per save.
TEST(IniFile, ASectionLineWithoutItsBracketStaysOneSection) {
    IniFile ini = IniFile::FromText("[Geral]\r\nFilial=01\r\n[WebService\r\nUF=SP\r\n[Email]\r\nHost=h\r\n");
    EXPECT_EQ(ini.ReadString("WebService", "UF"), "SP");
    EXPECT_EQ(ini.ReadString("Email", "Host"), "h");
    const std::string uma = ini.ToText();
    EXPECT_EQ(IniFile::FromText(uma).ToText(), uma);
}

}  // namespace
}  // namespace zunfe
