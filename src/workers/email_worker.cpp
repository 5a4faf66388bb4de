/*
 * Mails authorized and cancelled NF-e documents to their participants, their carrier and the audit
 * address, and once a day mails a digest of notes stuck without a protocol. ProcessarEmails reads
 * every candidate note into memory with SelecionarNotas. It then hands each note to
 * EmailWorker::Nota, either in turn on one session or on flight slots that each have their own
 * engine and session. Nota gathers and deduplicates the addresses, calls EnviarEmailNota once per
 * address, and folds the per-address results into the one flag GravarFlagEmail writes.
 * EnviarEmailNota checks the address, the key and the XML file, then runs NFE.EnviarEmail through
 * DoZuNFe and reads the response text.
 */
#include "workers/email_worker.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include <soci/soci.h>

#include "assembly/erp_row.h"
#include "commands/do_zunfe.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "db/sql_text.h"
#include "output/mail_smtp.h"

namespace zunfe {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Each search restarts after the inserted text, so a replacement that contains from is not
// replaced again; e.g. replacing a quote by two quotes in a"b yields a""b.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The ERP's SQL Server text in the dialect at hand: without table hints and
// with the dialect's null function.
std::string InDialect(const Dialect& dialect, std::string sql) {
    // Only the two substitutions are made: Oracle gets nvl, and PostgreSQL and SQLite get
    // coalesce. " (nolock)" is removed only when written with its leading space.
    switch (dialect.kind()) {
        case DbKind::SqlServer:
            return sql;
        case DbKind::Oracle:
            return ReplaceAll(ReplaceAll(std::move(sql), " (nolock)", ""), "isnull(", "nvl(");
        case DbKind::PostgreSql:
        case DbKind::Sqlite:
            break;
    }
    return ReplaceAll(ReplaceAll(std::move(sql), " (nolock)", ""), "isnull(", "coalesce(");
}

// A parameter of a command text, quoted so that no comma, parenthesis or quote
// in an address or a path can change the command.
std::string Param(std::string_view value) {
    // Quotes are doubled inside the enclosing quotes, so the value a"b becomes "a""b".
    return "\"" + ReplaceAll(std::string(value), "\"", "\"\"") + "\"";
}

// An empty text counts as blank too.
bool IsBlankText(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string TimeStamp() {
    return TimeStampNow();
}

// Year and month of the local clock as six digits (%Y%m), the name of the month folder the current
// event is looked for under.
std::string MesDe(Clock::time_point agora) {
    const std::time_t t = Clock::to_time_t(agora);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m", &tm);
    return buf;
}

bool MesmoDia(Clock::time_point a, Clock::time_point b) {
    const std::time_t ta = Clock::to_time_t(a), tb = Clock::to_time_t(b);
    std::tm ma{}, mb{};
    localtime_r(&ta, &ma);
    localtime_r(&tb, &mb);
    // Compares local calendar days; ProcessarEmails uses it to send the digest at most once per
    // day.
    return ma.tm_year == mb.tm_year && ma.tm_yday == mb.tm_yday;
}

// The cancellation is saved under the month it happened in; a note mailed in
// a later month (the SMTP server was down, the month turned) finds its event
// in that earlier month folder. The name holds the key, so any match is it.
std::filesystem::path EventoDeOutroMes(const std::filesystem::path& evento) {
    // Filesystem errors are held in ec instead of thrown, so an unreadable folder just ends the
    // search with the original path.
    std::error_code ec;
    if (std::filesystem::is_regular_file(evento, ec)) return evento;
    // Month folders are siblings: the folder one level above the file's month folder holds them
    // all.
    const std::filesystem::path pasta = evento.parent_path().parent_path();
    std::vector<std::filesystem::path> meses;
    for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        // Only names of exactly six digits count as months.
        if (nome.size() == 6 && IsDigits(nome)) meses.push_back(it->path());
    }
    // Sorted in descending order, so the latest month holding the file wins. The fixed-width names
    // make string order match month order.
    std::sort(meses.rbegin(), meses.rend());
    for (const auto& mes : meses)
        if (std::filesystem::is_regular_file(mes / evento.filename(), ec)) return mes / evento.filename();
    return evento;
}

struct NotaEmail {
    std::string numord, nnf, protocoloCancelamento, tpnf, femail, logo, simpfatu;
    // femail "7" marks an entry note ("E"); every other flag is an exit note ("S"). This tipo is
    // used to read the key and to fill the row context.
    std::string tipo() const { return femail == "7" ? "E" : "S"; }
    // A protocol of one character or none, such as "0" or empty, means the note is not cancelled.
    bool cancelada() const { return protocoloCancelamento.size() > 1; }
};

// Read to the end before anything is changed: one connection, one open statement.
std::vector<NotaEmail> SelecionarNotas(const DbContext& db, const std::string& sql) {
    std::vector<NotaEmail> out;
    // The rowset is read to the end before Nota runs any statement on the same session.
    soci::rowset<soci::row> rows = (db.sql.prepare << sql);
    for (const soci::row& r : rows) {
        ErpRow row(r);
        NotaEmail n{.numord = row.Text("numord"),
                    .nnf = row.Text("nnf"),
                    .protocoloCancelamento = row.Trimmed("numeroprotocolocancelamento"),
                    .tpnf = row.Text("tpnf"),
                    .femail = row.Text("femail"),
                    .logo = row.Text("logodanfe"),
                    .simpfatu = row.IsNull("simpfatu") ? "N" : row.Trimmed("simpfatu")};
        // Written unquoted into the statements that follow.
        if (!IsDigits(n.numord))
            throw std::runtime_error(InvalidNumordText("Erro ao buscar notas com e-mail. ", n.numord));
        out.push_back(std::move(n));
    }
    return out;
}

// A recipient lookup: every row joined with ";" (or the first row only).
std::string Consultar(const DbContext& db, std::string_view numord, const std::string& sql, bool todas,
                      const std::string& codigo, const std::string& texto) {
    // codigo and texto label the errors of RequireFields and Guarded. An empty numord is only
    // logged and yields an empty result.
    const RecordOp op{.code = codigo,
                      .missing = MissingTexts::LogOnly(texto + ". Erro: campo numOrd vazio."),
                      .prefix = texto + ". Script:"};
    if (!op.RequireFields(db, numord, {numord})) return {};
    std::string result;
    op.Guarded(db, numord, sql, [&] {
        soci::rowset<soci::row> rows = (db.sql.prepare << sql);
        for (const soci::row& r : rows) {
            // Blank addresses are skipped. With todas false the first non-blank one ends the read;
            // otherwise all are joined, e.g. "a@x;b@y".
            const std::string email = Trim(ErpRow(r).Text("email"));
            if (email.empty()) continue;
            if (!result.empty()) result += ";";
            result += email;
            if (!todas) break;
        }
    });
    return result;
}

const std::string kTextoCliente =
    "Erro ao tentar selecionar registro (email do cliente) na tabela [comunicacao]";
const std::string kTextoPedido =
    "Erro ao tentar selecionar registro (email do Pedido) na tabela [pediclicomplemento]";
const std::string kTextoTransportadora =
    "Erro ao tentar selecionar registro (email da transportadora) na tabela [comunicacao]";

class EmailWorker {
  public:
    // db_ refers to the DbContext inside in, so the entrada must outlive the worker, as it does in
    // both callers.
    EmailWorker(const ProcessarEmailsEntrada& in) : in_(in), db_(in.db) {}

    void Nota(const NotaEmail& n);

  private:
    // The flag this address earns; none when the command raised (the note is
    // then tried again in the next cycle).
    std::optional<std::string> EnviarEmailNota(const NotaEmail& n, const std::string& endereco);
    void Pane(const std::string& line) const { AddPaneLine(in_.pane, line); }
    void File(const std::string& line) const { WriteDbLog(db_, line); }
    void Falha(const NotaEmail& n, const std::string& codigo, const std::string& texto) const {
        InsertHistory(db_, texto, n.numord);
        InsertInconsistency(db_, codigo, texto, n.numord);
        File(FormatLogLine("ERRO", texto));
        Pane(FormatLogLine("ERRO", "Numord: " + n.numord + ". " + texto));
    }

    const ProcessarEmailsEntrada& in_;
    const DbContext& db_;
    // Nota sets these for each note before any EnviarEmailNota call, because one worker serves
    // many notes in sequential mode.
    std::string assunto_, assuntoCancelado_;
};

bool MesmoEndereco(std::string_view a, std::string_view b) {
    return UpperAscii(a) == UpperAscii(b);
}

// One address of a note's mailing; the audit copy is there for the company,
// so its outcome decides the flag only when nobody else is mailed.
struct Destinatario {
    std::string endereco;
    // Only the audit copy is added with decide false.
    bool decide = true;
};

void EmailWorker::Nota(const NotaEmail& n) {
    const EmailSettings& mail = in_.mail;
    Pane(FormatLogLine("OK", "Nota selecionada para envio via e-mail: " + n.numord + ". Número: " + n.nnf));
    InsertHistory(db_, "Nota selecionada para envio via e-mail com êxito", n.numord);

    const bool saida = n.tipo() == "S";
    std::string participante;
    // On SQL Server an exit note first tries the order's contact, taking the first address only.
    // When that is empty, as it always is on other databases and for entry notes, every customer
    // or supplier address is used instead.
    if (saida && db_.dialect.kind() == DbKind::SqlServer)
        participante =
            Consultar(db_, n.numord, EmailSql::contatoPedido(n.numord), false, "E02", kTextoPedido);
    if (participante.empty())
        participante =
            Consultar(db_, n.numord, saida ? EmailSql::cliente(n.numord) : EmailSql::fornecedor(n.numord),
                      true, "E02", kTextoCliente);
    std::string transportadora;
    // A simpfatu other than "N" or "S" mails the carrier only under flag 8.
    if (n.femail == "8" || (mail.transportadoraEmail && n.simpfatu == "N") ||
        (mail.transportadoraSimplesEmail && n.simpfatu == "S"))
        transportadora = Consultar(db_, n.numord, EmailSql::transportadora(db_.dialect, n.numord), false,
                                   "E08", kTextoTransportadora);

    // Every text may hold a list: "," and ";" separate alike, and an address
    // already listed is not mailed twice.
    std::vector<Destinatario> destinatarios;
    // The first listing of an address keeps its decide value; addresses are compared
    // case-insensitively in ASCII. So an audit address that is also the participant's stays
    // deciding, and a carrier equal to the audit address stays non-deciding.
    const auto incluir = [&](const std::string& texto, bool decide) {
        for (const std::string& e : SepararEnderecos(texto)) {
            const bool presente =
                std::any_of(destinatarios.begin(), destinatarios.end(),
                            [&](const Destinatario& d) { return MesmoEndereco(d.endereco, e); });
            if (!presente) destinatarios.push_back({e, decide});
        }
    };
    // Flag 8: the carrier alone.
    if (n.femail != "8") {
        incluir(participante, true);
        incluir(mail.emailAuditoria, false);
    }
    incluir(transportadora, true);

    // Each note chooses its own texts; an empty cancellation subject keeps the
    // normal subject and body.
    assunto_ = mail.assuntoEmail + " " + n.nnf;
    // An empty cancellation subject leaves assuntoCancelado_ empty rather than holding just the
    // note number.
    assuntoCancelado_ = mail.assuntoEmailCancelado.empty() ? "" : mail.assuntoEmailCancelado + " " + n.nnf;

    if (destinatarios.empty()) {
        // Flag 3 records that nobody could be mailed; notasParaEmail selects only femail 1, 8 and
        // 7, so the note is not taken again.
        GravarFlagEmail(db_, "3", n.numord);
        Pane("[" + TimeStamp() + "] Não encontrou e-mail para envio: " + n.numord + ". Número: " + n.nnf);
        InsertHistory(db_, "Não encontrou e-mail para envio", n.numord);
        return;
    }
    // Mailed only when every address that decides was accepted; the first
    // failure is the one recorded in the flag.
    const bool soAuditoria = std::none_of(destinatarios.begin(), destinatarios.end(),
                                          [](const Destinatario& d) { return d.decide; });
    std::string falha;
    bool pendente = false;
    // Every address is mailed, the non-deciding audit copy too, but its result is dropped unless
    // soAuditoria holds. Example: participant "2" and audit "6" give flag 2; participant "4" and
    // carrier "6" give flag 4.
    for (const Destinatario& d : destinatarios) {
        const std::optional<std::string> flag = EnviarEmailNota(n, d.endereco);
        if (!d.decide && !soAuditoria) continue;
        if (!flag)
            pendente = true;
        else if (*flag != "2" && falha.empty())
            falha = *flag;
    }
    // A failure wins over a pending address. With a pending address and no failure nothing is
    // written: the note keeps its flag, and next cycle every address is mailed again, the ones
    // already mailed included.
    if (!falha.empty())
        GravarFlagEmail(db_, falha, n.numord);
    else if (!pendente)
        GravarFlagEmail(db_, "2", n.numord);
}

std::optional<std::string> EmailWorker::EnviarEmailNota(const NotaEmail& n, const std::string& endereco) {
    const std::string gravado = FormatLogLine("OK", "Histórico gravado: " + n.numord + ". Número: " + n.nnf);
    Pane(FormatLogLine("OK", "E-mail: " + endereco));
    InsertHistory(db_, "E-mail: " + endereco, n.numord);
    Pane(gravado);

    // Never handed to the server: it could carry SMTP parameters or a
    // second address.
    if (!EnderecoEmailValido(endereco)) {
        // A bad address gives flag 6; the key check (5) and the XML file check (4) follow, and
        // each returns before anything is sent.
        Falha(n, "E07",
              "Erro ao enviar NFe via e-mail. Mensagem: Endereço de e-mail inválido [" + endereco + "]");
        return "6";
    }

    // The key is read with the note's tipo, "E" or "S".
    const std::string chave = Trim(ReadAccessKey(db_, n.numord, n.tipo()));
    // The key names the files, so anything but 44 digits is refused here.
    if (chave.size() != 44 || !IsDigits(chave)) {
        Falha(n, "E05",
              "Erro ao enviar NFe via e-mail. Mensagem: Chave de acesso não encontrada ou incorreta na base "
              "de dados.");
        return "5";
    }

    const TArquivosConfNFe& arquivos = in_.engine.Configuracoes.Arquivos;
    std::filesystem::path xml = in_.localNfe;
    std::filesystem::path evento = arquivos.PathEvento;
    if (arquivos.SepararPorMes) {
        // With month separation the XML sits in the folder "20" plus key characters 3 to 6, the
        // year and month of the key. The event is looked for under the current month, and for a
        // cancelled note also under earlier months.
        xml /= "20" + chave.substr(2, 2) + chave.substr(4, 2);
        evento /= MesDe(Clock::now());
    }
    xml /= chave + "-nfe.xml";
    // The name EventoDeOutroMes searches for: "110111", the key and sequence "01".
    evento /= "110111" + chave + "01-procEventoNFe.xml";
    // Only cancelled notes search other months.
    if (n.cancelada() && arquivos.SepararPorMes) evento = EventoDeOutroMes(evento);
    std::error_code ec;
    // A missing XML ends this address with flag 4. A missing event file below only skips its
    // history lines, and its path is still passed to the command.
    if (!std::filesystem::is_regular_file(xml, ec)) {
        Falha(n, "E04",
              "Erro ao enviar NFe via e-mail. Mensagem: Arquivo para envio não encontrado [" + xml.string() +
                  "]");
        return "4";
    }
    Pane(FormatLogLine("OK", "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xml.string()));
    InsertHistory(db_, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + xml.string(), n.numord);
    if (std::filesystem::is_regular_file(evento, ec)) {
        Pane(FormatLogLine("OK", "Arquivo cancelamento a ser enviado via e-mail selecionado com sucesso: " +
                                     evento.string()));
        InsertHistory(
            db_,
            "Arquivo de cancelamento a ser enviado via e-mail selecionado com sucesso: " + evento.string(),
            n.numord);
    }
    Pane(gravado);

    const EmailSettings& mail = in_.mail;
    TZuNFeCmd cmd;
    std::string resposta;
    try {
        // The arguments are the quoted address and XML path, "1" to attach a PDF when localPdf is
        // not blank, "C" for a cancelled note (empty otherwise), and the quoted event path.
        cmd.SetComando("NFE.EnviarEmail(" + Param(endereco) + "," + Param(xml.string()) + "," +
                       (IsBlankText(in_.localPdf) ? "0" : "1") + "," + (n.cancelada() ? "C" : "") + "," +
                       Param(evento.string()) + ")");
        // The command runs on in_'s engine and session; the flight path gives each slot its own
        // engine and DbContext.
        const DoZuNFeEntrada entrada{.engine = in_.engine,
                                     .db = db_,
                                     .row = {.filial = in_.filial, .numord = n.numord, .tipoNfe = n.tipo()},
                                     .panes = {.email = in_.pane},
                                     .salvarXmlBd = in_.salvarXmlBd,
                                     .mail = {.host = mail.hostSmtp,
                                              .porta = mail.portaSmtp,
                                              .usuario = mail.usuarioSmtp,
                                              .usuario2 = mail.usuario2Smtp,
                                              .senha = mail.senhaSmtp,
                                              .assunto = assunto_,
                                              .assuntoCancelado = assuntoCancelado_,
                                              .mensagem = mail.mensagem,
                                              .mensagemCancelado = mail.mensagemCancelado,
                                              .ssl = mail.sslEmail,
                                              .tls = mail.tlsEmail,
                                              .caBundle = mail.caBundle},
                                     .localPdf = in_.localPdf,
                                     .pump = in_.pump};
        DoZuNFe(entrada, cmd);
        resposta = cmd.Resposta();
    } catch (const std::exception& e) {
        // The flag stays: the note is tried again in the next cycle.
        Pane(FormatLogLine("ERRO", "Numord: " + n.numord + ". " + e.what()));
        // No flag for this address, which leaves the note pending in Nota.
        return std::nullopt;
    }
    Pane(FormatLogLine("OK", "Numord: " + n.numord + ". " + resposta));

    // Checked before the exact match so that a connection failure gets its own inconsistency text;
    // both cases give flag 6.
    if (Contains(resposta, "SMTP ERROR:")) {
        Falha(n, "E07", "Erro ao enviar NFe via e-mail. Mensagem: Falha conexão SMTP." + resposta);
        return "6";
    }
    // Only the exact success text counts as mailed.
    if (resposta != "Email enviado com sucesso") {
        // Not sent (file unreadable, PDF not produced): never flagged as mailed.
        Falha(n, "E07", "Erro ao enviar NFe via e-mail. Mensagem: " + resposta);
        return "6";
    }
    File(FormatLogLine("OK", "E-mail enviado com sucesso para: " + endereco + ". Arquivo: " + xml.string() +
                                 (n.cancelada() ? "  Arquivo Cancelamento: " + evento.string() : "")));
    return "2";
}

// The digest of notes stuck without authorization; nothing when none is.
void EnviarResumo(const ProcessarEmailsEntrada& in) {
    // The headers are added only with the first row, so a query that returns no rows leaves corpo
    // empty and sends no mail.
    std::vector<std::string> corpo;
    try {
        soci::rowset<soci::row> rows = (in.db.sql.prepare << EmailSql::notasParadas(in.filial));
        bool saida = false, entrada = false;
        for (const soci::row& r : rows) {
            ErpRow row(r);
            if (corpo.empty()) {
                corpo.push_back("Existem notas fiscais eletrônicas paradas no gerenciador de exceções: ");
                corpo.push_back("");
            }
            const std::string tipo = row.Trimmed("tipo");
            // Each section header appears once, before the first row of its type, in the order the
            // rows come back.
            if (tipo == "S" && !saida) {
                saida = true;
                corpo.push_back("Nota(s) de Saída : ");
            } else if (tipo == "E" && !entrada) {
                entrada = true;
                corpo.push_back("");
                corpo.push_back("Nota(s) de Entrada ");
            }
            corpo.push_back("      Filial = " + row.Text("filial") + " Quantidade = " + row.Text("total"));
        }
    } catch (const std::exception& e) {
        // A failing query is logged to the file only and the digest is skipped. ProcessarEmails
        // has already stamped the day, so it is not tried again until the next day.
        WriteDbLog(in.db, FormatLogLine("ERRO", "Erro ao buscar notas paradas. " + DbErrorMessage(e)));
        return;
    }
    if (corpo.empty()) return;
    const EmailSettings& mail = in.mail;
    // The digest authenticates as usuario2Smtp, is sent from usuarioSmtp, goes only to
    // usuarioResponsavel, and carries no attachments.
    EnviarEmailSMTP({.host = mail.hostSmtp,
                     .porta = mail.portaSmtp,
                     .usuario = mail.usuario2Smtp,
                     .senha = mail.senhaSmtp,
                     .ssl = mail.sslEmail,
                     .tls = mail.tlsEmail,
                     .caBundle = mail.caBundle},
                    {.remetente = mail.usuarioSmtp,
                     .destinatario = mail.usuarioResponsavel,
                     .assunto = "Notas Paradas no Gerenciador de Exceções",
                     .corpo = corpo,
                     .arquivoXml = {},
                     .arquivoPdf = {},
                     .arquivoExtra = {}});
}

}  // namespace

namespace EmailSql {

std::string notasParaEmail(const Dialect& dialect, std::string_view filial) {
    // Two halves are joined with union all. The first takes exit notes with femail 1 or 8 and a
    // protocol that are not automatic entries; the second takes entry notes with femail 7, a
    // protocol and tpo like '6_%'. Newest emission comes first, and a filial narrows each half
    // through BuildBranchList.
    if (filial.empty())
        return InDialect(
            dialect,
            "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
            "tpoint.valor as simpfatu, d.logodanfe  from dadosnotanfe d (nolock)        inner join "
            "complementonfsaida "
            "c (nolock) on d.numord = c.numord        inner join nfsaidacad s (nolock) on c.numord = "
            "s.numord        "
            "inner join tpo_r tpo (nolock) on tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA "
            "tpoint "
            "(nolock) on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in "
            "(1,8) and "
            "c.numeroprotocolo <> 0  and isnull(c.entradaautomatica,0) = 0 union all select d.demi as "
            "emissao, "
            "d.numord, d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, tpoint.valor as simpfatu, "
            "d.logodanfe "
            " from dadosnotanfe d (nolock)        inner join complementonfentra c (nolock) on d.numord = "
            "c.numord "
            "and c.numeroprotocolo <> 0        inner join nfentracad n (nolock) on d.numord = n.numord and "
            "n.tpo "
            "like '6_%'        inner join tpo_r tpo (nolock) on tpo.HIERARQUIANUMERO = n.tpo        left "
            "join "
            "TPOINTERFERENCIA tpoint (nolock) on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 where "
            "d.femail = "
            "7 order by emissao desc");
    const std::string branches = BuildBranchList(filial);
    return InDialect(
        dialect,
        "select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
        "tpoint.valor as simpfatu, d.logodanfe  from dadosnotanfe d (nolock)       inner join "
        "complementonfsaida c "
        "(nolock) on d.numord = c.numord        inner join nfsaidacad s (nolock) on c.numord = s.numord      "
        "  "
        "inner join tpo_r tpo (nolock) on tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA "
        "tpoint  "
        "(nolock) on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) "
        "and "
        "c.numeroprotocolo <> 0 and s.filial in " +
            branches + " and isnull(c.entradaautomatica,0) = 0 " + "union all " +
            "select d.demi as emissao, d.numord, d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
            "tpoint.valor as simpfatu, d.logodanfe " +
            " from dadosnotanfe d (nolock) " +
            "       inner join complementonfentra c (nolock) on d.numord = c.numord and c.numeroprotocolo <> "
            "0 " +
            "       inner join nfentracad n (nolock) on d.numord = n.numord and n.tpo like '6_%' " +
            "       inner join tpo_r tpo (nolock) on tpo.HIERARQUIANUMERO = n.tpo " +
            "       left join TPOINTERFERENCIA tpoint (nolock) on tpo.oid = tpoint.rtpo and RTPOINTEGRACAO = "
            "30413 " +
            "where d.femail = 7 and n.filial in " + branches + "order by emissao desc");
}

std::string contatoPedido(std::string_view numord) {
    // numord is written unquoted; SelecionarNotas only lets all-digit values through.
    return "select distinct email as email from pediclicomplemento where email is not null and email <> '' "
           "and "
           "numped in(select numped from nfsaidacad where numord =  " +
           std::string(numord) + " and numped > 7 and tpo like '2_%')";
}

std::string cliente(std::string_view numord) {
    // Only values matching '_%@_%._%' that belong to the note's customer (codclie) are taken.
    return "select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 and "
           "ritem = "
           "(select codclie from nfsaidacad where numord = " +
           std::string(numord) + ") and rtipo = 32979";
}

std::string fornecedor(std::string_view numord) {
    return "select distinct valor as email from comunicacao where valor like '_%@_%._%' and ritem > 7 and "
           "ritem = "
           "(select codfor from nfentracad where numord = " +
           std::string(numord) + ") and rtipo = 32979";
}

std::string transportadora(const Dialect& dialect, std::string_view numord) {
    // The literal an empty column is compared with: a single space on Oracle, '' elsewhere.
    const std::string vazio = dialect.IsOracle() ? "' '" : "''";
    // The person's identifier, with '.', '/' and '-' removed, is compared with the bare CNPJ or
    // CPF of the note's transport data; e.g. 1.2/3-4 becomes 1234.
    const std::string semSeparadores = "replace(replace(replace(p.identificador,'.',''),'/',''),'-','')";
    const auto parte = [&](const std::string& coluna) {
        return "select valor as email from comunicacao where ritem in (select p.oid from dadostransportenfe "
               "t, "
               "pessoa p where t." +
               coluna + " <> " + vazio + " and " + semSeparadores + " = t." + coluna +
               " and numord = " + std::string(numord) +
               ") and rtipo = 32979 and ritem not in(select oid from filial_r)";
    };
    // union rather than union all, so an address found through both CNPJ and CPF appears once;
    // people that are branches (filial_r) are left out.
    return parte("cnpj") + " union " + parte("cpf");
}

std::string notasParadas(std::string_view filial) {
    // Without a filial every branch is counted. The result has one count per branch and note type.
    const std::string porFilial = filial.empty() ? "" : "AND NF.FILIAL in " + BuildBranchList(filial) + " ";
    return "SELECT COUNT(*) AS TOTAL, 'S' AS TIPO,FILIAL FROM NfSaidaCad NF JOIN ComplementoNfSaida CN ON "
           "NF.NumOrd = CN.NumOrd WHERE NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS "
           "NULL) " +
           porFilial + "GROUP BY NF.FILIAL " + "UNION " + "SELECT COUNT(*) AS Total, 'E' AS TIPO, FILIAL " +
           "FROM NfEntraCad NF " + "JOIN ComplementoNfEntra CN ON NF.NumOrd = CN.NumOrd " + "WHERE " +
           "NF.MODELONF='55' AND (NUMEROPROTOCOLO = 0 OR NUMEROPROTOCOLO IS NULL) " + porFilial +
           "GROUP BY NF.FILIAL";
}

}  // namespace EmailSql

std::vector<std::string> SepararEnderecos(std::string_view recipients) {
    std::vector<std::string> out;
    while (!recipients.empty()) {
        // A piece runs to the next ',' or ';' or to the end; e.g. "a@x; ,b@y" gives "a@x" and
        // "b@y", and empty pieces are dropped.
        const std::size_t at = std::min(recipients.find_first_of(",;"), recipients.size());
        std::string piece = Trim(recipients.substr(0, at));
        if (!piece.empty()) out.push_back(std::move(piece));
        // min keeps the prefix removal in range when the last piece has no separator after it.
        recipients.remove_prefix(std::min(at + 1, recipients.size()));
    }
    return out;
}

// The same all-rows customer or supplier lookup that Nota falls back to.
std::string EmailsDoParticipante(const DbContext& db, std::string_view numord, bool saida) {
    return Consultar(db, numord, saida ? EmailSql::cliente(numord) : EmailSql::fornecedor(numord), true,
                     "E02", kTextoCliente);
}

void ProcessarEmails(const ProcessarEmailsEntrada& in, EmailWorkerState& estado, Clock::time_point agora) {
    // The digest goes out on the first call of each local day, and only when a responsible address
    // is set. The day is stamped before sending, so a failed send is not repeated that day.
    if (!in.mail.usuarioResponsavel.empty() &&
        (!estado.ultimoResumo || !MesmoDia(*estado.ultimoResumo, agora))) {
        estado.ultimoResumo = agora;
        EnviarResumo(in);
    }

    EmailWorker worker(in);
    // Slots are used only when there is more than one.
    const bool emVoo = in.flight != nullptr && in.flight->Size() > 1;
    try {
        const std::vector<NotaEmail> notas =
            SelecionarNotas(in.db, EmailSql::notasParaEmail(in.db.dialect, in.filial));
        if (!emVoo) {
            for (const NotaEmail& n : notas) {
                // The pump runs before each note.
                if (in.pump) in.pump();
                worker.Nota(n);
            }
        } else {
            // Each note's messages on a slot of its own: its engine, session and texts.
            try {
                for (const NotaEmail& n : notas) {
                    FlightSlot* slot = in.flight->Acquire(in.pump);
                    // Without a slot the loop stops; the remaining notes keep their flags and are
                    // selected again next cycle.
                    if (slot == nullptr) break;
                    // n is copied into the task, but in is captured by reference. The block
                    // therefore reaches Finish, or Abandon when an exception leaves the loop,
                    // before the function returns.
                    in.flight->Launch(slot, [&in, n](FlightSlot& own) {
                        // Each task builds its DbContext on the slot's own session, with the
                        // shared dialect, log file and user. The local entrada carries neither a
                        // flight nor a pump.
                        const DbContext db{own.Session(), in.db.dialect, in.db.logFile, in.db.user};
                        ProcessarEmailsEntrada local{.engine = own.Engine(),
                                                     .db = db,
                                                     .pane = in.pane,
                                                     .filial = in.filial,
                                                     .mail = in.mail,
                                                     .localNfe = in.localNfe,
                                                     .localPdf = in.localPdf,
                                                     .salvarXmlBd = in.salvarXmlBd};
                        EmailWorker(local).Nota(n);
                    });
                }
            } catch (...) {
                // After Abandon the exception goes on to the outer handler.
                in.flight->Abandon(in.pump);
                throw;
            }
            in.flight->Finish(in.pump);
        }
    } catch (const std::exception&) {
        AddPaneLine(in.pane, "[" + TimeStamp() + " ERRO]Deadlock ao buscar notas com e-mail");
        WriteDbLog(in.db, "[" + TimeStamp() + " ERRO]Deadlocak ao buscar notas com e-mail");
    }
}

}  // namespace zunfe
