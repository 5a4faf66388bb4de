/*
 * Moves notes through contingency emission. EnviarEPEC and EnviarFSDA mark a queue row handed over
 * by the send worker and run the engine command for EPEC/DPEC or FS-DA. ProcessarContingencia
 * walks the contingency queue: each row is checked for a numeric numord and marked, then either
 * closed as still in contingency or transmitted. A note issued in contingency without a protocol
 * is sent; any other note is queried, and a row the query leaves in filanfe is closed with the
 * SEFAZ reason. Failures go through Fail or RecordFailure, which write history, inconsistency, log
 * file and pane together.
 */
#include "workers/contingency_worker.h"

#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"

namespace zunfe {

namespace {

// Every DbContext built here carries user "1" and the log file of the routine that uses it, so
// each routine's errors land in its own file.
DbContext Context(const WorkerEnv& env, const std::string& logFile) {
    return DbContext{env.sql, env.dialect, logFile, "1"};
}

// The configured web-service environment, used as the first argument of the engine commands.
std::string Ambiente(const WorkerEnv& env) {
    return std::to_string(env.settings.ambienteWs);
}

// The reason goes into both the inconsistency and the log line; logEnd is appended to the log line
// only, e.g. "." after the invalid-key reason.
void Fail(const WorkerEnv& env, const DbContext& db, const QueueRow& row, const char* state, const char* code,
          const std::string& reason, const std::string& logEnd = "") {
    const std::string message = "Erro ao enviar NFe. Mensagem: " + reason;
    RecordFailure(db, RowContext{env.settings.filial, row.numord, row.tiponfe}, env.panes.contingencia,
                  {.state = state,
                   .code = code,
                   .history = "Erro ao enviar NFe.",
                   .inconsistency = message,
                   .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + ". " + message + logEnd)});
}

bool StillQueued(const DbContext& db, const QueueRow& row) {
    std::optional<std::string> numord;
    // numord is written unquoted, which is only reached after ProcessarLinha checked that it is
    // all digits; tiponfe is quoted. A fetched row means the query left the note in the queue.
    SqlCommand read(db.sql, "select numord from filanfe where numord = " + row.numord +
                                " and tiponfe = " + Quoted(row.tiponfe));
    return read.IntoText(numord).FetchFirst();
}

// A note in normal mode: sent when it was issued in contingency and has no
// protocol, otherwise queried so that an authorization is recorded, not repeated.
void Transmitir(const WorkerEnv& env, const DbContext& db, const QueueRow& row) {
    const std::string protocolo = ReadProtocol(db, row.numord, row.tiponfe);
    const std::string chave = Trim(ReadAccessKey(db, row.numord, row.tiponfe));
    // The key goes into a command text: anything but 44 digits is no key.
    const bool chaveValida = chave.size() == 44 && IsDigits(chave);
    // No protocol plus a key whose 35th character is not '1' counts as a contingency issue to
    // send, and so does a key too short to have that character. Such a key then fails below as
    // T09. Every other case is queried.
    if (protocolo == "0" && (chave.size() < 35 || chave[34] != '1')) {
        if (!chaveValida) return Fail(env, db, row, "G", "T09", "Chave de acesso para envio inválida", ".");
        return RunQueueCommand(env, db, row,
                               "NFE.contingencianfe(" + Ambiente(env) + "," + row.numord + "," + chave + ")");
    }
    // A protocol exists, or the key marks a normal issue, so nothing is resent. Without a valid
    // key the note cannot even be queried, and the row is closed as T07.
    if (!chaveValida)
        return Fail(env, db, row, "G", "T07", "Nota já autorizada na sefaz. Protocolo: " + protocolo);
    RunQueueCommand(env, db, row, "NFE.consultarnfe(" + chave + ",99,criacao,0,')");
    // The query records only an authorization it finds. A row it left would be
    // taken again every cycle: it is closed with what the SEFAZ said.
    if (StillQueued(db, row))
        RecordFailure(db, RowContext{env.settings.filial, row.numord, row.tiponfe}, env.panes.contingencia,
                      {.state = "G",
                       .code = "T03",
                       .history = "Erro ao recuperar protocolo.",
                       .inconsistency = "Erro ao recuperar protocolo. Mensagem: " +
                                        env.engine.WebServices.Consulta.XMotivo,
                       .logLine = FormatLogLine("ERRO", "Numord: " + row.numord +
                                                            ". Erro ao recuperar protocolo. Mensagem: " +
                                                            env.engine.WebServices.Consulta.XMotivo)});
}

void ProcessarLinha(const WorkerEnv& env, const DbContext& db, const QueueRow& row) {
    Pane* pane = env.panes.contingencia;
    // numord goes unquoted into statements and commands, so a non-numeric one only leaves a log
    // line and the row is not touched.
    if (!IsDigits(row.numord)) {
        WriteDbLog(db, FormatLogLine("ERRO", InvalidNumordText("Linha da fila ignorada. ", row.numord)));
        return;
    }
    std::string xjust;
    DbDateTime dhcont;
    // The emission mode of the note's branch decides the path. The row is marked before any work,
    // and the history text tells normal ([6]) from contingency ([7]) mode.
    const int modo = LerModoEmissao(db, row.numord, row.filial, xjust, dhcont);
    MarkQueueRow(db, pane, row, env.settings.filial,
                 {"---------------------------ENVIO CONTINGÊNCIA--------------------", "envio",
                  modo == kModoNormal ? "NFe selecionada para envio com êxito[6]"
                                      : "NFe selecionada para envio com êxito[7]",
                  "Z", "5"});
    if (modo != kModoNormal)
        Fail(env, db, row, "H", "T12", "Operando em modo de contingência (DPEC/FS-DA)");
    else
        Transmitir(env, db, row);
    // Written on every path, the failing ones included.
    AddPaneLine(pane, FormatLogLine("", "Fim Contingência: " + row.numord));
}

}  // namespace

void EnviarEPEC(const WorkerEnv& env, int modo, const QueueRow& row) {
    // Any mode other than kModoDpec is sent as EPEC.
    const bool dpec = modo == kModoDpec;
    const DbContext db = Context(env, env.logs.arqLogDpec);
    MarkQueueRow(db, env.panes.criacao, row, env.settings.filial,
                 {dpec ? "---------------------------ENVIO DPEC--------------------"
                       : "---------------------------ENVIO EPEC--------------------",
                  "envio", "NFe selecionada para envio com êxito[8]", "2", "1"});
    // EPEC and DPEC both run on the Dpec log file through db.
    RunQueueCommand(env, db, row, (dpec ? "NFE.enviardpecnfe(" : "NFE.enviarepecnfe(") + Ambiente(env) + ")");
}

void EnviarFSDA(const WorkerEnv& env, const QueueRow& row) {
    const DbContext db = Context(env, env.logs.arqLogFsda);
    MarkQueueRow(db, env.panes.criacao, row, env.settings.filial,
                 {"---------------------------ENVIO FS-DA--------------------", "envio",
                  "NFe selecionada para envio com êxito[9]", "2", "1"});
    // FS-DA only writes a file: the command gets the environment and the configured NF-e folder.
    RunQueueCommand(env, db, row,
                    "NFE.criararquivofsda(" + Ambiente(env) + "," + env.settings.localNfe + ")");
}

void ProcessarContingencia(const WorkerEnv& env) {
    const DbContext db = Context(env, env.logs.arqLogContingencia);
    // The selection is not guarded here, so its exception reaches the caller. The rows then run
    // one by one, with env.pump handed to ForEachQueueRow.
    const auto rows = SelectQueueRows(db, QueueWorker::Contingencia, env.settings.filial, env.settings.faixa);
    ForEachQueueRow(rows, env.pump, [&](const QueueRow& row) { ProcessarLinha(env, db, row); });
}

}  // namespace zunfe
