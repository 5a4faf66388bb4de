// zunfe-tool senha: a password typed on a server lands encrypted in the
// settings file, readable by the service, and never in the clear. Python's
// cryptography package opens the stored value with the key file, as a check
// that does not use our own decryption.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/settings.h"
#include "common/ini_file.h"
#include "fixtures/shell_command.h"
#include "fixtures/temp_dir.h"

namespace zunfe::test {
namespace {

namespace fs = std::filesystem;

// Reads the key file as hex, drops the enc1: prefix, and Base64-decodes the rest. It then takes
// the first 12 bytes as the AES-GCM nonce and the remainder as ciphertext with tag, decrypting
// with no associated data. The text is printed without a newline, so a stored value opens only if
// it has exactly this layout.
constexpr const char* kAbrir = R"(import base64, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key = bytes.fromhex(open(sys.argv[1]).read().strip())
raw = base64.b64decode(sys.argv[2][len("enc1:"):])
sys.stdout.write(AESGCM(key).decrypt(raw[:12], raw[12:], None).decode("utf-8"))
)";

// Each test starts from a settings file with CRLF lines and no key file. Filial=01 is the entry
// the tests expect to survive every write.
class ToolSenha : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(
            Ini(),
            "[Banco de Dados]\r\nTipo=3\r\nDataBase=erp.sqlite\r\n[Certificado]\r\nCaminho=empresa.pfx\r\n"
            "[Geral]\r\nFilial=01\r\n");
        WriteFile(dir_ / "abrir.py", kAbrir);
    }
    fs::path Ini() const { return dir_ / "ZUNFe.ini"; }

    // printf sends the value and a newline on stdin. The value sits inside single quotes, so test
    // values must not contain one.
    CommandOutput Senha(const std::string& valor, const std::string& secao, const std::string& chave) {
        return RunCommand("printf '%s\\n' '" + valor + "' | " +
                          Quoted(fs::path(ZUNFE_BIN_DIR) / "zunfe-tool") + " senha --config " +
                          Quoted(Ini()) + " '" + secao + "' '" + chave + "'");
    }
    // Reads the raw stored string back through IniFile, as the file holds it on disk.
    std::string Guardado(const std::string& secao, const std::string& chave) const {
        return IniFile::Load(Ini()).ReadString(secao, chave);
    }
    // Python's stdout is returned as is. Since the script adds no newline, it can be compared
    // directly with the original value.
    std::string AbertoPeloPython(const std::string& guardado) const {
        const CommandOutput r = RunCommand("python3 " + Quoted(dir_ / "abrir.py") + " " +
                                           Quoted(dir_ / "ZUNFe.key") + " '" + guardado + "'");
        EXPECT_EQ(r.status, 0) << r.text;
        return r.text;
    }

    TempDir dir_;
};

TEST_F(ToolSenha, EverySecretLandsEncryptedAndTheServiceReadsIt) {
    struct Caso {
        std::string secao, chave, valor;
        // A pointer to member names, for each case, the ServiceSettings field that LoadSettings
        // must fill with the decrypted value.
        std::string ServiceSettings::*campo;
    };
    // Characters a shell or the old reversed-Base64 form would not carry well.
    const Caso casos[] = {
        {"Banco de Dados", "Senha", "s3nha do banco;$(true)", &ServiceSettings::senhaBd},
        {"Banco de Dados", "ConnectionString", "Driver=X;Pwd=ção€", &ServiceSettings::connectionString},
        {"Certificado", "Senha", "pfx-1234", &ServiceSettings::senhaCert},
        {"Certificado", "PinPKCS11", "4321", &ServiceSettings::pinPkcs11},
        {"Email", "Pass", "correio \"aspas\"", &ServiceSettings::senhaSmtp},
        {"Geral", "CSRTProducao", "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO", &ServiceSettings::csrtProducao},
        {"Geral", "CSRTHomologacao", "homolog-csrt", &ServiceSettings::csrtHomologacao},
    };
    for (const Caso& c : casos) {
        const CommandOutput r = Senha(c.valor, c.secao, c.chave);
        ASSERT_EQ(r.status, 0) << c.chave << "\n" << r.text;
        EXPECT_EQ(r.text.find(c.valor), std::string::npos) << "the tool printed the password: " << r.text;
        const std::string guardado = Guardado(c.secao, c.chave);
        // rfind with start position 0 matches only at the beginning, so this is a prefix check.
        EXPECT_EQ(guardado.rfind("enc1:", 0), 0u) << c.secao << " " << c.chave << ": " << guardado;
        EXPECT_EQ(AbertoPeloPython(guardado), c.valor) << c.chave;
    }
    const std::string arquivo = ReadFile(Ini());
    // The whole file is also searched, so no secret survives in the clear under any key.
    for (const Caso& c : casos) EXPECT_EQ(arquivo.find(c.valor), std::string::npos) << arquivo;
    // What else the file held is still there.
    EXPECT_NE(arquivo.find("Filial=01"), std::string::npos) << arquivo;

    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "ZUNFe.key").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits. Both the key file and the settings file
    // must be readable and writable by the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ServiceSettings s;
    const auto erro = LoadSettings(Ini(), s);
    // A falsy result from LoadSettings means the load succeeded. After that, each field must equal
    // the value typed in.
    ASSERT_FALSE(erro) << erro->message;
    for (const Caso& c : casos) EXPECT_EQ(s.*c.campo, c.valor) << c.chave;
}

// Refusals come in three kinds: keys that are not secrets, an empty value (printf then sends only
// a newline), and a settings file that does not exist. None of them may change the file, create a
// key file, or create the missing settings file.
TEST_F(ToolSenha, RefusalsLeaveTheFileAsItWas) {
    const std::string antes = ReadFile(Ini());
    struct Caso {
        std::string valor, secao, chave, mensagem;
    };
    const Caso casos[] = {
        {"x", "Geral", "Filial", "não é uma senha das configurações"},
        {"x", "Banco de Dados", "Usuario", "não é uma senha das configurações"},
        {"", "Email", "Pass", "Nenhuma senha recebida"},
    };
    for (const Caso& c : casos) {
        const CommandOutput r = Senha(c.valor, c.secao, c.chave);
        EXPECT_EQ(r.status, 1) << r.text;
        EXPECT_NE(r.text.find(c.mensagem), std::string::npos) << r.text;
    }
    const CommandOutput semArquivo =
        RunCommand("echo x | " + Quoted(fs::path(ZUNFE_BIN_DIR) / "zunfe-tool") + " senha --config " +
                   Quoted(dir_ / "outro.ini") + " Email Pass");
    EXPECT_EQ(semArquivo.status, 1) << semArquivo.text;
    EXPECT_NE(semArquivo.text.find("não encontrado"), std::string::npos) << semArquivo.text;
    EXPECT_FALSE(fs::exists(dir_ / "outro.ini"));
    EXPECT_EQ(ReadFile(Ini()), antes);
    EXPECT_FALSE(fs::exists(dir_ / "ZUNFe.key"));
}

}  // namespace
}  // namespace zunfe::test
