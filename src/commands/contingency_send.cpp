// contingencianfe: a note issued in contingency (EPEC, FS-DA) created again from
// the ERP tables with its own key and sent for authorization once its branch is
// back to normal; its outcome is state "9" and the "Contingência de NFes" pane.
#include "commands/command_handlers.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"

namespace zunfe {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool Duplicate(std::string_view reason, int status) {
    return Contains(LowerText(reason), "duplicidade de nf-e") && status != 539;
}

class ContingencySend {
  public:
    explicit ContingencySend(CommandContext& c)
        : c_(c), zu_(c.engine()), db_(c.in.db), row_(c.in.row), pane_(c.in.panes.contingencia) {}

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
        if (!documento) return false;
        std::string pasta = zu_.Configuracoes.Geral.PathSalvar;
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        c_.work.arquivo = pasta + c_.work.chave + "-nfe.xml";
        try {
            SaveAndHoldNote(c_, c_.work.arquivo, *documento);
        } catch (const std::exception& e) {
            c_.Fail(pane_, "G", "T05", "Erro ao gerar arquivo NFe.",
                    std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
            return false;
        }
        KeepKey();
        InsertHistory(db_, "Sucesso ao salvar arquivo " + c_.work.arquivo, row_.numord);
        c_.Progress(pane_, ". Sucesso ao salvar arquivo " + c_.work.arquivo);
        std::string resposta = "NFe criada em: " + c_.work.arquivo;
        if (!c_.work.alertas.empty()) resposta += "\r\nAlertas:" + c_.work.alertas;
        c_.cmd.SetResposta(resposta);
        return true;
    }

    void Send() {
        TNFeRecepcao& envio = zu_.WebServices.Enviar;
        envio.Lote = Lote();
        envio.Sincrono = c_.in.sincrono;
        if (!c_.in.sincrono) c_.Progress(pane_, ". Buscando número de recibo...");
        c_.Progress(pane_, ". Buscando número de recibo...");
        try {
            envio.Executar();
            c_.Pump();
            if (!Answered(envio)) return;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, {&envio.ProtNFe, 1}))
                c_.RetryUnsaved(pane_, "H", "T08", m, prot->nProt);
            else if (IsCommunicationFailure(m))
                c_.Fail(pane_, "H", "T08", "Erro no webservice.", "Erro no webservice[15]. Mensagem: " + m);
            else if (c_.in.sincrono)
                c_.Fail(pane_, "G", "T03", "Erro ao obter o protocolo.",
                        "Erro ao obter o protocolo. Mensagem: " + m,
                        ". Erro ao obetr o protocolo. Mensagem: " + m);
            else
                c_.Fail(pane_, "G", "T03", "Erro ao recuperar recibo.",
                        "Erro ao recuperar recibo. Mensagem: " + m);
            return;
        }
        Follow();
    }

    // The authorization answer; false when the command ended.
    bool Answered(TNFeRecepcao& envio) {
        c_.cmd.SetResposta(
            envio.Msg() + "\r\n[ENVIO]\r\n" + AnswerLine("Versao", envio.verAplic) +
            AnswerLine("TpAmb", AnswerTpAmb(envio.TpAmb)) + AnswerLine("VerAplic", envio.verAplic) +
            AnswerLine("CStat", std::to_string(envio.cStat)) + AnswerLine("XMotivo", envio.xMotivo) +
            AnswerLine("CUF", std::to_string(envio.cUF)) + AnswerLine("NRec", envio.Recibo) +
            AnswerLine("DhRecbto", AnswerDate(envio.dhRecbto)) +
            AnswerLine("TMed", std::to_string(envio.TMed)) + AnswerLine("Msg", envio.Msg()));
        c_.work.recibo = envio.Recibo;

        int lento = 1;
        if (!c_.in.sincrono)
            lento = envio.TMed > 500 && Contains(envio.Msg(), "Lote recebido com sucesso") ? 1 : envio.TMed;
        if (lento > 500) {
            c_.Fail(pane_, "A", "N12", "Erro no webservice enviar",
                    "Erro no webservice[30]. Mensagem: " + envio.Msg());
            return false;
        }

        if (c_.in.sincrono) {
            const TProcDFe& prot = envio.ProtNFe;
            if ((prot.cStat == 100 || prot.cStat == 150) && !Trim(prot.nProt).empty()) {
                const std::string ambiente = c_.cmd.Params(0);
                c_.work.protocolo = prot.nProt;
                InsertHistory(
                    db_,
                    "Protoco recuperado com êxito.  " + prot.nProt + " Amb :  " + ambiente + "  Sincrono",
                    row_.numord);
                c_.Progress(pane_, ". Prococolo recuperado com êxito: " + prot.nProt + " Amb :  " + ambiente +
                                       "  Sincrono");
                UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                                     {.chave = c_.work.chave,
                                      .protocolo = prot.nProt,
                                      .recibo = "0",
                                      .lote = Lote(),
                                      .dhProtocolo = ToDbDateTime(prot.dhRecbto)});
                Authorize(prot);
                if (!Trim(c_.in.localPdf).empty()) c_.ProduceDanfe("contingencia");
                return false;
            }
            const int status = prot.cStat != 0 ? prot.cStat : envio.cStat;
            const std::string motivo = prot.cStat != 0 ? prot.xMotivo : envio.xMotivo;
            if (Duplicate(motivo, status)) {
                Requery();
                return false;
            }
            c_.Fail(pane_, "G", std::to_string(status), "Error", "Mensagem: " + motivo,
                    " Mensagem: " + motivo);
            return false;
        }

        UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = envio.Recibo,
                              .lote = Lote(),
                              .dhProtocolo = std::nullopt});
        UpdateEstimatedTime(db_, row_.numord, std::to_string(lento));
        zu_.WebServices.Retorno.Recibo = envio.Recibo;
        return true;
    }

    // The receipt query with its polling (handler C3 around it), then the protocol of our note.
    void Follow() {
        TNFeRetRecepcao& ret = zu_.WebServices.Retorno;
        try {
            ret.Executar();
            c_.cmd.SetResposta(
                c_.cmd.Resposta() + ret.Msg() + "\r\n[RETORNO]\r\n" + AnswerLine("Versao", ret.verAplic) +
                AnswerLine("TpAmb", AnswerTpAmb(ret.TpAmb)) + AnswerLine("VerAplic", ret.verAplic) +
                AnswerLine("NRec", ret.Recibo) + AnswerLine("CStat", std::to_string(ret.cStat)) +
                AnswerLine("XMotivo", ret.xMotivo) + AnswerLine("CUF", std::to_string(ret.cUF)));
            if (!ret.xMotivo.empty()) AddPaneLine(pane_, FormatLogLine("", ret.xMotivo));
            if (ret.cStat == 656) {
                c_.Fail(pane_, "G", "656", "Nota não confirmada pela SEFAZ.",
                        "Erro. Mensagem: Nota não confirmada pela SEFAZ[2]. " + ret.xMotivo);
                return;
            }
            for (const TProcDFe& item : ret.ProtDFe) {
                const NotaFiscalXml* nota = NotaDe(item.chDFe);
                if (!nota) continue;
                c_.cmd.SetResposta(
                    c_.cmd.Resposta() + "[NFE" + Trim(std::to_string(nota->NFe.Ide.nNF)) + "]\r\n" +
                    AnswerLine("Versao", item.verAplic) + AnswerLine("TpAmb", AnswerTpAmb(item.tpAmb)) +
                    AnswerLine("VerAplic", item.verAplic) + AnswerLine("CStat", std::to_string(item.cStat)) +
                    AnswerLine("XMotivo", item.xMotivo) + AnswerLine("CUF", std::to_string(ret.cUF)) +
                    AnswerLine("ChNFe", item.chDFe) + AnswerLine("DhRecbto", AnswerDate(item.dhRecbto)) +
                    AnswerLine("NProt", item.nProt) + AnswerLine("DigVal", item.digVal));
                c_.work.chave = item.chDFe;
                c_.work.protocolo = item.nProt;
                dhProtocolo_ = item.dhRecbto;
                if ((item.cStat == 100 || item.cStat == 150) && !Trim(item.nProt).empty()) {
                    Authorize(item);
                    if (!Trim(c_.work.protocolo).empty())
                        c_.Progress(pane_, ". Protocolo recuperado com êxito: " + c_.work.protocolo);
                    if (!Trim(c_.in.localPdf).empty()) c_.work.danfe = true;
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

    // Handler C3: an exception while the receipt was queried or its items recorded.
    void Handler(const std::string& m, int statusRetorno) {
        if (IsCommunicationFailure(m)) {
            c_.Fail(pane_, "H", "T08", "Erro no webservice.", "Erro no webservice[17]. Mensagem: " + m);
            return;
        }
        if (IsRejection(m) && Duplicate(m, statusRetorno)) {
            Requery();
            return;
        }
        const std::string& k = c_.work.chave;
        const std::string& r = c_.work.recibo;
        const std::string& p = c_.work.protocolo;
        if (IsEmptyFileNameFailure(m) && !k.empty() && !r.empty() && !p.empty()) {
            try {
                TProcDFe item;
                item.nProt = p;
                item.dhRecbto = dhProtocolo_;
                Authorize(item);
                if (!Trim(c_.in.localPdf).empty()) c_.ProduceDanfe("contingencia");
                return;
            } catch (const std::exception&) {
            }
        }
        c_.Fail(pane_, "G", "T03", "Erro ao recuperar protocolo.",
                "Erro ao recuperar protocolo[3]. Mensagem: " + m + " .Protocolo: " + p + ". Recibo: " + r +
                    ". ChaveAcesso: " + k);
    }

    // False when the item was handed to a re-query.
    bool Classify(const TProcDFe& item) {
        const std::string status = std::to_string(item.cStat);
        if (IsRejection(item.xMotivo)) {
            if (Duplicate(item.xMotivo, item.cStat)) {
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

    const NotaFiscalXml* NotaDe(const std::string& chave) const {
        for (size_t i = 0; i < zu_.NotasFiscais.Count(); ++i)
            if (zu_.NotasFiscais.Items(i).NFe.infNFe.ID == "NFe" + chave) return &zu_.NotasFiscais.Items(i);
        return nullptr;
    }

    // The lote is the order number the worker passes.
    std::string Lote() const { return c_.cmd.Params(1); }

    void KeepKey() {
        UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = "0",
                              .lote = Lote(),
                              .dhProtocolo = std::nullopt});
    }

    void Authorize(const TProcDFe& item) {
        RecordAuthorization(db_, row_, c_.in.panes,
                            {.dhProtocolo = ToDbDateTime(item.dhRecbto),
                             .salvarXmlBd = c_.in.salvarXmlBd,
                             .xmlPath = c_.work.arquivo,
                             .mode = "contingencia",
                             .emailFlag = "1",
                             .chave = c_.work.chave,
                             .protocolo = item.nProt,
                             .recibo = c_.work.recibo,
                             .paneText = ". Nota enviada com êxito. Protocolo: ",
                             .history = "NFe enviada com êxito",
                             .state = "9"});
    }

    void Requery() {
        TZuNFeCmd consulta;
        consulta.SetComando("NFE.consultarnfe(" + c_.work.chave + "," + c_.work.recibo + ",contingencia," +
                            (c_.work.danfe ? "-1" : "0") + "," + c_.work.arquivo + ")");
        DoZuNFe(c_.in, consulta);
    }

    CommandContext& c_;
    TZuNFe& zu_;
    const DbContext& db_;
    const RowContext& row_;
    Pane* pane_;
    LocalDateTime dhProtocolo_{};
};

}  // namespace

void ContingenciaNFe(CommandContext& c) {
    ContingencySend(c).Run();
}

}  // namespace zunfe
