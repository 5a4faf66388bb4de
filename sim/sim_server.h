#pragma once
// The HTTPS front of the simulator: mutual TLS on loopback, SOAP 1.2 in and
// out, the fault modes, and the control endpoint.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sim/sefaz_services.h"
#include "sim/sim_behaviour.h"

namespace httplib {
class SSLServer;
class ThreadPool;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace zunfe::sim {

struct SimConfig {
    std::filesystem::path cert, key, clientCa;  // PEM files: server certificate and key, CA of the clients
    std::filesystem::path db;                   // SQLite file of the authority's memory
    SefazConfig sefaz;
    Behaviour behaviour;
};

// Largest message the authority takes (the document inside nfeDadosMsg);
// a larger one is answered 214.
inline constexpr size_t kMaxMensagemBytes = 500 * 1024;
// Largest request body read at all; a larger one is refused at the HTTP level.
inline constexpr size_t kMaxRequestBytes = 1024 * 1024;
// Workers for connections; each open connection holds one while it is read.
inline constexpr size_t kWorkers = 128;
// A connection that sends nothing for this long in the middle of a handshake
// or a request is dropped.
inline constexpr int kReadTimeoutSeconds = 2;
inline constexpr int kBacklog = 256;
// Requests over one kept connection before the server closes it.
inline constexpr size_t kKeepAliveMaxRequests = 100000;

class SimServer {
  public:
    explicit SimServer(SimConfig config);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds 127.0.0.1 (port 0 picks a free one) and serves on a thread of its
    // own; returns the port.
    int Start(int port);
    // Binds and serves on the calling thread until Stop.
    bool Run(int port, const std::function<void(int)>& onListening);
    void Stop();

    BehaviourState& behaviour() { return behaviour_; }

  private:
    void Route();
    int Bind(int port);
    void AtenderServico(const httplib::Request& req, const httplib::ContentReader& reader,
                        httplib::Response& res, const std::string& servico, const std::string& autorizador);
    void Controle(const httplib::Request& req, httplib::Response& res);
    // Waits up to `ms`, less when the server stops meanwhile.
    void Esperar(int ms);
    // Holds the connection open without answering until the client leaves.
    void Pendurar(const httplib::Request& req);

    SimConfig config_;
    SimStore store_;
    std::unique_ptr<DocumentChecks> checks_;
    BehaviourState behaviour_;
    SefazServices services_;
    std::unique_ptr<httplib::ThreadPool> pool_;  // declared first: the server's loop uses it to the end
    bool poolParado_ = false;
    std::unique_ptr<httplib::SSLServer> http_;
    int listenSocket_ = -1;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::atomic<bool> stopping_{false};
    std::mutex waitMutex_;
    std::condition_variable waitCv_;
};

}  // namespace zunfe::sim
