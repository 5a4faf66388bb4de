/*
 * Carries one note through sending and records each outcome. NoteSending saves and holds the note,
 * writes the reception answer into the command's answer, and then either records an immediate
 * authorization or refusal, or keeps the receipt for a later return query. Items of a return are
 * matched to held notes by key, classified, and authorized through RecordAuthorization. A
 * duplicate reply or status 204 leads to Requery, which runs consultarnfe through DoZuNFe. c_.work
 * carries the key, receipt, file path and protocol between these steps.
 */
#include "commands/note_sending.h"

#include <utility>

#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "dfe/nfe_servicos.h"

namespace zunfe {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

// Status 539 is excluded even when the reason names a duplicate: 204 with "Duplicidade de NF-e"
// counts, but 539 with the same reason does not.
bool IsDuplicate(std::string_view reason, int status) {
    return Contains(LowerText(reason), "duplicidade de nf-e") && status != 539;
}

NoteSending::NoteSending(CommandContext& c, SendKind kind)
    : c_(c), zu_(c.engine()), db_(c.in.db), row_(c.in.row), pane_(kind.pane), kind_(std::move(kind)) {}

// A '/' is added when the folder lacks one, so folder "/x" and key K give "/x/K-nfe.xml". An empty
// folder leaves a bare file name.
bool NoteSending::SaveNote(const std::string& documento, std::string_view code) {
    std::string pasta = zu_.Configuracoes.Geral.PathSalvar;
    if (!pasta.empty() && pasta.back() != '/') pasta += '/';
    c_.work.arquivo = pasta + c_.work.chave + "-nfe.xml";
    try {
        SaveAndHoldNote(c_, c_.work.arquivo, documento);
    } catch (const std::exception& e) {
        c_.Fail(pane_, kind_.failState, code, "Erro ao gerar arquivo NFe.",
                std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
        return false;
    }
    return true;
}

void NoteSending::AnswerCreated() {
    std::string resposta = "NFe criada em: " + c_.work.arquivo;
    if (!c_.work.alertas.empty()) resposta += "\r\nAlertas:" + c_.work.alertas;
    c_.cmd.SetResposta(resposta);
}

// Returns the wait before the return query. In synchronous mode it is always 1. Otherwise it is
// TMed, except that a TMed over 500 with "Lote recebido com sucesso" counts as 1. Any other value
// over 500 records failure N12 and returns nullopt; for example, TMed 600 without that text fails.
std::optional<int> NoteSending::Received(const TNFeRecepcao& envio) {
    c_.cmd.SetResposta(envio.Msg() + "\r\n[ENVIO]\r\n" + AnswerLine("Versao", envio.verAplic) +
                       AnswerLine("TpAmb", AnswerTpAmb(envio.TpAmb)) +
                       AnswerLine("VerAplic", envio.verAplic) +
                       AnswerLine("CStat", std::to_string(envio.cStat)) +
                       AnswerLine("XMotivo", envio.xMotivo) + AnswerLine("CUF", std::to_string(envio.cUF)) +
                       AnswerLine("NRec", envio.Recibo) + AnswerLine("DhRecbto", AnswerDate(envio.dhRecbto)) +
                       AnswerLine("TMed", std::to_string(envio.TMed)) + AnswerLine("Msg", envio.Msg()));
    // Kept for the authorization record and for the consultarnfe command built in Requery.
    c_.work.recibo = envio.Recibo;

    int lento = 1;
    if (!c_.in.sincrono)
        lento = envio.TMed > 500 && Contains(envio.Msg(), "Lote recebido com sucesso") ? 1 : envio.TMed;
    if (lento > 500) {
        c_.Fail(pane_, "A", "N12", "Erro no webservice enviar",
                "Erro no webservice[30]. Mensagem: " + envio.Msg());
        return std::nullopt;
    }
    return lento;
}

bool NoteSending::Authorizes(const TProcDFe& prot) const {
    return AuthorizesNote(prot, c_.work.chave);
}

// An authorizing status whose protocol number fails ProtocoloSefaz.
bool NoteSending::UnusableAuthorization(const TProcDFe& item) {
    return (item.cStat == 100 || item.cStat == 150) && !ProtocoloSefaz(item.nProt);
}

// With no protocol at all, only lote status 104 makes the answer contradictory. With one, the
// answer is for another note if the key differs, if an authorization has an unusable protocol, or
// if it authorizes while the lote is not 104.
bool NoteSending::AnswersAnotherNote(const TProcDFe& prot, int cStatLote) const {
    const bool temProtocolo = prot.cStat != 0 || !prot.chDFe.empty() || !prot.nProt.empty();
    if (!temProtocolo) return cStatLote == 104;
    // An authorization in a lote the answer does not call processed is at odds with itself.
    return prot.chDFe != c_.work.chave || UnusableAuthorization(prot) ||
           (Authorizes(prot) && cStatLote != 104);
}

void NoteSending::NotMatching(int status, const TProcDFe* item) {
    c_.RetryNotMatching(pane_, kind_.lostState, kind_.lostCode, c_.work.chave, AnswerDetail(status, item));
}

// Writes the history, runs the DANFE step, then stores key, protocol and authorization in one
// batch with receipt "0". Because of &&, RecordAuthorization runs only after the key update
// succeeds, and a false result leads to a retryable failure.
void NoteSending::AuthorizedAtOnce(const TProcDFe& prot) {
    const std::string ambiente = c_.cmd.Params(0);
    c_.work.protocolo = prot.nProt;
    InsertHistory(db_, "Protoco recuperado com êxito.  " + prot.nProt + " Amb :  " + ambiente + "  Sincrono",
                  row_.numord);
    c_.Progress(pane_,
                ". Prococolo recuperado com êxito: " + prot.nProt + " Amb :  " + ambiente + "  Sincrono");
    c_.DanfeBeforeRecording(kind_.mode);
    bool gravado = false;
    {
        RecordBatch batch(db_.sql, RecordBatch::Kind::Outcome);
        gravado = UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                                       {.chave = c_.work.chave,
                                        .protocolo = prot.nProt,
                                        .recibo = "0",
                                        .lote = c_.cmd.Params(1),
                                        .dhProtocolo = ToDbDateTime(prot.dhRecbto)}) &&
                  RecordAuthorization(db_, row_, c_.in.panes, AuthorizationOf(prot));
        batch.Commit();
    }
    if (!gravado) {
        c_.RetryUnrecorded(pane_, kind_.lostState, kind_.lostCode, c_.work.chave, prot.nProt);
        return;
    }
}

void NoteSending::RefusedAtOnce(const TNFeRecepcao& envio) {
    const TProcDFe& prot = envio.ProtNFe;
    // Status and reason come from the note's protocol when it carries a status, otherwise from the
    // lote. A duplicate is queried again instead of being recorded as a failure.
    const int status = prot.cStat != 0 ? prot.cStat : envio.cStat;
    const std::string motivo = prot.cStat != 0 ? prot.xMotivo : envio.xMotivo;
    if (IsDuplicate(motivo, status)) {
        Requery();
        return;
    }
    c_.Fail(pane_, kind_.failState, std::to_string(status), "Error", "Mensagem: " + motivo,
            " Mensagem: " + motivo);
}

void NoteSending::KeepReceipt(const TNFeRecepcao& envio, int lento) {
    // Protocol "0" together with the receipt stores the note as sent and awaiting its return. The
    // engine's return service is then given the same receipt.
    UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                         {.chave = c_.work.chave,
                          .protocolo = "0",
                          .recibo = envio.Recibo,
                          .lote = c_.cmd.Params(1),
                          .dhProtocolo = std::nullopt});
    UpdateEstimatedTime(db_, row_.numord, std::to_string(lento));
    zu_.WebServices.Retorno.Recibo = envio.Recibo;
}

void NoteSending::ReceiptAnswered(const TNFeRetRecepcao& ret) {
    c_.cmd.SetResposta(c_.cmd.Resposta() + ret.Msg() + "\r\n[RETORNO]\r\n" +
                       AnswerLine("Versao", ret.verAplic) + AnswerLine("TpAmb", AnswerTpAmb(ret.TpAmb)) +
                       AnswerLine("VerAplic", ret.verAplic) + AnswerLine("NRec", ret.Recibo) +
                       AnswerLine("CStat", std::to_string(ret.cStat)) + AnswerLine("XMotivo", ret.xMotivo) +
                       AnswerLine("CUF", std::to_string(ret.cUF)));
}

// Only items whose key belongs to a held note are answered. Each adds a [NFE<number>] block and
// copies key and protocol into work, so the last matching item wins.
bool NoteSending::OurItem(const TProcDFe& item, int cUF) {
    const NotaFiscalXml* nota = NotaDe(item.chDFe);
    if (!nota) return false;
    c_.cmd.SetResposta(c_.cmd.Resposta() + "[NFE" + Trim(std::to_string(nota->NFe.Ide.nNF)) + "]\r\n" +
                       AnswerLine("Versao", item.verAplic) + AnswerLine("TpAmb", AnswerTpAmb(item.tpAmb)) +
                       AnswerLine("VerAplic", item.verAplic) +
                       AnswerLine("CStat", std::to_string(item.cStat)) + AnswerLine("XMotivo", item.xMotivo) +
                       AnswerLine("CUF", std::to_string(cUF)) + AnswerLine("ChNFe", item.chDFe) +
                       AnswerLine("DhRecbto", AnswerDate(item.dhRecbto)) + AnswerLine("NProt", item.nProt) +
                       AnswerLine("DigVal", item.digVal));
    c_.work.chave = item.chDFe;
    c_.work.protocolo = item.nProt;
    return true;
}

// Returns false when a requery took over. A rejection keeps the key unless it is a duplicate, and
// statuses starting with 2 or 4 also keep it. For example, cStat 204 without a rejection text runs
// KeepKey, then Requery, and returns false.
bool NoteSending::Classify(const TProcDFe& item) {
    const std::string status = std::to_string(item.cStat);
    if (IsRejection(item.xMotivo)) {
        if (IsDuplicate(item.xMotivo, item.cStat)) {
            Requery();
            return false;
        }
        KeepKey();
        return true;
    }
    if (status[0] == '2' || status[0] == '4') KeepKey();
    if (item.cStat == 204) {
        Requery();
        return false;
    }
    return true;
}

const NotaFiscalXml* NoteSending::NotaDe(const std::string& chave) const {
    for (size_t i = 0; i < zu_.NotasFiscais.Count(); ++i)
        if (zu_.NotasFiscais.Items(i).NFe.infNFe.ID == "NFe" + chave) return &zu_.NotasFiscais.Items(i);
    return nullptr;
}

void NoteSending::KeepKey() {
    // Recorded or the cycle stops: only a stored key lets a later attempt ask
    // the SEFAZ by key before sending again, once an answer was lost.
    RecordBatch batch(db_.sql, RecordBatch::Kind::Outcome);
    UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                         {.chave = c_.work.chave,
                          .protocolo = "0",
                          .recibo = "0",
                          .lote = c_.cmd.Params(1),
                          .dhProtocolo = std::nullopt});
    batch.Commit();
}

// The e-mail flag "1" and the texts are fixed. The XML path comes from AuthorizedNoteFile using
// the key and this item's protocol.
Authorization NoteSending::AuthorizationOf(const TProcDFe& item) const {
    return {.dhProtocolo = ToDbDateTime(item.dhRecbto),
            .salvarXmlBd = c_.in.salvarXmlBd,
            .xmlPath = AuthorizedNoteFile(zu_, c_.work.chave, item.nProt),
            .mode = kind_.mode,
            .emailFlag = "1",
            .chave = c_.work.chave,
            .protocolo = item.nProt,
            .recibo = c_.work.recibo,
            .paneText = ". Nota enviada com êxito. Protocolo: ",
            .history = "NFe enviada com êxito",
            .state = kind_.authorized};
}

// The DANFE step runs before recording. If recording fails, a retryable failure is recorded and
// the method returns false.
bool NoteSending::Authorize(const TProcDFe& item) {
    c_.DanfeBeforeRecording(kind_.mode);
    if (RecordAuthorization(db_, row_, c_.in.panes, AuthorizationOf(item))) return true;
    c_.RetryUnrecorded(pane_, kind_.lostState, kind_.lostCode, c_.work.chave, item.nProt);
    return false;
}

// Dispatches through DoZuNFe, so the guards apply: the key must be 44 digits, a state 7 or 8 note
// is refused, and a mode other than "criacao" selects the contingency pane. The fourth parameter
// is -1 when a DANFE is wanted and 0 otherwise.
void NoteSending::Requery() {
    TZuNFeCmd consulta;
    consulta.SetComando("NFE.consultarnfe(" + c_.work.chave + "," + c_.work.recibo + "," + kind_.mode + "," +
                        (c_.work.danfe ? "-1" : "0") + "," + c_.work.arquivo + ")");
    DoZuNFe(c_.in, consulta);
}

}  // namespace zunfe
