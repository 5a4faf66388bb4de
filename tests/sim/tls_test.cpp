// Mutual TLS: only clients with a valid certificate from the configured CA
// get as far as HTTP.
#include <gtest/gtest.h>

#include <fstream>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// One Simulator and one folder are shared by every test in the suite; they are created before the
// first test and deleted after the last.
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
        // A failed ASSERT leaves SetUpTestSuite at once and shows openssl's log.
        ASSERT_EQ(rc, 0) << ReadFile(*dir_ / "log.txt");
    }
    static void TearDownTestSuite() {
        delete sim_;
        delete dir_;
    }
    // Posts a status query with the given TLS options, so only the client certificate differs from
    // one case to the next.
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
    // The same file serves as certificate and key because the pkcs12 export put both into it.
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
        // CURLE_SSL_CERTPROBLEM would mean the client refused itself before any handshake, which
        // says nothing about the server.
        EXPECT_NE(r.code, CURLE_SSL_CERTPROBLEM) << "the client could not even load its certificate";
        // Status 0 and an empty body show the refusal happened in TLS, before any HTTP response.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.body, "");
    }
    const HttpResult ok = Status(PostOptions{});
    EXPECT_EQ(ok.code, CURLE_OK);
    // With the default certificate, the same request reaches the service and answers cStat 107.
    EXPECT_EQ(Field(Result(ok.body), "cStat"), "107");
}

// Clients resume their TLS session on each new connection (libcurl and
// Node's agent do by default); the simulator closes every fifth request, so
// a refused resumption would break every longer queue.
TEST_F(SimTls, ResumesSessionsInTls12AndTls13) {
    const auto& pki = SharedTestPki();
    // The same two connections are made once per protocol version.
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(version);
        const fs::path sess = *dir_ / (std::string("sess") + version + ".pem");
        const std::string base = "openssl s_client -connect 127.0.0.1:" + std::to_string(sim_->port()) + " " +
                                 version + " -CAfile '" + pki.caCert.string() + "' -cert '" +
                                 pki.clientCertPem.string() + "' -key '" + pki.clientKeyPem.string() + "'";
        // The request keeps the connection open long enough for TLS 1.3's ticket to arrive.
        const std::string request = "printf 'GET /nothing HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n' | ";
        const fs::path first = *dir_ / "first.txt", second = *dir_ / "second.txt";
        // The first run saves its session with -sess_out and the second offers it with -sess_in.
        // -ign_eof keeps s_client reading after printf's input ends, so it waits for the server's
        // answer.
        ASSERT_EQ(RunTool(request + base + " -ign_eof -sess_out '" + sess.string() + "'", first), 0)
            << ReadFile(first);
        ASSERT_EQ(RunTool(request + base + " -ign_eof -sess_in '" + sess.string() + "'", second), 0)
            << ReadFile(second);
        const std::string out = ReadFile(second);
        // s_client prints "Reused," only when the offered session was resumed; no alert and a 404
        // for /nothing show the resumed connection still served HTTP.
        EXPECT_NE(out.find("Reused,"), std::string::npos) << out;
        EXPECT_EQ(out.find("alert"), std::string::npos) << out;
        EXPECT_NE(out.find("HTTP/1.1 404"), std::string::npos) << out;
    }
}

TEST_F(SimTls, CurlReconnectingWithItsSessionGetsEveryAnswer) {
    const auto& pki = SharedTestPki();
    const std::string url = "https://127.0.0.1:" + std::to_string(sim_->port()) + "/ws/NFeStatusServico4";
    const fs::path body = *dir_ / "status.xml";
    {
        std::ofstream out(body, std::ios::binary);
        out << SoapEnvelope("NFeStatusServico4", StatusRequest());
    }
    // One curl run, a new connection per request: the later ones resume the session.
    std::string cmd = "curl -sS --cacert '" + pki.caCert.string() + "' --cert '" +
                      pki.clientCertPem.string() + "' --key '" + pki.clientKeyPem.string() + "'";
    // Seven requests; --next starts a fresh option set, so each repeats its TLS options.
    // Connection: close forces a new connection, and the resumed session, every time.
    for (int i = 0; i < 7; ++i) {
        if (i > 0)
            cmd += " --next --cacert '" + pki.caCert.string() + "' --cert '" + pki.clientCertPem.string() +
                   "' --key '" + pki.clientKeyPem.string() + "'";
        cmd +=
            " -H 'Connection: close' -H 'Content-Type: application/soap+xml; charset=utf-8' --data-binary "
            "@'" +
            body.string() + "' '" + url + "'";
    }
    const fs::path log = *dir_ / "curl.txt";
    ASSERT_EQ(RunTool(cmd, log), 0) << ReadFile(log);
    const std::string out = ReadFile(log);
    size_t answers = 0;
    // Counts each 107 answer; seven means no reconnection lost a request.
    for (size_t at = out.find("<cStat>107</cStat>"); at != std::string::npos;
         at = out.find("<cStat>107</cStat>", at + 1))
        ++answers;
    EXPECT_EQ(answers, 7u) << out;
}

}  // namespace
}  // namespace zunfe::test::sim
