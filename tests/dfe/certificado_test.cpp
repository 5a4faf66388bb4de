// Certificate loading and the data record, against the test PKI's real files.
#include <gtest/gtest.h>

#include <chrono>

#include "common/base64.h"
#include "common/engine_error.h"
#include "dfe/dfe_ssl.h"
#include "dfe_samples.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace zunfe {
namespace {

using test::SharedTestPki;

// Runs CarregarCertificado and returns the message of the EZuDFeException it raises, or the marker
// "(carregou)" when loading succeeds, so failures can be compared as plain strings; any other
// exception type escapes to the test.
std::string LoadError(TDFeSSL& ssl) {
    try {
        ssl.CarregarCertificado();
    } catch (const EZuDFeException& e) {
        return e.what();
    }
    return "(carregou)";
}

// Only configures the component: the OpenSSL backend, a PFX path and the shared fixture's
// password. Loading happens later, either through an explicit CarregarCertificado or, as later
// tests show, when a Cert* property is first read.
void UsePfx(TDFeSSL& ssl, const std::filesystem::path& pfx) {
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.SetArquivoPFX(pfx.string());
    ssl.SetSenha(SharedTestPki().pfxPassword);
}

// Asks the openssl command line for one field of a PEM certificate and keeps what follows the
// first '=', so "serial=0A1B" gives "0A1B"; trailing CR and LF are stripped. With no '=' in the
// output, find returns npos, npos + 1 wraps to 0, and nothing is erased.
std::string OpenSSLField(const std::string& args, const std::filesystem::path& cert) {
    test::CommandOutput out = test::RunCommand("openssl x509 -noout " + args + " -in " + test::Quoted(cert));
    std::string text = out.text;
    text.erase(0, text.find('=') + 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Loads the company PFX and checks the record's fields against independent openssl output, then
// rebuilds the record from the DER alone to show that a public certificate carries the same data.
TEST(TDadosCertificado, CompanyCertificateFromSubjectAndFile) {
    const auto& pki = SharedTestPki();
    TDFeSSL ssl;
    UsePfx(ssl, pki.companyPfx);
    ssl.CarregarCertificado();
    const TDadosCertificado& d = ssl.DadosCertificado();

    EXPECT_EQ(d.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(d.CNPJ, pki.cnpj);
    // rfind at position 0 is a starts-with test: the subject must open with the common name, a
    // colon and the CNPJ, followed by the remaining attributes.
    EXPECT_EQ(d.SubjectName.rfind("CN=EMPRESA TESTE LTDA:11222333000181, ", 0), 0u) << d.SubjectName;
    EXPECT_EQ(d.Certificadora, "AC ZUNFE TESTE");
    EXPECT_EQ(d.Tipo, TSSLTipoCertificado::tpcA1);
    EXPECT_EQ(d.NumeroSerie, OpenSSLField("-serial", pki.companyCertPem));
    std::string thumb = OpenSSLField("-fingerprint -sha1", pki.companyCertPem);
    // openssl prints the SHA-1 fingerprint as colon-separated hex pairs, while ThumbPrint holds
    // the same hex digits with no separators.
    std::erase(thumb, ':');
    EXPECT_EQ(d.ThumbPrint, thumb);
    // The certificate is converted to DER and base64-encoded on a single line (-w0), so it must
    // match DERBase64 byte for byte, with no line breaks on either side.
    const test::CommandOutput der = test::RunCommand("openssl x509 -outform DER -in " +
                                                     test::Quoted(pki.companyCertPem) + " | base64 -w0");
    EXPECT_EQ(d.DERBase64, der.text);
    // The validity window measured in whole hours must be 730 days, that is 730 × 24 = 17520
    // hours.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(d.DataVenc - d.DataInicioValidade).count(),
              730 * 24);
    // The read-only properties read the same record.
    EXPECT_EQ(ssl.CertCNPJ(), pki.cnpj);
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE LTDA");

    // A public certificate alone gives the same data but cannot sign.
    TDFeSSL pub;
    pub.SetSSLLib(TSSLLib::libOpenSSL);
    // An empty DER string is refused by returning false rather than by throwing.
    EXPECT_FALSE(pub.CarregarCertificadoPublico(""));
    ASSERT_TRUE(pub.CarregarCertificadoPublico(d.DERBase64));
    EXPECT_EQ(pub.DadosCertificado().ThumbPrint, d.ThumbPrint);
    // Signing needs the private key, which a public-only load lacks, so the call must throw this
    // exact message; reaching ADD_FAILURE means it signed anyway.
    try {
        pub.Assinar(test::kNFeSample, {.docElement = "NFe", .infElement = "infNFe"});
        ADD_FAILURE() << "assinou sem chave privada";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Falha ao obter a Chave Privada do Certificado para Assinatura.");
    }
}

// Builds a certificate whose common name has no ":CNPJ" suffix, so the CNPJ can only come from a
// subjectAltName otherName entry.
TEST(TDadosCertificado, CnpjFromOtherNameWhenTheCommonNameHasNone) {
    const auto& pki = SharedTestPki();
    test::TempDir dir;
    // Two otherName entries are written; only the one with OID 2.16.76.1.3.3 holds the expected
    // CNPJ. The trailing spaces after its value are absent from the value the test expects.
    test::WriteFile(dir / "ext.cnf",
                    "[e]\nsubjectAltName=otherName:2.16.76.1.3.4;PRINTABLESTRING:01011980123456789090,"
                    "otherName:2.16.76.1.3.3;PRINTABLESTRING:99888777000100  \n");
    // openssl's -passout file: reads the export password from this file.
    test::WriteFile(dir / "pass.txt", pki.pfxPassword + "\n");
    // Each command first changes into the temporary folder, so r.csr, c.pem and c.pfx are created
    // there.
    const std::string d = "cd " + test::Quoted(dir.path()) + " && ";
    // One shell line makes a CSR from the company key, signs it with the test CA for 30 days using
    // extension section e, and packs the certificate and key into c.pfx. A non-zero status stops
    // the test.
    ASSERT_EQ(test::RunCommand(d + "openssl req -new -key " + test::Quoted(pki.companyKeyPem) +
                               " -subj '/C=BR/O=ICP-Brasil/CN=OUTRA EMPRESA SA' -out r.csr && "
                               "openssl x509 -req -in r.csr -CA " +
                               test::Quoted(pki.caCert) + " -CAkey " + test::Quoted(pki.caKey) +
                               " -CAcreateserial -days 30 -extfile ext.cnf -extensions e -out c.pem && "
                               "openssl pkcs12 -export -in c.pem -inkey " +
                               test::Quoted(pki.companyKeyPem) + " -passout file:pass.txt -out c.pfx")
                  .status,
              0);

    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    // The PFX is passed as bytes rather than a path, and no explicit load is made; reading the
    // properties triggers it.
    ssl.SetDadosPFX(test::ReadFile(dir / "c.pfx"));
    ssl.SetSenha(pki.pfxPassword);
    EXPECT_EQ(ssl.CertRazaoSocial(), "OUTRA EMPRESA SA");
    EXPECT_EQ(ssl.CertCNPJ(), "99888777000100");
}

// For a personal certificate, the CPF comes back through CertCNPJ, so that one property serves
// both kinds of document.
TEST(TDadosCertificado, PersonCertificateGivesTheCpf) {
    TDFeSSL ssl;
    UsePfx(ssl, SharedTestPki().cpfPfx);
    EXPECT_EQ(ssl.CertRazaoSocial(), "FULANO DE TAL");
    EXPECT_EQ(ssl.CertCNPJ(), "52998224725");
}

// An expired certificate still loads. Its expiry is read in UTC through gmtime_r, whose tm_year
// counts from 1900 and tm_mon from 0, hence the +1900 and +1.
TEST(TDadosCertificado, ExpiredCertificateLoadsAndReportsItsDate) {
    TDFeSSL ssl;
    UsePfx(ssl, SharedTestPki().expiredPfx);
    const std::time_t venc = Clock::to_time_t(ssl.CertDataVenc());
    std::tm tm{};
    gmtime_r(&venc, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2021);
    EXPECT_EQ(tm.tm_mon + 1, 1);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 12);
    // FormatTimeStamp is expected to begin with the day and month, each followed by a slash.
    EXPECT_EQ(FormatTimeStamp(ssl.CertDataVenc()).substr(0, 6), "01/01/");
}

// Each setter replaces the previous source, so the failures are reached in sequence: wrong
// password, bytes that are not PKCS#12, a missing file, no source at all, a serial number the
// OpenSSL backend cannot load, and finally no crypt library.
TEST(TDFeSSL, LoadFailuresSayWhy) {
    const auto& pki = SharedTestPki();
    TDFeSSL ssl;
    UsePfx(ssl, pki.companyPfx);
    ssl.SetSenha("senha errada");
    EXPECT_EQ(LoadError(ssl), "PFXDataToCertContextWinApi: Senha informada está errada");

    // SetDadosPFX takes the place of the file source, so this load parses these bytes with the
    // unchanged password.
    ssl.SetDadosPFX("isto nao e um PKCS#12");
    EXPECT_EQ(LoadError(ssl), "PFXDataToCertContextWinApi: DadosPFX informado não são válidos");

    ssl.SetArquivoPFX("/nao/existe.pfx");
    EXPECT_EQ(LoadError(ssl), "Arquivo: /nao/existe.pfx não encontrado");

    // Setting the file path earlier cleared DadosPFX, so an empty path leaves no source at all.
    ssl.SetArquivoPFX("");
    EXPECT_EQ(LoadError(ssl), "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");

    ssl.SetNumeroSerie("01");
    EXPECT_EQ(LoadError(ssl), "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL");

    // With cryNone, the base crypt class answers the call, so the message names TDFeSSLCryptClass
    // instead of the OpenSSL class.
    ssl.SetSSLCryptLib(TSSLCryptLib::cryNone);
    EXPECT_EQ(LoadError(ssl), "\"CarregarCertificado\" não suportado em: TDFeSSLCryptClass");
}

TEST(TDFeSSL, LegacyPfxLoadsThroughTheLegacyProvider) {
    const auto& pki = SharedTestPki();
    TDFeSSL ssl;
    UsePfx(ssl, pki.companyLegacyPfx);
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.CertCNPJ(), pki.cnpj);
    // The key must work outside the legacy context too.
    const std::string signature =
        ssl.CalcHash("conteudo", TSSLDgst::dgstSHA256, TSSLHashOutput::outBinary, true);
    EXPECT_TRUE(ssl.ValidarHash("conteudo", TSSLDgst::dgstSHA256, signature, true));
}

// One row of the SSLLib cascade: the library that is chosen, followed by the crypt, HTTP and
// XML-sign backends it is expected to set.
struct LibCase {
    TSSLLib lib;
    TSSLCryptLib crypt;
    TSSLHttpLib http;
    TSSLXmlSignLib xmlSign;
};

// Setting SSLLib sets the three sub-libraries. Changing one afterwards recomputes SSLLib, which
// reads libCustom while the trio matches no row of the table and returns to the named library once
// it matches again.
TEST(TDFeSSL, SSLLibCascadesAndIsRecomputed) {
    const LibCase cases[] = {
        {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
        {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2},
        {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet,
         TSSLXmlSignLib::xsMsXmlCapicom},
        {TSSLLib::libCapicomIndySoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy,
         TSSLXmlSignLib::xsMsXmlCapicom},
        {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp,
         TSSLXmlSignLib::xsLibXml2},
    };
    TDFeSSL ssl;
    for (const LibCase& c : cases) {
        ssl.SetSSLLib(c.lib);
        EXPECT_EQ(ssl.SSLLib(), c.lib);
        EXPECT_EQ(ssl.SSLCryptLib(), c.crypt);
        EXPECT_EQ(ssl.SSLHttpLib(), c.http);
        EXPECT_EQ(ssl.SSLXmlSignLib(), c.xmlSign);
    }
    ssl.SetSSLLib(TSSLLib::libWinCrypt);
    // WinCrypt with WinINet matches no row of the table, so SSLLib reports libCustom.
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinINet);
    EXPECT_EQ(ssl.SSLLib(), TSSLLib::libCustom);
    // Restoring WinHttp makes the trio match the libWinCrypt row again.
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(ssl.SSLLib(), TSSLLib::libWinCrypt);
    // Setting libCustom changes nothing else.
    ssl.SetSSLLib(TSSLLib::libCustom);
    EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
}

// A password change unloads the certificate only when the new value differs from the old one. The
// sources NumeroSerie, DadosPFX and ArquivoPFX clear one another when set.
TEST(TDFeSSL, SourcesExcludeEachOtherAndChangesUnload) {
    const auto& pki = SharedTestPki();
    TDFeSSL ssl;
    UsePfx(ssl, pki.companyPfx);
    ssl.CarregarCertificado();
    ssl.SetSenha(pki.pfxPassword);  // the same password again
    EXPECT_TRUE(ssl.CertificadoLido());
    ssl.SetSenha(pki.pfxPassword + "x");
    EXPECT_FALSE(ssl.CertificadoLido());

    // The serial is normalised by removing spaces and tabs and upper-casing, so " 0a 1b\t2c "
    // becomes "0A1B2C". Setting it also clears the file path.
    ssl.SetNumeroSerie(" 0a 1b\t2c ");
    EXPECT_EQ(ssl.NumeroSerie(), "0A1B2C");
    EXPECT_EQ(ssl.ArquivoPFX(), "");
    ssl.SetDadosPFX("bytes");
    EXPECT_EQ(ssl.NumeroSerie(), "");
    ssl.SetArquivoPFX("a.pfx");
    EXPECT_EQ(ssl.DadosPFX(), "");
}

// The masked bytes have the same length as the clear password but do not contain its text; Get()
// recovers the password, and Equals compares it against a clear string.
TEST(TDFeSSL, PasswordIsNeverHeldInClear) {
    TSenhaMascarada senha;
    const std::string clear = "Segredo-do-PFX-123";
    senha.Set(clear);
    const auto& masked = senha.MaskedBytes();
    ASSERT_EQ(masked.size(), clear.size());
    EXPECT_EQ(std::string(masked.begin(), masked.end()).find("Segredo"), std::string::npos);
    EXPECT_EQ(senha.Get().str(), clear);
    EXPECT_TRUE(senha.Equals(clear));
    EXPECT_FALSE(senha.Equals("Segredo-do-PFX-124"));
}

// Punctuation is ignored and a branch of the same company passes. A value that is not a CNPJ is
// skipped, a different company is refused, and a CNPJ with a wrong check digit fails its own
// validation before any comparison is made.
TEST(TDFeSSL, ValidarCNPJCertificadoComparesTheCompanyRoot) {
    TDFeSSL ssl;
    UsePfx(ssl, SharedTestPki().companyPfx);
    struct Case {
        const char* documento;
        const char* erro;  // empty: accepted
    };
    const Case cases[] = {
        {"11222333000181", ""},
        {"11.222.333/0002-62", ""},  // a branch of the same company
        {"123", ""},                 // not a CNPJ: not checked
        {"99888777000100", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
        {"11222333000182", "Erro CNPJ Documento: CNPJ inválido"},
    };
    for (const Case& c : cases) {
        std::string erro;
        try {
            ssl.ValidarCNPJCertificado(c.documento);
        } catch (const EZuDFeException& e) {
            erro = e.what();
        }
        EXPECT_EQ(erro, c.erro) << c.documento;
    }
}

TEST(TDFeSSL, HashesAndHmac) {
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa),
              "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA1, TSSLHashOutput::outBase64),
              "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    // Empty content raises an exception instead of returning the digest of nothing.
    EXPECT_THROW(ssl.CalcHash("", TSSLDgst::dgstSHA1, TSSLHashOutput::outHexa), EZuDFeException);
    // RFC 2202 cases 1 and 6 (a key longer than the block is hashed first).
    EXPECT_EQ(Base64Encode(ssl.CalcHMAC("Hi There", std::string(20, '\x0b'), TSSLDgst::dgstSHA1)),
              Base64Encode(Base64Decode("thcxhlUFcmTii8C2+zeMjvFGvgA=")));
    EXPECT_EQ(Base64Encode(ssl.CalcHMAC("Test Using Larger Than Block-Size Key - Hash Key First",
                                        std::string(80, '\xaa'), TSSLDgst::dgstSHA1)),
              "qkrl4VJy0A6VcFY3zoo7Ve1AIRI=");
}

}  // namespace
}  // namespace zunfe
