#pragma once
// What the simulated authority remembers between requests and restarts:
// authorized notes, receipts, events and voided ranges, in one SQLite file.
// Not thread-safe: the services run one request at a time over it.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zunfe::sim {

struct NotaGravada {
    std::string chave, cnpj, modelo;
    int64_t serie = 0, nnf = 0;
    std::string digVal, nProt, dhRecbto;
    int64_t autorizadaEm = 0;  // seconds since the epoch, simulator clock
    int situacao = 100;        // 100 authorized, 101 cancelled
    std::string protNFe;       // the protocol element as answered
};

struct ReciboGravado {
    std::string nRec, cnpj, dhRecbto;
    int64_t consultasPendentes = 0;  // queries still answered "in processing"
    std::string protocolos;          // the protNFe elements of the lote
};

struct EventoGravado {
    std::string chave, tpEvento;
    int64_t nSeq = 0;
    std::string cnpj, nProt, dhReg;
    std::string procEvento;  // procEventoNFe element as the query returns it
    std::string dados;       // EPEC: the note data the later authorization must match
};

struct InutilizacaoGravada {
    std::string id, cnpj, modelo;
    int64_t serie = 0, nIni = 0, nFin = 0;
    std::string nProt, dhRecbto;
};

class SimStore {
  public:
    explicit SimStore(const std::filesystem::path& file);
    ~SimStore();
    SimStore(const SimStore&) = delete;
    SimStore& operator=(const SimStore&) = delete;

    // Next number of a named sequence ("prot", "rec"); kept in the file so a
    // restarted simulator never repeats a protocol.
    int64_t NextNumber(const std::string& sequence);

    std::optional<NotaGravada> Nota(const std::string& chave);
    std::optional<NotaGravada> NotaPorNumero(const std::string& cnpj, const std::string& modelo,
                                             int64_t serie, int64_t nnf);
    void GravarNota(const NotaGravada& nota);
    void MarcarCancelada(const std::string& chave);
    // Every note of an authorization request that got as far as its own checks,
    // with the status it was answered: a client that sends a note twice shows
    // up here (204 or 539 after the 100), however the second answer went.
    void RegistrarPedidoAutorizacao(const std::string& chave, int64_t nnf, int cStat);

    std::optional<ReciboGravado> Recibo(const std::string& nRec);
    void GravarRecibo(const ReciboGravado& recibo);
    void GravarConsultasPendentes(const std::string& nRec, int64_t pendentes);

    std::optional<EventoGravado> Evento(const std::string& chave, const std::string& tpEvento, int64_t nSeq);
    std::vector<EventoGravado> Eventos(const std::string& chave);
    void GravarEvento(const EventoGravado& evento);
    // EPEC registrations of this author whose note has not been authorized.
    std::vector<EventoGravado> EpecsPendentes(const std::string& cnpj);

    std::optional<InutilizacaoGravada> Inutilizacao(const std::string& id);
    // Voided ranges of the series that hold at least one number of [nIni, nFin].
    std::vector<InutilizacaoGravada> InutilizacoesNaFaixa(const std::string& cnpj, const std::string& modelo,
                                                          int64_t serie, int64_t nIni, int64_t nFin);
    std::optional<NotaGravada> NotaNaFaixa(const std::string& cnpj, const std::string& modelo, int64_t serie,
                                           int64_t nIni, int64_t nFin);
    void GravarInutilizacao(const InutilizacaoGravada& inut);

  private:
    class Statement;
    void Exec(const char* sql);

    sqlite3* db_ = nullptr;
};

}  // namespace zunfe::sim
