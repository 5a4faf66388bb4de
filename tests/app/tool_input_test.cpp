// zunfe-tool fed what an operator should not give it: folders, devices, huge
// files, unusable settings keys. Each is one clear line and exit code 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fixtures/shell_command.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

namespace fs = std::filesystem;
using test::CommandOutput;
using test::Quoted;
using test::RunCommand;

std::string Tool() {
    return Quoted(fs::path(ZUNFE_BIN_DIR) / "zunfe-tool");
}

size_t Linhas(const std::string& texto) {
    size_t n = 0;
    for (char c : texto) n += c == '\n';
    return n;
}

class ToolInput : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_ / "pasta");
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        // Larger than any NF-e file, smaller than memory: made sparse, so it costs nothing.
        test::WriteFile(dir_ / "grande.xml", "<NFe/>");
        fs::resize_file(dir_ / "grande.xml", 9u * 1024 * 1024);
        // A settings file whose only oddity is its key; the database is never reached.
        fs::create_directory(dir_ / "cfg");
        test::WriteFile(dir_ / "cfg" / "ZUNFe.ini",
                        "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\nSenha=enc1:AAAA\r\n"
                        "[Certificado]\r\nNumSerie=1\r\n");
    }
    test::TempDir dir_;
};

TEST_F(ToolInput, EveryUnusableInputIsOneLineAndExitOne) {
    struct Caso {
        std::string comando;
        std::string mensagem;
    };
    const std::string pasta = Quoted(dir_ / "pasta");
    const std::string config = Quoted(dir_ / "cfg" / "ZUNFe.ini");
    const Caso casos[] = {
        {"validate " + pasta, "Não é um arquivo comum: " + (dir_ / "pasta").string()},
        {"sign --pfx x.pfx " + pasta + " " + Quoted(dir_ / "s.xml"), "Não é um arquivo comum"},
        {"validate " + Quoted(dir_ / "fifo"), "Não é um arquivo comum: " + (dir_ / "fifo").string()},
        {"validate " + Quoted(dir_ / "grande.xml"), "excede o limite de 8192 KB"},
        {"sign --pfx x.pfx " + Quoted(dir_ / "grande.xml") + " " + Quoted(dir_ / "s.xml"), "excede o limite"},
        {"cert --pfx x.pfx --password-file " + pasta, "Não é um arquivo comum: " + (dir_ / "pasta").string()},
        {"build --config " + config + " 1 " + Quoted(dir_ / "n.xml"), "Arquivo de chave inválido"},
        {"ZUNFE_SETTINGS_KEY=zz build --config " + config + " 1 " + Quoted(dir_ / "n.xml"),
         "ZUNFE_SETTINGS_KEY deve ter 64 dígitos"},
    };
    test::WriteFile(dir_ / "cfg" / "ZUNFe.key", "isto não é uma chave\n");
    fs::permissions(dir_ / "cfg" / "ZUNFe.key", fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& c : casos) {
        std::string comando = c.comando;
        std::string ambiente;
        if (comando.rfind("ZUNFE_", 0) == 0) {
            ambiente = comando.substr(0, comando.find(' ') + 1);
            comando = comando.substr(ambiente.size());
        }
        // A tool that waits on its input is stopped rather than left to hang the suite.
        const CommandOutput r = RunCommand(ambiente + "timeout 60 " + Tool() + " " + comando);
        EXPECT_EQ(r.status, 1) << comando << "\n" << r.text;
        EXPECT_EQ(Linhas(r.text), 1u) << comando << "\n" << r.text;
        EXPECT_NE(r.text.find(c.mensagem), std::string::npos) << comando << "\n" << r.text;
        EXPECT_EQ(r.text.find("Senha informada está errada"), std::string::npos) << r.text;
    }
}

TEST_F(ToolInput, ADeviceIsRefusedBeforeAnyByteIsRead) {
    const CommandOutput r = RunCommand("timeout 60 " + Tool() + " validate /dev/zero");
    EXPECT_EQ(r.status, 1) << r.text;
    EXPECT_EQ(r.text, "Não é um arquivo comum: /dev/zero\n");
}

}  // namespace
}  // namespace zunfe
