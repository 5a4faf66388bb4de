// The pickers and the certificate buttons of the settings tabs, with the test
// PKI's certificate in a PFX file and in a SoftHSM2 token; and zunfe without
// a display.
#include <libp11.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <time.h>

#include <QTest>

#include "common/date_time.h"
#include "dfe/libp11_ptr.h"
#include "dfe/openssl_ptr.h"
#include "fixtures/shell_command.h"
#include "fixtures/test_pki.h"
#include "gui/run_window.h"
#include "window_fixture.h"

namespace zunfe {
namespace {

using test::Quoted;
using test::RunCommand;
using test::SharedTestPki;
using test::WindowTest;

// For each file picker an empty nextFile acts as a cancelled dialog and must leave the field
// alone; a chosen file replaces it, and the recorded request must carry the title, default suffix,
// a filter ending with the all-files entry and dir as the start folder.
TEST_F(WindowTest, FilePickersPutTheChosenFileInTheirField) {
    WriteSettings();
    ASSERT_TRUE(Open());
    SettingsTabs& t = *window->tabs;
    struct Case {
        QPushButton* button;
        QLineEdit* field;
        const char* title;
        const char* suffix;
    };
    const Case cases[] = {
        {t.btnCaminho, t.edtCaminho, "Selecione o Certificado", "pfx"},
        {t.btnLogoMarca, t.edtLogoMarca, "Selecione o Logo", "jpg"},
        {t.btnMarcadagua, t.edtMarcadagua, "Selecione a Marca-dágua", "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.field->setText("/antes");
        desktop.nextFile.clear();  // cancelled: the field keeps its text
        c.button->click();
        EXPECT_EQ(c.field->text(), "/antes");
        desktop.nextFile = "/escolhido." + QString(c.suffix);
        c.button->click();
        EXPECT_EQ(c.field->text(), desktop.nextFile);
        const FileRequest& asked = desktop.fileRequests.back();
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.defaultSuffix, c.suffix);
        EXPECT_TRUE(asked.filter.endsWith("Todos os Arquivos (*.*)"));
        EXPECT_EQ(asked.startFolder.toStdString(), dir.path().string());
    }
}

// An empty field starts the dialog at the settings folder; after a choice the next dialog starts
// from the field's value, and a cancel (empty nextFolder) keeps that value.
TEST_F(WindowTest, FolderPickersStartAtTheFieldOrBesideTheSettings) {
    WriteSettings();
    ASSERT_TRUE(Open());
    SettingsTabs& t = *window->tabs;
    const std::pair<QPushButton*, QLineEdit*> pickers[] = {{t.btnPathLogs, t.edtPathLogs},
                                                           {t.btnPathNFe, t.edtPathNFe},
                                                           {t.btnPathCan, t.edtPathCan},
                                                           {t.btnPathPDF, t.edtPathPDF},
                                                           {t.btnPathInu, t.edtPathInu}};
    for (const auto& [button, field] : pickers) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->clear();
        desktop.nextFolder = "/dados/xml";
        button->click();
        EXPECT_EQ(desktop.folderStarts.back().toStdString(), dir.path().string());
        EXPECT_EQ(field->text(), "/dados/xml");
        desktop.nextFolder.clear();
        button->click();
        EXPECT_EQ(desktop.folderStarts.back(), "/dados/xml");
        EXPECT_EQ(field->text(), "/dados/xml");
    }
}

// An empty default printer name must show the not-detected message instead of an empty text.
TEST_F(WindowTest, ImpressoraShowsTheDefaultPrinter) {
    const std::pair<QString, QString> cases[] = {{"Laser", "Laser"},
                                                 {"", "Nenhuma impressora Padrão foi detectada"}};
    WriteSettings();
    ASSERT_TRUE(Open());
    for (const auto& [printer, shown] : cases) {
        desktop.defaultPrinter = printer;
        window->tabs->btnImpressora->click();
        EXPECT_EQ(desktop.infos.back(), shown);
    }
}

// The certificate's notAfter as openssl prints it, in the program's format.
std::string ExpiryByOpenssl(const std::filesystem::path& pem) {
    // Takes the text after '=' in openssl's "notAfter=" line and parses it as GMT; timegm, not
    // mktime, keeps the local zone out, and a parse failure returns a text that cannot match the
    // window's.
    const test::CommandOutput out = RunCommand("openssl x509 -enddate -noout -in " + Quoted(pem));
    std::tm tm{};
    const std::string text = out.text.substr(out.text.find('=') + 1);
    if (!strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm)) return "(não lido: " + out.text + ")";
    return FormatTimeStamp(Clock::from_time_t(timegm(&tm)));
}

// The right password gives exactly one info with the expiry openssl reads; a wrong one gives an
// error instead, and that error must not quote the password.
TEST_F(WindowTest, ValidadeShowsTheExpiryOfThePfx) {
    const auto& pki = SharedTestPki();
    WriteSettings();
    ASSERT_TRUE(Open());
    SettingsTabs& t = *window->tabs;
    t.edtCaminho->setText(QString::fromStdString(pki.companyPfx.string()));
    t.edtSenha->setText(QString::fromStdString(pki.pfxPassword));
    t.btnValidade->click();
    ASSERT_EQ(desktop.infos.size(), 1u);
    EXPECT_EQ(desktop.infos[0].toStdString(), ExpiryByOpenssl(pki.companyCertPem));

    t.edtSenha->setText("senha-errada");
    t.btnValidade->click();
    // Still one info: the failed read shows no new expiry.
    EXPECT_EQ(desktop.infos.size(), 1u);
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0].indexOf("senha-errada"), -1);
}

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
// The user PIN for the token, used both by softhsm2-util and by PKCS11_login below.
constexpr const char* kPin = "4321";

// A SoftHSM2 token holding the company's key and certificate.
class TokenWindow : public WindowTest {
  protected:
    // Runs once for the suite: SOFTHSM2_CONF points at a fresh token folder before the module is
    // used, the token is initialized, the company key is imported with id 01 and label empresa,
    // and the certificate is stored under the same id and label.
    static void SetUpTestSuite() {
        // Allocated on the heap so it lasts for the whole suite; TearDownTestSuite deletes it.
        tokenDir_ = new test::TempDir;
        std::filesystem::create_directory(*tokenDir_ / "tokens");
        test::WriteFile(*tokenDir_ / "softhsm2.conf",
                        "directories.tokendir = " + (*tokenDir_ / "tokens").string() +
                            "\nobjectstore.backend = file\nlog.level = ERROR\n");
        setenv("SOFTHSM2_CONF", (*tokenDir_ / "softhsm2.conf").c_str(), 1);
        const auto& pki = SharedTestPki();
        const test::CommandOutput init =
            RunCommand("softhsm2-util --init-token --free --label zunfe --so-pin 987654 --pin " +
                       std::string(kPin) + " && softhsm2-util --import " + Quoted(pki.companyKeyPem) +
                       " --token zunfe --label empresa --id 01 --pin " + kPin);
        ASSERT_EQ(init.status, 0) << init.text;
        // softhsm2-util imports keys only; the certificate goes in through libp11.
        BioPtr bio = MakeBioPtr(BIO_new_file(pki.companyCertPem.c_str(), "r"));
        X509Ptr cert = MakeX509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(cert);
        Pkcs11CtxPtr ctx(PKCS11_CTX_new());
        ASSERT_EQ(PKCS11_CTX_load(ctx.get(), kModule), 0);
        Pkcs11Slots tokenSlots;  // "slots" is a Qt keyword
        ASSERT_TRUE(tokenSlots.enumerate(ctx.get()));
        PKCS11_SLOT* slot = nullptr;
        for (PKCS11_SLOT& s : tokenSlots)
            if (s.token && s.token->initialized && std::string(s.token->label) == "zunfe") slot = &s;
        ASSERT_NE(slot, nullptr);
        // A read-write session (1) and a user login (0) are opened before the certificate can be
        // stored.
        ASSERT_EQ(PKCS11_open_session(slot, 1), 0);
        ASSERT_EQ(PKCS11_login(slot, 0, kPin), 0);
        unsigned char id[] = {0x01};
        char label[] = "empresa";
        ASSERT_EQ(PKCS11_store_certificate(slot->token, cert.get(), label, id, sizeof id, nullptr), 0);
    }
    static void TearDownTestSuite() {
        delete tokenDir_;
        // Unset after the folder is gone so later suites do not load a config that no longer
        // exists.
        unsetenv("SOFTHSM2_CONF");
    }
    static std::string CertificateSerial() {
        const test::CommandOutput out =
            RunCommand("openssl x509 -serial -noout -in " + Quoted(SharedTestPki().companyCertPem));
        // openssl prints "serial=..."; the part after '=', with its trailing line ends removed, is
        // what edtNumSerie must show.
        std::string serial = out.text.substr(out.text.find('=') + 1);
        while (!serial.empty() && (serial.back() == '\n' || serial.back() == '\r')) serial.pop_back();
        return serial;
    }
    static test::TempDir* tokenDir_;
};

test::TempDir* TokenWindow::tokenDir_ = nullptr;

TEST_F(TokenWindow, TheCertificateListOffersTheTokenAndThePfx) {
    const auto& pki = SharedTestPki();
    WriteSettings();
    ASSERT_TRUE(Open());
    SettingsTabs& t = *window->tabs;
    t.edtModuloPkcs11->setText(kModule);
    t.edtCaminho->setText(QString::fromStdString(pki.companyPfx.string()));
    t.edtSenha->setText(QString::fromStdString(pki.pfxPassword));
    desktop.nextCertificate = 0;  // the token's, listed first
    t.btnNumSerie->click();
    ASSERT_TRUE(desktop.errors.empty()) << desktop.errors.front().toStdString();
    // The list shown must hold two entries, the token's and the PFX's.
    EXPECT_EQ(desktop.certificateListSizes, std::vector<std::size_t>{2});
    EXPECT_EQ(t.edtNumSerie->text().toStdString(), CertificateSerial());

    // Without a module nor a PFX password there is nothing to list.
    t.edtModuloPkcs11->clear();
    t.edtSenha->clear();
    t.edtNumSerie->clear();
    t.btnNumSerie->click();
    // No new list is shown: certificateListSizes keeps only the earlier entry, and one error
    // appears.
    EXPECT_EQ(desktop.certificateListSizes.size(), 1u);
    EXPECT_EQ(desktop.errors.size(), 1u);
    EXPECT_TRUE(t.edtNumSerie->text().isEmpty());
}

TEST(ZunfeWithoutDisplay, SaysToUseHeadlessAndExitsTwo) {
    // env -u clears every display variable, so the GUI binary finds no display and must exit 2
    // with kMsgSemTela.
    const test::CommandOutput out = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                               Quoted(std::string(ZUNFE_BIN_DIR) + "/zunfe"));
    EXPECT_EQ(out.status, 2) << out.text;
    EXPECT_NE(out.text.find(kMsgSemTela), std::string::npos) << out.text;
}

}  // namespace
}  // namespace zunfe
