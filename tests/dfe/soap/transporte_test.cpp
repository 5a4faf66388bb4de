// The libcurl back-end against the simulator over mutual TLS and against a
// plain local server for redirections and oversized answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "dfe/dfe_ssl.h"
#include "fixtures/services_at_simulator.h"

namespace zunfe::test::sim {
namespace {

class Transporte : public SuiteSimulator<::testing::Test> {
  protected:
    void SetUp() override { ConfigurarEmpresa(ssl_); }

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

TEST_F(Transporte, KeepsOneConnectionAcrossRequests) {
    // More requests than an HTTP server closes after by default (5).
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Field(Result(Status()), "cStat"), "107");
    EXPECT_EQ(ssl_.HTTPResultCode(), 200);
    EXPECT_EQ(ssl_.SSLHttpClass().ConexoesAbertas(), 1);
}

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
        const std::string erro = ErroDe([&] { Status(); });
        ssl_.TimeOut = 20000;
        for (const auto& t : c.textos) EXPECT_NE(erro.find(t), std::string::npos) << erro;
        // The next request gets a clean connection.
        sim_->Set({{"reset", "1"}});
        EXPECT_EQ(Field(Result(Status()), "cStat"), "107");
    }
}

// A server certificate from the test CA for another name.
struct CertificadoOutroNome {
    TempDir dir;
    fs::path cert = dir / "outro.pem", key = dir / "outro.key";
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
        if (rc != 0) throw std::runtime_error("openssl: " + ReadFile(dir / "log.txt"));
    }
};

TEST_F(Transporte, VerifiesTheServer) {
    const CertificadoOutroNome outro;
    httplib::SSLServer servidor(outro.cert.c_str(), outro.key.c_str());
    servidor.Post("/ws/NFeStatusServico4", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<ok/>", "text/xml");
    });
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
        TDFeSSL ssl;
        ConfigurarEmpresa(ssl);
        ssl.CABundle = c.caBundle;
        TDFeHttpRequest r;
        r.URL = "https://127.0.0.1:" + std::to_string(c.porta) + "/ws/NFeStatusServico4";
        r.ConteudoXML = SoapEnvelope("NFeStatusServico4", StatusRequest());
        const std::string erro = ErroDe([&] { ssl.Enviar(r); });
        EXPECT_EQ(erro.rfind(c.texto, 0), 0u) << erro;
        EXPECT_NE(erro.find("Falha Enviando a Requisição. Erro: "), std::string::npos) << erro;
    }
    servidor.stop();
    t.join();
}

// A plain HTTP server on loopback for what the simulator does not do.
class ServidorLocal {
  public:
    ServidorLocal() {
        porta_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
    }
    ~ServidorLocal() {
        srv_.stop();
        thread_.join();
    }
    httplib::Server& srv() { return srv_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + path;
    }
    int porta() const { return porta_; }

  private:
    httplib::Server srv_;
    int porta_ = 0;
    std::thread thread_;
};

TEST(TransporteHttp, FollowsRedirectionsAsTheWindowsStacksDo) {
    ServidorLocal local;
    std::vector<std::string> vistos;  // method, path and body of every request that reached the end
    std::string host;
    auto fim = [&](const httplib::Request& req, httplib::Response& res) {
        vistos.push_back(req.method + " " + req.path + " " + req.body);
        host = req.get_header_value("Host");
        res.set_content("<ok/>", "text/xml");
    };
    local.srv().Post("/fim", fim);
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
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.UseCertificateHTTP = false;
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
    const std::string erro = ErroDe([&] { ssl.Enviar(r); });
    EXPECT_EQ(erro.rfind("Erro Interno: 0\r\nErro HTTP: 302\r\nURL: " + local.Url("/loop/10") + "\r\n", 0),
              0u)
        << erro;
}

TEST(TransporteHttp, RefusesAnAnswerOver20MB) {
    ServidorLocal local;
    local.srv().Post("/grande", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMaxRespostaHttp + 1, 'x'), "text/xml");
    });
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.UseCertificateHTTP = false;
    TDFeHttpRequest r;
    r.URL = local.Url("/grande");
    r.ConteudoXML = "<a/>";
    const std::string erro = ErroDe([&] { ssl.Enviar(r); });
    EXPECT_NE(erro.find("Erro HTTP: 200\r\n"), std::string::npos) << erro.substr(0, 300);
    EXPECT_NE(erro.find("Falha ao Ler Dados da Resposta. Erro: 12004 - Resposta do servidor maior que 20 MB"),
              std::string::npos)
        << erro.substr(0, 300);
    EXPECT_LT(erro.size(), 1000u);
}

}  // namespace
}  // namespace zunfe::test::sim
