// The certificate store by serial number: a real SoftHSM2 token in a
// temporary folder holding the test PKI's company key and certificate.
#include <gtest/gtest.h>
#include <libp11.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include "common/engine_error.h"
#include "dfe/dfe_ssl.h"
#include "dfe/libp11_ptr.h"
#include "dfe/openssl_ptr.h"
#include "dfe_samples.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace zunfe {
namespace {

using test::Quoted;
using test::RunCommand;
using test::SharedTestPki;

// Path of the SoftHSM2 PKCS#11 module. StoreCertificate's libp11 context and every TDFeSSL set up
// through UseToken load this same file, so if the module is installed elsewhere the suite stops at
// the PKCS11_CTX_load assertion.
constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kPin = "4321";  // the throw-away token's user PIN

class TokenPKCS11 : public ::testing::Test {
  protected:
    // Runs once for the whole suite, in this order: a private token folder and config file,
    // SOFTHSM2_CONF pointed at them, token "zunfe" initialized with the company key imported under
    // id 01, and then the certificate added.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        std::filesystem::create_directory(*dir_ / "tokens");
        test::WriteFile(*dir_ / "softhsm2.conf", "directories.tokendir = " + (*dir_ / "tokens").string() +
                                                     "\nobjectstore.backend = file\nlog.level = ERROR\n");
        // Set before the module is first loaded, so the token created below lives in the folder
        // the module reads, for this setup and for every test.
        setenv("SOFTHSM2_CONF", (*dir_ / "softhsm2.conf").c_str(), 1);
        const auto& pki = SharedTestPki();
        // The two commands are joined by &&, so a failed init skips the import and still gives a
        // nonzero status. The key's label "empresa" and id 01 are the ones StoreCertificate
        // reuses, which pairs the key and the certificate on the token.
        const test::CommandOutput init =
            RunCommand("softhsm2-util --init-token --free --label zunfe --so-pin 987654 --pin " +
                       std::string(kPin) + " && softhsm2-util --import " + Quoted(pki.companyKeyPem) +
                       " --token zunfe --label empresa --id 01 --pin " + kPin);
        ASSERT_EQ(init.status, 0) << init.text;
        StoreCertificate();
    }
    static void TearDownTestSuite() {
        delete dir_;
        // Cleared so that later suites in the same process do not inherit this token
        // configuration.
        unsetenv("SOFTHSM2_CONF");
    }

    // softhsm2-util imports keys only; the certificate goes in through libp11.
    static void StoreCertificate() {
        BioPtr bio = MakeBioPtr(BIO_new_file(SharedTestPki().companyCertPem.c_str(), "r"));
        X509Ptr cert = MakeX509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(cert);
        Pkcs11CtxPtr ctx(PKCS11_CTX_new());
        ASSERT_EQ(PKCS11_CTX_load(ctx.get(), kModule), 0);
        Pkcs11Slots slots;
        ASSERT_TRUE(slots.enumerate(ctx.get()));
        PKCS11_SLOT* slot = nullptr;
        // Keeps the initialized token labelled "zunfe", the last one if several match. The pointer
        // refers into slots, so it is used only while slots is alive.
        for (PKCS11_SLOT& s : slots)
            if (s.token && s.token->initialized && std::string(s.token->label) == "zunfe") slot = &s;
        ASSERT_NE(slot, nullptr);
        // A read-write session (1) and a user login (0 selects the user, not the security officer)
        // with kPin; both are needed to write an object to the token.
        ASSERT_EQ(PKCS11_open_session(slot, 1), 0);
        ASSERT_EQ(PKCS11_login(slot, 0, kPin), 0);
        // Id 01 and label "empresa" match the imported key.
        unsigned char id[] = {0x01};
        char label[] = "empresa";
        ASSERT_EQ(PKCS11_store_certificate(slot->token, cert.get(), label, id, sizeof id, nullptr), 0);
    }

    // Reads the serial from the company PFX through OpenSSL, not from the token, so the token
    // lookups are checked against a value obtained independently.
    static std::string CompanySerial() {
        TDFeSSL ssl;
        ssl.SetSSLLib(TSSLLib::libOpenSSL);
        ssl.SetArquivoPFX(SharedTestPki().companyPfx.string());
        ssl.SetSenha(SharedTestPki().pfxPassword);
        return ssl.CertNumeroSerie();
    }

    static void UseToken(TDFeSSL& ssl, std::string_view serial, std::string_view pin) {
        ssl.SetSSLLib(TSSLLib::libCapicom);  // the program's default choice
        ssl.SetModuloPKCS11(kModule);
        ssl.SetNumeroSerie(serial);
        ssl.SetSenha(pin);
    }

    // Returns the exception text of a failed CarregarCertificado, or "(carregou)" when the load
    // succeeds, so success and each failure compare as one string.
    static std::string LoadError(TDFeSSL& ssl) {
        try {
            ssl.CarregarCertificado();
        } catch (const EZuDFeException& e) {
            return e.what();
        }
        return "(carregou)";
    }

    // Static because the suite hooks are static. It is created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static test::TempDir* dir_;
};

test::TempDir* TokenPKCS11::dir_ = nullptr;

TEST_F(TokenPKCS11, CertificateIsFoundBySerialNumberAndSigns) {
    const std::string serial = CompanySerial();
    // Typed with blanks and in lower case, as people copy it from a viewer.
    std::string typed;
    // Example: "0A1B" becomes " 0A 1B" and then " 0a 1b", with a leading blank. The expectations
    // below require SetNumeroSerie to drop the blanks and give back the upper-case serial.
    for (size_t i = 0; i < serial.size(); i += 2) typed += " " + serial.substr(i, 2);
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    TDFeSSL ssl;
    UseToken(ssl, typed, kPin);
    EXPECT_EQ(ssl.NumeroSerie(), serial);
    EXPECT_EQ(ssl.CertTipo(), TSSLTipoCertificado::tpcA3);
    EXPECT_EQ(ssl.CertCNPJ(), SharedTestPki().cnpj);
    EXPECT_EQ(ssl.CertNumeroSerie(), serial);

    const std::string signed_ = ssl.Assinar(test::kNFeSample, {.docElement = "NFe", .infElement = "infNFe"});
    test::WriteFile(*dir_ / "a3.xml", signed_);
    // The Id attribute of infNFe is declared so that the signature's reference resolves; trust
    // comes only from the test CA.
    const test::CommandOutput verified =
        RunCommand("xmlsec1 --verify --trusted-pem " + Quoted(SharedTestPki().caCert) +
                   " --id-attr:Id infNFe " + Quoted(*dir_ / "a3.xml"));
    EXPECT_EQ(verified.status, 0) << verified.text;
}

TEST_F(TokenPKCS11, WrongPinAndUnknownSerial) {
    TDFeSSL ssl;
    UseToken(ssl, CompanySerial(), "0000");
    EXPECT_EQ(LoadError(ssl), "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    EXPECT_TRUE(ssl.Senha().empty());  // a wrong PIN is not tried again

    // The same object is reused with the right PIN and a serial the token does not hold.
    UseToken(ssl, "ABCDEF", kPin);
    EXPECT_EQ(LoadError(ssl), "Certificado Série: \"ABCDEF\", não encontrado!");

    // Only the module path changes, yet the module error is the one expected, so the module is
    // loaded before the serial is looked up.
    ssl.SetModuloPKCS11("/nao/existe/pkcs11.so");
    EXPECT_EQ(LoadError(ssl), "Erro ao carregar o módulo PKCS#11: /nao/existe/pkcs11.so");
}

TEST_F(TokenPKCS11, StoreListsTheTokenCertificates) {
    TDFeSSL ssl;
    // Neither serial "01" nor the empty PIN narrows or blocks the listing, as the single company
    // certificate found below shows.
    UseToken(ssl, "01", "");
    ssl.LerCertificadosStore();
    ASSERT_EQ(ssl.ListaCertificados().size(), 1u);
    EXPECT_EQ(ssl.ListaCertificados()[0].NumeroSerie, CompanySerial());
    EXPECT_EQ(ssl.ListaCertificados()[0].Tipo, TSSLTipoCertificado::tpcA3);
    EXPECT_EQ(ssl.ListaCertificados()[0].RazaoSocial, "EMPRESA TESTE LTDA");
}

}  // namespace
}  // namespace zunfe
