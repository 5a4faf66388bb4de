/*
 * Builds the headless service around one shared DatabaseLink that holds the database session, the
 * main engine and the worker settings. Every hook and every cycle step is a lambda that captures
 * that link. BuildServices fills the connect, disconnect, reconnect, error-text and heartbeat
 * hooks, then pushes the steps in the order the cycle runs them, each with its gate. When more
 * than one note may be in flight, ServiceSlot gives each extra note its own engine and session,
 * sharing the main engine's certificate and endpoints. queueCounts reports the queue table grouped
 * by state.
 */
#include <algorithm>
#include <memory>

#include <soci/soci.h>

#include "app/engine_setup.h"
#include "app/headless_runner.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "db/row_claims.h"
#include "workers/cce_worker.h"
#include "workers/contingency_worker.h"
#include "workers/email_worker.h"
#include "workers/housekeeping.h"
#include "workers/queue_workers.h"

namespace zunfe {

// A field-by-field copy of the database part of the settings. The password arrives already
// decrypted by LoadSettings.
DbSettings ToDbSettings(const ServiceSettings& s) {
    DbSettings db;
    db.tipoBd = s.tipoBd;
    db.hostBd = s.hostBd;
    db.nomeBd = s.nomeBd;
    db.usuarioBd = s.usuarioBd;
    db.senhaBd = s.senhaBd;
    db.driver = s.driverBd;
    db.porta = s.portaBd;
    db.connectionString = s.connectionString;
    return db;
}

namespace {

// One note in flight's own engine, DANFE report and database session, set up
// once from the settings. The certificate and the endpoint table are those the
// service's engine loaded.
class ServiceSlot final : public FlightSlot {
  public:
    // Configures its own engine and DANFE from the same settings, then takes the main engine's
    // certificate and endpoint table instead of loading its own.
    ServiceSlot(TZuNFe& principal, const ServiceSettings& s, const DbSettings& db, ActivityLog geral,
                const std::filesystem::path& folder)
        : db_(db), geral_(std::move(geral)), folder_(folder) {
        ConfigureEngine(engine_, danfe_, s, folder);
        engine_.SSL.CompartilharCertificado(principal.SSL);
        engine_.Endpoints().CompartilharDe(principal.Endpoints());
    }
    // Destroying a slot closes its session.
    ~ServiceSlot() override { Disconnect(); }
    TZuNFe& Engine() override { return engine_; }
    soci::session& Session() override { return sql_; }
    void Connect() override {
        // A session that already has a backend is kept, so Connect can be called before every use
        // of the slot.
        if (sql_.get_backend() != nullptr) return;
        if (!ConnectDatabase(sql_, db_, geral_, folder_))
            throw DatabaseFailure(
                "Não foi possível conectar a sessão de um envio simultâneo ao banco de dados.");
    }
    void Disconnect() override { DisconnectDatabase(sql_, db_.tipoBd, geral_.file); }

  private:
    TZuNFe engine_;
    TZuNFeDANFeRL danfe_;
    soci::session sql_;
    DbSettings db_;
    ActivityLog geral_;
    std::filesystem::path folder_;
};

// The one connection of the process, shared by the cycle and the heartbeat,
// and the one engine with its DANFE report.
struct DatabaseLink {
    soci::session sql;
    DbSettings settings;
    TZuNFe engine;
    TZuNFeDANFeRL danfe;
    WorkerSettings workers;
    EmailSettings email;
    EmailWorkerState emailState;  // the day of the last digest, for the whole run
    bool retomada = false;        // rows left working by an earlier run or session waiting again
    // The claims of the rows this instance works; made with the session, and
    // gone with it (PostgreSQL) or with the process (SQLite).
    std::unique_ptr<RowClaims> claims;
    // The slots of the notes in flight (EnviosSimultaneos above 1); last, so
    // that they end before what they use.
    std::unique_ptr<NotesInFlight> flight;

    // Opened on first use with the session as it is at that moment, and kept for the life of the
    // link. SessionClosed informs the claims that their session is gone; it does not drop them.
    RowClaims* Claims() {
        if (!claims) claims = OpenRowClaims(sql, settings.tipoBd);
        return claims.get();
    }
    // The session was closed (a cycle failed on the database, or the end): the
    // claims that lived in it went with it, and after the next connection the
    // rows this instance left claimed are taken up again by asking the SEFAZ.
    void SessionClosed() {
        // Setting retomada back to false makes the next run of the retomada step resume the
        // interrupted rows again.
        if (claims) claims->SessionLost();
        retomada = false;
    }
};

// Copies the SMTP fields and the already decoded message lines for the email steps.
EmailSettings ToEmailSettings(const ServiceSettings& s) {
    EmailSettings e;
    e.hostSmtp = s.hostSmtp;
    e.portaSmtp = s.portaSmtp;
    e.usuarioSmtp = s.usuarioSmtp;
    e.usuario2Smtp = s.usuario2Smtp;
    e.senhaSmtp = s.senhaSmtp;
    e.sslEmail = s.sslEmail;
    e.tlsEmail = s.tlsEmail;
    e.assuntoEmail = s.assuntoEmail;
    e.mensagem = s.mensagem;
    e.assuntoEmailCancelado = s.assuntoEmailCancelado;
    e.mensagemCancelado = s.mensagemCancelado;
    e.usuarioResponsavel = s.usuarioResponsavel;
    e.emailAuditoria = s.emailAuditoria;
    e.transportadoraEmail = s.transportadoraEmail;
    e.transportadoraSimplesEmail = s.transportadoraSimplesEmail;
    e.caBundle = s.caBundle;
    return e;
}

// The workers' view of the settings, plus a CommandMail built from the same SMTP fields.
WorkerSettings ToWorkerSettings(const ServiceSettings& s) {
    WorkerSettings w;
    w.filial = s.filial;
    w.faixa = s.faixa;
    w.ambienteWs = s.ambienteWs;
    w.salvarXmlBd = s.salvarXmlBd;
    w.fuso = s.fuso;
    w.conexaolenta = s.conexaolenta;
    w.sincrono = s.sincrono;
    w.localNfe = s.localNfe;
    w.localPdf = s.localPdf;
    w.mail = CommandMail{.host = s.hostSmtp,
                         .porta = s.portaSmtp,
                         .usuario = s.usuarioSmtp,
                         .usuario2 = s.usuario2Smtp,
                         .senha = s.senhaSmtp,
                         .assunto = s.assuntoEmail,
                         .assuntoCancelado = s.assuntoEmailCancelado,
                         .mensagem = s.mensagem,
                         .mensagemCancelado = s.mensagemCancelado,
                         .ssl = s.sslEmail,
                         .tls = s.tlsEmail,
                         .caBundle = s.caBundle};
    return w;
}

}  // namespace

// The cycle's steps in their fixed order.
HeadlessServices BuildServices(ServiceContext& context) {
    // Every hook and step holds the link through the shared_ptr, so the link lives as long as the
    // returned services do.
    HeadlessServices services;
    auto link = std::make_shared<DatabaseLink>();
    link->settings = ToDbSettings(context.settings);
    // The main engine is configured once here; the slots created later share its certificate and
    // endpoints.
    ConfigureEngine(link->engine, link->danfe, context.settings, context.paths.folder);

    ActivityLog geral = context.Log(Channel::Geral);
    std::filesystem::path folder = context.paths.folder;
    services.hooks.connect = [link, geral, folder] {
        return ConnectDatabase(link->sql, link->settings, geral, folder);
    };
    services.hooks.disconnect = [link, file = geral.file] {
        DisconnectDatabase(link->sql, link->settings.tipoBd, file);
        // The session is closed first, then the link resets its resumption flag and notifies the
        // claims.
        link->SessionClosed();
    };
    // While the database is away each attempt would write the same line; the
    // cycle has reported the outage once.
    services.hooks.reconnect = [link, folder] {
        return ConnectDatabase(link->sql, link->settings, ActivityLog{nullptr, ""}, folder);
    };
    services.hooks.databaseError = [link](const std::exception& e) {
        return DatabaseErrorText(e, link->settings);
    };
    // The dialect follows the database type number, which LoadSettings keeps within 0 to 3.
    const Dialect dialect(static_cast<DbKind>(link->settings.tipoBd));
    link->workers = ToWorkerSettings(context.settings);
    // A copy of the settings, so the heartbeat and the slot factory keep these values whatever
    // later happens to the context.
    const ServiceSettings settings = context.settings;
    services.hooks.writeHeartbeat = [link, dialect, file = geral.file, settings] {
        AtualizarMonitoramento(DbContext{link->sql, dialect, file, "1"}, settings.nomeAppMonitoramento,
                               settings.usuarioBd);
    };
    const LogFileNames logs = context.logs;
    const CommandPanes panes{.criacao = context.PaneFor(Channel::Envio),
                             .contingencia = context.PaneFor(Channel::Contingencia),
                             .cancelamento = context.PaneFor(Channel::Cancelamento),
                             .inutilizacao = context.PaneFor(Channel::Inutilizacao),
                             .email = context.PaneFor(Channel::Email)};
    // With EnviosSimultaneos=1, no NotesInFlight is made and `flight` stays null, and the envio
    // and email steps receive that null.
    if (context.settings.enviosSimultaneos > 1) {
        link->flight = std::make_unique<NotesInFlight>(
            context.settings.enviosSimultaneos,
            [raw = link.get(), settings, geral, folder]() -> std::unique_ptr<FlightSlot> {
                // Not the shared pointer: the link owns the slots.
                return std::make_unique<ServiceSlot>(raw->engine, settings, raw->settings, geral, folder);
            });
    }
    // Turns a worker function that takes a WorkerEnv into a step. The env is built anew at each
    // run, so Claims() and the session are read at that moment.
    auto worker = [link, dialect, logs, panes](void (*run)(const WorkerEnv&)) {
        return [link, dialect, logs, panes, run] {
            run(WorkerEnv{link->engine, link->sql, dialect, link->workers, panes, logs, {}, link->Claims()});
        };
    };
    // Only envio receives the in-flight slots and the stop check ServiceStopRequested.
    auto envio = [link, dialect, logs, panes] {
        EnviarNFes(WorkerEnv{.engine = link->engine,
                             .sql = link->sql,
                             .dialect = dialect,
                             .settings = link->workers,
                             .panes = panes,
                             .logs = logs,
                             .pump = {},
                             .claims = link->Claims(),
                             .flight = link->flight.get(),
                             .stop = ServiceStopRequested});
    };
    services.steps.push_back(
        {"retomada", StepGate::Always, [link, dialect, file = geral.file, pane = geral.pane] {
             // Once a resumption reports success, it is skipped until SessionClosed resets the
             // flag; a false result makes the step try again next cycle.
             if (link->retomada) return;
             link->retomada =
                 RetomarLinhasInterrompidas(DbContext{link->sql, dialect, file, "1"}, link->workers.filial,
                                            link->workers.faixa, pane, link->Claims());
         }});
    // The first five steps run on every cycle (StepGate::Always); the later ones run under the
    // shared-range or SMTP gates.
    services.steps.push_back({"envio", StepGate::Always, envio});
    services.steps.push_back({"cancelamento", StepGate::Always, worker(CancelarNFes)});
    services.steps.push_back({"inutilizacao", StepGate::Always, worker(InutilizarNFes)});
    services.steps.push_back({"contingencia", StepGate::Always, worker(ProcessarContingencia)});
    link->email = ToEmailSettings(context.settings);
    Pane* const paneCarta = context.PaneFor(Channel::CartaCorrecao);
    // Builds a step for a correction-letter function; both such steps use the CartaCorrecao pane
    // and its own log file, not the general one.
    auto cartas = [link, dialect, file = logs.arqLogCartaCorrecao, paneCarta](auto run) {
        return [link, dialect, file, paneCarta, run] {
            const DbContext db{link->sql, dialect, file, "1"};
            run({.engine = link->engine,
                 .db = db,
                 .pane = paneCarta,
                 .filial = link->workers.filial,
                 .fuso = link->workers.fuso,
                 .salvarXmlBd = link->workers.salvarXmlBd,
                 .mail = link->email,
                 .pump = {}});
        };
    };
    services.steps.push_back({"cartaCorrecao", StepGate::SharedRange, cartas(ProcessarCartasCorrecao)});
    services.steps.push_back({"ajuste", StepGate::SharedRange, [link, dialect, file = geral.file] {
                                  // AjustarNotasPresas gets the claims and a way to query SEFAZ
                                  // through the main engine's context in the configured
                                  // environment.
                                  AjustarNotasPresas(
                                      DbContext{link->sql, dialect, file, "1"}, link->Claims(),
                                      AskWithEngine(link->engine.Contexto(), link->workers.ambienteWs));
                              }});
    services.steps.push_back({"consultastatus", StepGate::SharedRange, [link, dialect, file = geral.file] {
                                  ProcessarConsultasStatus(link->engine.Contexto(),
                                                           DbContext{link->sql, dialect, file, "1"},
                                                           link->workers.filial, link->workers.ambienteWs);
                              }});
    services.steps.push_back(
        {"email", StepGate::SharedRangeAndSmtp, [link, dialect, file = logs.arqLogEmail, pane = panes.email] {
             const DbContext db{link->sql, dialect, file, "1"};
             ProcessarEmails({.engine = link->engine,
                              .db = db,
                              .pane = pane,
                              .filial = link->workers.filial,
                              .mail = link->email,
                              .localNfe = link->workers.localNfe,
                              .localPdf = link->workers.localPdf,
                              .salvarXmlBd = link->workers.salvarXmlBd,
                              .pump = {},
                              .flight = link->flight.get()},
                             link->emailState);
         }});
    services.steps.push_back({"emailCarta", StepGate::SharedRangeAndSmtp, cartas(EnviarEmailCartasCorrecao)});
    // Reads filanfe afresh through the link's session on each call and returns (state, count)
    // pairs.
    services.queueCounts = [link] {
        std::vector<std::pair<std::string, long long>> counts;
        soci::rowset<soci::row> rows = link->sql.prepare
                                       << "select situacaonfe, count(*) from filanfe group by situacaonfe";
        // Each back-end reports the count (and SQLite even the state) in a type of its own.
        auto text = [](const soci::row& row, std::size_t i) -> std::string {
            // A null state or count becomes empty text, and an empty count is then taken as 0.
            if (row.get_indicator(i) == soci::i_null) return {};
            switch (row.get_properties(i).get_data_type()) {
                case soci::dt_integer:
                    return std::to_string(row.get<int>(i));
                case soci::dt_long_long:
                    return std::to_string(row.get<long long>(i));
                case soci::dt_unsigned_long_long:
                    return std::to_string(row.get<unsigned long long>(i));
                case soci::dt_double:
                    // A count reported as a double is cut to a whole number before becoming text:
                    // 3.0 gives "3".
                    return std::to_string(static_cast<long long>(row.get<double>(i)));
                default:
                    // Any other type, such as a text column, is read as a string.
                    return row.get<std::string>(i);
            }
        };
        for (const soci::row& row : rows) {
            const std::string count = text(row, 1);
            counts.emplace_back(text(row, 0), count.empty() ? 0 : std::stoll(count));
        }
        // Pairs sort by state text first, so the order does not depend on how the backend returned
        // the groups.
        std::sort(counts.begin(), counts.end());
        return counts;
    };
    return services;
}

}  // namespace zunfe
