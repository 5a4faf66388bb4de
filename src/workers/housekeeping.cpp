/*
 * Periodic upkeep of the note queue: HousekeepingSql builds the statements, and the functions
 * below use them to resume rows interrupted mid-step, close or requeue notes stuck in sending
 * (asking SEFAZ by access key), answer pending service-status requests, refresh a heartbeat row,
 * and unblock the queue while reporting an expired certificate. Each reader copies its rows into a
 * vector and closes the rowset before issuing any update, so the connection never has two
 * statements open. Each row about to be changed is first claimed through the optional RowClaims
 * and released afterwards, so another live instance skips it. Most failures are written to the
 * database log; AjustarNotasPresas lets its errors propagate.
 */
#include "workers/housekeeping.h"

#include <cctype>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <soci/soci.h>

#include "assembly/erp_row.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "dfe/dfe_ssl.h"
#include "dfe/nfe_servicos.h"

namespace zunfe {

namespace HousekeepingSql {

namespace {

// The age and due-time condition of a stuck row. The ERP's Oracle statements
// do not look at the due time.
std::string OlderThan(const Dialect& d, int minutes) {
    // The minutes are written into the SQL as literal text, so 2 gives "> 2".
    const std::string n = std::to_string(minutes);
    // In Oracle, subtracting one date from another gives days; multiplying by 24*60 turns that
    // into minutes.
    if (d.IsOracle()) return " and ((SYSDATE - dataprocessamentonfe) * (24*60)) > " + n;
    // Besides the age, the row must not be scheduled for later: either it has no send time or that
    // time has already passed.
    return " and " + d.MinutesSince("dataprocessamentonfe") + " > " + n +
           " and (datahoraenvio is null or datahoraenvio <= " + d.Now() + ")";
}

}  // namespace

// Queue rows moved from state '1' to '2' whose order still has protocol '0' in either the outgoing
// or the incoming complement, and that are older than 2 minutes. tiponfe is read so that the
// caller can pick the complement table. The two dialect branches differ only in spacing around the
// closing parentheses.
std::string stuckWithoutProtocol(const Dialect& d) {
    return "select numord, tiponfe from filanfe where situacaonfe = '2' and sitanterior = '1' and ( numord "
           "in "
           "(select numord from complementonfsaida where numeroprotocolo = '0'" +
           std::string(d.IsOracle() ? ") OR  numord in (select numord from complementonfentra where "
                                      "numeroprotocolo = '0') )"
                                    : ") OR numord in (select numord from complementonfentra where "
                                      "numeroprotocolo = '0'))") +
           OlderThan(d, 2);
}

// Rows in '2' or 'Z' coming from '1' or '5' that have an outgoing receipt but no protocol after 3
// minutes. Only numord is selected, so these StuckRows carry an empty tipoNfe.
std::string stuckWithReceipt(const Dialect& d) {
    return "select numord from filanfe where situacaonfe in ( '2', 'Z') and sitanterior in ('1', '5') and "
           "numord in (select numord from complementonfsaida where numeroprotocolo = '0' and recibonfe <> "
           "'0')" +
           OlderThan(d, 3);
}

// _NOME is bound as a named parameter by AtualizarMonitoramento, not written into the text.
std::string heartbeat() {
    return "UPDATE MONITORA_APLICATIVO SET CONTROLE = 1 WHERE NOME_APLICATIVO =:_NOME ";
}

// branchList is appended directly after "in", so it must already be a parenthesised list; an empty
// list means no branch filter.
std::string pendingStatusRequests(const std::string& uf, const std::string& branchList) {
    std::string sql =
        "select id, filial, tipomudanca from consultastatusservicosefaz where dataretorno is null and "
        "uf = " +
        Quoted(uf);
    if (!branchList.empty()) sql += " and filial in " + branchList;
    return sql;
}

std::string answerStatusRequest(const Dialect& d, const std::string& codigo, const std::string& texto,
                                const std::string& id) {
    // The timestamp term carries its own trailing comma so that the codigoretorno assignment can
    // follow it.
    const std::string now = d.IsOracle() ? "sysdate," : d.Now() + " ,";
    // id is written unquoted; ProcessarConsultasStatus skips any id that is not all digits before
    // calling this.
    return "update consultastatusservicosefaz set dataretorno = " + now +
           " codigoretorno = " + Quoted(codigo) + ", textoretorno = " + Quoted(texto) + " where id = " + id;
}

// With no branch list, every row of statusfilanfe is reset.
std::string unblockQueue(const std::string& branchList) {
    if (branchList.empty()) return "update statusfilanfe set SITUACAOFILANFE  = 0 ";
    return "update statusfilanfe set SITUACAOFILANFE  = 0 where filial in " + branchList;
}

// faixa is checked with IsDigitList before being written into the SQL, and invalid text throws
// instead. When it is non-empty, only rows whose last numord digit is in the list are selected.
std::string interruptedRows(const Dialect& d, const std::string& branchList, std::string_view faixa) {
    if (!faixa.empty() && !IsDigitList(faixa))
        throw std::invalid_argument("Faixa de numord inválida: [" + std::string(faixa) + "]");
    // The three interrupted (current, previous) state pairs are 2/1, X/4 and Y/3.
    std::string sql =
        "select numord, situacaonfe from filanfe where ((situacaonfe = '2' and sitanterior = '1') or "
        "(situacaonfe = 'X' and sitanterior = '4') or (situacaonfe = 'Y' and sitanterior = '3'))";
    if (!branchList.empty()) sql += " and filial in " + branchList;
    if (!faixa.empty()) sql += " and " + d.LastDigit("numord") + " in ( " + std::string(faixa) + ")";
    return sql;
}

// The row goes back to its previous state only while it is still in the state that was read, so a
// row that moved in the meantime is left alone and the update affects 0 rows.
std::string resumeInterrupted(const std::string& numord, const std::string& state) {
    return "update filanfe set situacaonfe = sitanterior where numord = " + numord +
           " and situacaonfe = " + Quoted(state);
}

}  // namespace HousekeepingSql

namespace {

// The order number as a claim's number; none for one too long to be a number.
std::optional<long long> ClaimNumber(const std::string& numord) {
    // At most 18 digits keeps stoll within long long, whose maximum has 19 digits; empty or
    // non-digit text has no number.
    if (numord.empty() || numord.size() > 18 || !IsDigits(numord)) return std::nullopt;
    return std::stoll(numord);
}

// Takes the row's claim for a moment of housekeeping; false when another live
// instance holds it. Without claims every row is free.
bool TakeForHousekeeping(RowClaims* claims, const std::string& numord) {
    const auto n = ClaimNumber(numord);
    // With no claims, or a numord that has no number, the row counts as free.
    return claims == nullptr || !n || claims->Take(*n);
}

void ReleaseAfterHousekeeping(RowClaims* claims, const std::string& numord) {
    // The release uses the same conditions as the take, so only a claim that could have been taken
    // is released.
    if (const auto n = ClaimNumber(numord); claims != nullptr && n) claims->Release(*n);
}

}  // namespace

// Returns false after logging when any step throws. sql always holds the last statement attempted,
// and the log quotes it.
bool RetomarLinhasInterrompidas(const DbContext& db, const std::string& filial, const std::string& faixa,
                                Pane* geral, RowClaims* claims) {
    std::string sql;
    try {
        sql = HousekeepingSql::interruptedRows(
            db.dialect, filial.empty() ? std::string() : BuildBranchList(filial), faixa);
        std::vector<std::pair<std::string, std::string>> rows;
        {
            soci::rowset<soci::row> found = (db.sql.prepare << sql);
            for (const soci::row& r : found) {
                ErpRow row(r);
                rows.emplace_back(row.Text("numord"), row.Text("situacaonfe"));
            }
        }
        std::vector<std::string> resumed;
        long long elsewhere = 0;
        for (const auto& [numord, state] : rows) {
            // Written unquoted into the statement below.
            if (!IsDigits(numord)) continue;
            if (!TakeForHousekeeping(claims, numord)) {
                ++elsewhere;
                continue;
            }
            sql = HousekeepingSql::resumeInterrupted(numord, Trim(state));
            soci::statement st = (db.sql.prepare << sql);
            // The affected-row count tells whether the state guard in resumeInterrupted still
            // matched.
            st.execute(true);
            if (st.get_affected_rows() > 0) resumed.push_back(numord);
            // The claim is held only for the length of this single update.
            ReleaseAfterHousekeeping(claims, numord);
        }
        // Every report line goes both to the database log and to the general pane.
        auto report = [&](const std::string& text) {
            const std::string line = FormatLogLine("OK", text);
            WriteDbLog(db, line);
            AddPaneLine(geral, line);
        };
        if (!resumed.empty()) {
            // The rows by name: which instance took back which row stays traceable.
            std::string names;
            // For example, resumed {"15", "27"} gives "15, 27" with the count 2.
            for (const std::string& numord : resumed) names += (names.empty() ? "" : ", ") + numord;
            report("Linhas da fila retomadas após interrupção: " + std::to_string(resumed.size()) + " (" +
                   names + ")");
        }
        if (elsewhere > 0)
            report("Linhas da fila em processamento por outra instância, não retomadas: " +
                   std::to_string(elsewhere));
        return true;
    } catch (const std::exception& e) {
        WriteDbLog(db, "Erro ao tentar retomar registros na tabela [filanfe]. Script:" + sql +
                           ".Erro: " + DbErrorMessage(e));
        return false;
    }
}

namespace {

// tipoNfe selects the complement table (outgoing or incoming).
struct StuckRow {
    std::string numord, tipoNfe;
};

// Read to the end before anything is changed: one connection, one open statement.
std::vector<StuckRow> SelectStuck(const DbContext& db, const std::string& sql, bool withType) {
    std::vector<StuckRow> out;
    // A non-digit numord throws before any row of the list has been changed.
    soci::rowset<soci::row> rows = (db.sql.prepare << sql);
    for (const soci::row& r : rows) {
        ErpRow row(r);
        StuckRow s{row.Text("numord"), withType ? row.Text("tiponfe") : ""};
        // Written unquoted into the statements that follow.
        if (!IsDigits(s.numord))
            throw std::runtime_error(InvalidNumordText("Erro ao ajustar notas presas. ", s.numord));
        out.push_back(std::move(s));
    }
    return out;
}

// The cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

namespace {

// The stored key of a stuck note; errors end the cycle like the release's others.
std::string StoredKey(const DbContext& db, const StuckRow& r) {
    // Empty when the row is missing, the key is null, or the trimmed key is not 44 digits; for
    // example, 43 digits gives empty, and the note is then closed without asking SEFAZ.
    std::optional<std::string> chave;
    SqlCommand read(
        db.sql, "select chavedeacessonfe from " + ComplementTable(r.tipoNfe) + " where numord = " + r.numord);
    read.IntoText(chave);
    if (!read.FetchFirst() || !chave) return {};
    const std::string key = Trim(*chave);
    return key.size() == 44 && IsDigits(key) ? key : std::string();
}

// The complement row is marked 'C' with its receipt reset, the return queue gets a 'C' row, and
// the queue row is deleted last. An error partway through therefore leaves the filanfe row in
// place to be found again on a later pass.
void CloseStuck(const DbContext& db, const StuckRow& r) {
    const std::string& n = r.numord;
    db.sql << "update " + ComplementTable(r.tipoNfe) +
                  " set situacaonfe = 'C', recibonfe = 0 where numord = " + n;
    // Update-or-insert keeps a single filaretornonfe row per numord.
    if (SqlCommand(db.sql, "select numord from filaretornonfe where numord = " + n).FetchFirst())
        db.sql << "update filaretornonfe set situacaonfe = 'C' where numord = " + n;
    else
        db.sql << "insert into filaretornonfe (numord, tipoes, situacaonfe) values (" + n + ", " +
                      Quoted(Upper(r.tipoNfe)) + ", 'C')";
    db.sql << "delete from filanfe where numord = " + n;
}

}  // namespace

// nfe is captured by reference, so it must outlive the returned function. An ambienteWs of 1 means
// production and any other value homologation.
AskKeyAtSefaz AskWithEngine(TNFeServicosContexto& nfe, int ambienteWs) {
    return [&nfe, ambienteWs](const std::string& chave) {
        TConfiguracoesNFe& conf = nfe.Configuracoes;
        const TZuTipoAmbiente ambiente = conf.WebServices.Ambiente;
        const bool validarDigest = conf.Geral.ValidarDigest;
        KeyAnswer outcome;
        try {
            conf.WebServices.Ambiente =
                ambienteWs == 1 ? TZuTipoAmbiente::taProducao : TZuTipoAmbiente::taHomologacao;
            // No note of this key is loaded: there is no digest to compare with.
            conf.Geral.ValidarDigest = false;
            TNFeConsulta consulta(nfe);
            consulta.SetNFeChave(chave);
            consulta.Executar();
            // The listed codes mean the key is Held and 217 means Unknown. Any other code only
            // fills in the reason, and AjustarNotasPresas then keeps the note for another try.
            switch (consulta.cStat) {
                case 100:
                case 150:  // authorized
                case 101:
                case 151:
                case 155:  // cancelled
                case 110:
                case 301:
                case 302:
                case 303:  // denied
                    outcome.at = KeyAtSefaz::Held;
                    break;
                case 217:
                    outcome.at = KeyAtSefaz::Unknown;
                    break;
                default:
                    outcome.reason = std::to_string(consulta.cStat) + " - " + consulta.XMotivo;
                    break;
            }
        } catch (const std::exception& e) {
            // Left for a later pass, which asks again.
            outcome.reason = e.what();
        }
        // This runs after the catch, so the environment and digest setting are restored on both
        // paths.
        conf.WebServices.Ambiente = ambiente;
        conf.Geral.ValidarDigest = validarDigest;
        return outcome;
    };
}

// The first pass decides each note by what SEFAZ says about its key. The second pass returns rows
// that have a receipt to their previous state without asking. There is no try here, so any
// database error ends the call.
void AjustarNotasPresas(const DbContext& db, RowClaims* claims, const AskKeyAtSefaz& ask) {
    long long elsewhere = 0;
    auto log = [&](const std::string& text) { WriteDbLog(db, FormatLogLine("OK", text)); };
    for (const StuckRow& r : SelectStuck(db, HousekeepingSql::stuckWithoutProtocol(db.dialect), true)) {
        if (!TakeForHousekeeping(claims, r.numord)) {
            ++elsewhere;
            continue;
        }
        const std::string chave = StoredKey(db, r);
        // No usable key counts as Unknown, and a missing ask function as NoAnswer.
        const KeyAnswer answer = chave.empty() ? KeyAnswer{KeyAtSefaz::Unknown, {}}
                                 : ask         ? ask(chave)
                                       : KeyAnswer{KeyAtSefaz::NoAnswer, "consulta por chave indisponível"};
        if (answer.at == KeyAtSefaz::Unknown) {
            CloseStuck(db, r);
            log("Nota presa em envio sem registro na SEFAZ, encerrada: " + r.numord);
        } else if (answer.at == KeyAtSefaz::Held) {
            // This moves situacaonfe back to sitanterior ('1') only while it is still '2', so the
            // queue sends the note again to record it.
            db.sql << HousekeepingSql::resumeInterrupted(r.numord, "2");
            log("Nota presa em envio consta na SEFAZ, devolvida à fila para registro: " + r.numord);
        } else {
            log("Nota presa em envio sem resposta da SEFAZ na consulta por chave, mantida para nova "
                "tentativa: " +
                r.numord + ". Motivo: " + answer.reason);
        }
        ReleaseAfterHousekeeping(claims, r.numord);
    }
    for (const StuckRow& r : SelectStuck(db, HousekeepingSql::stuckWithReceipt(db.dialect), false)) {
        if (!TakeForHousekeeping(claims, r.numord)) {
            ++elsewhere;
            continue;
        }
        // Unlike resumeInterrupted, this does not check the current state.
        db.sql << "update filanfe set situacaonfe = sitanterior where numord = " + r.numord;
        ReleaseAfterHousekeeping(claims, r.numord);
    }
    if (elsewhere > 0)
        log("Notas presas em processamento por outra instância, não liberadas: " + std::to_string(elsewhere));
}

// Trace: "37905" with codigoUF 35 gives teSVCAN, and with 21 gives teSVCRS; an unlisted
// tipoMudanca returns atual unchanged.
TZuTipoEmissao FormaDaConsultaStatus(std::string_view tipoMudanca, int codigoUF, TZuTipoEmissao atual) {
    auto in = [&](std::initializer_list<std::string_view> codes) {
        for (std::string_view c : codes)
            if (c == tipoMudanca) return true;
        return false;
    };
    if (in({"37904", "37911", "37914"})) return TZuTipoEmissao::teDPEC;
    if (in({"37905", "37907", "37915"})) {
        static constexpr int kSvcAn[] = {11, 12, 14, 15, 16, 17, 22, 23, 24, 25,
                                         27, 28, 31, 32, 33, 35, 42, 43, 53};
        for (int c : kSvcAn)
            if (c == codigoUF) return TZuTipoEmissao::teSVCAN;
        return TZuTipoEmissao::teSVCRS;
    }
    if (in({"37908", "37918", "37910"})) return TZuTipoEmissao::teNormal;
    return atual;
}

namespace {

struct StatusRequest {
    std::string id, tipoMudanca;
};

// 1 is production and 2 homologation; any other value throws. In ProcessarConsultasStatus that
// happens after the "000" answer and reaches the outer catch, which ends the loop.
TZuTipoAmbiente AmbienteDaConfiguracao(int ambienteWs) {
    if (ambienteWs != 1 && ambienteWs != 2)
        throw EZuDFeException("Valor string inválido para TZuTipoAmbiente: " + std::to_string(ambienteWs));
    return ambienteWs == 1 ? TZuTipoAmbiente::taProducao : TZuTipoAmbiente::taHomologacao;
}

// A failing update is logged and the requests go on.
void AnswerRequest(const DbContext& db, const std::string& sql) {
    try {
        db.sql << sql;
    } catch (const std::exception& e) {
        WriteDbLog(db, "Erro ao tentar ajustar Consulta Status SEFAZ. Script:" + sql +
                           ".Erro: " + DbErrorMessage(e));
    }
}

}  // namespace

// Each request is answered twice: first "000" sets dataretorno, so the pending select no longer
// returns it, then the service's cStat and xMotivo are written. FormaEmissao is changed for each
// request and put back at the end.
void ProcessarConsultasStatus(TNFeServicosContexto& nfe, const DbContext& db, const std::string& filial,
                              int ambienteWs) {
    TConfiguracoesNFe& conf = nfe.Configuracoes;
    const TZuTipoEmissao lembrada = conf.Geral.FormaEmissao;
    std::string sql = HousekeepingSql::pendingStatusRequests(
        conf.WebServices.UF(), filial.empty() ? std::string() : BuildBranchList(filial));
    try {
        std::vector<StatusRequest> requests;
        {
            soci::rowset<soci::row> rows = (db.sql.prepare << sql);
            for (const soci::row& r : rows) {
                ErpRow row(r);
                requests.push_back({row.Text("id"), row.Text("tipomudanca")});
            }
        }
        for (const StatusRequest& r : requests) {
            // Written unquoted into the answer statements.
            if (!IsDigits(r.id)) {
                WriteDbLog(db,
                           "Erro ao tentar ajustar Consulta Status SEFAZ. Erro: campo id inválido (somente "
                           "dígitos): [" +
                               ShownValue(r.id) + "].");
                continue;
            }
            // The form is worked out from the remembered value, not the previous request's, so one
            // request's switch never carries over into the next.
            conf.Geral.FormaEmissao =
                FormaDaConsultaStatus(r.tipoMudanca, conf.WebServices.UFCodigo(), lembrada);
            sql = HousekeepingSql::answerStatusRequest(db.dialect, "000", "Consultando Status", r.id);
            AnswerRequest(db, sql);
            conf.WebServices.Ambiente = AmbienteDaConfiguracao(ambienteWs);
            TNFeStatusServico status(nfe);
            status.Executar();
            sql = HousekeepingSql::answerStatusRequest(db.dialect, std::to_string(status.cStat),
                                                       status.xMotivo, r.id);
            AnswerRequest(db, sql);
        }
    } catch (const std::exception& e) {
        WriteDbLog(db,
                   "Erro ao tentar consultar status SEFAZ. Script:" + sql + ".Erro: " + DbErrorMessage(e));
    }
    // This runs after the catch as well, so an error never leaves a request's emission form in
    // place.
    conf.Geral.FormaEmissao = lembrada;
}

// When the update fails, a history row is written through a copy of the context carrying
// usuarioBd, and the error is logged; neither is retried.
void AtualizarMonitoramento(const DbContext& db, const std::string& nome, const std::string& usuarioBd) {
    // Without a name there is no row to keep alive.
    if (nome.empty()) return;
    const std::string sql = HousekeepingSql::heartbeat();
    try {
        SqlCommand(db.sql, sql).Text("_NOME", nome).Execute();
    } catch (const std::exception& e) {
        const std::string message = DbErrorMessage(e);
        DbContext history{db.sql, db.dialect, db.logFile, usuarioBd};
        InsertHistory(history, message + sql, "1");
        WriteDbLog(db, "Erro ao tentar atualizar a tabela de monitoramento de aplicativo. Script:" + sql +
                           ".Erro: " + message);
    }
}

// Every selected row is set to 0 either way. Zero affected rows is shown as a released queue and
// any other count as blocked.
void VerificarFilaCertificado(TDFeSSL& ssl, const DbContext& db, const std::string& filial, Pane* novasNFes,
                              Clock::time_point agora) {
    std::string sql;
    try {
        sql = HousekeepingSql::unblockQueue(filial.empty() ? std::string() : BuildBranchList(filial));
        soci::statement st = (db.sql.prepare << sql);
        st.execute(true);
        // execute(true) runs the update so that the affected-row count can be read.
        if (st.get_affected_rows() == 0)
            AddPaneLine(novasNFes, FormatLogLine("Ok", "****** Fila liberada ******"));
        else
            AddPaneLine(novasNFes, FormatLogLine("Atenção", "***** Fila bloqueada ******"));
        // Reported only: an expired certificate does not block the queue.
        if (agora > ssl.CertDataVenc())
            AddPaneLine(novasNFes, FormatLogLine("Ok", "*********** CERTIFICADO VENCIDO ***********"));
    } catch (const std::exception& e) {
        WriteDbLog(db, "Erro ao tentar atualizar registro na tabela [statusfilanfe]. Script:" + sql +
                           ".Erro: " + DbErrorMessage(e));
    }
}

}  // namespace zunfe
