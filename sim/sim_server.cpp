#include "sim/sim_server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <stdexcept>

#include "sim/answer_rewrite.h"
#include "sim/peer_certificate.h"
#include "sim/sim_xml.h"

namespace zunfe::sim {
namespace {

constexpr const char* kSoapContentType = "application/soap+xml; charset=utf-8";
// The state's services at /ws/, the national environment's at /an/ws/, the
// contingency authorizers' at /svc-an/ws/ and /svc-rs/ws/.
constexpr const char* kServicePath = R"(/(?:(an|svc-an|svc-rs)/)?ws/([A-Za-z0-9]+))";

std::string Envelope(const std::string& bodyContent) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/"
           "soap-envelope\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           bodyContent + "</soap:Body></soap:Envelope>";
}

std::string SoapFault(const char* code, const std::string& reason) {
    return Envelope(std::string("<soap:Fault><soap:Code><soap:Value>soap:") + code +
                    "</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
                    EscaparXml(reason) + "</soap:Text></soap:Reason></soap:Fault>");
}

std::string Namespace(const std::string& servico) {
    return "http://www.portalfiscal.inf.br/nfe/wsdl/" + servico;
}

// The request document inside Envelope/Body/nfeDadosMsg, or the reason it is
// not there.
const xmlNode* DadosDoEnvelope(const xmlDoc* doc, const std::string& servico, std::string& erro) {
    const xmlNode* env = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!env) {
        erro = "O corpo da requisição não é um XML válido.";
        return nullptr;
    }
    if (LocalName(env) != "Envelope" || NamespaceOf(env) != kNsSoap12) {
        erro = "O documento não é um envelope SOAP 1.2.";
        return nullptr;
    }
    const xmlNode* body = Child(env, "Body");
    if (!body || NamespaceOf(body) != kNsSoap12) {
        erro = "Envelope SOAP sem Body.";
        return nullptr;
    }
    const xmlNode* msg = FirstElement(body);
    if (!msg || LocalName(msg) != "nfeDadosMsg" || NamespaceOf(msg) != Namespace(servico)) {
        erro = "O Body não traz nfeDadosMsg no namespace " + Namespace(servico) + ".";
        return nullptr;
    }
    const xmlNode* dados = FirstElement(msg);
    if (!dados) erro = "nfeDadosMsg vazio.";
    return dados;
}

// The authority trusts signers of the same CA it takes clients from.
SefazConfig ComAncora(const SimConfig& config) {
    SefazConfig sefaz = config.sefaz;
    sefaz.trustAnchor = config.clientCa;
    return sefaz;
}

// The library's queue of connections, over workers started with the server:
// the library would start them in its listening thread, and under load the
// first client would wait for them.
class Workers : public httplib::TaskQueue {
  public:
    Workers(httplib::ThreadPool& pool, bool& parado) : pool_(pool), parado_(parado) {}
    void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
    void shutdown() override {
        pool_.shutdown();
        parado_ = true;
    }

  private:
    httplib::ThreadPool& pool_;
    bool& parado_;
};

bool IsLoopback(const std::string& addr) {
    return addr == "127.0.0.1" || addr == "::1" || addr == "::ffff:127.0.0.1";
}

}  // namespace

SimServer::SimServer(SimConfig config)
    : config_(std::move(config)),
      store_(config_.db),
      checks_(CriarDocumentChecks()),
      behaviour_(config_.behaviour),
      services_(ComAncora(config_), store_, *checks_, behaviour_) {
    const std::string cert = config_.cert.string(), key = config_.key.string(),
                      ca = config_.clientCa.string();
    http_ = std::make_unique<httplib::SSLServer>([cert, key, ca](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate_chain_file(&ctx, cert.c_str()) != 1) return false;
        if (SSL_CTX_use_PrivateKey_file(&ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) return false;
        if (SSL_CTX_check_private_key(&ctx) != 1) return false;
        if (SSL_CTX_load_verify_locations(&ctx, ca.c_str(), nullptr) != 1) return false;
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(ca.c_str()))
            SSL_CTX_set_client_CA_list(&ctx, names);
        // Like the authority: no client certificate from a trusted CA, no connection.
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        // With client certificates verified, OpenSSL refuses to resume a session
        // (alert 80) unless the server names a session context; clients such as
        // libcurl resume on every new connection.
        static const unsigned char kSessionContext[] = "zunfe-sefaz-sim";
        SSL_CTX_set_session_id_context(&ctx, kSessionContext, sizeof kSessionContext - 1);
        return true;
    });
    if (!http_->is_valid())
        throw std::runtime_error("Não foi possível carregar o certificado, a chave ou a CA de clientes (" +
                                 cert + ", " + key + ", " + ca + ")");
    http_->set_payload_max_length(kMaxRequestBytes);
    // Idle or trickling connections must not starve a good client: many
    // workers, and a connection that stops sending in the middle of a
    // handshake or a request is dropped soon. Between requests the library's
    // keep-alive wait (5 s) still applies; a busy client keeps its connection
    // (the library's default closes it every 5 requests, a new handshake each time).
    http_->new_task_queue = [this] { return new Workers(*pool_, poolParado_); };
    http_->set_read_timeout(kReadTimeoutSeconds, 0);
    http_->set_keep_alive_max_count(kKeepAliveMaxRequests);
    // Answers go out at once; with Nagle a kept connection waits for the client's delayed ACK.
    http_->set_tcp_nodelay(true);
    http_->set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        listenSocket_ = sock;
    });
    Route();
    pool_ = std::make_unique<httplib::ThreadPool>(kWorkers);  // last: nothing may throw after it
}

SimServer::~SimServer() {
    Stop();
    // Never handed to a listening loop (no Start, or the port was taken).
    if (!poolParado_) pool_->shutdown();
}

void SimServer::Route() {
    // The services read their bodies themselves, so a chunked body is cut off
    // at the limit instead of being read whole.
    http_->Post(kServicePath, [this](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
        AtenderServico(req, reader, res, req.matches[2], req.matches[1]);
    });
    // Anything else takes no chunked body: only a declared length is checked
    // against the limit before reading.
    http_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        static const std::regex servicos(kServicePath);
        if (!req.has_header("Transfer-Encoding") || std::regex_match(req.path, servicos))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 411;
        res.set_header("Connection", "close");
        res.set_content("Informe Content-Length.\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    http_->Post("/control",
                [this](const httplib::Request& req, httplib::Response& res) { Controle(req, res); });
    http_->Get("/control",
               [this](const httplib::Request& req, httplib::Response& res) { Controle(req, res); });
    http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "erro desconhecido";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(SoapFault("Receiver", "Erro interno do simulador: " + what), kSoapContentType);
    });
}

int SimServer::Bind(int port) {
    const int bound = port == 0 ? http_->bind_to_any_port("127.0.0.1")
                                : (http_->bind_to_port("127.0.0.1", port) ? port : -1);
    // The library listens with a backlog of 5; a burst of connections would
    // see refused or retried handshakes. Listening again only widens the queue.
    if (bound > 0 && listenSocket_ >= 0) ::listen(listenSocket_, kBacklog);
    return bound;
}

int SimServer::Start(int port) {
    const int bound = Bind(port);
    if (bound <= 0)
        throw std::runtime_error("Não foi possível abrir a porta " + std::to_string(port) + " em 127.0.0.1");
    thread_ = std::thread([this] {
        http_->listen_after_bind();
        listenEnded_ = true;
    });
    // The library's stop() does nothing until its loop runs, and the loop
    // would then never end: a server stopped right after it started (a test
    // that makes no exchange) hung in Stop(). Start returns once it listens.
    while (!http_->is_running() && !listenEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

bool SimServer::Run(int port, const std::function<void(int)>& onListening) {
    const int bound = Bind(port);
    if (bound <= 0) return false;
    onListening(bound);
    return http_->listen_after_bind();
}

void SimServer::Stop() {
    stopping_ = true;
    waitCv_.notify_all();
    http_->stop();
    if (thread_.joinable()) thread_.join();
}

void SimServer::Esperar(int ms) {
    std::unique_lock lock(waitMutex_);
    waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

void SimServer::Pendurar(const httplib::Request& req) {
    const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
    if (fd < 0) return;
    // Bounded, so a client that never gives up cannot hold a worker forever.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!stopping_ && std::chrono::steady_clock::now() < limite) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 100) > 0) break;  // the client closed or wrote again: it has given up on this answer
    }
    shutdown(fd, SHUT_RDWR);
}

void SimServer::AtenderServico(const httplib::Request& req, const httplib::ContentReader& reader,
                               httplib::Response& res, const std::string& servico,
                               const std::string& autorizador) {
    std::string body;
    bool excedeu = false;
    const bool lido = reader([&](const char* data, size_t n) {
        if (body.size() + n > kMaxRequestBytes) return !(excedeu = true);
        body.append(data, n);
        return true;
    });
    if (!lido) {
        // Too large (declared or read so far) or a broken body: answered and
        // the connection closed, without reading the rest.
        const bool grande = excedeu || res.status == 413;
        res.status = grande ? 413 : 400;
        res.set_header("Connection", "close");
        res.set_content(grande ? "Requisição maior que o limite.\n" : "Corpo da requisição incompleto.\n",
                        "text/plain; charset=utf-8");
        return;
    }
    const bool nacional = autorizador == "an";
    if (!ServicoConhecido(servico) || (nacional && servico != "NFeRecepcaoEvento4")) {
        res.status = 404;
        res.set_content("Serviço desconhecido: " + servico + "\n", "text/plain; charset=utf-8");
        return;
    }
    const FaultMode fault = behaviour_.TakeFault(servico);
    if (const int latency = behaviour_.Snapshot().latencyMs; latency > 0) Esperar(latency);
    switch (fault) {
        case FaultMode::Http500:
            res.status = 500;
            res.set_content(SoapFault("Receiver", "Server was unable to process request. (falha simulada)"),
                            kSoapContentType);
            return;
        case FaultMode::Http503:
            res.status = 503;
            res.set_content("Service Unavailable\n", "text/plain; charset=utf-8");
            return;
        case FaultMode::Close:
            if (req.ssl) shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
            return;
        case FaultMode::Hang:
            Pendurar(req);
            return;
        case FaultMode::Empty:
            res.set_content("", kSoapContentType);
            return;
        case FaultMode::Malformed: {
            // A well-begun answer cut off in the middle of an element.
            std::string cut = Envelope("<nfeResultMsg xmlns=\"" + Namespace(servico) +
                                       "\"><cStat>107</cStat></nfeResultMsg>");
            cut.resize(cut.size() - 45);
            res.set_content(cut, kSoapContentType);
            return;
        }
        case FaultMode::NoResult:
            res.set_content(Envelope(""), kSoapContentType);
            return;
        default:
            break;
    }

    const XmlDoc doc = ParseSafe(body);
    std::string erro;
    const xmlNode* dados = DadosDoEnvelope(doc.get(), servico, erro);
    if (!dados) {
        res.status = 500;
        res.set_content(SoapFault("Sender", erro), kSoapContentType);
        return;
    }
    const std::string svc = autorizador == "svc-an" ? "SVC-AN" : autorizador == "svc-rs" ? "SVC-RS" : "";
    const SefazRequest sr{servico, nacional, CnpjDoCertificadoCliente(req.ssl),
                          dados,   svc,      fault == FaultMode::Denied302};
    std::string answer;
    if (fault == FaultMode::Paralysed108 || fault == FaultMode::Paralysed109)
        answer = services_.Paralisado(sr, fault == FaultMode::Paralysed108 ? 108 : 109);
    else if (fault == FaultMode::Consumo656)
        answer = services_.Recusa(sr, 656, "Rejeição: Consumo Indevido");
    else if (StandaloneXml(dados).size() > kMaxMensagemBytes)
        answer = services_.Recusa(sr, 214, "Rejeição: Tamanho da mensagem excedeu o limite estabelecido");
    else if (TemCaracteresDeEdicao(dados->parent))
        answer =
            services_.Recusa(sr, 588,
                             "Rejeição: Não é permitida a presença de caracteres de edição no início/fim "
                             "da mensagem ou entre as tags da mensagem");
    else
        answer = services_.Atender(sr);
    switch (fault) {
        case FaultMode::AfterClose:
            if (req.ssl) shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
            return;
        case FaultMode::AfterHang:
            Pendurar(req);
            return;
        case FaultMode::AfterEmpty:
            res.set_content("", kSoapContentType);
            return;
        default:
            break;
    }
    answer = ReescreverResposta(fault, std::move(answer));
    res.set_content(
        Envelope("<nfeResultMsg xmlns=\"" + Namespace(servico) + "\">" + answer + "</nfeResultMsg>"),
        kSoapContentType);
}

void SimServer::Controle(const httplib::Request& req, httplib::Response& res) {
    if (!IsLoopback(req.remote_addr)) {
        res.status = 403;
        res.set_content("O controle só atende a partir de 127.0.0.1.\n", "text/plain; charset=utf-8");
        return;
    }
    if (req.method == "POST") {
        std::map<std::string, std::string> settings;
        for (const auto& [k, v] : req.params) settings[k] = v;
        if (std::string erro = behaviour_.Apply(settings); !erro.empty()) {
            res.status = 400;
            res.set_content(erro + "\n", "text/plain; charset=utf-8");
            return;
        }
    }
    res.set_content(behaviour_.Describe(), "text/plain; charset=utf-8");
}

}  // namespace zunfe::sim
