// contingencianfe: a note issued in contingency (EPEC, FS-DA) created again from
// the ERP tables with its own key and sent for authorization once its branch is
// back to normal; its outcome is state "9" and the "Contingência de NFes" pane.
#include "commands/command_handlers.h"
#include "commands/note_sending.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "dfe/nfe_servicos.h"

namespace zunfe {

namespace {

class ContingencySend : NoteSending {
  public:
    explicit ContingencySend(CommandContext& c)
        : NoteSending(c, {.pane = c.in.panes.contingencia,
                          .mode = "contingencia",
                          .failState = "G",
                          .authorized = "9",
                          .lostState = "H",
                          .lostCode = "T08"}) {}

    void Run() {
        c_.work.danfe = false;
        if (!Create()) return;
        Send();
        AddPaneLine(pane_, FormatLogLine("", "Fim"));
    }

  private:
    bool Create() {
        const std::optional<std::string> documento =
            CreateSignedNote(c_, pane_, {"G", "T05", "Erro ao gerar arquivo NFe.", "T05", "T04"});
        if (!documento || !SaveNote(*documento, "T05")) return false;
        KeepKey();
        InsertHistory(db_, "Sucesso ao salvar arquivo " + c_.work.arquivo, row_.numord);
        c_.Progress(pane_, ". Sucesso ao salvar arquivo " + c_.work.arquivo);
        AnswerCreated();
        return true;
    }

    void Send() {
        TNFeRecepcao& envio = zu_.WebServices.Enviar;
        envio.Lote = c_.cmd.Params(1);  // the order number the worker passes
        envio.Sincrono = c_.in.sincrono;
        if (!c_.in.sincrono) c_.Progress(pane_, ". Buscando número de recibo...");
        c_.Progress(pane_, ". Buscando número de recibo...");
        try {
            envio.Executar();
            c_.Pump();
            if (!Answered(envio)) return;
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, {&envio.ProtNFe, 1}))
                c_.RetryUnsaved(pane_, "H", "T08", m, prot->nProt);
            else if (IsCommunicationFailure(m))
                c_.FailAndRetry(pane_, "H", "T08", "Erro no webservice.",
                                "Erro no webservice[15]. Mensagem: " + m);
            else if (c_.in.sincrono)
                FailOrRetry(IsMissingAnswer(m), "T03", "Erro ao obter o protocolo.",
                            "Erro ao obter o protocolo. Mensagem: " + m,
                            ". Erro ao obetr o protocolo. Mensagem: " + m);
            else
                FailOrRetry(IsMissingAnswer(m), "T03", "Erro ao recuperar recibo.",
                            "Erro ao recuperar recibo. Mensagem: " + m);
            return;
        }
        Follow();
    }

    // The authorization answer; false when the command ended.
    bool Answered(TNFeRecepcao& envio) {
        const std::optional<int> lento = Received(envio);
        if (!lento) return false;

        if (c_.in.sincrono) {
            const TProcDFe& prot = envio.ProtNFe;
            if (envio.cStatLote == 104 && Authorizes(prot))
                AuthorizedAtOnce(prot);
            else if (prot.cStat == 0 && envio.cStat == 0)
                // No answer at all (an empty body): the SEFAZ may hold the note.
                FailOrRetry(true, "0", "Error", "Mensagem: " + envio.xMotivo, " Mensagem: " + envio.xMotivo);
            else if (AnswersAnotherNote(prot, envio.cStatLote))
                NotMatching(envio.cStatLote, prot.cStat != 0 || !prot.chDFe.empty() ? &prot : nullptr);
            else
                RefusedAtOnce(envio);
            return false;
        }

        KeepReceipt(envio, *lento);
        return true;
    }

    // The receipt query with its polling (the catch below around it), then the protocol of our note.
    void Follow() {
        TNFeRetRecepcao& ret = zu_.WebServices.Retorno;
        try {
            ret.Executar();
            ReceiptAnswered(ret);
            if (!ret.xMotivo.empty()) AddPaneLine(pane_, FormatLogLine("", ret.xMotivo));
            if (ret.cStat == 656) {
                c_.Fail(pane_, "G", "656", "Nota não confirmada pela SEFAZ.",
                        "Erro. Mensagem: Nota não confirmada pela SEFAZ[2]. " + ret.xMotivo);
                return;
            }
            bool nossa = false;
            for (const TProcDFe& item : ret.ProtDFe) {
                if (!OurItem(item, ret.cUF)) continue;
                nossa = true;
                dhProtocolo_ = item.dhRecbto;
                if (UnusableAuthorization(item)) {
                    NotMatching(ret.cStat, &item);
                    return;
                }
                if (Authorizes(item)) {
                    if (!Authorize(item)) return;
                    if (!Trim(c_.work.protocolo).empty())
                        c_.Progress(pane_, ". Protocolo recuperado com êxito: " + c_.work.protocolo);
                    continue;
                }
                // The receipt query already waited through 105 for the configured attempts.
                if (item.cStat != 105 && !Trim(c_.in.localPdf).empty()) c_.work.danfe = true;
                if (!Classify(item)) return;
                c_.Fail(pane_, "G", std::to_string(item.cStat), "Nota não confirmada pela SEFAZ.",
                        std::string("Erro. Mensagem: Nota não confirmada pela SEFAZ") +
                            (item.cStat == 105 ? "[2]. " : "[3]. ") + item.xMotivo);
                return;
            }
            // A processed lote whose protocols name only other keys.
            if (!nossa && (ret.cStat == 104 || !ret.ProtDFe.empty())) {
                NotMatching(ret.cStat, ret.ProtDFe.empty() ? nullptr : &ret.ProtDFe.front());
                return;
            }
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            if (const TProcDFe* prot = UnsavedAuthorization(c_, e.what(), ret.ProtDFe))
                c_.RetryUnsaved(pane_, "H", "T08", e.what(), prot->nProt);
            else
                Handler(e.what(), ret.cStat);
            return;
        }
        if (ret.ProtDFe.empty())
            AddPaneLine(pane_,
                        FormatLogLine("OK", "Numord: " + row_.numord + " Messagem " + c_.cmd.Resposta()));
        if (c_.work.danfe) c_.ProduceDanfe("contingencia");
    }

    // An exception while the receipt was queried or its items recorded.
    void Handler(const std::string& m, int statusRetorno) {
        if (IsCommunicationFailure(m)) {
            c_.FailAndRetry(pane_, "H", "T08", "Erro no webservice.",
                            "Erro no webservice[17]. Mensagem: " + m);
            return;
        }
        if (IsRejection(m) && IsDuplicate(m, statusRetorno)) {
            Requery();
            return;
        }
        const std::string& k = c_.work.chave;
        const std::string& r = c_.work.recibo;
        const std::string& p = c_.work.protocolo;
        if (IsEmptyFileNameFailure(m) && !k.empty() && !r.empty() && ProtocoloSefaz(p)) {
            try {
                TProcDFe item;
                item.nProt = p;
                item.dhRecbto = dhProtocolo_;
                Authorize(item);
                return;
            } catch (const DatabaseFailure&) {
                throw;  // the cycle stops; the row stays claimed
            } catch (const std::exception&) {
            }
        }
        FailOrRetry(IsMissingAnswer(m), "T03", "Erro ao recuperar protocolo.",
                    "Erro ao recuperar protocolo[3]. Mensagem: " + m + " .Protocolo: " + p +
                        ". Recibo: " + r + ". ChaveAcesso: " + k);
    }

    // A request whose answer was lost may have reached the SEFAZ: the row stays
    // in the contingency queue ("H" for the ERP) and the next pass sends the
    // note again, which an authorization answers as a duplicate and the
    // re-query records. Anything else ends the row in "G".
    void FailOrRetry(bool lost, std::string_view code, std::string_view history, const std::string& message,
                     std::optional<std::string> paneText = std::nullopt) {
        if (lost)
            c_.FailAndRetry(pane_, "H", code, history, message, std::move(paneText));
        else
            c_.Fail(pane_, "G", code, history, message, std::move(paneText));
    }

    LocalDateTime dhProtocolo_{};
};

}  // namespace

void ContingenciaNFe(CommandContext& c) {
    ContingencySend(c).Run();
}

}  // namespace zunfe
