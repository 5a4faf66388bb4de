// The installed tree as a server uses it: the programs reached through bin/
// find their schemas, systemd's own tools accept the unit and create the user
// and folders from the installed files, and the unit runs the headless
// service on /etc/zunfe/ZUNFe.ini as that user with a restart policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/temp_dir.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

const std::string kPrefix = ZUNFE_INSTALL_PREFIX;

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(Install, TreeServesTheHeadlessServiceUnderSystemd) {
    TempDir dir;
    const fs::path dest = dir / "root";
    const CommandResult install =
        RunCommand({"env", "DESTDIR=" + dest.string(), "cmake", "--install", ZUNFE_BUILD_DIR});
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path root = dest / kPrefix.substr(1);

    // The links in bin lead to the programs, which keep their data beside them.
    for (const char* program : {"zunfe", "zunfe-tool", "zunfe-sefaz-sim"}) {
        const fs::path real = fs::canonical(root / "bin" / program);
        EXPECT_EQ(real, fs::canonical(root / "lib" / "zunfe" / program));
        EXPECT_NE(fs::status(real).permissions() & fs::perms::owner_exec, fs::perms::none) << program;
    }
    EXPECT_NE(ReadFile(root / "lib/zunfe/MunIBGE/MunIBGE-UF35.txt").find("3550308"), std::string::npos);
    WriteFile(dir / "status.xml",
              "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
              "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>");
    const CommandResult valid =
        RunCommand({(root / "bin/zunfe-tool").string(), "validate", (dir / "status.xml").string()});
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
    EXPECT_TRUE(fs::exists(root / "share/zunfe/erp-schema/erp_postgresql.sql"));

    const std::string unit = ReadFile(root / "lib/systemd/system/zunfe.service");
    for (const std::string& line :
         {"ExecStart=" + kPrefix + "/bin/zunfe --headless --config /etc/zunfe/ZUNFe.ini",
          std::string("User=zunfe"), std::string("Restart=on-failure"),
          std::string("StandardOutput=journal")})
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line;
    // Checked where this tree sits: the same unit with its program under DESTDIR.
    WriteFile(dir / "zunfe.service", Replace(unit, kPrefix + "/bin/", (root / "bin").string() + "/"));
    const CommandResult verify = RunCommand({"systemd-analyze", "verify", (dir / "zunfe.service").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;

    // systemd makes the user, /etc/zunfe for it, and the links to the schemas.
    fs::create_directories(dest / "etc");
    WriteFile(dest / "etc/passwd", "");
    WriteFile(dest / "etc/group", "");
    const CommandResult users = RunCommand(
        {"systemd-sysusers", "--root=" + dest.string(), (root / "lib/sysusers.d/zunfe.conf").string()});
    ASSERT_EQ(users.exitCode, 0) << users.output;
    EXPECT_NE(ReadFile(dest / "etc/passwd").find("zunfe:x:"), std::string::npos);
    const CommandResult folders = RunCommand({"systemd-tmpfiles", "--root=" + dest.string(), "--create",
                                              (root / "lib/tmpfiles.d/zunfe.conf").string()});
    ASSERT_EQ(folders.exitCode, 0) << folders.output;
    EXPECT_TRUE(fs::is_directory(dest / "etc/zunfe"));
    EXPECT_TRUE(fs::is_directory(dest / "var/lib/zunfe"));
    const fs::path schemas = fs::read_symlink(dest / "etc/zunfe/Schemas");
    EXPECT_TRUE(fs::exists(dest / schemas.relative_path() / "nfe_v4.00.xsd")) << schemas;
}

}  // namespace
}  // namespace zunfe::test
