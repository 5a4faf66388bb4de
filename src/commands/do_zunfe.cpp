/*
 * Dispatches one parsed command: DoZuNFe lets the window pump, finds the method in the route
 * table, builds a CommandContext, runs the checks in Allowed and only then calls the handler. The
 * guard table lists the send and query methods whose environment or access-key parameter must be
 * valid and whose note must not already be settled. A refused command writes one error line to the
 * pane and the worker's log and changes no row. For query commands, Fail and FailAndRetry call
 * Settled again before RecordFailure, so a note the database shows as settled gets a refusal line
 * instead of a failure record. The rest are shared helpers that classify engine messages and
 * format answer lines.
 */
#include "commands/do_zunfe.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commands/command_handlers.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "dfe/nfe_servicos.h"

namespace zunfe {

namespace {

// Several names share CriarEnviarNFe. Names are compared exactly, so a method matches only as
// Metodo() returns it.
struct Route {
    std::string_view metodo;
    CommandHandler handler;
};

// Compared in this order; the first match runs.
constexpr Route kRoutes[] = {
    {"statusservico", StatusServico},
    {"consultarnfe", ConsultarNFe},
    {"cancelarnfe", CancelarNFe},
    {"inutilizarnfe", InutilizarNFe},
    {"criarnfe", CriarEnviarNFe},
    {"criarenviarnfe", CriarEnviarNFe},
    {"criarnfesefaz", CriarEnviarNFe},
    {"criarenviarnfesefaz", CriarEnviarNFe},
    {"adicionarnfe", CriarEnviarNFe},
    {"adicionarnfesefaz", CriarEnviarNFe},
    {"enviarlotenfe", CriarEnviarNFe},
    {"enviaremail", EnviarEmail},
    {"contingencianfe", ContingenciaNFe},
    {"buscarprotocolonfe", BuscarProtocoloNFe},
    {"cancelarinutilizarnfe", CancelarInutilizarNFe},
    {"enviardpecnfe", EnviarDpecNFe},
    {"enviarepecnfe", EnviarEpecNFe},
    {"criararquivofsda", CriarArquivoFsda},
};

// What a send or query command checks before any work: its environment
// parameter, its access-key parameter (-1: none) and, through Settled, that it
// would not turn a note the SEFAZ settled into a failure.
struct Guard {
    // Matched exactly against Metodo(). A method absent from kGuards runs with no check at all.
    std::string_view metodo;
    int ambiente = -1;
    int chave = -1;
    bool contingencia = false;  // works on notes issued in contingency
    // Records an authorization it finds, also of a note authorized already:
    // only a voided or cancelled note is refused at once, and the failures it
    // would record for an authorized one are refused when they come.
    bool consulta = false;
};

// An entry with neither ambiente nor chave, such as buscarprotocolonfe, still goes through the
// Settled check in Allowed.
constexpr Guard kGuards[] = {
    {.metodo = "criarnfe", .ambiente = 0},
    {.metodo = "criarenviarnfe", .ambiente = 0},
    {.metodo = "criarnfesefaz", .ambiente = 0},
    {.metodo = "criarenviarnfesefaz", .ambiente = 0},
    {.metodo = "adicionarnfe", .ambiente = 0},
    {.metodo = "adicionarnfesefaz", .ambiente = 0},
    {.metodo = "enviarlotenfe", .ambiente = 0},
    {.metodo = "consultarnfe", .chave = 0, .consulta = true},
    {.metodo = "buscarprotocolonfe", .consulta = true},
    {.metodo = "contingencianfe", .ambiente = 0, .contingencia = true},
    {.metodo = "enviardpecnfe", .ambiente = 0, .contingencia = true},
    {.metodo = "enviarepecnfe", .ambiente = 0, .contingencia = true},
    {.metodo = "criararquivofsda", .ambiente = 0, .contingencia = true},
};

// The refusal of a command that does no work: its line in the pane and the
// worker's log file; no row changes.
void Refuse(const CommandContext& c, Pane* pane, const std::string& text) {
    // The same ERRO line, prefixed with the order number, goes to the log file and then to the
    // pane.
    const std::string line = FormatLogLine("ERRO", "Numord: " + c.numord() + ". Comando recusado. " + text);
    AppendFileLine(c.in.db.logFile, line);
    AddPaneLine(pane, line);
}

// False, after its refusal, when the command must not run.
bool Allowed(CommandContext& c) {
    const std::string& metodo = c.cmd.Metodo();
    const auto guard = std::find_if(std::begin(kGuards), std::end(kGuards),
                                    [&](const Guard& g) { return g.metodo == metodo; });
    // Unguarded methods, such as statusservico or enviaremail, skip every check below.
    if (guard == std::end(kGuards)) return true;
    // consultarnfe follows a transmission from contingency in any mode but "criacao".
    const bool contingencia =
        guard->contingencia || (metodo == "consultarnfe" && c.cmd.Params(2) != "criacao");
    // Refusals, and later failures of query commands, go to the contingency pane for contingency
    // work and to the creation pane otherwise.
    Pane* pane = contingencia ? c.in.panes.contingencia : c.in.panes.criacao;
    if (guard->ambiente >= 0) {
        const std::string ambiente = c.cmd.Params(guard->ambiente);
        // The value must be exactly "1" or "2". For example, " 1", "3" or an empty parameter is
        // refused, and ShownValue shows what was received between brackets.
        if (ambiente != "1" && ambiente != "2") {
            Refuse(c, pane,
                   "Ambiente inválido: [" + ShownValue(ambiente) + "]; use 1 (produção) ou 2 (homologação).");
            return false;
        }
    }
    if (guard->chave >= 0) {
        const std::string chave = c.cmd.Params(guard->chave);
        // A 43-character key, or a 44-character one that IsDigits rejects, is refused here before
        // any service is called.
        if (chave.size() != 44 || !IsDigits(chave)) {
            Refuse(c, pane, "Chave de acesso inválida: [" + ShownValue(chave) + "]; a chave tem 44 dígitos.");
            return false;
        }
    }
    // Arms the re-check in Fail and FailAndRetry with the same pane choice, so every failure a
    // query would record first asks Settled again.
    if (guard->consulta) {
        c.guardSettled = true;
        c.guardContingencia = contingencia;
    }
    // Send commands pass autorizada=true and are also refused for states 9 and 6. Query commands
    // pass false, so only state 7 or 8 stops them here and an authorized note can still have its
    // authorization recorded.
    return !c.Settled(pane, contingencia, !guard->consulta);
}

// Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative values.
std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// The pump runs before the lookup, so even an unknown method lets the window breathe once. A known
// method that Allowed refuses returns without its handler being called.
void DoZuNFe(const DoZuNFeEntrada& entrada, TZuNFeCmd& cmd) {
    if (entrada.pump) entrada.pump();
    const auto route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [&](const Route& r) { return r.metodo == cmd.Metodo(); });
    if (route == std::end(kRoutes)) throw EZuDFeException("Comando inválido (" + cmd.Comando() + ")");
    // The context lives only for this call, and handlers receive it by reference.
    CommandContext context{entrada, cmd};
    if (!Allowed(context)) return;
    route->handler(context);
}

// Reads the complement state from the database on each call. State 7 or 8 is always refused. With
// autorizada, state 9 is refused too, and so is state 6, unless the work is contingency and the
// stored protocol is "0". For example, contingencianfe on a state-6 note with protocol "0" is
// allowed, while the same note with any other protocol is refused as authorized.
bool CommandContext::Settled(Pane* pane, bool contingencia, bool autorizada) const {
    if (Trim(numord()).empty()) return false;  // no invoice to protect
    // Trimmed, so a padded state column such as "6 " still matches.
    const std::string estado = Trim(ReadComplementState(in.db, numord(), in.row.tipoNfe));
    std::string_view nome;
    if (estado == "7")
        nome = "inutilizada";
    else if (estado == "8")
        nome = "cancelada";
    else if (autorizada && estado == "9")
        nome = "autorizada após contingência";
    else if (autorizada && estado == "6" &&
             (!contingencia || ReadProtocol(in.db, numord(), in.row.tipoNfe) != "0"))
        nome = "autorizada";
    if (nome.empty()) return false;
    Refuse(
        *this, pane,
        "Nota na situação " + estado + " (" + std::string(nome) + "), que " + cmd.Metodo() + " não altera.");
    return true;
}

// Writes an OK line to the pane only, not to the log file. The text follows the order number
// directly, so callers start it with ". ".
void CommandContext::Progress(Pane* pane, std::string_view text) const {
    AddPaneLine(pane, FormatLogLine("OK", "Numord: " + numord() + std::string(text)));
}

namespace {

// When no pane text is given, it is derived from the message. A message starting with "Erro. "
// keeps its text from index 4, so "Erro. Falha" becomes ". Falha". Any other message gets ". " in
// front.
Failure CommandFailure(const CommandContext& c, std::string_view state, std::string_view code,
                       std::string_view history, std::string_view message,
                       std::optional<std::string> paneText) {
    if (!paneText) {
        constexpr std::string_view kErro = "Erro. ";
        paneText = message.substr(0, kErro.size()) == kErro ? std::string(message.substr(4))
                                                            : ". " + std::string(message);
    }
    // The full message goes into the inconsistency field, while the log line carries only the pane
    // text after the order number.
    return {.state = std::string(state),
            .code = std::string(code),
            .history = std::string(history),
            .inconsistency = std::string(message),
            .logLine = FormatLogLine("ERRO", "Numord: " + c.numord() + *paneText)};
}

}  // namespace

// With guardSettled armed, a failure on a note that Settled now refuses produces only the refusal
// line and no failure record.
void CommandContext::Fail(Pane* pane, std::string_view state, std::string_view code, std::string_view history,
                          std::string_view message, std::optional<std::string> paneText) const {
    if (guardSettled && Settled(pane, guardContingencia)) return;
    RecordFailure(in.db, in.row, pane, CommandFailure(*this, state, code, history, message, paneText));
}

// Same as Fail, except that the record carries retry = true.
void CommandContext::FailAndRetry(Pane* pane, std::string_view state, std::string_view code,
                                  std::string_view history, std::string_view message,
                                  std::optional<std::string> paneText) const {
    if (guardSettled && Settled(pane, guardContingencia)) return;
    Failure f = CommandFailure(*this, state, code, history, message, paneText);
    f.retry = true;
    RecordFailure(in.db, in.row, pane, f);
}

void CommandContext::RetryUnsaved(Pane* pane, std::string_view state, std::string_view code,
                                  std::string_view fileError, std::string_view protocolo) const {
    std::string message = "Erro ao gravar arquivo da nota autorizada. Mensagem: " + std::string(fileError);
    // The protocol is appended only when known, so an authorization whose file could not be
    // written still has its number in the record.
    if (!protocolo.empty()) message += " Protocolo: " + std::string(protocolo);
    FailAndRetry(pane, state, code, "Erro ao gravar arquivo da nota autorizada.", message);
}

void CommandContext::RetryNotMatching(Pane* pane, std::string_view state, std::string_view code,
                                      std::string_view chave, std::string_view detail) const {
    FailAndRetry(pane, state, code, "Retorno da SEFAZ não corresponde à nota.",
                 "Retorno da SEFAZ não corresponde à nota. ChaveAcesso: " + std::string(chave) +
                     ". Retorno: " + std::string(detail) + ".");
}

void CommandContext::RetryUnrecorded(Pane* pane, std::string_view state, std::string_view code,
                                     std::string_view chave, std::string_view protocolo) const {
    // The message gives the protocol first, then the key, so both survive in the failure record.
    FailAndRetry(pane, state, code, "Erro ao gravar protocolo da nota autorizada.",
                 "Erro ao gravar protocolo da nota autorizada. Protocolo: " + std::string(protocolo) +
                     ". ChaveAcesso: " + std::string(chave));
}

// Case-sensitive substring search. Any one listed text is enough; for example, "Erro HTTP: 503"
// counts as a communication failure.
bool IsCommunicationFailure(std::string_view message) {
    constexpr std::string_view kTexts[] = {"Inativo ou Inoperante tente novamente",
                                           "O tempo limite da operação foi atingido",
                                           "The operation timed out",
                                           "The connection with the server was reset",
                                           "Erro HTTP:",
                                           "Falha nao tratada"};
    return std::any_of(std::begin(kTexts), std::end(kTexts),
                       [&](std::string_view t) { return Contains(message, t); });
}

bool IsMissingAnswer(std::string_view message) {
    // 37 is the length of the prefix, so only messages that start with it match. A shorter message
    // yields a shorter substring and never matches.
    return message.substr(0, 37) == "Erro ao obter resposta do webservice.";
}

// Both the accented and unaccented spellings are accepted after lowercasing; for example,
// "Rejeicao: Duplicidade" matches.
bool IsRejection(std::string_view reason) {
    const std::string lower = Lower(reason);
    return Contains(lower, "rejeição") || Contains(lower, "rejeicao");
}

bool IsEmptyFileNameFailure(std::string_view message) {
    // Lowercasing lets an engine error that names an empty file path match in any capitalization.
    return Contains(Lower(message), "cannot open file \"\"");
}

// Only when the message reports a failed file save, returns the first item that authorizes a note
// the engine holds, matched as "NFe" + key against each held note's ID. Otherwise returns nullptr.
const TProcDFe* UnsavedAuthorization(const CommandContext& c, std::string_view message,
                                     std::span<const TProcDFe> items) {
    if (!Contains(message, "Erro ao salvar o arquivo")) return nullptr;
    const TNotasFiscaisXml& notas = c.engine().NotasFiscais;
    for (const TProcDFe& item : items) {
        for (std::size_t i = 0; i < notas.Count(); ++i)
            if (notas.Items(i).NFe.infNFe.ID == "NFe" + item.chDFe && AuthorizesNote(item, item.chDFe))
                return &item;
    }
    return nullptr;
}

bool AuthorizesNote(const TProcDFe& item, std::string_view chave) {
    // Statuses 100 and 150 are the accepted authorizations. The key must match and the protocol
    // must also pass ProtocoloSefaz.
    return item.chDFe == chave && (item.cStat == 100 || item.cStat == 150) && ProtocoloSefaz(item.nProt);
}

// For example, AnswerDetail(104, nullptr) gives "situação 104, sem protocolo da nota".
std::string AnswerDetail(int status, const TProcDFe* item) {
    std::string out = "situação " + std::to_string(status);
    if (item == nullptr) return out + ", sem protocolo da nota";
    return out + ", protocolo da chave [" + ShownValue(item->chDFe) + "] com situação " +
           std::to_string(item->cStat) + " e número [" + ShownValue(item->nProt) + "]";
}

// Empty and "false" in any case give false. Other text must parse with stol, where nonzero means
// true: "2" gives true, and "sim" throws EZuDFeException.
bool BoolParam(std::string_view text) {
    const std::string lower = Lower(text);
    if (lower == "true") return true;
    if (lower == "false" || lower.empty()) return false;
    try {
        return std::stol(lower) != 0;
    } catch (const std::exception&) {
        throw EZuDFeException("'" + std::string(text) + "' não é um valor booleano válido");
    }
}

DbDateTime ToDbDateTime(const LocalDateTime& d) {
    // A zero date becomes nullopt, so the column is written without a date.
    if (d.IsZero()) return std::nullopt;
    return d.ToTm();
}

std::string AnswerLine(std::string_view name, std::string_view value) {
    // Each answer line ends in CRLF, like the section headers built around it.
    return std::string(name) + "=" + std::string(value) + "\r\n";
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string AnswerDate(const LocalDateTime& d) {
    if (d.IsZero()) return {};
    char buf[32];
    // Each field is reduced modulo 100 and printed with two digits, so a four-digit year shows
    // only its last two digits and the text always fits the buffer.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", d.day % 100, d.month % 100, d.year % 100,
                  d.hour % 100, d.minute % 100, d.second % 100);
    return buf;
}

std::string AnswerTpAmb(TZuTipoAmbiente a) {
    // Any environment other than production answers "2".
    return a == TZuTipoAmbiente::taProducao ? "1" : "2";
}

void NotImplemented(const CommandContext& c) {
    throw EZuDFeException("Comando não implementado: " + c.cmd.Metodo());
}

}  // namespace zunfe
