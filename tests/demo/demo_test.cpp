// zunfe-demo run as a person runs it: every request must end as expected,
// the files it points to must pass the independent checkers, a kept simulator
// and SMTP server must be stopped by the next run, and that run starts clean
// (an authority that remembered the first run would refuse every number).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "fixtures/smtp_server.h"
#include "fixtures/temp_dir.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

CommandResult RunDemo(const fs::path& run, bool keep) {
    std::vector<std::string> args = {
        "env",
        "LSAN_OPTIONS=suppressions=" + (run.parent_path() / "lsan.supp").string(),
        std::string(ZUNFE_BIN_DIR) + "/zunfe-demo",
        "--run",
        run.string(),
        "--sends",
        "12"};
    if (keep) args.push_back("--keep");
    return RunCommand(args);
}

pid_t RecordedPid(const fs::path& file) {
    return static_cast<pid_t>(std::stol(ReadFile(file)));
}

// Running, not merely a zombie waiting for whoever adopted it.
bool Alive(pid_t pid) {
    try {
        return kill(pid, 0) == 0 && !ReadFile("/proc/" + std::to_string(pid) + "/cmdline").empty();
    } catch (const std::exception&) {
        return false;
    }
}

// Whatever a failed check leaves behind: the helpers a --keep run recorded.
struct KeptHelpers {
    fs::path run;
    ~KeptHelpers() {
        for (const char* file : {"sefaz-sim.pid", "smtp.pid"})
            if (fs::exists(run / file) && Alive(RecordedPid(run / file)))
                kill(RecordedPid(run / file), SIGTERM);
    }
};

TEST(Demo, RunsTheRoadChecksEveryRequestAndStartsCleanAgain) {
    TempDir dir;
    // fontconfig keeps its caches for the life of the process (the DANFE renders text).
    WriteFile(dir / "lsan.supp", "leak:libfontconfig.so\n");
    const fs::path run = dir / "run";
    const KeptHelpers cleanup{run};

    const CommandResult first = RunDemo(run, true);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Every request ended as expected."), std::string::npos) << first.output;
    for (const char* seen : {"rejected (228)", "cancelled", "voided", "authorized", "letter registered",
                             "authorized after contingency"})
        EXPECT_NE(first.output.find(seen), std::string::npos) << seen;

    // A note with its protocol, judged by xmllint and xmlsec1 against the run's own CA.
    std::vector<fs::path> notes;
    for (const auto& e : fs::recursive_directory_iterator(run / "nfe"))
        if (e.path().string().ends_with("-nfe.xml")) notes.push_back(e.path());
    ASSERT_FALSE(notes.empty());
    const std::string proc = ReadFile(notes.front());
    EXPECT_EQ(SchemaErrors(proc, "procNFe_v4.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(proc, "infNFe", run / "pki" / "ca.pem"), "");

    // The correction letter's event and the DANFE issued in EPEC, judged the same way and by pdftotext.
    std::string carta, danfeEpec;
    for (const auto& e : fs::recursive_directory_iterator(run / "eventos"))
        if (e.path().filename().string().starts_with("110110")) carta = ReadFile(e.path());
    for (const auto& e : fs::directory_iterator(run / "epec")) danfeEpec = e.path().string();
    ASSERT_FALSE(carta.empty());
    EXPECT_EQ(SchemaErrors(carta, "procCCeNFe_v1.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(carta, "infEvento", run / "pki" / "ca.pem"), "");
    const CommandResult texto = RunCommand({"pdftotext", danfeEpec, "-"});
    ASSERT_EQ(texto.exitCode, 0) << texto.output;
    EXPECT_NE(texto.output.find("NÚMERO DE REGISTRO DO EPEC"), std::string::npos) << texto.output;

    // A received mail, read by Python's email package, carries the XML and the DANFE.
    ASSERT_TRUE(fs::exists(run / "mail" / "1.eml"));
    const ReceivedMail mail = ReadReceivedMail(run / "mail" / "1.eml");
    std::string attachments;
    for (const auto& part : mail.parts) attachments += part.filename + " ";
    EXPECT_NE(attachments.find("-nfe.xml"), std::string::npos) << attachments;
    EXPECT_NE(attachments.find(".pdf"), std::string::npos) << attachments;

    // The letter's mail reached its customer with the event file and the note's number.
    std::string cartaPara;
    for (const auto& e : fs::directory_iterator(run / "mail")) {
        if (ReadFile(e.path()).find("filename=\"110110") == std::string::npos) continue;
        const ReceivedMail m = ReadReceivedMail(e.path());
        for (const auto& part : m.parts)
            if (part.filename.starts_with("110110") && part.bytes == carta &&
                m.headers.at("To") != "auditoria@empresateste.com.br")
                cartaPara = m.headers.at("To") + " " + m.headers.at("Subject");
    }
    EXPECT_EQ(cartaPara, "compras@clienteexemplo.com.br Carta correção: 1002");

    // --keep left both helpers running; the next run stops them and starts afresh.
    const pid_t sim = RecordedPid(run / "sefaz-sim.pid");
    const pid_t smtp = RecordedPid(run / "smtp.pid");
    EXPECT_TRUE(Alive(sim));
    EXPECT_TRUE(Alive(smtp));
    const CommandResult second = RunDemo(run, false);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_FALSE(Alive(sim));
    EXPECT_FALSE(Alive(smtp));
    EXPECT_FALSE(fs::exists(run / "sefaz-sim.pid"));
}

}  // namespace
}  // namespace zunfe::test
