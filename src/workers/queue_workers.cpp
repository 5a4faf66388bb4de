/*
 * Runs the send, cancellation and inutilização steps of a cycle over rows picked by
 * SelectQueueRows. For each row a step reads its emission mode, takes the row with a conditional
 * state update (plus an in-memory RowClaims claim when the owner has one), checks the data the
 * command needs, and then either records a failure through RecordFailure or builds a command text
 * that RunCommand hands to DoZuNFe. The send step is split into reservation (ReservarLinhaEnvio)
 * and the work on a held row (EnviarLinhaReservada). This lets EnviarEmVoo claim rows on the
 * coordinator's session and run the rest in a slot with that slot's own engine and session. Every
 * path claims the row before it changes the row's state, and marks it before any command runs.
 */
#include "workers/queue_workers.h"

#include <array>
#include <cstdio>

#include <soci/soci.h>

#include "assembly/assembly_text.h"
#include "common/date_time.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "db/record_statements.h"
#include "db/sql_text.h"
#include "workers/contingency_worker.h"
#include "workers/housekeeping.h"

namespace zunfe {

// The extra "situacaonfe = anterior" filter makes the update a compare-and-set. With novo "2" and
// anterior "1", two instances may both run it for the same numord, but only the first finds the
// row in "1", and the second's update matches zero rows.
std::string ClaimQueueRowSql(std::string_view novo, std::string_view anterior, std::string_view numord,
                             std::string_view branchList, std::string_view tipo) {
    return SqlFor::updateQueueState(novo, anterior, numord, branchList, tipo) +
           " and situacaonfe = " + Quoted(anterior);
}

bool ClaimQueueRow(const DbContext& db, const QueueRow& row, std::string_view filial, std::string_view novo,
                   std::string_view anterior, RowClaims* claims, RowClaimGuard* guard) {
    // numord goes into SQL text and through std::stoll below, so a value with any non-digit is
    // logged and the row is left alone without a statement being run.
    if (!IsDigits(row.numord)) {
        WriteDbLog(db, FormatLogLine("ERRO", InvalidNumordText("Linha da fila ignorada. ", row.numord)));
        return false;
    }
    // An order number too long for a claim's number is worked by the queue state alone.
    const bool claimed = claims != nullptr && row.numord.size() <= 18;
    // Any number of up to 18 digits fits in a long long. "123" becomes 123, while a 19-digit
    // numord gets claimed == false and n stays 0.
    const long long n = claimed ? std::stoll(row.numord) : 0;
    // The claim before the state: a row is never in its working state without
    // the claim of a live instance, so no take-up sees it as left behind.
    if (claimed && !claims->Take(n)) return false;
    const std::string sql = ClaimQueueRowSql(novo, anterior, row.numord,
                                             filial.empty() ? "" : BuildBranchList(filial), row.tiponfe);
    // execute(true) runs the update at once; there is no result set to fetch, only the
    // affected-row count checked next.
    soci::statement st = (db.sql.prepare << sql);
    st.execute(true);
    // Zero affected rows means the row was no longer in `anterior`. The in-memory claim is let go
    // so this owner does not hold a number for a row it does not have.
    if (st.get_affected_rows() == 0) {
        if (claimed) claims->Release(n);
        return false;
    }
    // From here `guard` owns the claim. Without a guard the claim stays taken in `claims` after
    // the call.
    if (claimed && guard != nullptr) guard->Hold(claims, n);
    return true;
}

std::string FoldJustification(std::string_view text) {
    return Trim(NormalizarTextoItem(text));
}

// century drops the last two digits of currentYear. For currentYear 2080 and yy 10, century is
// 2000 and year is 2010; 2010 is below 2030, so the result is 2110. With yy 40 the result is 2040,
// because it is not below 2030.
int ExpandTwoDigitYear(int yy, int currentYear) {
    const int century = currentYear - currentYear % 100;
    const int year = century + yy;
    return year < currentYear - 50 ? year + 100 : year;
}

std::string InutilizarCommand(const std::string& cnpj, const std::string& justificativa,
                              const std::string& ano, const std::string& mod, const std::string& serie,
                              const std::string& nnf, const std::string& nnffinal) {
    // Two shapes are built. For a range, arguments are joined by ", " and the justification is
    // only trimmed. For a single number, they are joined by "," with a folded justification, and
    // nnf is given as both the first and the last number: nnf "15" with nnffinal "0" ends in
    // ",15,15)".
    if (!nnffinal.empty() && nnffinal != "0")
        return "NFE.inutilizarnfe(" + cnpj + ", " + Trim(justificativa) + ", " + ano + ", " + mod + ", " +
               serie + ", " + nnf + ", " + nnffinal + ")";
    return "NFE.inutilizarnfe(" + cnpj + "," + FoldJustification(justificativa) + "," + ano + "," + mod +
           "," + serie + "," + nnf + "," + nnf + ")";
}

std::string BuscarProtocoloCommand(const std::string& localNfe, bool pastaMensal,
                                   const std::string& pathSalvar, const std::string& chave,
                                   const std::string& recibo, int currentYear) {
    const std::string file = chave + "-nfe.xml";
    std::filesystem::path xml = localNfe;
    // The month folder is added only when pastaMensal is set and key characters 2–5 are all
    // digits. Otherwise the XML path is localNfe/<chave>-nfe.xml directly.
    if (pastaMensal && chave.size() >= 6 && IsDigits(chave.substr(2, 4))) {
        // Six characters (four-digit year plus the two key characters) and the terminating NUL fit
        // in eight bytes.
        char folder[8];
        std::snprintf(folder, sizeof folder, "%04d%s",
                      ExpandTwoDigitYear(std::stoi(chave.substr(2, 2)), currentYear),
                      chave.substr(4, 2).c_str());
        xml /= folder;
    }
    xml /= file;
    // With no save path the third argument is left empty, so the command text ends in ",)".
    const std::string salvo = pathSalvar.empty() ? "" : (std::filesystem::path(pathSalvar) / file).string();
    return "NFE.buscarprotocolonfe(" + xml.string() + "," + recibo + "," + salvo + ")";
}

namespace {

constexpr const char* kBannerEnvio = "---------------------------ENVIO NORMAL--------------------";
constexpr const char* kBannerSvc = "---------------------------SVC--------------------";

// localtime_r fills a tm owned by the caller, so notes running in parallel slots do not share the
// static buffer of localtime.
int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The caller must have checked that the date is present. Both inutilização paths call this only
// after InutHeaderProblem has passed the I02 check. buf holds two digits plus NUL.
std::string YearYY(const DbDateTime& d) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", (d->tm_year + 1900) % 100);
    return buf;
}

// Characters, not bytes: justifications carry accents.
std::size_t Utf8Length(std::string_view text) {
    // Only bytes that are not UTF-8 continuation bytes (10xxxxxx) are counted. For example, "ção"
    // is 5 bytes and counts as 3.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A null column gives an empty string, so presence checks and text building treat null and blank
// alike.
std::string Text(const std::optional<std::string>& v) {
    return v ? Trim(*v) : std::string();
}

// The emission type of SVC: SVC-AN for these states, SVC-RS for the others.
std::string SvcTpEmis(std::string_view uf) {
    static constexpr std::array<std::string_view, 19> kSvcAn = {"RO", "AC", "RR", "PA", "AP", "TO", "PI",
                                                                "CE", "RN", "PB", "AL", "SE", "MG", "ES",
                                                                "RJ", "SP", "SC", "RS", "DF"};
    for (std::string_view s : kSvcAn)
        if (s == uf) return "6";
    return "7";
}

// Every log channel of a worker uses the same session and dialect; only the log file differs.
DbContext Context(const WorkerEnv& env, const std::string& logFile) {
    return DbContext{env.sql, env.dialect, logFile, "1"};
}

// The row context carries the configured branch text from the settings, not the row's own `filial`
// column.
RowContext RowOf(const WorkerEnv& env, const QueueRow& row) {
    return RowContext{env.settings.filial, row.numord, row.tiponfe};
}

// Every command from these workers goes through here, so each one receives the same settings flags
// and event pump from the environment.
void RunCommand(const WorkerEnv& env, const DbContext& db, const QueueRow& row, const std::string& text) {
    TZuNFeCmd cmd;
    cmd.SetComando(text);
    const WorkerSettings& s = env.settings;
    DoZuNFeEntrada entrada{.engine = env.engine,
                           .db = db,
                           .row = RowOf(env, row),
                           .panes = env.panes,
                           .salvarXmlBd = s.salvarXmlBd,
                           .fuso = s.fuso,
                           .conexaolenta = s.conexaolenta,
                           .sincrono = s.sincrono,
                           .mail = s.mail,
                           .localPdf = s.localPdf,
                           .pump = env.pump};
    DoZuNFe(entrada, cmd);
}

// A refusal is recorded against the configured-branch row context, with the state, code, history,
// inconsistency and log line supplied by the caller.
void Refuse(const WorkerEnv& env, const DbContext& db, Pane* pane, const QueueRow& row,
            const Failure& failure) {
    RecordFailure(db, RowOf(env, row), pane, failure);
}

// The line of a row another instance took between its selection and our claim.
void ClaimLost(Pane* pane, const QueueRow& row) {
    AddPaneLine(pane, FormatLogLine("OK", "Nota já em processamento por outra instância: " + row.numord +
                                              ". Tipo: " + row.tiponfe));
}

// --- send ------------------------------------------------------------------

struct InutHeader {
    // Columns are optional because any of them may be null; demi is tested directly (!h.demi)
    // rather than through Text.
    std::optional<std::string> cnpj, mod, serie, nnf, nnffinal, justificativa;
    DbDateTime demi;
};

// What stops an inutilização: its code and reason, and the reason as the log
// line words it (one differs).
struct InutProblem {
    std::string code;
    std::string reason;
    std::string logReason;
};

// The pane and the history text are fixed. The caller chooses the state: "Q" for missing data and
// "L" for contingency.
void RefuseInutilizacao(const WorkerEnv& env, const DbContext& db, const QueueRow& row,
                        std::string_view state, const InutProblem& p) {
    Refuse(env, db, env.panes.inutilizacao, row,
           {.state = std::string(state),
            .code = p.code,
            .history = "Erro ao inutilizar NFe.",
            .inconsistency = "Erro ao inutilizar NFe. Mensagem: " + p.reason,
            .logLine = FormatLogLine(
                "ERRO", "Numord: " + row.numord + ". Erro ao inutilizar NFe. Mensagem: " + p.logReason)});
}

// The header fields every inutilização needs, checked in their order; none when
// the header was found and all are there.
std::optional<InutProblem> InutHeaderProblem(bool found, const InutHeader& h) {
    // A header with no row is reported as I08 before any field is looked at.
    if (!found) {
        const std::string r = "Dados necessários para a inutilização não encontrados";
        return InutProblem{"I08", r, r};
    }
    // Only the first failing check is returned, in table order. A header with both cnpj and mod
    // blank yields I01, not I03. Only I05's log wording differs from its reason.
    const struct {
        bool blank;
        const char* code;
        const char* reason;
        const char* logReason;
    } checks[] = {
        {Text(h.cnpj).empty(), "I01", "CNPJ do Emitente inválido", "CNPJ do Emitente inválido"},
        {!h.demi, "I02", "Data de emissão da nota fiscal eletrônica inválida",
         "Data de emissão da nota fiscal eletrônica inválida"},
        {Text(h.mod).empty(), "I03", "Modelo da nota fiscal eletrônica inválido",
         "Modelo da nota fiscal eletrônica inválido"},
        {Text(h.serie).empty(), "I04", "Série da nota fiscal eletrônica inválida",
         "Série da nota fiscal eletrônica inválida"},
        {Text(h.nnf).empty(), "I05", "Número nota fiscal eletrônica inválido",
         "Número da nota fiscal eletrônica inválido"},
    };
    for (const auto& c : checks)
        if (c.blank) return InutProblem{c.code, c.reason, c.logReason};
    return std::nullopt;
}

// Used on the send path for a row whose previous state is "C" and whose contingency flag is set.
// The command carries fixed justification texts, so no justification length is checked here,
// unlike InutilizarLinha.
void CancelarInutilizarParada(const WorkerEnv& env, const DbContext& db, const QueueRow& row) {
    Pane* pane = env.panes.inutilizacao;
    InutHeader h;
    SqlCommand read(db.sql, "select cnpj, demi, mod, serie, nnf, nnffinal from dadosnotanfe where numord = " +
                                row.numord);
    read.IntoText(h.cnpj).IntoDate(h.demi).IntoText(h.mod).IntoText(h.serie).IntoText(h.nnf).IntoText(
        h.nnffinal);
    if (const auto problem = InutHeaderProblem(read.FetchFirst(), h))
        return RefuseInutilizacao(env, db, row, "Q", *problem);
    AddPaneLine(pane, FormatLogLine("OK", "Dados recuperados: " + row.numord + ". Tipo: " + row.tiponfe));
    const std::string chave = Trim(ReadAccessKey(db, row.numord, row.tiponfe));
    const std::string nnffinal = Text(h.nnffinal);
    // A blank or "0" final number voids nnf alone: nnf "120" with nnffinal "0" gives "120" as the
    // last number.
    const std::string ultimo = nnffinal.empty() || nnffinal == "0" ? Text(h.nnf) : nnffinal;
    RunCommand(env, db, row,
               "NFE.cancelarinutilizarnfe(" + Text(h.cnpj) +
                   ",Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica," + YearYY(h.demi) +
                   "," + Text(h.mod) + "," + Text(h.serie) + "," + Text(h.nnf) + "," + ultimo + "," + chave +
                   ",Nota fiscal eletronica gerada com dados incorretos)");
}

// The pump runs before any database work. The creation pane is cleared once it passes 1000 lines.
void EnviarNota(const WorkerEnv& env, const QueueRow& row, int modo) {
    if (env.pump) env.pump();
    Pane* pane = env.panes.criacao;
    if (pane != nullptr && pane->LineCount() > 1000) pane->Clear();
    const DbContext db = Context(env, env.logs.arqLogEnvio);
    const std::string banner = modo == kModoSvc ? kBannerSvc : kBannerEnvio;
    // Each mark moves the row from "1" to "2". The bracketed number in each history text tells
    // which branch below chose the row, from [1] to [5].
    auto mark = [&](const std::string& bannerText, const std::string& history) {
        MarkQueueRow(db, pane, row, env.settings.filial, {bannerText, "envio", history, "2", "1"});
    };
    // A receipt other than "0" means the note was sent before, so its protocol is queried with the
    // stored receipt instead of sending it again. Otherwise the note is created and sent in the
    // configured ambienteWs.
    auto sendOrQuery = [&](const std::string& bannerText, const char* historyQuery, const char* historySend) {
        const std::string recibo = Trim(ReadReceipt(db, row.numord, row.tiponfe));
        if (recibo != "0") {
            mark(bannerText, historyQuery);
            const std::string chave = Trim(ReadAccessKey(db, row.numord, row.tiponfe));
            const auto& conf = env.engine.Configuracoes;
            RunCommand(env, db, row,
                       BuscarProtocoloCommand(env.settings.localNfe, conf.Arquivos.SepararPorMes,
                                              conf.Geral.PathSalvar, chave, recibo, CurrentYear()));
        } else {
            mark(bannerText, historySend);
            RunCommand(
                env, db, row,
                "NFE.criarenviarnfe(" + std::to_string(env.settings.ambienteWs) + "," + row.numord + ")");
        }
    };
    // A row not previously in "C" is checked for an existing protocol before anything is sent.
    if (Trim(row.sitanterior) != "C") {
        bool protocoloIlegivel = false;
        const std::string protocolo = ReadProtocol(db, row.numord, row.tiponfe, &protocoloIlegivel);
        // Without knowing whether the note has a protocol nothing is sent: the row
        // waits for the next cycle (the read left its error lines).
        if (protocoloIlegivel) return ReleaseQueueRow(db, row.numord, row.tiponfe);
        // A protocol other than "0" means the note is already authorized. The row is refused with
        // state "B" (N07) instead of being sent twice.
        if (protocolo != "0") {
            const std::string message =
                "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo;
            return Refuse(env, db, pane, row,
                          {.state = "B",
                           .code = "N07",
                           .history = "Erro ao enviar NFe.",
                           .inconsistency = message,
                           .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + ". " + message)});
        }
        return sendOrQuery(banner, "NFe selecionada para envio com êxito[5]",
                           "NFe selecionada para envio com êxito[4]");
    }
    if (!Trim(ReadContingencyFlag(db, row.numord, row.tiponfe)).empty()) {
        mark(banner, "NFe selecionada para envio com êxito[3]");
        return CancelarInutilizarParada(env, db, row);
    }
    // "C" rows without a contingency flag always use the normal banner, whatever the mode passed
    // in.
    sendOrQuery(kBannerEnvio, "NFe selecionada para envio com êxito[2]",
                "NFe selecionada para envio com êxito[1]");
}

// The emission mode of a row and whether its send path goes on with it.
struct ModoEnvio {
    // modo stays 0 until LerModoEmissao fills it.
    int modo = 0;
    std::string xjust;
    DbDateTime dhcont;
};

// Reads the row's emission mode and claims the row; false when the row stays
// where it is (a mode without a send path) or another owner took it.
bool ReservarLinhaEnvio(const WorkerEnv& env, const QueueRow& row, ModoEnvio& m, RowClaimGuard& claim) {
    const DbContext envio = Context(env, env.logs.arqLogEnvio);
    m.modo = LerModoEmissao(envio, row.numord, row.filial, m.xjust, m.dhcont);
    const int modo = m.modo;
    if (modo != kModoNormal && modo != kModoSvc && modo != kModoDpec && modo != kModoEpec &&
        modo != kModoFsda)
        return false;
    // The claim moves the row from "1" to "2". A mode outside the five listed returns false
    // earlier, without any claim, so the row keeps its waiting state.
    if (!ClaimQueueRow(envio, row, env.settings.filial, "2", "1", env.claims, &claim)) {
        ClaimLost(env.panes.criacao, row);
        return false;
    }
    return true;
}

// Everything the send path does with a row it holds.
void EnviarLinhaReservada(const WorkerEnv& env, const QueueRow& row, const ModoEnvio& m) {
    const DbContext envio = Context(env, env.logs.arqLogEnvio);
    const DbContext dpec = Context(env, env.logs.arqLogDpec);
    Pane* pane = env.panes.criacao;
    const int modo = m.modo;
    const std::string& xjust = m.xjust;
    const DbDateTime& dhcont = m.dhcont;
    const bool epec = modo == kModoDpec || modo == kModoEpec;
    const bool fsda = modo == kModoFsda;
    // Dpec or Epec gives "4", FS-DA gives "5", SVC gives "6", and normal gives "1".
    const std::string modeDigit = epec ? "4" : fsda ? "5" : modo == kModoSvc ? "6" : "1";
    const std::string chave = Trim(ReadAccessKey(dpec, row.numord, row.tiponfe));
    // Only a full 44-character key is compared. A blank or shorter key skips the conflict check.
    if (chave.size() == 44 && KeyModeConflict(chave.substr(34, 1), modeDigit)) {
        const std::string text =
            "Já existe chave com emissao " + chave.substr(34, 1) + " tentando enviar na forma " + modeDigit;
        return Refuse(env, dpec, pane, row,
                      {.state = "B",
                       .code = "N12",
                       .history = " " + text,
                       .inconsistency = "Envio com erro. " + text,
                       .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + " " + text)});
    }
    // Rows of tiponfe "S" (except in FS-DA) must pass both regime checks first, and each failure
    // is refused with state "B", N12.
    if (row.tiponfe == "S" && !fsda) {
        auto refuse = [&](const std::string& history, const std::string& inconsistency) {
            Refuse(env, envio, pane, row,
                   {.state = "B",
                    .code = "N12",
                    .history = history,
                    .inconsistency = inconsistency,
                    .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + ". " + history)});
        };
        if (!ValidateSpecialRegime(envio, row.numord))
            return refuse(
                "Envio com rejeição Nota de Venda em regime especial com Nota de Transferência sem "
                "autorização",
                "Nota de Transferencia do Regime Especial não autorizada");
        if (!ValidateSalesReturn(envio, row.numord))
            return refuse(
                "Envio com rejeição Nota de Devolução de Venda em regime especial com Nota de Devolução "
                "de Transferência sem autorização",
                "Nota devolução de vendas não emitida transferência para acobertar a venda");
    }
    // EPEC and FS-DA record their tpEmis and contingency justification, then leave through their
    // own senders, so EnviarNota is never reached for them.
    if (epec) {
        GravarTpEmis(dpec, row.numord, "4");
        GravarJustificativaContingencia(dpec, row.numord, xjust, dhcont);
        return EnviarEPEC(env, modo, row);
    }
    if (fsda) {
        const DbContext fsdaLog = Context(env, env.logs.arqLogFsda);
        GravarTpEmis(fsdaLog, row.numord, "5");
        GravarJustificativaContingencia(fsdaLog, row.numord, xjust, dhcont);
        return EnviarFSDA(env, row);
    }
    // The key is read again here. A key with '4' at position 34 but a DPEC receipt of at most one
    // character is refused with state "A".
    const std::string chaveAtual = Trim(ReadAccessKey(dpec, row.numord, row.tiponfe));
    if (chaveAtual.size() == 44 && chaveAtual[34] == '4' &&
        Trim(ReadDpecReceipt(dpec, row.numord, row.tiponfe)).size() <= 1) {
        const std::string history =
            "Erro ao recuperar recibo EPEC. Falha de comunicação verificar na SEFAZ se os "
            "serviços estão disponiveis.";
        return Refuse(env, dpec, pane, row,
                      {.state = "A",
                       .code = "N12",
                       .history = history,
                       .inconsistency = "Erro ao recuperar recibo. ",
                       .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + ". " + history)});
    }
    if (modo == kModoNormal) {
        // A note with an EPEC receipt is moved to "5": the contingency transmission takes it from there.
        if (!VerificarReciboEPEC(envio, row.numord, row.tiponfe)) return;
        // So is a note issued in FS-DA: sent as a new normal note it would get another key than the
        // one printed on the security form the goods travel with.
        if (chaveAtual.size() == 44 && chaveAtual[34] == '5')
            return UpdateQueueState(envio, "5", "1", row.numord, env.settings.filial, row.tiponfe);
        GravarTpEmis(envio, row.numord, "1");
    } else {
        // Only SVC reaches this branch, since the EPEC, DPEC and FS-DA modes returned above.
        // SvcTpEmis gives "6" or "7" from the configured state.
        GravarTpEmis(envio, row.numord, SvcTpEmis(env.engine.Configuracoes.WebServices.UF()));
    }
    EnviarNota(env, row, modo);
}

// The guard lives for the whole call, so this row's claim is held until EnviarLinhaReservada
// returns or throws.
void EnviarLinha(const WorkerEnv& env, const QueueRow& row) {
    ModoEnvio m;
    RowClaimGuard claim;
    if (ReservarLinhaEnvio(env, row, m, claim)) EnviarLinhaReservada(env, row, m);
}

// The rows handed to the slots of the notes in flight, each claimed here on
// the coordinator's session before its slot gets it; the slot lets the claim
// go when its note ends (or keeps it, like a single note, when it ends on a
// database failure). The step ends when every note in flight has ended.
void EnviarEmVoo(const WorkerEnv& env, const std::vector<QueueRow>& rows) {
    // EnviarNFes enters here only when flight is non-null and has more than one slot.
    NotesInFlight& flight = *env.flight;
    try {
        for (const QueueRow& row : rows) {
            if (env.stop && env.stop()) break;
            // Acquire hands back a free slot; a null return means the step stops without touching
            // further rows.
            FlightSlot* slot = flight.Acquire(env.pump);
            if (slot == nullptr) break;  // a note in flight failed: the step stops
            ModoEnvio m;
            long long claimed = -1;
            bool going = false;
            try {
                // Slots let claims go on this very session meanwhile.
                std::optional<std::unique_lock<std::recursive_mutex>> session;
                // The claims lock is held while the row is reserved, so a slot letting its claim
                // go on the same session cannot interleave with this claim's statements.
                if (env.claims != nullptr) session.emplace(env.claims->Lock());
                RowClaimGuard claim;
                going = ReservarLinhaEnvio(env, row, m, claim);
                // The claim is carried into the slot as a plain number (-1 for none), because this
                // guard ends with the block. Forget keeps it from being let go here.
                if (claim.Holding()) claimed = claim.Numord();
                claim.Forget();  // from here on the slot's guard holds it
            } catch (...) {
                flight.Return(slot);
                throw;
            }
            if (!going) {
                flight.Return(slot);
                continue;
            }
            // row and m are captured by value, while env is captured by reference and must outlive
            // Finish. The slot's environment has its own engine and session, no pump and no
            // flight, and it takes the claim over in its own guard.
            flight.Launch(slot, [&env, row, m = std::move(m), claimed](FlightSlot& own) {
                WorkerEnv slotEnv{own.Engine(), own.Session(), env.dialect, env.settings,
                                  env.panes,    env.logs,      {},          env.claims};
                RowClaimGuard claim;
                if (claimed >= 0) claim.Hold(env.claims, claimed);
                EnviarLinhaReservada(slotEnv, row, m);
            });
        }
    } catch (...) {
        // Any exception abandons the notes in flight before it propagates. On normal completion
        // Finish waits for all of them.
        flight.Abandon(env.pump);
        throw;
    }
    flight.Finish(env.pump);
}

// --- cancellation and inutilização -------------------------------------------

void CancelarLinha(const WorkerEnv& env, const QueueRow& row) {
    const DbContext db = Context(env, env.logs.arqLogCancelamento);
    Pane* pane = env.panes.cancelamento;
    std::string xjust;
    DbDateTime dhcont;
    // The mode is read before the claim, so a contingency row is still taken from "4" to "X" and
    // then refused as C09 with state "J".
    const int modo = LerModoEmissao(db, row.numord, row.filial, xjust, dhcont);
    RowClaimGuard claim;
    if (!ClaimQueueRow(db, row, env.settings.filial, "X", "4", env.claims, &claim))
        return ClaimLost(pane, row);
    auto fail = [&](const char* code, const char* state, const std::string& reason) {
        const std::string message = "Erro ao cancelar NFe. Mensagem: " + reason;
        Refuse(env, db, pane, row,
               {.state = state,
                .code = code,
                .history = "Erro ao cancelar NFe.",
                .inconsistency = message,
                .logLine = FormatLogLine("ERRO", "Numord: " + row.numord + ". " + message)});
    };
    const std::string which = row.numord + ". Tipo: " + row.tiponfe;
    if (modo != kModoNormal && modo != kModoSvc) {
        AnnounceQueueRow(
            db, pane, row,
            {.banner = "---------------------------CANCELAMENTO CONTINGÊNCIA--------------------",
             .action = "cancelamento",
             .history = "NFe selecionada para cancelamento com êxito"});
        return fail("C09", "J", "Operando em modo de contingência (DPEC/FS-DA)");
    }
    MarkQueueRow(db, pane, row, env.settings.filial,
                 {"---------------------------CANCELAMENTO NORMAL--------------------", "cancelamento",
                  "NFe selecionada para cancelamento com êxito", "X", "4"});
    std::optional<std::string> chave, justificativa;
    SqlCommand read(db.sql, "select chavedeacessonfe, justificativa from " + ComplementTable(row.tiponfe) +
                                " where numord = " + row.numord);
    read.IntoText(chave).IntoText(justificativa);
    if (!read.FetchFirst()) return fail("C05", "P", "Dados necessários para o cancelamento não encontrados");
    const std::string key = Text(chave);
    // Leading zeros are ignored. A key of 44 significant characters passes even if it is
    // zero-padded, while an all-zero or blank key (npos) and a 43-character key both fail as C01.
    const std::size_t firstNonZero = key.find_first_not_of('0');
    const bool keyOk = firstNonZero != std::string::npos && key.size() - firstNonZero == 44;
    if (!keyOk)
        return fail("C01", "P",
                    "Chave de acesso da nota fiscal eletrônica a ser cancelada com menos de 44 caracteres");
    // The length is counted in UTF-8 characters, so a 15-character accented justification passes
    // even though it takes more bytes.
    if (Utf8Length(Text(justificativa)) < 15)
        return fail("C02", "P", "Justificativa com menos de 15 caracteres");
    AddPaneLine(pane, FormatLogLine("OK", "Dados recuperados: " + which));
    RunCommand(env, db, row, "NFE.CancelarNFe(" + key + "," + FoldJustification(Text(justificativa)) + ")");
}

void InutilizarLinha(const WorkerEnv& env, const QueueRow& row) {
    const DbContext db = Context(env, env.logs.arqLogInutilizacao);
    Pane* pane = env.panes.inutilizacao;
    std::string xjust;
    DbDateTime dhcont;
    const int modo = LerModoEmissao(db, row.numord, row.filial, xjust, dhcont);
    RowClaimGuard claim;
    if (!ClaimQueueRow(db, row, env.settings.filial, "Y", "3", env.claims, &claim))
        return ClaimLost(pane, row);
    const std::string which = row.numord + ". Tipo: " + row.tiponfe;
    // Any mode other than normal is refused here, SVC included, which is unlike cancellation. The
    // row was already moved from "3" to "Y".
    if (modo != kModoNormal) {
        AnnounceQueueRow(
            db, pane, row,
            {.banner = "---------------------------INUTILIZAÇÃO CONTINGÊNCIA--------------------",
             .action = "inutilização",
             .history = "NFe selecionada para inutilização com êxito"});
        const std::string r = "Operando em modo de contingência (DPEC/FS-DA)";
        return RefuseInutilizacao(env, db, row, "L", {"I10", r, r});
    }
    MarkQueueRow(db, pane, row, env.settings.filial,
                 {"---------------------------INUTILIZAÇÃO NORMAL--------------------", "inutilização",
                  "NFe selecionada para inutilização com êxito", "Y", "3"});
    InutHeader h;
    SqlCommand read(
        db.sql,
        "select cnpj, justificativainutilizacao, demi, mod, serie, nnf, nnffinal, uf from dadosnotanfe "
        "where numord = " +
            row.numord);
    std::optional<std::string> uf;
    read.IntoText(h.cnpj)
        .IntoText(h.justificativa)
        .IntoDate(h.demi)
        .IntoText(h.mod)
        .IntoText(h.serie)
        .IntoText(h.nnf)
        .IntoText(h.nnffinal)
        .IntoText(uf);
    if (const auto problem = InutHeaderProblem(read.FetchFirst(), h))
        return RefuseInutilizacao(env, db, row, "Q", *problem);
    // The justification is checked only after all the header fields pass, so a header problem is
    // reported ahead of I06.
    if (Utf8Length(Text(h.justificativa)) < 15) {
        const std::string r = "Justificativa com menos de 15 caracteres";
        return RefuseInutilizacao(env, db, row, "Q", {"I06", r, r});
    }
    AddPaneLine(pane, FormatLogLine("OK", "Dados recuperados: " + which));
    RunCommand(env, db, row,
               InutilizarCommand(Text(h.cnpj), Text(h.justificativa), YearYY(h.demi), Text(h.mod),
                                 Text(h.serie), Text(h.nnf), Text(h.nnffinal)));
}

// An instance with no faixa, or with a faixa containing the digit 0, runs the shared steps. "0,5"
// and "" return true; "1,2" returns false.
bool RunsSharedSteps(const std::string& faixa) {
    return faixa.empty() || faixa.find('0') != std::string::npos;
}

}  // namespace

void RunQueueCommand(const WorkerEnv& env, const DbContext& db, const QueueRow& row,
                     const std::string& text) {
    RunCommand(env, db, row, text);
}

// The certificate check runs only in instances that do the shared steps. Pending DANFEs are
// produced before this cycle's rows are selected.
void EnviarNFes(const WorkerEnv& env) {
    if (RunsSharedSteps(env.settings.faixa))
        VerificarFilaCertificado(env.engine.SSL, Context(env, env.logs.arqLogGeral), env.settings.filial,
                                 env.panes.criacao);
    const DbContext db = Context(env, env.logs.arqLogEnvio);
    // The DANFEs whose render failed when their notes were authorized.
    GerarDanfesPendentes(env.engine, db, env.panes, env.settings.filial, env.settings.localPdf);
    const auto rows = SelectQueueRows(db, QueueWorker::Envio, env.settings.filial, env.settings.faixa);
    // With one slot or no flight, the rows run one after the other on this thread, checking stop
    // and pumping events before each one.
    if (env.flight != nullptr && env.flight->Size() > 1) return EnviarEmVoo(env, rows);
    for (const QueueRow& row : rows) {
        if (env.stop && env.stop()) break;
        if (env.pump) env.pump();
        EnviarLinha(env, row);
    }
}

// No handler is installed here, so any error while selecting or handling rows propagates and stops
// the cycle.
void CancelarNFes(const WorkerEnv& env) {
    const DbContext db = Context(env, env.logs.arqLogCancelamento);
    const auto rows = SelectQueueRows(db, QueueWorker::Cancelamento, env.settings.filial, env.settings.faixa);
    ForEachQueueRow(rows, env.pump, [&](const QueueRow& row) { CancelarLinha(env, row); });
}

void InutilizarNFes(const WorkerEnv& env) {
    // A DatabaseFailure stops the cycle. Any other std::exception is logged and the remaining rows
    // are skipped, while exceptions not derived from std::exception still propagate.
    try {
        const DbContext db = Context(env, env.logs.arqLogInutilizacao);
        const auto rows =
            SelectQueueRows(db, QueueWorker::Inutilizacao, env.settings.filial, env.settings.faixa);
        ForEachQueueRow(rows, env.pump, [&](const QueueRow& row) { InutilizarLinha(env, row); });
    } catch (const DatabaseFailure&) {
        throw;  // an inutilização the SEFAZ made and the ERP could not record stops the cycle
    } catch (const std::exception& e) {
        // The rows left wait for the next cycle; the cycle goes on.
        WriteDbLog(Context(env, env.logs.arqLogInutilizacao),
                   std::string("Erro ao tentar executar função \"inutilizarNFe\". Erro: ") + e.what());
        AddPaneLine(env.panes.inutilizacao, "[" + TimeStampNow() + " Erro - " + e.what());
    }
}

}  // namespace zunfe
