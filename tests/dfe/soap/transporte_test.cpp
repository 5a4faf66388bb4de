// The libcurl back-end against the simulator over mutual TLS and against a
// plain local server for redirections and oversized answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "dfe/dfe_ssl.h"
#include "fixtures/services_at_simulator.h"

namespace zunfe::test::sim {
namespace {

// ConfigurarEmpresa prepares ssl_ before each test; Status sends one status-service SOAP request
// through it and returns the raw answer, while failures are read through ErroDe.
class Transporte : public SuiteSimulator<::testing::Test> {
  protected:
    void SetUp() override { ConfigurarEmpresa(ssl_); }

    // Only the host part changes with the argument; port and path always come from the simulator.
    std::string Url(const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(sim_->port()) + "/ws/NFeStatusServico4";
    }
    std::string Status(const std::string& host = "127.0.0.1") {
        TDFeHttpRequest r;
        r.URL = Url(host);
        r.ConteudoXML = SoapEnvelope("NFeStatusServico4", StatusRequest());
        r.SoapAction = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF";
        return ssl_.Enviar(r);
    }

    TDFeSSL ssl_;
};

// Eight sequential requests on one TDFeSSL must all answer 107 and leave exactly one open
// connection, with 200 as the last HTTP code.
TEST_F(Transporte, KeepsOneConnectionAcrossRequests) {
    // More requests than an HTTP server closes after by default (5).
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Field(Result(Status()), "cStat"), "107");
    EXPECT_EQ(ssl_.HTTPResultCode(), 200);
    EXPECT_EQ(ssl_.SSLHttpClass().ConexoesAbertas(), 1);
}

// Each simulator fault must give a fixed error text: the internal code line, the HTTP code line
// and a reason; for the 500 case the URL and the server's own body text follow.
TEST_F(Transporte, FaultsGiveTheInternalErrorText) {
    struct Caso {
        const char* fault;
        std::vector<std::string> textos;
    } casos[] = {
        {"http500",
         {"Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + Url() + "\r\nRetorno diferente de 200-202\r\n",
          "falha simulada"}},
        {"http503",
         {"Erro Interno: 0\r\nErro HTTP: 503\r\n", "Retorno diferente de 200-202\r\nService Unavailable"}},
        {"close",
         {"Erro HTTP: 0\r\n", "Falha Enviando a Requisição. Erro: 1203",
          "A conexão com o servidor foi redefinida"}},
        {"hang", {"Erro Interno: 12002\r\nErro HTTP: 0\r\n", "Erro: 12002 - TimeOut de Requisição"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fault);
        // A short time-out only where the server never answers: a loaded machine may be slow.
        ssl_.TimeOut = std::string(c.fault) == "hang" ? 1000 : 20000;
        sim_->Set({{"fault", c.fault}});
        // ErroDe runs the lambda and yields the text of what it throws, so a request that does not
        // fail leaves nothing to match.
        const std::string erro = ErroDe([&] { Status(); });
        // Restored before the recovery request below, which must not run under the 1000 ms limit.
        ssl_.TimeOut = 20000;
        for (const auto& t : c.textos) EXPECT_NE(erro.find(t), std::string::npos) << erro;
        // The next request gets a clean connection.
        sim_->Set({{"reset", "1"}});
        // Getting 107 after every fault shows the failed request left ssl_ usable for the next
        // one.
        EXPECT_EQ(Field(Result(Status()), "cStat"), "107");
    }
}

// A server certificate from the test CA for another name.
struct CertificadoOutroNome {
    // dir is declared before cert and key because their initializers use it, and members are
    // initialized in declaration order.
    TempDir dir;
    fs::path cert = dir / "outro.pem", key = dir / "outro.key";
    // Makes a new key and CSR for outro.example and signs it with the shared CA, adding the
    // subjectAltName from ext.cnf; both openssl steps run in one shell line joined by &&, and
    // their output goes to log.txt.
    CertificadoOutroNome() {
        const auto& pki = SharedTestPki();
        const fs::path csr = dir / "outro.csr", ext = dir / "ext.cnf";
        WriteFile(ext, "subjectAltName = DNS:outro.example\n");
        const int rc =
            RunTool("openssl req -new -newkey rsa:2048 -nodes -keyout '" + key.string() +
                        "' -subj '/CN=outro.example' -out '" + csr.string() + "' && openssl x509 -req -in '" +
                        csr.string() + "' -CA '" + pki.caCert.string() + "' -CAkey '" + pki.caKey.string() +
                        "' -set_serial 0x5a5a02 -days 30 -extfile '" + ext.string() + "' -out '" +
                        cert.string() + "'",
                    dir / "log.txt");
        // A nonzero exit throws with the log text, so no test runs against a missing certificate.
        if (rc != 0) throw std::runtime_error("openssl: " + ReadFile(dir / "log.txt"));
    }
};

// Two TLS checks must fail: the simulator reached with an empty CA bundle, and a server whose
// certificate comes from the trusted CA but names another host than 127.0.0.1.
TEST_F(Transporte, VerifiesTheServer) {
    const CertificadoOutroNome outro;
    httplib::SSLServer servidor(outro.cert.c_str(), outro.key.c_str());
    servidor.Post("/ws/NFeStatusServico4", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<ok/>", "text/xml");
    });
    // bind_to_any_port picks a free port before listen_after_bind runs on the thread, so porta is
    // known before any request is made.
    const int porta = servidor.bind_to_any_port("127.0.0.1");
    std::thread t([&] { servidor.listen_after_bind(); });
    struct Caso {
        const char* what;
        std::string caBundle;
        int porta;
        std::string texto;
    } casos[] = {
        {"authority not trusted", "", sim_->port(), "Erro Interno: 12045\r\nErro HTTP: 0\r\n"},
        {"host name mismatch", SharedTestPki().caCert.string(), porta,
         "Erro Interno: 12175\r\nErro HTTP: 0\r\n"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.what);
        // A fresh TDFeSSL for each case, so one case's CABundle and connection never carry into
        // the next.
        TDFeSSL ssl;
        ConfigurarEmpresa(ssl);
        ssl.CABundle = c.caBundle;
        TDFeHttpRequest r;
        r.URL = "https://127.0.0.1:" + std::to_string(c.porta) + "/ws/NFeStatusServico4";
        r.ConteudoXML = SoapEnvelope("NFeStatusServico4", StatusRequest());
        const std::string erro = ErroDe([&] { ssl.Enviar(r); });
        // The error must begin with the internal code line and also carry the send failure text.
        EXPECT_EQ(erro.rfind(c.texto, 0), 0u) << erro;
        EXPECT_NE(erro.find("Falha Enviando a Requisição. Erro: "), std::string::npos) << erro;
    }
    // stop must come before join, since listen_after_bind only returns once the server is stopped.
    servidor.stop();
    t.join();
}

// An HTTPS server on loopback (the test PKI's server certificate) for what
// the simulator does not do, and a plain one that must never be reached.
template <class Servidor>
class ServidorLocal {
  public:
    // Binds to a free loopback port and starts listening on its own thread; args go straight to
    // the server's constructor, certificate and key files for SSLServer and none for the plain
    // Server.
    template <class... A>
    explicit ServidorLocal(const char* esquema, A... args) : srv_(args...), esquema_(esquema) {
        porta_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    // Stops the server first so the listening thread can return and be joined.
    ~ServidorLocal() {
        srv_.stop();
        thread_.join();
    }
    Servidor& srv() { return srv_; }
    std::string Url(const std::string& path) const {
        return esquema_ + "://127.0.0.1:" + std::to_string(porta_) + path;
    }
    int porta() const { return porta_; }

  private:
    Servidor srv_;
    std::string esquema_;
    int porta_ = 0;
    std::thread thread_;
};

struct ServidorHttps : ServidorLocal<httplib::SSLServer> {
    ServidorHttps()
        : ServidorLocal("https", SharedTestPki().serverCertPem.c_str(),
                        SharedTestPki().serverKeyPem.c_str()) {}
};
struct ServidorHttp : ServidorLocal<httplib::Server> {
    ServidorHttp() : ServidorLocal("http") {}
};

// A client that trusts the test authority and sends no certificate of its own.
void ConfigurarCliente(TDFeSSL& ssl) {
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.UseCertificateHTTP = false;
    // This bundle is what lets the client verify ServidorHttps.
    ssl.CABundle = SharedTestPki().caCert.string();
}

// Each redirect code points at the relative Location "fim; motivo=teste"; the end must be reached
// once at /fim, with POST and body kept for 301, 302 and 307, a bodyless GET for 303, and Host
// still the original host and port.
TEST(TransporteHttp, FollowsRedirectionsAsTheWindowsStacksDo) {
    ServidorHttps local;
    std::vector<std::string> vistos;  // method, path and body of every request that reached the end
    std::string host;
    auto fim = [&](const httplib::Request& req, httplib::Response& res) {
        vistos.push_back(req.method + " " + req.path + " " + req.body);
        host = req.get_header_value("Host");
        res.set_content("<ok/>", "text/xml");
    };
    local.srv().Post("/fim", fim);
    // GET is routed too because a 303 turns the request into a GET.
    local.srv().Get("/fim", fim);
    for (int code : {301, 302, 303, 307}) {
        const std::string path = "/r" + std::to_string(code);
        auto redir = [code](const httplib::Request&, httplib::Response& res) {
            res.status = code;
            res.set_header("Location", "fim; motivo=teste");
        };
        local.srv().Post(path, redir);
        local.srv().Get(path, redir);
    }
    // Eleven hops: the last one is not followed.
    local.srv().Post(R"(/loop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        res.status = 302;
        // Each hop points at /loop/n+1 with an absolute URL built from the server's own port.
        res.set_header("Location", local.Url("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1)));
    });

    struct Caso {
        std::string path, metodoFinal;
    } casos[] = {
        {"/r301", "POST /fim <a/>"},
        {"/r302", "POST /fim <a/>"},
        {"/r303", "GET /fim "},
        {"/r307", "POST /fim <a/>"},
    };
    TDFeSSL ssl;
    ConfigurarCliente(ssl);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.path);
        vistos.clear();
        TDFeHttpRequest r;
        r.URL = local.Url(c.path);
        r.ConteudoXML = "<a/>";
        EXPECT_EQ(ssl.Enviar(r), "<ok/>");
        ASSERT_EQ(vistos.size(), 1u);
        EXPECT_EQ(vistos[0], c.metodoFinal);
        EXPECT_EQ(host, "127.0.0.1:" + std::to_string(local.porta()));
    }
    TDFeHttpRequest r;
    r.URL = local.Url("/loop/0");
    r.ConteudoXML = "<a/>";
    // Starting at /loop/0, the error must name /loop/10 and the 302 it answered, so the client
    // stops following there.
    const std::string erro = ErroDe([&] { ssl.Enviar(r); });
    EXPECT_EQ(erro.rfind("Erro Interno: 0\r\nErro HTTP: 302\r\nURL: " + local.Url("/loop/10") + "\r\n", 0),
              0u)
        << erro;
}

// Counts the connections made to a port that speaks nothing.
class Escuta {
  public:
    Escuta() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // a{} leaves sin_port 0, so bind lets the kernel choose the port and getsockname reads it
        // back into a.
        socklen_t n = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("escuta");
        porta_ = ntohs(a.sin_port);
        // poll with a 50 ms limit keeps the loop from blocking in accept, so it sees parar_ soon
        // after the destructor sets it.
        thread_ = std::thread([this] {
            while (!parar_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) == 1) {
                    const int c = ::accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        ++conexoes_;
                        ::close(c);
                    }
                }
            }
        });
    }
    // The thread is joined before fd_ is closed, so the loop never polls a closed descriptor.
    ~Escuta() {
        parar_ = true;
        thread_.join();
        ::close(fd_);
    }
    int porta() const { return porta_; }
    int conexoes() const { return conexoes_; }

  private:
    int fd_ = -1;
    int porta_ = 0;
    // Atomic because parar_ is set from the destructor's thread and conexoes_ is read by the test
    // while the loop increments it.
    std::atomic<bool> parar_{false};
    std::atomic<int> conexoes_{0};
    std::thread thread_;
};

// An HTTPS endpoint that answers 307 towards plain http, a protocol-relative, a gopher and a
// schemeless target must have none of them followed, and a plain endpoint given directly is
// refused too.
TEST(TransporteHttp, NeverLeavesHttps) {
    ServidorHttps seguro;
    ServidorHttp aberto;
    Escuta outra;
    int recebidos = 0;  // requests that reached the plain listener
    aberto.srv().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++recebidos;
        res.set_content("<ok/>", "text/xml");
    });
    const std::string destinos[] = {
        aberto.Url("/ws"),
        "//127.0.0.1:" + std::to_string(aberto.porta()) + "/ws",  // same scheme as a relative hop would keep
        "gopher://127.0.0.1:" + std::to_string(outra.porta()) + "/_POST",
        "www.example.invalid/ws",  // taken as http
    };
    for (size_t i = 0; i < std::size(destinos); ++i) {
        // i is captured by value so each handler keeps its own index into destinos.
        seguro.srv().Post("/r" + std::to_string(i), [&, i](const httplib::Request&, httplib::Response& res) {
            res.status = 307;
            res.set_header("Location", destinos[i]);
        });
    }
    TDFeSSL ssl;
    ConfigurarCliente(ssl);
    for (size_t i = 0; i < std::size(destinos); ++i) {
        SCOPED_TRACE(destinos[i]);
        TDFeHttpRequest r;
        r.URL = seguro.Url("/r" + std::to_string(i));
        r.ConteudoXML = "<NFe>assinada</NFe>";
        const std::string erro = ErroDe([&] { ssl.Enviar(r); });
        // A protocol-relative location keeps https and finds no TLS there.
        if (destinos[i].rfind("//", 0) == 0) {
            EXPECT_NE(erro.find("Falha Enviando a Requisição."), std::string::npos) << erro;
            continue;
        }
        // For the other targets the whole error text is fixed: internal code 12004, the 307, and
        // the original URL r.URL rather than the target.
        EXPECT_EQ(
            erro,
            "Erro Interno: 12004\r\nErro HTTP: 307\r\nURL: " + r.URL +
                "\r\nFalha abrindo Conexão HTTP. Erro: 12004 - redirecionamento para endereço sem https "
                "recusado\r\n");
    }
    // Nor does a plain address given as the endpoint go out.
    TDFeHttpRequest r;
    r.URL = aberto.Url("/ws");
    r.ConteudoXML = "<NFe>assinada</NFe>";
    EXPECT_EQ(ErroDe([&] { ssl.Enviar(r); }),
              "Erro Interno: 12004\r\nErro HTTP: 0\r\nURL: " + r.URL +
                  "\r\nFalha abrindo Conexão HTTP. Erro: 12004 - só https é aceito: http\r\n");
    // Neither the plain server nor the raw listener may have seen a request or a connection.
    EXPECT_EQ(recebidos, 0);
    EXPECT_EQ(outra.conexoes(), 0);
}

// A 200 answer one byte over kMaxRespostaHttp is refused with a short error; a 500 with a long
// non-XML body is quoted up to kMaxCorpoCitado bytes and marked with its full size.
TEST(TransporteHttp, AnswersAreCappedAndQuotedOnlyInPart) {
    ServidorHttps local;
    local.srv().Post("/grande", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMaxRespostaHttp + 1, 'x'), "text/xml");
    });
    // 19 MB of non-XML gave 19 MB of log line; the first 2 KB say what it was.
    const std::string lixo =
        "\xC3\xA7" + std::string(kMaxCorpoCitado - 3, 'y') + "\xC3\xA7" + std::string(500000, 'z');
    local.srv().Post("/erro", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(lixo, "text/plain");
    });
    TDFeSSL ssl;
    ConfigurarCliente(ssl);
    TDFeHttpRequest r;
    r.URL = local.Url("/grande");
    r.ConteudoXML = "<a/>";
    std::string erro = ErroDe([&] { ssl.Enviar(r); });
    EXPECT_NE(erro.find("Erro HTTP: 200\r\n"), std::string::npos) << erro.substr(0, 300);
    EXPECT_NE(erro.find("Falha ao Ler Dados da Resposta. Erro: 12004 - Resposta do servidor maior que 1 MB"),
              std::string::npos)
        << erro.substr(0, 300);
    // The oversized body is not quoted into the error: the whole text stays under 1000 bytes.
    EXPECT_LT(erro.size(), 1000u);

    r.URL = local.Url("/erro");
    erro = ErroDe([&] { ssl.Enviar(r); });
    // The marker after the quote gives lixo.size(), the whole body's length, not the quoted
    // part's.
    const std::string cabeca =
        "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: " + r.URL + "\r\nRetorno diferente de 200-202\r\n";
    // Cut before the character that would cross the 2 KB mark.
    EXPECT_EQ(erro, cabeca + lixo.substr(0, kMaxCorpoCitado - 1) +
                        " [resposta cortada: " + std::to_string(lixo.size()) + " bytes]");
}

// The SOAP layer quotes an answer it cannot use in its error: 2 KB of it.
class RespostaSemResultado : public ServicesAtSimulator {};

// The status service reaches a local HTTPS server answering 500000 bytes of 'x'; with no multibyte
// character at the cut, the error quotes exactly kMaxCorpoCitado bytes plus the full size.
TEST_F(RespostaSemResultado, IsQuotedOnlyInPart) {
    ServidorHttps local;
    const std::string lixo(500000, 'x');
    local.srv().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(lixo, "application/soap+xml");
    });
    // The endpoints file in pasta_ is rewritten to point at the local server before the
    // EndpointTable reads it.
    WriteFile(pasta_ / "servicos.ini", zunfe::sim::EndpointOverrideIni(local.porta(), "SP"));
    EndpointTable endpoints{pasta_ / "servicos.ini"};
    TNFeServicosContexto ctx{ssl_, conf_, endpoints, notas_};
    TNFeStatusServico status(ctx);
    EXPECT_EQ(ErroDe([&] { status.Executar(); }), "Erro ao obter resposta do webservice.\r\n" +
                                                      lixo.substr(0, kMaxCorpoCitado) +
                                                      " [resposta cortada: 500000 bytes]");
}

}  // namespace
}  // namespace zunfe::test::sim
