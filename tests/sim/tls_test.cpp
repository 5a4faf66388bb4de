// Mutual TLS: only clients with a valid certificate from the configured CA
// get as far as HTTP.
#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

class SimTls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim_ = new Simulator();
        dir_ = new TempDir();
        const auto& pki = SharedTestPki();
        // A self-made certificate outside the CA, and the expired company certificate as PEM.
        const int rc = RunTool(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=INTRUSO:55666777000181' -keyout "
            "'" +
                (*dir_ / "self.key").string() + "' -out '" + (*dir_ / "self.pem").string() +
                "' && openssl pkcs12 -in '" + pki.expiredPfx.string() + "' -passin 'pass:" + pki.pfxPassword +
                "' -nodes -out '" + (*dir_ / "expired.pem").string() + "'",
            *dir_ / "log.txt");
        ASSERT_EQ(rc, 0) << ReadFile(*dir_ / "log.txt");
    }
    static void TearDownTestSuite() {
        delete sim_;
        delete dir_;
    }
    static HttpResult Status(const PostOptions& o) {
        return Post(sim_->port(), "/ws/NFeStatusServico4", SoapEnvelope("NFeStatusServico4", StatusRequest()),
                    o);
    }
    static Simulator* sim_;
    static TempDir* dir_;
};
Simulator* SimTls::sim_ = nullptr;
TempDir* SimTls::dir_ = nullptr;

TEST_F(SimTls, HandshakeNeedsACertificateOfTheClientCa) {
    const ClientCert self{*dir_ / "self.pem", *dir_ / "self.key"};
    const ClientCert expired{*dir_ / "expired.pem", *dir_ / "expired.pem"};
    struct Case {
        const char* what;
        PostOptions options;
    } refused[] = {
        {"no client certificate", PostOptions{.withCert = false}},
        {"certificate outside the CA", PostOptions{.client = &self}},
        {"expired certificate of the CA", PostOptions{.client = &expired}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const HttpResult r = Status(c.options);
        EXPECT_NE(r.code, CURLE_OK);
        EXPECT_NE(r.code, CURLE_SSL_CERTPROBLEM) << "the client could not even load its certificate";
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.body, "");
    }
    const HttpResult ok = Status(PostOptions{});
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(Field(Result(ok.body), "cStat"), "107");
}

}  // namespace
}  // namespace zunfe::test::sim
