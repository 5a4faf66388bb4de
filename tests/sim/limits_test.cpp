// The simulator keeps answering good clients whatever others send it: bodies
// beyond the limit, chunked or not, and connections left open doing nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <vector>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

class SimLimits : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim_ = new Simulator(); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    static HttpResult Status(long timeoutMs = 20000) {
        return Post(sim_->port(), "/ws/NFeStatusServico4", SoapEnvelope("NFeStatusServico4", StatusRequest()),
                    PostOptions{.timeoutMs = timeoutMs});
    }
    static Simulator* sim_;
};
Simulator* SimLimits::sim_ = nullptr;

// A body sent chunked: `head`, then filler up to `total` bytes.
struct ChunkedBody {
    std::string head;
    size_t total = 0;
    size_t supplied = 0;  // bytes curl has taken so far

    static size_t Read(char* out, size_t size, size_t n, void* self) {
        auto& b = *static_cast<ChunkedBody*>(self);
        const size_t len = std::min(size * n, b.total - b.supplied);
        for (size_t i = 0; i < len; ++i, ++b.supplied)
            out[i] = b.supplied < b.head.size() ? b.head[b.supplied] : 'A';
        return len;
    }
};

HttpResult PostChunked(int port, const std::string& path, ChunkedBody& body) {
    const auto& pki = SharedTestPki();
    CurlPtr curl{curl_easy_init(), &curl_easy_cleanup};
    CurlList headers{curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8"),
                     &curl_slist_free_all};
    headers.reset(curl_slist_append(headers.release(), "Transfer-Encoding: chunked"));
    HttpResult r;
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, pki.caCert.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_SSLCERT, pki.clientCertPem.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_SSLKEY, pki.clientKeyPem.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, &ChunkedBody::Read);
    curl_easy_setopt(curl.get(), CURLOPT_READDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &CurlWrite);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    r.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

TEST_F(SimLimits, ChunkedBodiesAreReadUpToTheLimitOnly) {
    const std::string status = SoapEnvelope("NFeStatusServico4", StatusRequest());
    ChunkedBody good{status, status.size()};
    const HttpResult ok = PostChunked(sim_->port(), "/ws/NFeStatusServico4", good);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(Field(Result(ok.body), "cStat"), "107");

    constexpr size_t k200MB = 200u * 1024 * 1024;
    for (const char* path : {"/ws/NFeStatusServico4", "/an/ws/NFeRecepcaoEvento4", "/control", "/other"}) {
        SCOPED_TRACE(path);
        ChunkedBody huge{status.substr(0, status.size() - 30), k200MB};
        const HttpResult r = PostChunked(sim_->port(), path, huge);
        // Refused with an answer, or cut off while sending: either way the
        // simulator stopped reading long before the end.
        EXPECT_NE(r.code, CURLE_OPERATION_TIMEDOUT);
        if (r.code == CURLE_OK) {
            EXPECT_GE(r.status, 400) << r.body;
        }
        EXPECT_LT(huge.supplied, k200MB / 4);
    }
    EXPECT_EQ(Status().status, 200);
}

// A socket to the simulator that does nothing more after connecting.
struct IdleSocket {
    int fd = -1;
    explicit IdleSocket(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect");
        // The test's own reads and writes give up instead of waiting on a
        // simulator that does not serve them.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    ~IdleSocket() { close(fd); }
    IdleSocket(const IdleSocket&) = delete;
};

// A client with the company certificate that completed its handshake, sent
// the first bytes of a request and then stalls, as a trickling client does.
struct StalledTls : IdleSocket {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl{nullptr, &SSL_free};
    bool started = false;
    StalledTls(SSL_CTX* ctx, int port) : IdleSocket(port) {
        ssl.reset(SSL_new(ctx));
        SSL_set_fd(ssl.get(), fd);
        const std::string partial = "POST /ws/NFeStatusServico4 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        started = SSL_connect(ssl.get()) == 1 &&
                  SSL_write(ssl.get(), partial.data(), static_cast<int>(partial.size())) > 0;
    }
};

TEST_F(SimLimits, IdleAndStalledConnectionsDoNotStarveAGoodClient) {
    const auto& pki = SharedTestPki();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx.get(), pki.clientCertPem.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx.get(), pki.clientKeyPem.c_str(), SSL_FILETYPE_PEM), 1);

    std::vector<std::unique_ptr<StalledTls>> stalled;
    for (int i = 0; i < 10; ++i) {
        stalled.push_back(std::make_unique<StalledTls>(ctx.get(), sim_->port()));
        ASSERT_TRUE(stalled.back()->started) << "stalled client " << i;
    }
    std::vector<std::unique_ptr<IdleSocket>> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<IdleSocket>(sim_->port()));

    // Answered while all 50 are still open; a starved client would hit the time-out.
    const HttpResult r = Status(5000);
    EXPECT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(Field(Result(r.body), "cStat"), "107");
}

}  // namespace
}  // namespace zunfe::test::sim
