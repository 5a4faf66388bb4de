/*
 * Checks LoadSettings, SaveSettings and ValidateSettingsForSave against INI text written into a
 * temporary directory. It covers fatal checks, key ranges, legacy and encrypted passwords, the
 * settings key from a file or from ZUNFE_SETTINGS_KEY, the hex mail body, loader quirks and what
 * saving writes. The SettingsTest fixture clears ZUNFE_SETTINGS_KEY before each test, so no key
 * set by one test reaches the next. Load resets the settings before every read, so no field keeps
 * a value from an earlier load. kValidDb and kValidCert are passing sections that the cases add to
 * or break.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/secret_box.h"
#include "app/settings.h"
#include "assembly/montar_nfe.h"
#include "common/text_encoding.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A usable file: SQL Server with every field, certificate by PFX.
const std::string kValidDb =
    "[Banco de Dados]\r\nTipo=0\r\nServidor=srv\r\nDataBase=erp\r\nUsuario=sa\r\nSenha=" +
    EncodePasswordLegacy("segredo") + "\r\n";
// A certificate given by PFX path with a legacy-encoded password, which passes the certificate
// check.
const std::string kValidCert =
    "[Certificado]\r\nSenha=" + EncodePasswordLegacy("1234") + "\r\nCaminho=/c.pfx\r\n";

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("ZUNFE_SETTINGS_KEY"); }
    // Returns nullopt on success, which is why passing loads are checked with ASSERT_FALSE or
    // EXPECT_FALSE.
    std::optional<SettingsError> Load(const std::string& text) {
        // The text is converted with Utf8ToAnsi before writing, so accented keys and values reach
        // the loader in the ANSI encoding.
        WriteFile(ini(), Utf8ToAnsi(text));
        settings = ServiceSettings{};
        return LoadSettings(ini(), settings);
    }
    std::filesystem::path ini() const { return dir / "ZUNFe.ini"; }
    TempDir dir;
    ServiceSettings settings;
};

TEST_F(SettingsTest, FatalChecks) {
    struct Case {
        std::string text;
        const char* message;
    };
    const std::string legacyPass = EncodePasswordLegacy("x");
    // The cases in order: an empty file, an unknown Tipo=4, SQL Server without Servidor, Tipo=1
    // without Senha, SQLite without DataBase, then a certificate with only Senha or only Caminho.
    const Case cases[] = {
        {"", kMsgBancoDeDados},  // no file content at all
        {"[Banco de Dados]\r\nTipo=4\r\n" + kValidCert, kMsgBancoDeDados},
        {"[Banco de Dados]\r\nTipo=0\r\nDataBase=erp\r\nUsuario=sa\r\nSenha=" + legacyPass + "\r\n" +
             kValidCert,
         kMsgBancoDeDados},
        {"[Banco de Dados]\r\nTipo=1\r\nDataBase=TNS\r\nUsuario=u\r\n" + kValidCert, kMsgBancoDeDados},
        {"[Banco de Dados]\r\nTipo=3\r\n" + kValidCert, kMsgBancoDeDados},
        {kValidDb + "[Certificado]\r\nSenha=" + legacyPass + "\r\n", kMsgCertificado},
        {kValidDb + "[Certificado]\r\nCaminho=/c.pfx\r\n", kMsgCertificado},
    };
    for (const auto& c : cases) {
        auto error = Load(c.text);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->message, c.message) << c.text;
    }
    // Tipo=1 with Servidor set still loads, but the host is dropped. A certificate given by
    // NumSerie needs no password.
    EXPECT_FALSE(
        Load("[Banco de Dados]\r\nTipo=1\r\nServidor=ignorado\r\nDataBase=TNS\r\nUsuario=u\r\nSenha=" +
             legacyPass + "\r\n[Certificado]\r\nNumSerie=ABC\r\n"));
    EXPECT_EQ(settings.hostBd, "");  // Oracle has no host
    EXPECT_EQ(settings.numSerieCert, "ABC");
    // SQLite passes with only DataBase and the certificate section.
    EXPECT_FALSE(Load("[Banco de Dados]\r\nTipo=3\r\nDataBase=/tmp/erp.sqlite\r\n" + kValidCert));
}

// A number beyond its key's range stops the load, naming the key; cut to an
// int it used to wrap (Ambiente=4294967297 was production).
TEST_F(SettingsTest, NumbersOutsideTheirKeysRangeAreFatal) {
    const std::string head = "Verifique as configurações setadas no arquivo .ini para ";
    struct Case {
        std::string lines;
        std::string message;
    };
    // Each key names its own range. Cut to 32 bits, these values would pass: 4294967296 (2^32)
    // would become 0, 4294968296 would become 1000, and 4294967298 would become 2.
    const Case cases[] = {
        {"[WebService]\r\nAmbiente=4294967297\r\n",
         head + "[WebService] Ambiente: use 1 (produção) ou 2 (homologação). Valor encontrado: 4294967297"},
        {"[WebService]\r\nAmbiente=3\r\n",
         head + "[WebService] Ambiente: use 1 (produção) ou 2 (homologação). Valor encontrado: 3"},
        {"[WebService]\r\nAmbiente=-1\r\n",
         head + "[WebService] Ambiente: use 1 (produção) ou 2 (homologação). Valor encontrado: -1"},
        {"[WebService]\r\nAmbiente=99999999999999999999\r\n",
         head + "[WebService] Ambiente: use 1 (produção) ou 2 (homologação). Valor encontrado: "
                "99999999999999999999"},
        {"[Certificado]\r\nXmlSignLib=4294967296\r\n",
         head + "[Certificado] XmlSignLib: use um número de 0 a 4. Valor encontrado: 4294967296"},
        {"[Certificado]\r\nSSLLib=6\r\n",
         head + "[Certificado] SSLLib: use um número de 0 a 5. Valor encontrado: 6"},
        {"[WebService]\r\nSSLType=8\r\n",
         head + "[WebService] SSLType: use um número de 0 a 7. Valor encontrado: 8"},
        {"[WebService]\r\nTimeout=4294968296\r\n",
         head + "[WebService] Timeout: use um número de 0 a 300000. Valor encontrado: 4294968296"},
        {"[WebService]\r\nTentativa=-1\r\n",
         head + "[WebService] Tentativa: use um número de 0 a 10. Valor encontrado: -1"},
        {"[DANFE]\r\nDecimaisQTD=3\r\n",
         head + "[DANFE] DecimaisQTD: use um número de 0 a 2. Valor encontrado: 3"},
        {"[DANFE]\r\nTipo=4294967298\r\n",
         head + "[DANFE] Tipo: use um número de 0 a 2. Valor encontrado: 4294967298"},
        {"[Geral]\r\nLimiteLog=-5000\r\n",
         head + "[Geral] LimiteLog: use um número de 0 a 2147483647. Valor encontrado: -5000"},
        {"[Geral]\r\nEnviosSimultaneos=0\r\n",
         head + "[Geral] EnviosSimultaneos: use um número de 1 a 64. Valor encontrado: 0"},
        {"[Geral]\r\nEnviosSimultaneos=65\r\n",
         head + "[Geral] EnviosSimultaneos: use um número de 1 a 64. Valor encontrado: 65"},
        {"[Geral]\r\nModoExecucao=4294967297\r\n",
         head + "[Geral] ModoExecucao: use um número de 0 a 1. Valor encontrado: 4294967297"},
    };
    for (const auto& c : cases) {
        auto error = Load(kValidDb + kValidCert + c.lines);
        ASSERT_TRUE(error) << c.lines;
        EXPECT_EQ(error->message, c.message);
    }
    // The database type keeps its own message.
    std::string db = kValidDb;
    // The 6 characters replaced are exactly "Tipo=0".
    db.replace(db.find("Tipo=0"), 6, "Tipo=4294967299");
    auto error = Load(db + kValidCert);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, kMsgBancoDeDados);

    // The ends of each range, the environment not chosen yet (0), and text that is no number (the default).
    ASSERT_FALSE(Load(kValidDb + kValidCert +
                      "[WebService]\r\nAmbiente=2\r\nSSLType=7\r\nTimeout=300000\r\nSincrono=0\r\n"
                      "[Certificado]\r\nXmlSignLib=4\r\n[DANFE]\r\nDecimaisQTD=2\r\nFonteDemais=abc\r\n"
                      "[Geral]\r\nEnviosSimultaneos=64\r\n"));
    EXPECT_EQ(settings.enviosSimultaneos, 64);
    EXPECT_EQ(settings.ambienteWs, 2);
    EXPECT_EQ(settings.SSLType, 7);
    EXPECT_EQ(settings.tempoRetorno, 300000);
    EXPECT_EQ(settings.XmlSignLib, 4);
    EXPECT_EQ(settings.impCasasDecimaisQtd, 2);
    EXPECT_EQ(settings.impFonteDemais, 8);
    // Ambiente=0 passes the range check and is kept as 0.
    ASSERT_FALSE(Load(kValidDb + kValidCert + "[WebService]\r\nAmbiente=0\r\n"));
    EXPECT_EQ(settings.ambienteWs, 0);
}

TEST_F(SettingsTest, MissingFileIsFatalForTheDatabase) {
    ServiceSettings s;
    // A missing file is reported with the database section's message.
    auto error = LoadSettings(dir / "nao-existe.ini", s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, kMsgBancoDeDados);
}

TEST_F(SettingsTest, RangeMustBeDigitsSeparatedByCommas) {
    // Each bad shape is refused, with a message that names Faixa.
    for (const char* bad : {"1;3", "1,,3", "1,3,", "1 or 1=1", "a"}) {
        auto error = Load(kValidDb + kValidCert + "[Geral]\r\nFaixa=" + bad + "\r\n");
        ASSERT_TRUE(error) << bad;
        EXPECT_NE(error->message.find("Faixa"), std::string::npos);
    }
    // Spaces around the value are trimmed before the check, so " 1,3,5 " is stored as "1,3,5".
    EXPECT_FALSE(Load(kValidDb + kValidCert + "[Geral]\r\nFaixa= 1,3,5 \r\n"));
    EXPECT_EQ(settings.faixa, "1,3,5");
}

TEST_F(SettingsTest, LegacyPasswordsDecode) {
    EXPECT_EQ(EncodePasswordLegacy("abc"), "Y2Jh");  // Base64 of "cba"
    EXPECT_EQ(DecodePasswordLegacy("Y2Jh"), "abc");
    // 70 bytes of 'p' plus "ção", which takes 5 bytes in UTF-8, make 75 bytes, enough to wrap the
    // encoded text.
    std::string longPass(70, 'p');
    longPass += "ção";
    std::string stored = EncodePasswordLegacy(longPass);
    EXPECT_NE(stored.find("\r\n"), std::string::npos);  // more than 57 bytes span two lines
    EXPECT_EQ(DecodePasswordLegacy(stored), longPass);
    // The loader decodes the legacy value "Y2Jh" into senhaBd.
    ASSERT_FALSE(
        Load("[Banco de Dados]\r\nTipo=0\r\nServidor=s\r\nDataBase=d\r\nUsuario=u\r\nSenha=Y2Jh\r\n" +
             kValidCert));
    EXPECT_EQ(settings.senhaBd, "abc");
}

TEST_F(SettingsTest, SavedPasswordsAreEncryptedAndLoadBack) {
    ASSERT_FALSE(
        Load(kValidDb + kValidCert + "[Email]\r\nPass=" + EncodePasswordLegacy("smtp-pass") + "\r\n"));
    SaveSettings(ini(), settings);
    std::string file = ReadFile(ini());
    // Neither a plain password nor its legacy encoding may remain after the save.
    for (const std::string& secret :
         {std::string("segredo"), std::string("smtp-pass"), EncodePasswordLegacy("segredo")})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_NE(file.find("Senha=enc1:"), std::string::npos);
    // Both the settings file and its key file end up readable and writable by the owner only.
    EXPECT_EQ(std::filesystem::status(ini()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(SettingsKeyFile(ini())).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ServiceSettings reloaded;
    ASSERT_FALSE(LoadSettings(ini(), reloaded));
    EXPECT_EQ(reloaded.senhaBd, "segredo");
    EXPECT_EQ(reloaded.senhaCert, "1234");
    EXPECT_EQ(reloaded.senhaSmtp, "smtp-pass");

    // Without the key the value cannot be read, and the loader says why.
    std::filesystem::remove(SettingsKeyFile(ini()));
    // The error message tells which variable could supply the key.
    auto error = LoadSettings(ini(), reloaded);
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("ZUNFE_SETTINGS_KEY"), std::string::npos);
}

TEST_F(SettingsTest, TokenPinAndCsrtTokens) {
    // A token certificate: NumSerie and a PKCS#11 module with a legacy-encoded PIN, and no Senha
    // or Caminho.
    ASSERT_FALSE(Load(kValidDb +
                      "[Certificado]\r\nNumSerie=0A1B\r\nModuloPKCS11=/usr/lib/softhsm/libsofthsm2.so\r\n"
                      "PinPKCS11=" +
                      EncodePasswordLegacy("4321") + "\r\n"));
    EXPECT_EQ(settings.pinPkcs11, "4321");
    EXPECT_EQ(settings.moduloPkcs11, "/usr/lib/softhsm/libsofthsm2.so");
    EXPECT_EQ(settings.csrtProducao, kCsrtProducaoPadrao);  // built-in values until set
    EXPECT_EQ(settings.csrtHomologacao.size(), 36u);
    // Built-in CSRT values are not written at all, and the PIN is saved encrypted.
    SaveSettings(ini(), settings);
    std::string file = ReadFile(ini());
    EXPECT_EQ(file.find("CSRT"), std::string::npos);
    EXPECT_NE(file.find("PinPKCS11=enc1:"), std::string::npos);

    // A CSRT that differs from the default is written, but encrypted, and reloads to the same
    // text.
    settings.csrtProducao = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";
    SaveSettings(ini(), settings);
    file = ReadFile(ini());
    EXPECT_EQ(file.find(settings.csrtProducao), std::string::npos);
    ServiceSettings reloaded;
    ASSERT_FALSE(LoadSettings(ini(), reloaded));
    EXPECT_EQ(reloaded.csrtProducao, settings.csrtProducao);
    EXPECT_EQ(reloaded.pinPkcs11, "4321");
}

TEST_F(SettingsTest, KeyFromTheEnvironment) {
    // A 64-digit hex key from the environment is used instead of a key file, so saving creates no
    // key file.
    setenv("ZUNFE_SETTINGS_KEY", std::string(64, 'a').c_str(), 1);
    ASSERT_FALSE(Load(kValidDb + kValidCert));
    SaveSettings(ini(), settings);
    EXPECT_FALSE(std::filesystem::exists(SettingsKeyFile(ini())));
    ServiceSettings reloaded;
    ASSERT_FALSE(LoadSettings(ini(), reloaded));
    EXPECT_EQ(reloaded.senhaBd, "segredo");
    // Values encrypted with the 'a' key do not load under the 'b' key; the load reports an error.
    setenv("ZUNFE_SETTINGS_KEY", std::string(64, 'b').c_str(), 1);
    EXPECT_TRUE(LoadSettings(ini(), reloaded));  // another key cannot open it
    unsetenv("ZUNFE_SETTINGS_KEY");
}

TEST_F(SettingsTest, MailBodyRoundTripsThroughHexAnsi) {
    std::vector<std::string> body = {"Prezado cliente,", "segue a nota fiscal eletrônica.",
                                     "Atenção: não responda."};
    // The body is encoded as upper-case hex of its ANSI bytes.
    std::string hex = EncodeMailBody(body);
    EXPECT_EQ(hex.substr(0, 6), "507265");         // "Pre"
    EXPECT_NE(hex.find("F4"), std::string::npos);  // "ô" in Windows-1252
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    ASSERT_FALSE(Load(kValidDb + kValidCert + "[Email]\r\nMensagem=" + hex + "\r\n"));
    EXPECT_EQ(settings.mensagem, body);
    // A section without a cancellation message leaves that list empty.
    EXPECT_TRUE(settings.mensagemCancelado.empty());
}

TEST_F(SettingsTest, LoaderQuirks) {
    // Sincrono=1 forces tempoRetorno, tentativaRetorno and intervaloBuscaWs to 1 whatever Timeout,
    // Tentativa and Intervalo say. The absent keys take their defaults: MG, 0, 5000 and a monthly
    // folder.
    ASSERT_FALSE(
        Load(kValidDb + kValidCert +
             "[WebService]\r\nSincrono=1\r\nTimeout=20\r\nTentativa=7\r\nIntervalo=30\r\nTZAntigo=1\r\n"
             "[Geral]\r\nSalvarXmlBd=1\r\nModoExecucao=1\r\n[Email]\r\nUser2=outro\r\n"));
    EXPECT_EQ(settings.tempoRetorno, 1);
    EXPECT_EQ(settings.tentativaRetorno, 1);
    EXPECT_EQ(settings.intervaloBuscaWs, 1);
    EXPECT_TRUE(settings.tzantigo);
    EXPECT_TRUE(settings.salvarXmlBd);
    EXPECT_EQ(settings.usuario2Smtp, "");  // forced empty without User
    EXPECT_EQ(settings.ufWs, "MG");
    EXPECT_EQ(settings.impFonteEndereco, 0);
    EXPECT_EQ(settings.limLog, 5000);
    EXPECT_TRUE(settings.pastaMensal);

    // With Sincrono=0, Timeout=20 is kept, and a missing User2 takes User's value.
    ASSERT_FALSE(
        Load(kValidDb + kValidCert + "[WebService]\r\nSincrono=0\r\nTimeout=20\r\n[Email]\r\nUser=a@b\r\n"));
    EXPECT_EQ(settings.tempoRetorno, 20);
    EXPECT_EQ(settings.usuario2Smtp, "a@b");  // User2 defaults to User
}

TEST_F(SettingsTest, SaveWritesWhatTheControlsHoldAndKeepsOtherKeys) {
    // Loaded with Sincrono=1, the fields hold 1; the checks below show what the save writes
    // instead.
    ASSERT_FALSE(
        Load(kValidDb + kValidCert + "[WebService]\r\nSincrono=1\r\nAmbiente=2\r\n[ERP]\r\nChave=valor\r\n"));
    SaveSettings(ini(), settings);
    std::string file = AnsiToUtf8(ReadFile(ini()));
    EXPECT_NE(file.find("Timeout=5\r\n"), std::string::npos);  // spin box minimum while Sincrono shows 1
    EXPECT_NE(file.find("Intervalo=5\r\n"), std::string::npos);
    EXPECT_NE(file.find("Ambiente=2\r\n"), std::string::npos);
    // QuantidadeLote is written even though the loaded file never had it.
    EXPECT_NE(file.find("QuantidadeLote=1\r\n"), std::string::npos);
    // A key of a section the loader does not know survives the save.
    EXPECT_NE(file.find("Chave=valor\r\n"), std::string::npos);
    EXPECT_EQ(file.find("PathDPEC"), std::string::npos);  // read, never written
}

TEST_F(SettingsTest, ValidationWarnsAndCleans) {
    ASSERT_FALSE(Load(kValidDb + kValidCert + "[Geral]\r\nNomeAppMonitoramento=zunfe1\r\n"));
    // localNfe is the existing temporary directory with a trailing slash, so no message comes for
    // it. localInu does not exist, so it gets a message and its trailing slash is removed. /c.pfx
    // does not exist either, hence the .pfx message.
    settings.localNfe = (dir.path() / "").string();
    settings.localInu = "/nao/existe/";
    auto messages = ValidateSettingsForSave(settings);
    EXPECT_EQ(
        messages,
        (std::vector<std::string>{
            "Por favor, selecione um arquivo .pfx válido.",
            "Por favor, selecione um diretório para armazenar arquivos processados de inutilização NFe."}));
    EXPECT_EQ(settings.localInu, "/nao/existe");
    EXPECT_EQ(settings.nomeAppMonitoramento, "");  // cleared in "Manual" mode
}

// A key that cannot be used stops the start, even while the file holds only
// old-style passwords that would be read without it: they would otherwise
// never be encrypted.
TEST_F(SettingsTest, AnUnusableKeyIsAFatalSettingsError) {
    namespace fs = std::filesystem;
    struct Case {
        const char* env;      // ZUNFE_SETTINGS_KEY, or none
        const char* keyFile;  // the key file's text, or none
        fs::perms mode;
        std::string message;
    };
    const auto privado = fs::perms::owner_read | fs::perms::owner_write;
    const std::string hex(64, 'a');
    const std::string keyPath = SettingsKeyFile(ini()).string();
    // The cases in order: a key variable that is not 64 hex digits, a key file with non-key text,
    // a key file readable by group and others, and one readable by group only, which is still
    // refused.
    const Case cases[] = {
        {"zz", nullptr, privado, "ZUNFE_SETTINGS_KEY deve ter 64 dígitos hexadecimais"},
        {nullptr, "lixo", privado, "Arquivo de chave inválido: " + keyPath},
        {nullptr, hex.c_str(), privado | fs::perms::group_read | fs::perms::others_read,
         "O arquivo de chave " + keyPath +
             " pode ser lido por outros usuários; restrinja-o ao dono com: chmod 600 '" + keyPath + "'"},
        {nullptr, hex.c_str(), privado | fs::perms::group_read, "chmod 600"},
    };
    for (const auto& c : cases) {
        // The key file is removed first so that no earlier case's file affects this one.
        fs::remove(SettingsKeyFile(ini()));
        if (c.env) setenv("ZUNFE_SETTINGS_KEY", c.env, 1);
        if (c.keyFile) {
            WriteFile(SettingsKeyFile(ini()), c.keyFile);
            fs::permissions(SettingsKeyFile(ini()), c.mode);
        }
        auto error = Load(kValidDb + kValidCert);
        // The variable is cleared before the assertion so a failing case cannot leave it set for
        // the next.
        unsetenv("ZUNFE_SETTINGS_KEY");
        ASSERT_TRUE(error) << c.message;
        EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
    }
    // Mended with chmod, the same key is used.
    fs::permissions(SettingsKeyFile(ini()), privado);
    EXPECT_FALSE(Load(kValidDb + kValidCert));
}

TEST_F(SettingsTest, SaveNeverWritesThroughALinkBesideTheFile) {
    namespace fs = std::filesystem;
    ASSERT_FALSE(Load(kValidDb + kValidCert));
    WriteFile(dir / "alvo.txt", "alvo");
    // A symlink sits at the temporary name the save would use, and its target must stay untouched.
    fs::create_symlink(dir / "alvo.txt", dir / "ZUNFe.ini.tmp");
    SaveSettings(ini(), settings);
    EXPECT_EQ(ReadFile(dir / "alvo.txt"), "alvo");
    // The saved settings file is a regular file, not the link.
    EXPECT_EQ(fs::symlink_status(ini()).type(), fs::file_type::regular);
    ServiceSettings reloaded;
    ASSERT_FALSE(LoadSettings(ini(), reloaded));
    EXPECT_EQ(reloaded.senhaBd, "segredo");
    // No temporary file is left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 4u);  // the settings, its key, the link and its target
}

// The problem named is the real one, not the database section's message.
TEST_F(SettingsTest, LineEndsAndPathsThatAreNotAFileOfSettings) {
    // Lone CR line ends are accepted and read the same as CRLF.
    ASSERT_FALSE(Load("[Banco de Dados]\rTipo=3\rDataBase=erp.sqlite\r[Certificado]\rNumSerie=1\r"));
    EXPECT_EQ(settings.tipoBd, 3);
    EXPECT_EQ(settings.nomeBd, "erp.sqlite");
    EXPECT_EQ(settings.numSerieCert, "1");

    std::filesystem::create_directory(dir / "pasta.ini");
    ServiceSettings s;
    // A directory in place of the file gets its own message, not the database section's.
    auto error = LoadSettings(dir / "pasta.ini", s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "O arquivo de configurações " + (dir / "pasta.ini").string() + " não é um arquivo comum");
}

}  // namespace
}  // namespace zunfe
