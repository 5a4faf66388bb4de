// cancelarnfe, inutilizarnfe and cancelarinutilizarnfe: the commands that void
// documents at the SEFAZ and record what it answered.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_handlers.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "dfe/nfe_eventos.h"

namespace zunfe {
namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Takes the context's current time, or the clock's. When fuso is set, one hour is taken off before
// converting it to local time.
LocalDateTime Agora(TZuNFe& zu, bool fuso) {
    const Clock::time_point t =
        zu.Contexto().AgoraOuRelogio() - (fuso ? std::chrono::hours(1) : std::chrono::hours(0));
    return AgoraLocal(t);
}

// The emission form of a key's 35th digit, as the query must reach the
// environment that authorized it.
TZuTipoEmissao FormaDaChave(char digito) {
    // Each emission-form digit listed below maps to its engine form. Any other character, '1'
    // included, falls back to teNormal. For example, a key whose 35th digit is '6' is queried as
    // teSVCAN.
    switch (digito) {
        case '2':
            return TZuTipoEmissao::teContingencia;
        case '3':
            return TZuTipoEmissao::teSCAN;
        case '4':
            return TZuTipoEmissao::teDPEC;
        case '5':
            return TZuTipoEmissao::teFSDA;
        case '6':
            return TZuTipoEmissao::teSVCAN;
        case '7':
            return TZuTipoEmissao::teSVCRS;
        case '9':
            return TZuTipoEmissao::teOffLine;
        default:
            return TZuTipoEmissao::teNormal;
    }
}

}  // namespace

namespace {

// The situation query with the digest check off: the note held, if any, may
// carry another signature than the one the SEFAZ has.
bool Consultar(TZuNFe& zu) {
    // ValidarDigest is set back to true on both the normal and the exception path, so after this
    // call it is always true, whatever it was before.
    zu.Configuracoes.Geral.ValidarDigest = false;
    bool ok = false;
    try {
        ok = zu.WebServices.Consulta.Executar();
    } catch (...) {
        zu.Configuracoes.Geral.ValidarDigest = true;
        throw;
    }
    zu.Configuracoes.Geral.ValidarDigest = true;
    return ok;
}

// These five statuses are the ones Run takes as already cancelled, so for them nothing is sent to
// the SEFAZ.
bool JaCancelada(int cStat) {
    return cStat == 101 || cStat == 135 || cStat == 136 || cStat == 155 || cStat == 999;
}

// The cancellation answer of the query: the last cancellation event with an answer.
bool RespostaDaConsulta(TZuNFe& zu, std::string& resposta, std::string& protocolo, LocalDateTime& quando) {
    // Scans every event of the query answer and overwrites the outputs on each match, so the last
    // matching event wins. The outputs are left untouched when nothing matches.
    const TNFeConsulta& q = zu.WebServices.Consulta;
    bool achou = false;
    for (const TNFeConsulta::TRetEvento& ev : q.procEventoNFe) {
        // Only events of type 110111 that carry a protocol number count; the rest are skipped.
        if (ev.tpEvento != "110111" || ev.nProt.empty()) continue;
        protocolo = ev.nProt;
        quando = ev.dhRegEvento;
        resposta = "[CANCELAMENTO]\r\n" + AnswerLine("Versao", q.verAplic) +
                   AnswerLine("TpAmb", AnswerTpAmb(q.TpAmb)) + AnswerLine("CStat", std::to_string(q.cStat)) +
                   AnswerLine("XMotivo", q.XMotivo) + AnswerLine("ChNFe", q.NFeChave()) +
                   AnswerLine("DhRecbto", AnswerDate(ev.dhRegEvento)) + AnswerLine("NProt", ev.nProt);
        achou = true;
    }
    return achou;
}

// Runs one cancelarnfe command. Run queries the key, fixes the event file path in arquivoEvento_,
// and then either records a cancellation the query already shows or sends the event through
// EnviarEvento. GuardarEventoDaConsulta and Registrar both rely on arquivoEvento_ being set first.
class Cancelamento {
  public:
    explicit Cancelamento(CommandContext& c) : c_(c), zu_(c.engine()), pane_(c.in.panes.cancelamento) {}

    void Run();

  private:
    CommandContext& c_;
    TZuNFe& zu_;
    Pane* pane_;
    std::string arquivoEvento_;

    TNFeConsulta& Consulta() { return zu_.WebServices.Consulta; }
    // The status shown is the query's cStat, not a code of this command.
    void FalhaConsulta() {
        c_.Fail(pane_, "P", std::to_string(Consulta().cStat), "Erro ao cancelar NFe.",
                "Erro ao cancelar NFe. Mensagem: " + Consulta().Msg(), ". " + Consulta().Msg());
    }
    void AindaNaoProcessado() {
        c_.Fail(pane_, "P", std::to_string(Consulta().cStat),
                "Servidor SEFAZ ainda não processou o cancelamento, aguarde.",
                "Servidor SEFAZ ainda não processou o cancelamento, aguarde. Mensagem: " + Consulta().Msg(),
                ". " + Consulta().Msg());
    }
    // Already cancelled at the SEFAZ: recorded from the query, nothing is sent.
    void RegistrarDaConsulta() {
        std::string resposta, protocolo;
        LocalDateTime quando;
        if (!RespostaDaConsulta(zu_, resposta, protocolo, quando)) {
            AindaNaoProcessado();
            return;
        }
        c_.cmd.SetResposta(resposta);
        GuardarEventoDaConsulta(protocolo);
        Registrar(protocolo, quando);
    }
    void GuardarEventoDaConsulta(const std::string& protocolo);
    void Registrar(const std::string& protocolo, const LocalDateTime& quando);
    void EnviarEvento();
};

// The event registered by a request whose answer was lost has no file yet:
// the query's answer carries its processed document.
void Cancelamento::GuardarEventoDaConsulta(const std::string& protocolo) {
    // Does nothing when the path is unset or a file already exists there, so an event file written
    // earlier is never overwritten.
    std::error_code ec;
    if (arquivoEvento_.empty() || std::filesystem::exists(arquivoEvento_, ec)) return;
    const std::string& ret = Consulta().RetWS();
    // Walks the procEventoNFe elements of the raw answer by index until one comes back empty. It
    // keeps the first whose nProt equals the protocol being recorded.
    for (size_t i = 0;; ++i) {
        std::string proc = ElementoComoTexto(ret, "procEventoNFe", i);
        if (proc.empty()) return;
        if (proc.find("<nProt>" + protocolo + "</nProt>") == std::string::npos) continue;
        // Adds the NF-e namespace to the element's opening tag when the element text lacks it, so
        // the saved file stands alone.
        const size_t fimTag = proc.find('>');
        if (proc.substr(0, fimTag).find("xmlns=") == std::string::npos)
            proc.insert(fimTag, " xmlns=\"" + std::string(kNameSpaceNFe) + "\"");
        std::filesystem::create_directories(std::filesystem::path(arquivoEvento_).parent_path(), ec);
        std::ofstream(arquivoEvento_, std::ios::binary) << proc;
        return;
    }
}

// Records the cancellation in one outcome batch: protocol and date, the transition to state "8",
// the e-mail flag and the archived event file. The pane line is queued with AfterCommit and so
// appears only once the batch commits.
void Cancelamento::Registrar(const std::string& protocolo, const LocalDateTime& quando) {
    const DbContext& db = c_.in.db;
    const RowContext& row = c_.in.row;
    RecordBatch batch(db.sql, RecordBatch::Kind::Outcome);
    UpdateCancelProtocol(db, row.numord, row.tipoNfe, protocolo, ToDbDateTime(quando));
    RecordTransition(db, row, "NFe cancelada com êxito", "8");
    // The answer text is copied into the lambda now, so the pane shows the answer as it stood at
    // recording time.
    RecordBatch::AfterCommit([this, texto = ". " + c_.cmd.Resposta()] { c_.Progress(pane_, texto); });
    GravarFlagEmail(db, "1", row.numord);
    ArquivarXml(db,
                {.tipoXml = kXmlCancelamento,
                 .salvarXmlBd = c_.in.salvarXmlBd,
                 .caminho = arquivoEvento_,
                 .tipoNota = row.tipoNfe,
                 .chave = Consulta().NFeChave()},
                row.numord);
    batch.Commit();
}

void Cancelamento::Run() {
    // Parameter 0 is the access key and parameter 1 the justification.
    const std::string chave = c_.cmd.Params(0);
    const std::string justificativa = c_.cmd.Params(1);
    try {
        zu_.NotasFiscais.Clear();
        Consulta().SetNFeChave(chave);
        const std::string digitos = Consulta().NFeChave();
        const std::string just = LowerText(justificativa);
        // The match runs on the justification in lower case, so either spelling, with or without
        // the accent, is recognised at any capitalisation of the ASCII letters.
        const bool extemporaneo = Contains(just, "extemporaneo") || Contains(just, "extemporâneo");
        // The query is sent to the environment named by the key's 35th digit. It goes to the
        // normal one when the key is not 44 digits long, or when it starts with "31" and the
        // justification is extemporaneous. For example, "31…" with "Cancelamento extemporaneo"
        // queries as teNormal.
        zu_.Configuracoes.Geral.FormaEmissao =
            digitos.size() == 44 && !(digitos.substr(0, 2) == "31" && extemporaneo)
                ? FormaDaChave(digitos[34])
                : TZuTipoEmissao::teNormal;
        // A query that fails, or that answers status 217, ends the command as a failure before
        // anything is sent.
        if (!Consultar(zu_) || Consulta().cStat == 217) {
            FalhaConsulta();
            return;
        }
        c_.Pump();
        // When the query returns an authorization protocol longer than two characters, key and
        // protocol are written back to the record before the cancellation proceeds.
        const std::string protAutorizacao = Consulta().protNFe.nProt;
        if (protAutorizacao.size() > 2)
            UpdateKeyAndProtocol(c_.in.db, c_.numord(), c_.in.row.tipoNfe,
                                 {.chave = digitos,
                                  .protocolo = protAutorizacao,
                                  .recibo = "0",
                                  .lote = "0",
                                  .dhProtocolo = std::nullopt});

        // Where the event service saves the first cancellation of this key.
        const TConfiguracoesNFe& conf = zu_.Configuracoes;
        // The path is fixed before either branch, so both recording from the query and the sent
        // event name the same file.
        arquivoEvento_ = (PastaDocumentos(conf, conf.Arquivos.PathEvento, Agora(zu_, false), "110111") /
                          ("110111" + digitos + "01-procEventoNFe.xml"))
                             .string();

        if (JaCancelada(Consulta().cStat)) {
            RegistrarDaConsulta();
            return;
        }
        EnviarEvento();
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        // The catch also covers failures raised inside RegistrarDaConsulta and EnviarEvento that
        // those do not handle themselves.
        const std::string m = e.what();
        const std::string texto = "Erro na consulta da chave para cancelamento. Mensagem: " + m;
        // The event may be registered behind a lost answer: the row waits, and
        // the next cycle's query finds the event before anything is sent again.
        if (IsCommunicationFailure(m) || IsMissingAnswer(m))
            c_.FailAndRetry(pane_, "J", "C08", "Erro na consulta da chave para cancelamento.", texto);
        else
            c_.Fail(pane_, "J", "C08", "Erro na consulta da chave para cancelamento.", texto);
    }
}

void Cancelamento::EnviarEvento() {
    // The event list is cleared first so the only event sent is this one, which front() reads back
    // below.
    TNFeEnvEvento& envio = zu_.WebServices.EnvEvento;
    const std::string chave = Consulta().NFeChave();
    envio.Evento.clear();
    TItemEvento item;
    TInfEvento& ev = item.InfEvento;
    ev.chNFe = chave;
    // The issuer's CNPJ is read from the key: 14 digits starting at the seventh.
    ev.CNPJ = chave.substr(6, 14);
    ev.dhEvento = Agora(zu_, c_.in.fuso);
    ev.tpEvento = TpcnTpEvento::teCancelamento;
    const int cUF = std::atoi(chave.substr(0, 2).c_str());
    // cOrgao is set only for these state codes; for any other, the event keeps its default.
    if (cUF == 15 || cUF == 21 || cUF == 22 || cUF == 24 || cUF == 32) ev.cOrgao = cUF;
    ev.detEvento.xJust = c_.cmd.Params(1);
    ev.detEvento.nProt = Consulta().Protocolo;
    envio.Evento.push_back(std::move(item));
    envio.EnviarEvento(1);
    c_.Pump();

    const TRetInfEvento& ret = envio.Evento.front().RetInfEvento;
    const int S = ret.cStat;
    const std::string& R = ret.xMotivo;
    // A repeat of an event registered before (its answer lost), or a note
    // cancelled meanwhile: the query says how it stands.
    const bool repetido = S == 573 || Contains(R, "Duplicidade de Evento") ||
                          Contains(R, "ja esta cancelada na base de dados da SEFAZ") ||
                          Contains(R, "Cancelamento para NF-e ja cancelada");
    // Statuses outside the accepted set that are not a repeat end as failure C03, with the status
    // and reason in the message.
    if (!repetido && S != 135 && S != 128 && S != 573 && S != 136 && S != 155) {
        c_.Fail(pane_, "N", "C03", "Erro ao cancelar NFe.",
                "Erro ao cancelar NFe." + std::to_string(S) + " " + R,
                ". Erro ao cancelar NFe. " + std::to_string(S) + " " + R);
        return;
    }
    try {
        c_.cmd.SetResposta(
            "[CANCELAMENTO]\r\n" + AnswerLine("Versao", ret.verAplic) +
            AnswerLine("TpAmb", AnswerTpAmb(ret.tpAmb)) + AnswerLine("CStat", std::to_string(S)) +
            AnswerLine("XMotivo", R) + AnswerLine("ChNFe", ret.chNFe) +
            AnswerLine("DhRecbto", AnswerDate(ret.dhRegEvento)) + AnswerLine("NProt", ret.nProt));
        // A new event with a non-blank protocol is recorded at once. The file name the event
        // service returned replaces the path Run fixed, when it gives one.
        if (!repetido && !Trim(ret.nProt).empty()) {
            if (!ret.NomeArquivo.empty()) arquivoEvento_ = ret.NomeArquivo;
            Registrar(ret.nProt, ret.dhRegEvento);
            return;
        }
        // For a repeat the note is queried again. Only statuses 101, 135, 136 and 155 lead to
        // recording from the query; 999 does not, unlike in JaCancelada.
        if (repetido) {
            if (!Consultar(zu_)) FalhaConsulta();
            const int agora = Consulta().cStat;
            if (agora == 101 || agora == 135 || agora == 136 || agora == 155) RegistrarDaConsulta();
            return;
        }
        // Reached by an accepted status with a blank protocol that is not a repeat.
        c_.Fail(pane_, "J", "C07", "Erro ao cancelar NFe.",
                (IsRejection(R) ? "Erro ao cancelar NFe. Mensagem: " : "Erro ao cancelar NFe. Mensagem:") + R,
                ". Erro ao cancelar NFe. Mensagem: " + R);
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        const std::string m = e.what();
        // Lost or unreadable answers leave the row waiting for a retry (C06); any other exception
        // is recorded as failure C04.
        if (IsCommunicationFailure(m) || IsMissingAnswer(m))
            c_.FailAndRetry(pane_, "J", "C06", "Erro no webservice.",
                            "Erro no webservice[2]. Mensagem: " + m);
        else
            c_.Fail(pane_, "P", "C04", "Erro ao cancelar NFe.", "Erro ao cancelar NFe. Mensagem: " + m,
                    ". " + m);
    }
}

}  // namespace

void CancelarNFe(CommandContext& c) {
    Cancelamento(c).Run();
}

namespace {

// The voiding range, read from parameters 0 to 6 in field order: CNPJ, justification, year, model,
// series, first and last number.
struct FaixaInutilizacao {
    std::string cnpj, justificativa;
    int ano = 0, modelo = 0, serie = 0, inicial = 0, final_ = 0;
};

// std::atoi yields 0 for text that does not start with a number, so a malformed parameter becomes
// 0.
int Inteiro(const std::string& texto) {
    return std::atoi(texto.c_str());  // skips leading blanks, as the callers write them
}

FaixaInutilizacao LerFaixa(const TZuNFeCmd& cmd) {
    return {Trim(cmd.Params(0)),    Trim(cmd.Params(1)),    Inteiro(cmd.Params(2)), Inteiro(cmd.Params(3)),
            Inteiro(cmd.Params(4)), Inteiro(cmd.Params(5)), Inteiro(cmd.Params(6))};
}

// Voids the range; any answer other than 102 raises.
void Inutilizar(TZuNFe& zu, const FaixaInutilizacao& f) {
    TNFeInutilizacao& inu = zu.WebServices.Inutilizacao;
    inu.CNPJ = f.cnpj;
    inu.Justificativa = f.justificativa;
    inu.Ano = f.ano;
    inu.Modelo = f.modelo;
    inu.Serie = f.serie;
    inu.NumeroInicial = f.inicial;
    inu.NumeroFinal = f.final_;
    inu.Inutiliza();
}

std::string RespostaInutilizacao(const TNFeInutilizacao& inu) {
    return inu.Msg() + "\r\n[INUTILIZACAO]\r\n" + AnswerLine("Versao", inu.verAplic) +
           AnswerLine("TpAmb", AnswerTpAmb(inu.TpAmb)) + AnswerLine("VerAplic", inu.verAplic) +
           AnswerLine("CStat", std::to_string(inu.cStat)) + AnswerLine("XMotivo", inu.xMotivo) +
           AnswerLine("CUF", std::to_string(inu.cUF)) + AnswerLine("DhRecbto", AnswerDate(inu.dhRecbto)) +
           AnswerLine("NProt", inu.Protocolo);
}

// Empty text is not digits.
bool SoDigitos(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The inner block commits the batch before the pane line is written, so the line appears only for
// a committed voiding.
void RegistrarInutilizacao(CommandContext& c, const std::string& protocolo, const LocalDateTime& quando) {
    {
        RecordBatch batch(c.in.db.sql, RecordBatch::Kind::Outcome);
        UpdateInutProtocol(c.in.db, c.numord(), c.in.row.tipoNfe, protocolo, ToDbDateTime(quando));
        RecordTransition(c.in.db, c.in.row, "NFe inutilizada com êxito", "7");
        batch.Commit();
    }
    c.Progress(c.in.panes.inutilizacao, ". " + c.cmd.Resposta());
}

// A range asked for before, whose answer was lost: the SEFAZ refuses the repeat
// and names the first request's protocol, which is recorded as the voiding.
// False when the message is not such a refusal.
bool RegistrarPedidoRepetido(CommandContext& c, const std::string& m) {
    // The refusal texts are matched both with and without accents.
    const TNFeInutilizacao& inu = c.engine().WebServices.Inutilizacao;
    const bool jaPedida = Contains(m, "Ja existe pedido de Inutilizacao") ||
                          Contains(m, "Já existe pedido de Inutilização") ||
                          Contains(m, "ja esta inutilizada na Base de dados da SEFAZ");
    // The protocol is taken from the engine's Protocolo when it has one. Otherwise it is the 15
    // characters after the seven-character mark "[nProt:".
    const size_t marca = m.find("[nProt:");
    if (!jaPedida || (inu.Protocolo.empty() && marca == std::string::npos)) return false;
    const std::string protocolo = !inu.Protocolo.empty() ? inu.Protocolo : m.substr(marca + 7, 15);
    // When the protocol is not all digits nothing is recorded, yet true is still returned, so the
    // caller records no failure either.
    if (SoDigitos(protocolo)) {
        c.cmd.SetResposta(RespostaInutilizacao(inu));
        RegistrarInutilizacao(c, protocolo, inu.dhRecbto);
    }
    return true;
}

}  // namespace

// Voids the range from the command's parameters, records protocol and state "7", and archives the
// request's file. Lost answers leave the row for a retry; a repeat refusal is recorded through the
// first request's protocol.
void InutilizarNFe(CommandContext& c) {
    TZuNFe& zu = c.engine();
    TNFeInutilizacao& inu = zu.WebServices.Inutilizacao;
    Pane* pane = c.in.panes.inutilizacao;
    try {
        Inutilizar(zu, LerFaixa(c.cmd));
        c.Pump();
        c.cmd.SetResposta(RespostaInutilizacao(inu));
        RegistrarInutilizacao(c, inu.Protocolo, inu.dhRecbto);
        // The file is archived only when the answer carries an ID and a file name. The key stored
        // is the ID with its first two characters dropped.
        if (!inu.ID.empty() && !inu.NomeArquivo.empty())
            ArquivarXml(c.in.db,
                        {.tipoXml = kXmlInutilizacao,
                         .salvarXmlBd = c.in.salvarXmlBd,
                         .caminho = inu.NomeArquivo,
                         .tipoNota = c.in.row.tipoNfe,
                         .chave = inu.ID.substr(2)},
                        c.numord());
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        const std::string m = e.what();
        if (IsCommunicationFailure(m) || IsMissingAnswer(m)) {
            // The range may be voided behind a lost answer: the row waits, and the
            // repeated request is answered with the protocol of the first.
            c.FailAndRetry(pane, "L", "I09", "Erro no webservice.", "Erro no webservice[5]. Mensagem: " + m);
            return;
        }
        if (RegistrarPedidoRepetido(c, m)) return;
        c.Fail(pane, "Q", "I07", "Erro ao inutilizar NFe.", "Erro ao inutilizar NFe. Mensagem: " + m);
    }
}

// Parameter 7 is a key that is queried first. A 15-character authorization protocol means the note
// exists, and the range is left alone. Otherwise the range is voided as in InutilizarNFe, and the
// justification is also stored.
void CancelarInutilizarNFe(CommandContext& c) {
    TZuNFe& zu = c.engine();
    TNFeConsulta& consulta = zu.WebServices.Consulta;
    try {
        consulta.SetNFeChave(c.cmd.Params(7));
        if (!Consultar(zu))
            c.Fail(c.in.panes.cancelamento, "P", std::to_string(consulta.cStat), "Erro ao cancelar NFe.",
                   "Erro ao cancelar NFe. Mensagem: " + consulta.Msg(), ". " + consulta.Msg());
        // Authorized after all: the numbers are the note's and stay.
        if (consulta.Protocolo.size() == 15) return;
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        c.Fail(c.in.panes.cancelamento, "J", "C06", "Erro ao cancelar NFe.",
               "Erro ao cancelar NFe. Mensagem: " + std::string(e.what()));
        return;
    }
    // Reached also after the query failed and its failure was recorded, since Fail does not return
    // early.
    TNFeInutilizacao& inu = zu.WebServices.Inutilizacao;
    try {
        Inutilizar(zu, LerFaixa(c.cmd));
        c.Pump();
        c.cmd.SetResposta(RespostaInutilizacao(inu));
        {
            RecordBatch batch(c.in.db.sql, RecordBatch::Kind::Outcome);
            UpdateInutProtocol(c.in.db, c.numord(), c.in.row.tipoNfe, inu.Protocolo,
                               ToDbDateTime(inu.dhRecbto));
            // Unlike InutilizarNFe, the trimmed justification is also written into the record,
            // inside the same batch.
            UpdateInutJustification(c.in.db, c.numord(), Trim(c.cmd.Params(1)));
            RecordTransition(c.in.db, c.in.row, "NFe inutilizada com êxito", "7");
            batch.Commit();
        }
        c.Progress(c.in.panes.inutilizacao, ". " + c.cmd.Resposta());
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        const std::string m = e.what();
        // Here a communication failure is recorded as failure I09, not left for a retry. A missing
        // answer is not tested separately, so it falls through to the repeat check.
        if (IsCommunicationFailure(m))
            c.Fail(c.in.panes.inutilizacao, "L", "I09", "Erro no webservice.",
                   "Erro no webservice[22]. Mensagem: " + m);
        else if (!RegistrarPedidoRepetido(c, m))
            c.Fail(c.in.panes.inutilizacao, "Q", "I07", "Erro ao inutilizar NFe.",
                   "Erro ao inutilizar NFe. Mensagem: " + m);
    }
}

}  // namespace zunfe
