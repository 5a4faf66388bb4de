// The shared test PKI is what every TLS and signature test trusts, so its
// certificates are checked here with the independent openssl command line.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/shell_command.h"
#include "fixtures/test_pki.h"

namespace zunfe::test {
namespace {

TEST(TestPki, CertificatesChainToTheCaAndCarryTheirNames) {
    const TestPki& pki = SharedTestPki();
    // The spaces on both sides let ca sit between a command and the file argument.
    const std::string ca = " -CAfile " + Quoted(pki.caCert) + " ";
    EXPECT_EQ(RunCommand("openssl verify" + ca + Quoted(pki.companyCertPem)).status, 0);
    EXPECT_EQ(RunCommand("openssl verify -purpose sslserver" + ca + Quoted(pki.serverCertPem)).status, 0);
    EXPECT_EQ(RunCommand("openssl verify -purpose sslclient" + ca + Quoted(pki.clientCertPem)).status, 0);

    const CommandOutput company =
        RunCommand("openssl x509 -noout -subject -ext subjectAltName -in " + Quoted(pki.companyCertPem));
    EXPECT_NE(company.text.find("CN = EMPRESA TESTE LTDA:11222333000181"), std::string::npos) << company.text;
    EXPECT_NE(company.text.find("2.16.76.1.3.3"), std::string::npos) << company.text;
    const CommandOutput server =
        RunCommand("openssl x509 -noout -ext subjectAltName -in " + Quoted(pki.serverCertPem));
    EXPECT_NE(server.text.find("IP Address:127.0.0.1"), std::string::npos) << server.text;

    const CommandOutput key = RunCommand("openssl pkey -pubout -in " + Quoted(pki.companyKeyPem));
    const CommandOutput certKey = RunCommand("openssl x509 -noout -pubkey -in " + Quoted(pki.companyCertPem));
    // Equal public keys from pkey and from x509 show the key file belongs to the certificate.
    EXPECT_EQ(key.text, certKey.text);
}

TEST(TestPki, PfxFilesOpenWithThePasswordAndTheLegacyOneNeedsTheLegacyProvider) {
    const TestPki& pki = SharedTestPki();
    // The password goes through the environment (env:) so it never appears on a command line.
    setenv("ZUNFE_TEST_PFX", pki.pfxPassword.c_str(), 1);
    const std::string open = "openssl pkcs12 -nokeys -passin env:ZUNFE_TEST_PFX -in ";
    for (const auto& pfx : {pki.companyPfx, pki.expiredPfx, pki.cpfPfx}) {
        EXPECT_EQ(RunCommand(open + Quoted(pfx)).status, 0) << pfx;
    }
    // The legacy PFX must fail to open without -legacy and open with it.
    EXPECT_NE(RunCommand(open + Quoted(pki.companyLegacyPfx)).status, 0);
    EXPECT_EQ(RunCommand(open + Quoted(pki.companyLegacyPfx) + " -legacy").status, 0);

    // -checkend 0 prints "will expire" when the certificate is already past its notAfter.
    const CommandOutput expired =
        RunCommand(open + Quoted(pki.expiredPfx) + " | openssl x509 -noout -checkend 0");
    EXPECT_NE(expired.text.find("will expire"), std::string::npos) << expired.text;
    // -clcerts keeps only the holder's certificate, so x509 reads that one and not a CA's.
    const CommandOutput person =
        RunCommand(open + Quoted(pki.cpfPfx) + " -clcerts | openssl x509 -noout -ext subjectAltName");
    EXPECT_NE(person.text.find("2.16.76.1.3.1"), std::string::npos) << person.text;
}

}  // namespace
}  // namespace zunfe::test
