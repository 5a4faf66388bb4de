/*
 * Keeps the simulated authority's memory in one SQLite file through the private Statement wrapper:
 * each public method prepares its own statement, binds its arguments in placeholder order, steps
 * it and maps the rows into the plain structs of the header. The templated readers fix each
 * table's column order. The constructor opens the file and creates any missing tables, so a
 * reopened file keeps its rows. Any SQLite failure, including a primary-key clash on a second
 * insert of the same key, becomes a std::runtime_error rather than a silent wrong answer.
 */
#include "sim/sim_store.h"

#include <stdexcept>

namespace zunfe::sim {

// One prepared statement with positional binding; throws on any SQLite error
// so a broken database file stops the request instead of answering wrong.
class SimStore::Statement {
  public:
    // Preparation errors, such as a mistake in the SQL text, throw here with SQLite's message,
    // before anything is bound.
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Each call takes the next placeholder. index_ starts at 0 and is pre-incremented because
    // SQLite numbers parameters from 1, so chained Binds must follow the order of the ? marks.
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be destroyed right after the call.
    Statement& Bind(const std::string& v) {
        Check(sqlite3_bind_text(stmt_, ++index_, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int64_t v) {
        Check(sqlite3_bind_int64(stmt_, ++index_, v));
        return *this;
    }
    // Returns true while a row is ready to read and false once the statement is done. Any other
    // code, such as a constraint violation on INSERT or a lock still held past the busy timeout,
    // throws.
    bool Step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    // A NULL column comes back as an empty string. The length is taken from sqlite3_column_bytes
    // after the text call, so embedded zero bytes are kept.
    std::string Text(int col) {
        const auto* p = sqlite3_column_text(stmt_, col);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, col))
                 : std::string{};
    }
    int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK) Fail();
    }
    [[noreturn]] void Fail() { throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

// sqlite3_open can hand back a handle even when it fails, so that handle is closed before
// throwing. A null handle means SQLite could not allocate one.
SimStore::SimStore(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "sem memória";
        sqlite3_close(db_);
        throw std::runtime_error("Não foi possível abrir o banco do simulador " + file.string() + ": " + msg);
    }
    // A request that meets a lock waits up to 5000 ms. After that comes the BUSY error, which Step
    // turns into an exception.
    sqlite3_busy_timeout(db_, 5000);
    // With write-ahead logging, readers on other connections to the file are not blocked by a
    // writer.
    Exec("PRAGMA journal_mode=WAL");
    // Every statement uses IF NOT EXISTS, so opening an existing file keeps its data. The
    // nota_numero index serves the lookups of NotaNaFaixa by issuer, model, series and number.
    // pedido_autorizacao has no key, so every repeated request for one chave is kept.
    Exec(R"(CREATE TABLE IF NOT EXISTS sequencia(nome TEXT PRIMARY KEY, valor INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS nota(chave TEXT PRIMARY KEY, cnpj TEXT NOT NULL, modelo TEXT NOT NULL,
  serie INTEGER NOT NULL, nnf INTEGER NOT NULL, digval TEXT NOT NULL, nprot TEXT NOT NULL,
  dhrecbto TEXT NOT NULL, autorizada_em INTEGER NOT NULL, situacao INTEGER NOT NULL, protnfe TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS nota_numero ON nota(cnpj, modelo, serie, nnf);
CREATE TABLE IF NOT EXISTS pedido_autorizacao(chave TEXT NOT NULL, nnf INTEGER NOT NULL, cstat INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS recibo(nrec TEXT PRIMARY KEY, cnpj TEXT NOT NULL, dhrecbto TEXT NOT NULL,
  consultas_pendentes INTEGER NOT NULL, protocolos TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS evento(chave TEXT NOT NULL, tpevento TEXT NOT NULL, nseq INTEGER NOT NULL,
  cnpj TEXT NOT NULL, nprot TEXT NOT NULL, dhreg TEXT NOT NULL, procevento TEXT NOT NULL, dados TEXT NOT NULL,
  PRIMARY KEY(chave, tpevento, nseq));
CREATE TABLE IF NOT EXISTS inutilizacao(id TEXT PRIMARY KEY, cnpj TEXT NOT NULL, modelo TEXT NOT NULL,
  serie INTEGER NOT NULL, nini INTEGER NOT NULL, nfin INTEGER NOT NULL, nprot TEXT NOT NULL,
  dhrecbto TEXT NOT NULL);)");
}

SimStore::~SimStore() {
    sqlite3_close(db_);
}

// sqlite3_exec runs each semicolon-separated statement in sql. Its error text is allocated by
// SQLite, so it is copied and then released with sqlite3_free before throwing.
void SimStore::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "erro";
        sqlite3_free(err);
        throw std::runtime_error("SQLite: " + msg);
    }
}

// One upsert both creates and advances the counter. The first call for a name inserts 1 and
// returns it, and later calls add 1, so three calls on "prot" give 1, 2 and 3.
int64_t SimStore::NextNumber(const std::string& sequence) {
    Statement up(db_,
                 "INSERT INTO sequencia(nome, valor) VALUES(?, 1) "
                 "ON CONFLICT(nome) DO UPDATE SET valor = valor + 1 RETURNING valor");
    up.Bind(sequence);
    if (!up.Step()) throw std::runtime_error("SQLite: sequência sem valor");
    const int64_t value = up.Int(0);
    // RETURNING yields a single row; stepping on to SQLITE_DONE lets the statement finish before
    // it is finalized.
    while (up.Step()) {
    }
    return value;
}

namespace {
// Shared SELECT prefix, ending in a blank so a WHERE clause can be appended. ReadNota reads by
// these column positions, so the two must change together.
constexpr const char* kNotaCols =
    "SELECT chave, cnpj, modelo, serie, nnf, digval, nprot, dhrecbto, autorizada_em, situacao, protnfe FROM "
    "nota ";

// Being a template lets this free function take the private SimStore::Statement by deduction
// without naming it.
template <class S>
NotaGravada ReadNota(S& s) {
    NotaGravada n;
    n.chave = s.Text(0);
    n.cnpj = s.Text(1);
    n.modelo = s.Text(2);
    n.serie = s.Int(3);
    n.nnf = s.Int(4);
    n.digVal = s.Text(5);
    n.nProt = s.Text(6);
    n.dhRecbto = s.Text(7);
    n.autorizadaEm = s.Int(8);
    // situacao is stored as INTEGER and narrowed back to int.
    n.situacao = static_cast<int>(s.Int(9));
    n.protNFe = s.Text(10);
    return n;
}

template <class S>
EventoGravado ReadEvento(S& s) {
    EventoGravado e;
    e.chave = s.Text(0);
    e.tpEvento = s.Text(1);
    e.nSeq = s.Int(2);
    e.cnpj = s.Text(3);
    e.nProt = s.Text(4);
    e.dhReg = s.Text(5);
    e.procEvento = s.Text(6);
    e.dados = s.Text(7);
    return e;
}

template <class S>
InutilizacaoGravada ReadInut(S& s) {
    InutilizacaoGravada i;
    i.id = s.Text(0);
    i.cnpj = s.Text(1);
    i.modelo = s.Text(2);
    i.serie = s.Int(3);
    i.nIni = s.Int(4);
    i.nFin = s.Int(5);
    i.nProt = s.Text(6);
    i.dhRecbto = s.Text(7);
    return i;
}
constexpr const char* kEventoCols =
    "SELECT chave, tpevento, nseq, cnpj, nprot, dhreg, procevento, dados FROM evento ";
constexpr const char* kInutCols =
    "SELECT id, cnpj, modelo, serie, nini, nfin, nprot, dhrecbto FROM inutilizacao ";
}  // namespace

// Primary-key lookup; an unknown chave gives nullopt.
std::optional<NotaGravada> SimStore::Nota(const std::string& chave) {
    Statement s(db_, (std::string(kNotaCols) + "WHERE chave = ?").c_str());
    s.Bind(chave);
    if (!s.Step()) return std::nullopt;
    return ReadNota(s);
}

std::optional<NotaGravada> SimStore::NotaPorNumero(const std::string& cnpj, const std::string& modelo,
                                                   int64_t serie, int64_t nnf) {
    // Treated as a range of one number, so it shares NotaNaFaixa's query.
    return NotaNaFaixa(cnpj, modelo, serie, nnf, nnf);
}

// Returns the note with the lowest nnf inside [nIni, nFin] for that issuer, model and series. With
// notes 5 and 8 stored, the range 3..10 gives 5. BETWEEN with nIni above nFin matches nothing.
std::optional<NotaGravada> SimStore::NotaNaFaixa(const std::string& cnpj, const std::string& modelo,
                                                 int64_t serie, int64_t nIni, int64_t nFin) {
    Statement s(db_,
                (std::string(kNotaCols) +
                 "WHERE cnpj = ? AND modelo = ? AND serie = ? AND nnf BETWEEN ? AND ? ORDER BY nnf LIMIT 1")
                    .c_str());
    s.Bind(cnpj).Bind(modelo).Bind(serie).Bind(nIni).Bind(nFin);
    if (!s.Step()) return std::nullopt;
    return ReadNota(s);
}

void SimStore::GravarNota(const NotaGravada& n) {
    Statement s(
        db_,
        "INSERT INTO nota(chave, cnpj, modelo, serie, nnf, digval, nprot, dhrecbto, autorizada_em, situacao, "
        "protnfe) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
    s.Bind(n.chave).Bind(n.cnpj).Bind(n.modelo).Bind(n.serie).Bind(n.nnf).Bind(n.digVal).Bind(n.nProt);
    s.Bind(n.dhRecbto).Bind(n.autorizadaEm).Bind(static_cast<int64_t>(n.situacao)).Bind(n.protNFe);
    // A second note with the same chave breaks the primary key, and Step throws.
    s.Step();
}

void SimStore::MarcarCancelada(const std::string& chave) {
    // Sets the status the header calls cancelled. An unknown chave updates no row and raises no
    // error.
    Statement s(db_, "UPDATE nota SET situacao = 101 WHERE chave = ?");
    s.Bind(chave);
    s.Step();
}

void SimStore::RegistrarPedidoAutorizacao(const std::string& chave, int64_t nnf, int cStat) {
    Statement s(db_, "INSERT INTO pedido_autorizacao(chave, nnf, cstat) VALUES(?, ?, ?)");
    s.Bind(chave).Bind(nnf).Bind(static_cast<int64_t>(cStat));
    s.Step();
}

std::optional<ReciboGravado> SimStore::Recibo(const std::string& nRec) {
    Statement s(db_,
                "SELECT nrec, cnpj, dhrecbto, consultas_pendentes, protocolos FROM recibo WHERE nrec = ?");
    s.Bind(nRec);
    if (!s.Step()) return std::nullopt;
    // Fields are listed in ReciboGravado's declaration order: nRec, cnpj, dhRecbto,
    // consultasPendentes, protocolos.
    return ReciboGravado{s.Text(0), s.Text(1), s.Text(2), s.Int(3), s.Text(4)};
}

void SimStore::GravarRecibo(const ReciboGravado& r) {
    Statement s(
        db_, "INSERT INTO recibo(nrec, cnpj, dhrecbto, consultas_pendentes, protocolos) VALUES(?,?,?,?,?)");
    s.Bind(r.nRec).Bind(r.cnpj).Bind(r.dhRecbto).Bind(r.consultasPendentes).Bind(r.protocolos);
    // An nRec that is already stored breaks the primary key and throws.
    s.Step();
}

void SimStore::GravarConsultasPendentes(const std::string& nRec, int64_t pendentes) {
    // Overwrites the remaining count rather than decrementing it, so the caller supplies the new
    // value. An unknown nRec changes nothing.
    Statement s(db_, "UPDATE recibo SET consultas_pendentes = ? WHERE nrec = ?");
    s.Bind(pendentes).Bind(nRec);
    s.Step();
}

std::optional<EventoGravado> SimStore::Evento(const std::string& chave, const std::string& tpEvento,
                                              int64_t nSeq) {
    Statement s(db_, (std::string(kEventoCols) + "WHERE chave = ? AND tpevento = ? AND nseq = ?").c_str());
    s.Bind(chave).Bind(tpEvento).Bind(nSeq);
    if (!s.Step()) return std::nullopt;
    return ReadEvento(s);
}

std::vector<EventoGravado> SimStore::Eventos(const std::string& chave) {
    // rowid order is insertion order here, since no method of this store deletes a row. Events
    // therefore come back in the order they were recorded.
    Statement s(db_, (std::string(kEventoCols) + "WHERE chave = ? ORDER BY rowid").c_str());
    s.Bind(chave);
    std::vector<EventoGravado> out;
    while (s.Step()) out.push_back(ReadEvento(s));
    return out;
}

std::vector<EventoGravado> SimStore::EpecsPendentes(const std::string& cnpj) {
    // Selects events of type 110140 filed by this cnpj whose chave has no row in nota. Once
    // GravarNota stores that chave, the event drops out of the list.
    Statement s(db_, (std::string(kEventoCols) +
                      "WHERE tpevento = '110140' AND cnpj = ? AND chave NOT IN (SELECT chave FROM nota) "
                      "ORDER BY rowid")
                         .c_str());
    s.Bind(cnpj);
    std::vector<EventoGravado> out;
    while (s.Step()) out.push_back(ReadEvento(s));
    return out;
}

void SimStore::GravarEvento(const EventoGravado& e) {
    Statement s(db_,
                "INSERT INTO evento(chave, tpevento, nseq, cnpj, nprot, dhreg, procevento, dados) "
                "VALUES(?,?,?,?,?,?,?,?)");
    // The key is (chave, tpevento, nseq), so recording the same sequence number twice for one
    // event type on one chave throws.
    s.Bind(e.chave).Bind(e.tpEvento).Bind(e.nSeq).Bind(e.cnpj).Bind(e.nProt).Bind(e.dhReg).Bind(e.procEvento);
    s.Bind(e.dados);
    s.Step();
}

std::optional<InutilizacaoGravada> SimStore::Inutilizacao(const std::string& id) {
    // Primary-key lookup by id; an unknown id gives nullopt.
    Statement s(db_, (std::string(kInutCols) + "WHERE id = ?").c_str());
    s.Bind(id);
    if (!s.Step()) return std::nullopt;
    return ReadInut(s);
}

std::vector<InutilizacaoGravada> SimStore::InutilizacoesNaFaixa(const std::string& cnpj,
                                                                const std::string& modelo, int64_t serie,
                                                                int64_t nIni, int64_t nFin) {
    // Two ranges overlap when each starts no later than the other ends, hence nini <= nFin and
    // nfin >= nIni; the binds go nFin then nIni to match. A stored range of 10..20 is found for
    // 18..25 and missed for 21..25.
    Statement s(db_, (std::string(kInutCols) +
                      "WHERE cnpj = ? AND modelo = ? AND serie = ? AND nini <= ? AND nfin >= ? ORDER BY nini")
                         .c_str());
    s.Bind(cnpj).Bind(modelo).Bind(serie).Bind(nFin).Bind(nIni);
    std::vector<InutilizacaoGravada> out;
    while (s.Step()) out.push_back(ReadInut(s));
    return out;
}

void SimStore::GravarInutilizacao(const InutilizacaoGravada& i) {
    Statement s(db_,
                "INSERT INTO inutilizacao(id, cnpj, modelo, serie, nini, nfin, nprot, dhrecbto) "
                "VALUES(?,?,?,?,?,?,?,?)");
    s.Bind(i.id).Bind(i.cnpj).Bind(i.modelo).Bind(i.serie).Bind(i.nIni).Bind(i.nFin).Bind(i.nProt).Bind(
        i.dhRecbto);
    // A repeated id breaks the primary key and throws.
    s.Step();
}

}  // namespace zunfe::sim
