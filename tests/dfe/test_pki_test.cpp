// The shared test PKI is what every TLS and signature test trusts, so its
// certificates are checked here with the independent openssl command line.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "fixtures/test_pki.h"

namespace zunfe::test {
namespace {

struct Output {
    int status;
    std::string text;
};

Output Capture(const std::string& command) {
    Output out{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    out.status = pclose(pipe);
    return out;
}

std::string Q(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

TEST(TestPki, CertificatesChainToTheCaAndCarryTheirNames) {
    const TestPki& pki = SharedTestPki();
    const std::string ca = " -CAfile " + Q(pki.caCert) + " ";
    EXPECT_EQ(Capture("openssl verify" + ca + Q(pki.companyCertPem)).status, 0);
    EXPECT_EQ(Capture("openssl verify -purpose sslserver" + ca + Q(pki.serverCertPem)).status, 0);
    EXPECT_EQ(Capture("openssl verify -purpose sslclient" + ca + Q(pki.clientCertPem)).status, 0);

    const Output company =
        Capture("openssl x509 -noout -subject -ext subjectAltName -in " + Q(pki.companyCertPem));
    EXPECT_NE(company.text.find("CN = EMPRESA TESTE LTDA:11222333000181"), std::string::npos) << company.text;
    EXPECT_NE(company.text.find("2.16.76.1.3.3"), std::string::npos) << company.text;
    const Output server = Capture("openssl x509 -noout -ext subjectAltName -in " + Q(pki.serverCertPem));
    EXPECT_NE(server.text.find("IP Address:127.0.0.1"), std::string::npos) << server.text;

    const Output key = Capture("openssl pkey -pubout -in " + Q(pki.companyKeyPem));
    const Output certKey = Capture("openssl x509 -noout -pubkey -in " + Q(pki.companyCertPem));
    EXPECT_EQ(key.text, certKey.text);
}

TEST(TestPki, PfxFilesOpenWithThePasswordAndTheLegacyOneNeedsTheLegacyProvider) {
    const TestPki& pki = SharedTestPki();
    setenv("ZUNFE_TEST_PFX", pki.pfxPassword.c_str(), 1);
    const std::string open = "openssl pkcs12 -nokeys -passin env:ZUNFE_TEST_PFX -in ";
    for (const auto& pfx : {pki.companyPfx, pki.expiredPfx, pki.cpfPfx}) {
        EXPECT_EQ(Capture(open + Q(pfx)).status, 0) << pfx;
    }
    EXPECT_NE(Capture(open + Q(pki.companyLegacyPfx)).status, 0);
    EXPECT_EQ(Capture(open + Q(pki.companyLegacyPfx) + " -legacy").status, 0);

    const Output expired = Capture(open + Q(pki.expiredPfx) + " | openssl x509 -noout -checkend 0");
    EXPECT_NE(expired.text.find("will expire"), std::string::npos) << expired.text;
    const Output person =
        Capture(open + Q(pki.cpfPfx) + " -clcerts | openssl x509 -noout -ext subjectAltName");
    EXPECT_NE(person.text.find("2.16.76.1.3.1"), std::string::npos) << person.text;
}

}  // namespace
}  // namespace zunfe::test
