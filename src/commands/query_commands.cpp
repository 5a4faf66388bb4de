// statusservico, consultarnfe and buscarprotocolonfe: the commands that ask the
// SEFAZ and record what it already decided.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "commands/command_handlers.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "dfe/nfe_servicos.h"
#include "output/danfe_format.h"

namespace zunfe {

namespace {

// An empty path is false. The error_code overload turns a filesystem error into false instead of
// an exception.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Appends to the command's answer built so far; it never replaces it.
void AppendResposta(TZuNFeCmd& cmd, std::string_view text) {
    cmd.SetResposta(cmd.Resposta() + std::string(text));
}

}  // namespace

// Returns the file of the first held note whose key and protocol number both match and whose named
// file exists. Otherwise it builds the save-folder path, adding a slash when needed: PathSalvar
// "/dados" and key K give "/dados/K-nfe.xml", whether or not that file exists.
std::string AuthorizedNoteFile(TZuNFe& zu, const std::string& chave, const std::string& protocolo) {
    for (std::size_t i = 0; i < zu.NotasFiscais.Count(); ++i) {
        const NotaFiscalXml& nota = zu.NotasFiscais[i];
        if (ChaveDaNota(nota.NFe) != chave || nota.NFe.procNFe.nProt != protocolo) continue;
        const std::filesystem::path proc = NomeArquivoNota(zu.Contexto(), nota);
        if (FileExists(proc.string())) return proc.string();
    }
    std::string pasta = zu.Configuracoes.Geral.PathSalvar;
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    return pasta + chave + "-nfe.xml";
}

// When Executar returns false, the command ends with no [STATUS] answer, and the slow-send check
// below is skipped.
void StatusServico(CommandContext& c) {
    TWebServices& ws = c.engine().WebServices;
    TNFeStatusServico& s = ws.StatusServico;
    if (!s.Executar()) return;
    c.cmd.SetResposta(s.Msg() + "[STATUS]\r\n" + AnswerLine("Versao", s.verAplic) +
                      AnswerLine("TpAmb", AnswerTpAmb(s.tpAmb)) + AnswerLine("VerAplic", s.verAplic) +
                      AnswerLine("CStat", std::to_string(s.cStat)) + AnswerLine("XMotivo", s.xMotivo) +
                      AnswerLine("CUF", std::to_string(s.cUF)) +
                      AnswerLine("DhRecbto", AnswerDate(s.dhRecbto)) +
                      AnswerLine("TMed", std::to_string(s.TMed)) +
                      AnswerLine("DhRetorno", AnswerDate(s.dhRetorno)) + AnswerLine("XObs", s.xObs));

    // A slow authorization service seen by the last send fails the row it belongs to.
    const TNFeRecepcao& envio = ws.Enviar;
    // The last send's TMed must exceed 500, its message must not report the lote received, and
    // Settled must not already account for the row. Only then does the row fail with state "A" and
    // code "N12".
    if (envio.TMed > 500 && envio.Msg().find("Lote recebido com sucesso") == std::string::npos &&
        !c.Settled(c.in.panes.criacao, false))
        c.Fail(c.in.panes.criacao, "A", "N12", "Erro no webservice enviar",
               "Erro no webservice[30]. Mensagem: " + envio.Msg());
}

// Parameters are key, receipt, mode, DANFE flag and XML path. Any mode other than "criacao" uses
// the contingency pane, failure state "G" and code "T03".
void ConsultarNFe(CommandContext& c) {
    TZuNFe& zu = c.engine();
    TNFeConsulta& consulta = zu.WebServices.Consulta;
    const DbContext& db = c.in.db;
    const RowContext& row = c.in.row;
    const std::string chave = c.cmd.Params(0);
    const std::string recibo = c.cmd.Params(1);
    const std::string modo = c.cmd.Params(2);
    const bool criacao = modo == "criacao";
    Pane* pane = criacao ? c.in.panes.criacao : c.in.panes.contingencia;
    const char* estado = criacao ? "B" : "G";
    const char* codigo = criacao ? "N03" : "T03";

    try {
        consulta.SetNFeChave(chave);
        // The stored note may carry another signature than the one the SEFAZ
        // authorized (a note signed again); the query must still find it.
        zu.Configuracoes.Geral.ValidarDigest = false;
        try {
            consulta.Executar();
        } catch (...) {
            zu.Configuracoes.Geral.ValidarDigest = true;
            throw;
        }
        zu.Configuracoes.Geral.ValidarDigest = true;
        c.Pump();

        c.cmd.SetResposta(
            consulta.Msg() + "\r\n[CONSULTA]\r\n" + AnswerLine("Versao", consulta.verAplic) +
            AnswerLine("TpAmb", AnswerTpAmb(consulta.TpAmb)) + AnswerLine("VerAplic", consulta.verAplic) +
            AnswerLine("CStat", std::to_string(consulta.cStat)) + AnswerLine("XMotivo", consulta.XMotivo) +
            AnswerLine("CUF", std::to_string(consulta.cUF)) + AnswerLine("ChNFe", consulta.NFeChave()) +
            AnswerLine("DhRecbto", AnswerDate(consulta.DhRecbto)) + AnswerLine("NProt", consulta.Protocolo));

        const TProcDFe& prot = consulta.protNFe;
        // The answer holds a protocol when any of its status, key or number is filled.
        const bool temProtNFe = prot.cStat != 0 || !prot.chDFe.empty() || !prot.nProt.empty();
        // With no protocol and a trimmed protocol text under 2 characters, only a rejection fails
        // the row, and never for receipt "99". Otherwise the command returns with just the
        // [CONSULTA] answer, and the row is left as it was.
        if (!temProtNFe && Trim(consulta.Protocolo).size() < 2) {
            if (recibo != "99" && IsRejection(consulta.XMotivo)) {
                const std::string texto = "Erro ao recuperar protocolo[0]. " + consulta.XMotivo +
                                          ". Recibo: " + recibo + ". ChaveAcesso: " + chave;
                c.Fail(pane, estado, codigo, "Erro ao recuperar protocolo.", "Erro. Mensagem: " + texto,
                       ". Mensagem: " + texto);
            }
            return;
        }

        // Only the authorization of the key asked about, in an answer whose own
        // status agrees (authorized, or cancelled since), is this note's; a
        // denial only when both name it. Anything else tells nothing about the
        // note: the row waits and the next cycle asks again.
        const bool situacaoAutorizada =
            consulta.cStat == 100 || consulta.cStat == 150 || StatusCancelado(consulta.cStat);
        // A denial needs the protocol's key to be the queried key and codes 110, 301 or 302 on
        // both answers. The failure code is that status: a 301 fails the row with code "301".
        if (prot.chDFe == consulta.NFeChave() &&
            (prot.cStat == 110 || prot.cStat == 301 || prot.cStat == 302) && consulta.cStat == prot.cStat) {
            c.Fail(pane, estado, std::to_string(prot.cStat), "Nota denegada.",
                   "Nota denegada. Mensagem: " + prot.xMotivo);
            return;
        }
        // Anything else that is not a matching authorization leaves the row waiting ("A"/"N08", or
        // "H"/"T08"). The detail includes the protocol only when one came back.
        if (!situacaoAutorizada || !AuthorizesNote(prot, consulta.NFeChave())) {
            c.RetryNotMatching(pane, criacao ? "A" : "H", criacao ? "N08" : "T08", chave,
                               AnswerDetail(consulta.cStat, temProtNFe ? &prot : nullptr));
            return;
        }

        // The working receipt is cleared, and the receipt parameter is written in its place below.
        c.work.recibo.clear();
        c.work.protocolo = prot.nProt;
        c.work.chave = chave;
        // A true DANFE parameter produces the DANFE before anything is recorded.
        if (BoolParam(c.cmd.Params(3))) c.DanfeBeforeRecording(criacao ? "criacao" : "contingencia");
        {
            // Key and protocol are written first. The transition to "6" (or "9" in contingency)
            // and the email flag follow only when those were accepted. The batch commits either
            // way, and the waiting row is recorded after it closes.
            RecordBatch batch(db.sql, RecordBatch::Kind::Outcome);
            InsertHistory(db, "Dados recuperados na SEFAZ ", row.numord);
            const bool gravado = UpdateKeyAndProtocol(db, row.numord, row.tipoNfe,
                                                      {.chave = c.work.chave,
                                                       .protocolo = c.work.protocolo,
                                                       .recibo = recibo,
                                                       .lote = row.numord,
                                                       .dhProtocolo = ToDbDateTime(prot.dhRecbto)});
            if (gravado) {
                RecordTransition(db, row, "NFe enviada com êxito", criacao ? "6" : "9");
                GravarFlagEmail(db, "1", row.numord);
            }
            batch.Commit();
            if (!gravado) {
                c.RetryUnrecorded(pane, criacao ? "A" : "H", criacao ? "N08" : "T08", chave,
                                  c.work.protocolo);
                return;
            }
        }
        // Reached only once the authorization was committed.
        c.Progress(pane, ". Nota enviada com êxito. Protocolo: " + c.work.protocolo);
        // The path comes from AuthorizedNoteFile, so a held note's existing file is preferred over
        // the default name.
        ArquivarXml(db,
                    {.tipoXml = kXmlAutorizada,
                     .salvarXmlBd = c.in.salvarXmlBd,
                     .caminho = AuthorizedNoteFile(zu, c.work.chave, c.work.protocolo),
                     .tipoNota = row.tipoNfe,
                     .chave = c.work.chave},
                    row.numord);
    } catch (const DatabaseFailure&) {
        // Caught first so the general handler below never treats a database failure as the row's
        // error.
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        const std::string m = e.what();
        // When UnsavedAuthorization finds an authorization behind the error in the query's
        // protocol, the row waits with that protocol number instead of failing.
        if (const TProcDFe* prot = UnsavedAuthorization(c, m, {&consulta.protNFe, 1})) {
            if (criacao)
                c.RetryUnsaved(pane, "A", "N08", m, prot->nProt);
            else
                c.RetryUnsaved(pane, "H", "T08", m, prot->nProt);
            return;
        }
        // A protocol of "0" counts as none.
        const bool temProtocolo = !consulta.Protocolo.empty() && consulta.Protocolo != "0";
        const std::string& p = c.work.protocolo;
        const std::string& r = c.work.recibo;
        const std::string& k = c.work.chave;
        // A rejection with a protocol stores the working key and protocol under receipt "0", with
        // the receipt parameter as lote. No failure or transition is recorded.
        if (temProtocolo && IsRejection(m)) {
            UpdateKeyAndProtocol(db, row.numord, row.tipoNfe,
                                 {.chave = k,
                                  .protocolo = p,
                                  .recibo = "0",
                                  .lote = recibo,
                                  .dhProtocolo = ToDbDateTime(consulta.DhRecbto)});
            return;
        }
        // An error about an empty file name still records the authorization when key, receipt and
        // a SEFAZ protocol number are held. It is recorded with no pane line; the XML path comes
        // from the fifth parameter.
        if (temProtocolo && IsEmptyFileNameFailure(m) && !k.empty() && !r.empty() && ProtocoloSefaz(p)) {
            try {
                if (BoolParam(c.cmd.Params(3))) c.DanfeBeforeRecording(criacao ? "criacao" : "contingencia");
                const bool gravado = RecordAuthorization(db, row, c.in.panes,
                                                         {.dhProtocolo = ToDbDateTime(consulta.DhRecbto),
                                                          .salvarXmlBd = c.in.salvarXmlBd,
                                                          .xmlPath = c.cmd.Params(4),
                                                          .mode = criacao ? "criacao" : "contingencia",
                                                          .chave = k,
                                                          .protocolo = p,
                                                          .recibo = r,
                                                          .paneText = "",
                                                          .history = "NFe enviada com êxito",
                                                          .state = criacao ? "6" : "9"});
                if (!gravado) c.RetryUnrecorded(pane, criacao ? "A" : "H", criacao ? "N08" : "T08", k, p);
            } catch (const DatabaseFailure&) {
                throw;
            } catch (const std::exception& again) {
                c.Fail(pane, estado, codigo, "Erro ao recuperar protocolo.",
                       "Erro. Mensagem: Erro ao recuperar protocolo[1]. " + std::string(again.what()) +
                           " .Protocolo: " + p + ". Recibo: " + r + ". ChaveAcesso: " + k);
            }
            return;
        }
        // [40] or [41] in the text tells whether a protocol came back. Only the normal mode keeps
        // the row for a retry; contingency fails it with "G"/"T03".
        if (IsCommunicationFailure(m)) {
            const std::string texto =
                (temProtocolo ? "Erro no webservice[40]. Mensagem: " : "Erro no webservice[41]. Mensagem: ") +
                m;
            // A note sent by this cycle may be authorized already: its row waits
            // for the next cycle's query instead of ending without an answer.
            if (criacao)
                c.FailAndRetry(pane, "A", "N12", "Erro no webservice enviar", texto);
            else
                c.Fail(pane, "G", "T03", "Erro no webservice enviar", texto);
            return;
        }
        // Every other error fails the row. The log form adds the working protocol, receipt and
        // key.
        c.Fail(pane, estado, codigo, "Erro ao recuperar protocolo.",
               "Erro. Mensagem: Erro ao recuperar protocolo. " + m,
               ". Mensagem: Erro ao recuperar protocolo[1]. " + m + " Protocolo: " + p + ". Recibo: " + r +
                   ". ChaveAcesso: " + k);
    }
}

namespace {

// The steps of buscarprotocolonfe that its handlers share.
class BuscaProtocolo {
  public:
    // Always reports to the "criacao" pane and reads the Retorno service. The receipt is the
    // second parameter; Run takes the note file from the first and the auxiliary file from the
    // third.
    explicit BuscaProtocolo(CommandContext& c)
        : c_(c), ret_(c.engine().WebServices.Retorno), pane_(c.in.panes.criacao), recibo_(c.cmd.Params(1)) {}

    void Run();

  private:
    CommandContext& c_;
    TNFeRetRecepcao& ret_;
    Pane* pane_;
    std::string recibo_;

    // The item is checked against its own key. NoteOf has already tied that key to a held note.
    bool Authorized(const TProcDFe& item) const { return AuthorizesNote(item, item.chDFe); }
    // An authorization of a note held without a usable protocol number.
    bool Unusable(const TProcDFe& item) const {
        // Status 100 or 150 whose nProt ProtocoloSefaz rejects.
        return (item.cStat == 100 || item.cStat == 150) && !ProtocoloSefaz(item.nProt);
    }
    // The waiting row is reported under the first held note's key, or an empty key when no note is
    // held, with state "A" and code "N08".
    void NotMatching(const TProcDFe* item) {
        const TNotasFiscaisXml& notas = c_.engine().NotasFiscais;
        const std::string chave = notas.Count() > 0 ? ChaveDaNota(notas.Items(0).NFe) : std::string();
        c_.RetryNotMatching(pane_, "A", "N08", chave, AnswerDetail(ret_.cStat, item));
    }
    bool HaveKeys() const {
        // Needed before recording an authorization after a file error: key, receipt and a SEFAZ
        // protocol number must all be held.
        return !c_.work.chave.empty() && !c_.work.recibo.empty() && ProtocoloSefaz(c_.work.protocolo);
    }
    std::string Status(const TProcDFe& item) const { return std::to_string(item.cStat); }
    std::string Where() const {
        return " .Protocolo: " + c_.work.protocolo + ". Recibo: " + c_.work.recibo +
               ". ChaveAcesso: " + c_.work.chave;
    }

    // Matches the note's ID, which is "NFe" followed by the 44-character key. Returns null for a
    // protocol of a note not held.
    NotaFiscalXml* NoteOf(const TProcDFe& item) {
        TNotasFiscaisXml& notas = c_.engine().NotasFiscais;
        for (std::size_t i = 0; i < notas.Count(); ++i)
            if (notas[i].NFe.infNFe.ID == "NFe" + item.chDFe) return &notas[i];
        return nullptr;
    }
    void AppendRetorno() {
        AppendResposta(
            c_.cmd, ret_.Msg() + "\r\n[RETORNO]\r\n" + AnswerLine("Versao", ret_.verAplic) +
                        AnswerLine("TpAmb", AnswerTpAmb(ret_.TpAmb)) + AnswerLine("VerAplic", ret_.verAplic) +
                        AnswerLine("NRec", ret_.Recibo) + AnswerLine("CStat", std::to_string(ret_.cStat)) +
                        AnswerLine("XMotivo", ret_.xMotivo) + AnswerLine("CUF", std::to_string(ret_.cUF)));
    }
    // Besides adding the [NFE<nNF>] block, this sets the working key and protocol. It must
    // therefore run before Authorize, which records those fields.
    void AppendItem(const NotaFiscalXml& nota, const TProcDFe& item) {
        AppendResposta(
            c_.cmd, "[NFE" + Trim(std::to_string(nota.NFe.Ide.nNF)) + "]\r\n" +
                        AnswerLine("Versao", item.verAplic) + AnswerLine("TpAmb", AnswerTpAmb(item.tpAmb)) +
                        AnswerLine("VerAplic", item.verAplic) +
                        AnswerLine("CStat", std::to_string(item.cStat)) +
                        AnswerLine("XMotivo", item.xMotivo) + AnswerLine("CUF", std::to_string(ret_.cUF)) +
                        AnswerLine("ChNFe", item.chDFe) + AnswerLine("DhRecbto", AnswerDate(item.dhRecbto)) +
                        AnswerLine("NProt", item.nProt) + AnswerLine("DigVal", item.digVal));
        c_.work.chave = item.chDFe;
        c_.work.protocolo = item.nProt;
    }
    // True when the answer was 656, after recording it.
    bool Fail656() {
        if (ret_.cStat != 656) return false;
        // Improper use refuses the query, not the note: a later cycle asks again.
        c_.FailAndRetry(pane_, "A", "656", "Nota não confirmada pela SEFAZ.",
                        "Erro. Erro ao recuperar protocolo enviar. " + ret_.xMotivo,
                        ". Erro ao recuperar protocolo enviar. . " + ret_.xMotivo);
        return true;
    }
    // False, after the row was left waiting, when key and protocol could not be written.
    bool Authorize(const TProcDFe& item, bool withTexts) {
        c_.DanfeBeforeRecording("criacao");
        const bool gravado =
            RecordAuthorization(c_.in.db, c_.in.row, c_.in.panes,
                                {.dhProtocolo = ToDbDateTime(item.dhRecbto),
                                 .salvarXmlBd = c_.in.salvarXmlBd,
                                 .xmlPath = c_.work.arquivo,
                                 .mode = "criacao",
                                 .emailFlag = "1",
                                 .chave = c_.work.chave,
                                 .protocolo = c_.work.protocolo,
                                 .recibo = c_.work.recibo,
                                 .paneText = withTexts ? ". Nota enviada com êxito. Protocolo: " : "",
                                 .history = withTexts ? "NFe enviada com êxito" : "",
                                 .state = "6"});
        if (!gravado) c_.RetryUnrecorded(pane_, "A", "N08", c_.work.chave, c_.work.protocolo);
        return gravado;
    }
    // The authorization behind an error about a file with an empty name.
    void AuthorizeAfterFileError(const TProcDFe* item) {
        // Key, protocol and receipt come from the working fields. The item supplies only the
        // protocol date, which is default-valued when no item is held.
        TProcDFe vazio;
        Authorize(item ? *item : vazio, false);
    }
    // Runs consultarnfe on the same input. With key K, receipt R, the DANFE wanted and file P, the
    // command is "NFE.consultarnfe(K,R,criacao,-1,P)".
    void Requery() {
        TZuNFeCmd consulta;
        consulta.SetComando("NFE.consultarnfe(" + c_.work.chave + "," + c_.work.recibo + ",criacao," +
                            (c_.work.danfe ? "-1" : "0") + "," + c_.work.arquivo + ")");
        DoZuNFe(c_.in, consulta);
    }
    // Compares a lowercased copy against the ASCII phrase, and only when IsRejection accepts the
    // reason. A 539 is excluded because a query by this key cannot resolve it. "Rejeição:
    // Duplicidade de NF-e" with status 204 is true; with 539 it is false.
    bool IsDuplicate(std::string_view reason, int cStat) const {
        std::string lower(reason);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        return IsRejection(reason) && lower.find("duplicidade de nf-e") != std::string::npos && cStat != 539;
    }
    // An item that is neither authorized nor in processing; always ends the command.
    void Refused(const TProcDFe& item);
    // Repeats the receipt query while the item is still in processing; false
    // when the command ended.
    bool FollowProcessing(const TProcDFe& item);
};

// The checks run in order: communication, duplicate, rejection, file error. Duplicates are tested
// before plain rejections because a duplicate also reads as a rejection.
void BuscaProtocolo::Refused(const TProcDFe& item) {
    const std::string& r = item.xMotivo;
    if (IsCommunicationFailure(r)) {
        c_.Fail(pane_, "A", "N08", "Erro no webservice.", "Erro no webservice[19]. Mensagem: " + r);
    } else if (IsDuplicate(r, item.cStat)) {
        Requery();
    } else if (IsRejection(r)) {
        // The key is kept, while protocol and receipt are set to "0" with no date, before the row
        // fails with the item's status as its code.
        UpdateKeyAndProtocol(c_.in.db, c_.numord(), c_.in.row.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = "0",
                              .lote = c_.numord(),
                              .dhProtocolo = std::nullopt});
        c_.Fail(pane_, "B", Status(item), "Nota não confirmada pela SEFAZ.",
                "Erro. Mensagem: Nota não confirmada pela SEFAZ[5a]. " + r);
    } else if (IsEmptyFileNameFailure(r) && HaveKeys()) {
        try {
            AuthorizeAfterFileError(&item);
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception&) {
            c_.Fail(pane_, "B", Status(item), "Nota não confirmada pela SEFAZ.",
                    "Erro. Mensagem: Nota não confirmada pela SEFAZ[5]. " + r);
        }
    } else {
        c_.Fail(pane_, "B", Status(item), "Nota não confirmada pela SEFAZ.",
                "Erro. Mensagem: Nota não confirmada pela SEFAZ[6]. " + r);
    }
}

// With zero configured attempts, or a first status other than 105, the method returns true without
// querying. Each round re-runs the receipt query and takes the lote's status. That status is then
// overwritten by the item of the followed key, when present.
bool BuscaProtocolo::FollowProcessing(const TProcDFe& first) {
    const std::string chave = first.chDFe;
    int status = first.cStat;
    // Bounded by the configured attempts: a lote the SEFAZ never finishes must
    // not hold the cycle for ever.
    for (int tentativa = 0; status == 105 && tentativa < c_.engine().Configuracoes.WebServices.Tentativas();
         ++tentativa) {
        try {
            c_.Pump();
            ret_.Executar();
            AppendRetorno();
            if (Fail656()) return false;
            status = ret_.cStat;
            // A local copy of the protocols, which the loop then walks.
            const std::vector<TProcDFe> itens = ret_.ProtDFe;
            for (const TProcDFe& item : itens) {
                NotaFiscalXml* nota = NoteOf(item);
                if (nota == nullptr) continue;
                AppendItem(*nota, item);
                if (item.chDFe == chave) status = item.cStat;
                // Within a round, any held note's item must be authorized. A matched item that is
                // neither authorized nor unusable, including one still at 105, fails the row with
                // "[4]".
                if (Authorized(item)) {
                    if (!Authorize(item, true)) return false;
                } else if (Unusable(item)) {
                    NotMatching(&item);
                    return false;
                } else {
                    c_.Fail(pane_, "B", Status(item), "Nota não confirmada pela SEFAZ.",
                            "Erro. Mensagem: Nota não confirmada pela SEFAZ[4]. " + item.xMotivo);
                    return false;
                }
            }
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            const std::string m = e.what();
            // Handled in the same order as in Run, except that a duplicate is judged by the lote's
            // status here.
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, ret_.ProtDFe)) {
                c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
            } else if (IsCommunicationFailure(m)) {
                c_.Fail(pane_, "A", "N08", "Erro no webservice.", "Erro no webservice[18]. Mensagem: " + m);
            } else if (IsDuplicate(m, ret_.cStat)) {
                Requery();
            } else if (IsRejection(m)) {
                // The key is kept, with protocol and receipt set to "0" and no date.
                UpdateKeyAndProtocol(c_.in.db, c_.numord(), c_.in.row.tipoNfe,
                                     {.chave = c_.work.chave,
                                      .protocolo = "0",
                                      .recibo = "0",
                                      .lote = c_.numord(),
                                      .dhProtocolo = std::nullopt});
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar protocolo.",
                        "Erro ao recuperar protocolo[4a]. Mensagem: " + m + Where());
            } else {
                // Set only when recording after the file error did not throw. Otherwise the row
                // still fails with "[4]".
                bool feito = false;
                if (IsEmptyFileNameFailure(m) && HaveKeys()) {
                    try {
                        AuthorizeAfterFileError(nullptr);
                        feito = true;
                    } catch (const DatabaseFailure&) {
                        throw;  // the cycle stops; the row stays claimed
                    } catch (const std::exception&) {
                    }
                }
                if (!feito)
                    c_.Fail(pane_, "B", "N03", "Erro ao recuperar protocolo.",
                            "Erro ao recuperar protocolo[4]. Mensagem: " + m + Where());
            }
            // Any error caught in a round ends the command.
            return false;
        }
    }
    // Reached when the status left 105, or when the attempts ran out while it was still 105.
    return true;
}

// The note is read from its file or, failing that, from the auxiliary file. Run then queries the
// receipt and handles each held note's protocol in turn, stopping at the first outcome that ends
// the command.
void BuscaProtocolo::Run() {
    TZuNFe& zu = c_.engine();
    const std::string arquivo = c_.cmd.Params(0);
    const std::string auxiliar = c_.cmd.Params(2);
    c_.work.danfe = false;
    zu.NotasFiscais.Clear();
    // The auxiliary copy is written to the note's own path, so the file exists for the
    // authorization that follows.
    if (FileExists(arquivo)) {
        zu.NotasFiscais.LoadFromFile(arquivo);
    } else if (FileExists(auxiliar)) {
        zu.NotasFiscais.LoadFromFile(auxiliar);
        // The month folder of the NF-e folder may not exist yet.
        std::error_code semPasta;
        // A folder that cannot be created is not reported here; the failed write below catches it.
        if (const auto pasta = std::filesystem::path(arquivo).parent_path(); !pasta.empty())
            std::filesystem::create_directories(pasta, semPasta);
        std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
        out << zu.NotasFiscais[0].XMLOriginal;
        out.close();
        // Checked after close, so both a failed open and a failed write land here.
        if (!out) {
            // The SEFAZ may hold the note authorized under this receipt: the row
            // waits for a cycle in which the note's folder can be written.
            c_.RetryUnsaved(pane_, "A", "N08", "Não foi possível gravar o arquivo: " + arquivo, "");
            return;
        }
    } else {
        const std::string texto = "Arquivo referente à nfe não encontrado. Arquivo: " + Trim(arquivo) +
                                  ". Arquivo auxiliar: " + Trim(auxiliar) + " não encontrado.";
        // With neither file present, the row fails as "B"/"N10".
        c_.Fail(pane_, "B", "N10", "Arquivo referente à nfe não encontrado.", "Erro. Mensagem: " + texto,
                ". Erro na busca do arquivo NFE. Mensagem: " + texto);
        return;
    }
    zu.GerarNFe();
    c_.work.arquivo = arquivo;
    c_.work.recibo = recibo_;
    // The receipt is set on the service before Executar, so the query asks about this receipt.
    ret_.Recibo = recibo_;

    // Points into the local copy declared outside the try, so it stays valid in the handler below.
    // It supplies the date for AuthorizeAfterFileError.
    const TProcDFe* atual = nullptr;
    std::vector<TProcDFe> itens;
    try {
        c_.Pump();
        ret_.Executar();
        AppendRetorno();
        if (Fail656()) return;
        itens = ret_.ProtDFe;
        bool nossa = false;
        for (const TProcDFe& item : itens) {
            NotaFiscalXml* nota = NoteOf(item);
            if (nota == nullptr) continue;
            nossa = true;
            atual = &item;
            AppendItem(*nota, item);
            // An authorized item moves on to the next one, an unusable one leaves the row waiting,
            // and 105 is followed. Any other status ends the command through Refused.
            if (Authorized(item)) {
                if (!Authorize(item, true)) return;
                continue;
            }
            if (Unusable(item)) {
                NotMatching(&item);
                return;
            }
            if (item.cStat == 105) {
                if (!FollowProcessing(item)) return;
                continue;
            }
            Refused(item);
            return;
        }
        // A processed lote whose protocols name only notes not held.
        if (!nossa && (ret_.cStat == 104 || !itens.empty())) {
            NotMatching(itens.empty() ? nullptr : &itens.front());
            return;
        }
    } catch (const DatabaseFailure&) {
        throw;  // the cycle stops; the row stays claimed
    } catch (const std::exception& e) {
        const std::string m = e.what();
        if (const TProcDFe* prot = UnsavedAuthorization(c_, m, ret_.ProtDFe)) {
            c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
            return;
        }
        if (IsCommunicationFailure(m)) {
            c_.Fail(pane_, "A", "N08", "Erro no webservice[20].", "Erro no webservice. Mensagem: " + m,
                    ". Erro no webservice[20]. Mensagem: " + m);
            return;
        }
        if (IsEmptyFileNameFailure(m) && HaveKeys()) {
            try {
                AuthorizeAfterFileError(atual);
                return;
            } catch (const DatabaseFailure&) {
                throw;  // the cycle stops; the row stays claimed
            } catch (const std::exception&) {
            }
        }
        c_.Fail(pane_, "B", "N03", "Erro ao recuperar protocolo.",
                "Erro ao recuperar protocolo[5]. Mensagem: " + m + Where());
        return;
    }
    // The flag was cleared at the start of Run, so a DANFE is produced here only if the flag was
    // set during the run.
    if (c_.work.danfe) c_.ProduceDanfe("criacao");
}

}  // namespace

void BuscarProtocoloNFe(CommandContext& c) {
    // A fresh BuscaProtocolo is made for each command, so no state carries over between commands.
    BuscaProtocolo(c).Run();
}

}  // namespace zunfe
