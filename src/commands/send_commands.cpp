// criarenviarnfe and its siblings: assemble, generate, sign, validate and save
// the note; the sending methods then send it and record what the SEFAZ decided.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "assembly/montar_nfe.h"
#include "commands/command_handlers.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"
#include "dfe/dfe_ssl.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

class SendCommand {
  public:
    explicit SendCommand(CommandContext& c)
        : c_(c), zu_(c.engine()), db_(c.in.db), row_(c.in.row), pane_(c.in.panes.criacao) {}

    void Run() {
        c_.work.danfe = false;
        const std::string metodo = LowerText(c_.cmd.Metodo());
        const bool envia =
            metodo == "criarenviarnfe" || metodo == "criarenviarnfesefaz" || metodo == "enviarlotenfe";
        // The key an earlier attempt stored, before this one stores its own.
        const std::string chaveAnterior = envia ? Trim(ReadAccessKey(db_, row_.numord, row_.tipoNfe)) : "";
        if (!Create()) return;
        if (!envia) return;
        lote_ = metodo == "enviarlotenfe" ? c_.cmd.Params(0) : c_.cmd.Params(1);
        if (chaveAnterior == c_.work.chave && AskedFirst()) return;
        Send();
    }

  private:
    // An earlier attempt stored this same key, so its request may have reached
    // the SEFAZ and only the answer got lost (a time-out, a reset, an empty
    // body, or the process ended). Ask by key before sending: an authorized
    // note is recorded from the query and never sent twice. True when the
    // command ended here.
    bool AskedFirst() {
        TNFeConsulta& consulta = zu_.WebServices.Consulta;
        c_.Progress(pane_, ". Consultando a chave na SEFAZ antes de enviar: " + c_.work.chave);
        try {
            consulta.SetNFeChave(c_.work.chave);
            zu_.Configuracoes.Geral.ValidarDigest = false;
            try {
                consulta.Executar();
            } catch (...) {
                zu_.Configuracoes.Geral.ValidarDigest = true;
                throw;
            }
            zu_.Configuracoes.Geral.ValidarDigest = true;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            // Authorized already: sending again would only be refused as a duplicate.
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, {&consulta.protNFe, 1})) {
                c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
                return true;
            }
            // The query itself refused (a bad key): the send decides.
            if (!IsCommunicationFailure(m) && !IsMissingAnswer(m)) return false;
            c_.FailAndRetry(pane_, "A", "N12", "Erro no webservice enviar",
                            "Erro no webservice[25]. Mensagem: " + m);
            return true;
        }
        c_.Pump();
        if ((consulta.cStat != 100 && consulta.cStat != 150) || Trim(consulta.protNFe.nProt).empty())
            return false;
        InsertHistory(db_, "NFe já autorizada na SEFAZ. Protocolo: " + consulta.protNFe.nProt, row_.numord);
        c_.work.recibo = "0";
        c_.work.danfe = !Trim(c_.in.localPdf).empty();
        Requery();
        return true;
    }

    bool Create() {
        const std::optional<std::string> documento =
            CreateSignedNote(c_, pane_, {"B", "N05", "Erro ao gerar arquivo NFe.", "N05", "N04"});
        if (!documento) return false;
        std::string pasta = zu_.Configuracoes.Geral.PathSalvar;
        if (!pasta.empty() && pasta.back() != '/') pasta += '/';
        c_.work.arquivo = pasta + c_.work.chave + "-nfe.xml";
        try {
            SaveAndHoldNote(c_, c_.work.arquivo, *documento);
        } catch (const std::exception& e) {
            c_.Fail(pane_, "B", "N05", "Erro ao gerar arquivo NFe.",
                    std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
            return false;
        }

        InsertHistory(db_, "Sucesso ao salvar arquivo " + c_.work.arquivo, row_.numord);
        c_.Progress(pane_, ". Sucesso ao salvar arquivo " + c_.work.arquivo);
        UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = "0",
                              .lote = c_.cmd.Params(1),
                              .dhProtocolo = std::nullopt});
        ArquivarXml(db_,
                    {.tipoXml = kXmlCriada,
                     .salvarXmlBd = c_.in.salvarXmlBd,
                     .caminho = c_.work.arquivo,
                     .tipoNota = row_.tipoNfe,
                     .chave = c_.work.chave},
                    row_.numord);
        std::string resposta = "NFe criada em: " + c_.work.arquivo;
        if (!c_.work.alertas.empty()) resposta += "\r\nAlertas:" + c_.work.alertas;
        c_.cmd.SetResposta(resposta);
        return true;
    }

    void Send() {
        TNFeRecepcao& envio = zu_.WebServices.Enviar;
        envio.Lote = lote_;
        envio.Sincrono = c_.in.sincrono;
        if (!c_.in.sincrono) c_.Progress(pane_, ". Buscando número de recibo...");
        try {
            envio.Executar();
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, {&envio.ProtNFe, 1}))
                c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
            else if (IsCommunicationFailure(m) || IsMissingAnswer(m))
                c_.FailAndRetry(pane_, "A", "N12", "Erro no webservice enviar",
                                "Erro no webservice[25]. Mensagem: " + m);
            else
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar recibo enviar",
                        "Erro ao recuperar recibo enviar. Mensagem: " + m);
            return;
        }
        c_.Pump();

        try {
            if (!Answered(envio)) return;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (IsCommunicationFailure(m))
                c_.FailAndRetry(pane_, "A", "N08", "Erro no webservice.",
                                "Erro no webservice[10]. Mensagem: " + m);
            else if (c_.in.sincrono)
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar recibo.",
                        "Erro ao obter o protocolo. Mensagem: " + m);
            else
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar recibo.",
                        "Erro ao recuperar recibo. Mensagem: " + m);
            return;
        }
        if (!c_.in.sincrono) Follow();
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
        const std::string ambiente = c_.cmd.Params(0);

        if (c_.in.sincrono) {
            const TProcDFe& prot = envio.ProtNFe;
            if ((prot.cStat == 100 || prot.cStat == 150) && !Trim(prot.nProt).empty()) {
                c_.work.protocolo = prot.nProt;
                InsertHistory(
                    db_,
                    "Protoco recuperado com êxito.  " + prot.nProt + " Amb :  " + ambiente + "  Sincrono",
                    row_.numord);
                c_.Progress(pane_, ". Prococolo recuperado com êxito: " + prot.nProt + " Amb :  " + ambiente +
                                       "  Sincrono");
                RecordBatch batch(db_.sql);
                UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                                     {.chave = c_.work.chave,
                                      .protocolo = prot.nProt,
                                      .recibo = "0",
                                      .lote = c_.cmd.Params(1),
                                      .dhProtocolo = ToDbDateTime(prot.dhRecbto)});
                Authorize(prot);
                batch.Commit();
                if (!Trim(c_.in.localPdf).empty()) c_.ProduceDanfe("criacao");
                return false;
            }
            if (prot.cStat == 0 && envio.cStat == 0) {
                // No answer at all (an empty body): the SEFAZ may have authorized
                // the note; the next cycle asks before sending again.
                NoAnswer(envio);
                return false;
            }
            const int status = prot.cStat != 0 ? prot.cStat : envio.cStat;
            const std::string motivo = prot.cStat != 0 ? prot.xMotivo : envio.xMotivo;
            if (Contains(LowerText(motivo), "duplicidade de nf-e") && status != 539) {
                Requery();
                return false;
            }
            c_.Fail(pane_, "B", std::to_string(status), "Error", "Mensagem: " + motivo,
                    " Mensagem: " + motivo);
            return false;
        }

        const int status = envio.cStat;
        if (status == 110 || status == 301 || status == 302 || status == 303) {
            c_.Fail(pane_, "B", std::to_string(status), "Nota denegada.",
                    "Nota denegada. Mensagem: " + envio.xMotivo);
            return false;
        }
        if (status == 225) {
            c_.Fail(pane_, "B", "225", "Falha de Schema.", "Falha Schema. Mensagem: " + envio.xMotivo);
            return false;
        }
        if (Trim(envio.Recibo).empty()) {
            if (envio.Msg().empty())
                NoAnswer(envio);
            else
                c_.Fail(pane_, "B", std::to_string(status), "Erro ao recuperar recibo.",
                        "Erro ao recuperar recibo. Mensagem: " + envio.Msg());
            return false;
        }
        InsertHistory(db_, "Recibo recuperado com êxito.  " + envio.Recibo + " Amb :  " + ambiente,
                      row_.numord);
        c_.Progress(pane_, ". Recibo recuperado com êxito: " + envio.Recibo + " Amb :  " + ambiente);
        UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = envio.Recibo,
                              .lote = c_.cmd.Params(1),
                              .dhProtocolo = std::nullopt});
        UpdateEstimatedTime(db_, row_.numord, std::to_string(lento));
        c_.Progress(pane_, ". Tempo de resposta SEFAZ: " + std::to_string(lento));
        zu_.WebServices.Retorno.Recibo = envio.Recibo;
        return true;
    }

    void NoAnswer(const TNFeRecepcao& envio) {
        c_.FailAndRetry(
            pane_, "A", "N12",
            "Erro ao recuperar recibo. Falha de comunicação verificar na SEFAZ se os serviços estão "
            "disponiveis.",
            "Erro ao recuperar recibo. Mensagem: " + envio.Msg() + " " + std::to_string(envio.cStat));
    }

    // Receipt query with its polling, then the protocol of our note.
    void Follow() {
        TNFeRetRecepcao& ret = zu_.WebServices.Retorno;
        c_.Progress(pane_, ". Buscando número de protocolo...");
        try {
            ret.Executar();
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (const TProcDFe* prot = UnsavedAuthorization(c_, m, ret.ProtDFe))
                c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
            else if (IsCommunicationFailure(m) || IsMissingAnswer(m))
                c_.FailAndRetry(pane_, "A", "N13", "Erro no webservice enviar",
                                "Erro no webservice[26]. Mensagem: " + m);
            else
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar recibo enviar",
                        "Erro ao recuperar protocolo enviar. Mensagem: " + m);
            return;
        }
        try {
            if (!Items(ret)) return;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (IsCommunicationFailure(m)) {
                c_.FailAndRetry(pane_, "A", "N08", "Erro no webservice.",
                                "Erro no webservice[12]. Mensagem: " + m);
                return;
            }
            if (IsRejection(m) && Contains(LowerText(m), "duplicidade de nf-e") && ret.cStat != 539) {
                Requery();
                return;
            }
            if (IsRejection(m)) KeepKey();
            c_.Fail(pane_, "B", "N03", "Erro ao buscar protocolo.",
                    "Erro ao buscar protocolo. Mensagem: " + m);
            return;
        }
        if (c_.work.danfe) c_.ProduceDanfe("criacao");
    }

    // False when the command ended.
    bool Items(TNFeRetRecepcao& ret) {
        c_.cmd.SetResposta(c_.cmd.Resposta() + ret.Msg() + "\r\n[RETORNO]\r\n" +
                           AnswerLine("Versao", ret.verAplic) + AnswerLine("TpAmb", AnswerTpAmb(ret.TpAmb)) +
                           AnswerLine("VerAplic", ret.verAplic) + AnswerLine("NRec", ret.Recibo) +
                           AnswerLine("CStat", std::to_string(ret.cStat)) +
                           AnswerLine("XMotivo", ret.xMotivo) + AnswerLine("CUF", std::to_string(ret.cUF)));
        c_.Progress(pane_, ". Buscando contador do protocolo..." + std::to_string(ret.ProtDFe.size()));
        if (ret.cStat == 656) {
            // Improper use refuses the query, not the note, which may well be
            // authorized: the receipt is kept and a later cycle asks again.
            c_.FailAndRetry(pane_, "A", "656", "Nota não confirmada pela SEFAZ.",
                            "Erro. Erro ao recuperar protocolo enviar. " + ret.xMotivo,
                            ". Erro ao recuperar protocolo enviar. . " + ret.xMotivo);
            return false;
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
            if ((item.cStat == 100 || item.cStat == 150) && !Trim(item.nProt).empty()) {
                Authorize(item);
                if (!Trim(c_.in.localPdf).empty()) c_.work.danfe = true;
                continue;
            }
            // The receipt query already waited through 105 for the configured attempts.
            if (!Classify(item)) return false;
            const std::string sufixo = item.cStat == 105 ? "[1]. " : ". ";
            c_.Fail(pane_, "B", std::to_string(item.cStat), "Nota não confirmada pela SEFAZ.",
                    "Erro. Mensagem: Nota não confirmada pela SEFAZ" + sufixo + item.xMotivo);
            return false;
        }
        return true;
    }

    // False when the item was handed to a re-query.
    bool Classify(const TProcDFe& item) {
        const std::string status = std::to_string(item.cStat);
        if (IsRejection(item.xMotivo)) {
            if (Contains(LowerText(item.xMotivo), "duplicidade de nf-e") && item.cStat != 539) {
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

    void KeepKey() {
        UpdateKeyAndProtocol(db_, row_.numord, row_.tipoNfe,
                             {.chave = c_.work.chave,
                              .protocolo = "0",
                              .recibo = "0",
                              .lote = c_.cmd.Params(1),
                              .dhProtocolo = std::nullopt});
    }

    void Authorize(const TProcDFe& item) {
        RecordAuthorization(db_, row_, c_.in.panes,
                            {.dhProtocolo = ToDbDateTime(item.dhRecbto),
                             .salvarXmlBd = c_.in.salvarXmlBd,
                             .xmlPath = c_.work.arquivo,
                             .mode = "criacao",
                             .emailFlag = "1",
                             .chave = c_.work.chave,
                             .protocolo = item.nProt,
                             .recibo = c_.work.recibo,
                             .paneText = ". Nota enviada com êxito. Protocolo: ",
                             .history = "NFe enviada com êxito",
                             .state = "6"});
    }

    void Requery() {
        TZuNFeCmd consulta;
        consulta.SetComando("NFE.consultarnfe(" + c_.work.chave + "," + c_.work.recibo + ",criacao," +
                            (c_.work.danfe ? "-1" : "0") + "," + c_.work.arquivo + ")");
        DoZuNFe(c_.in, consulta);
    }

    CommandContext& c_;
    TZuNFe& zu_;
    const DbContext& db_;
    const RowContext& row_;
    Pane* pane_;
    std::string lote_;
};

}  // namespace

void CriarEnviarNFe(CommandContext& c) {
    SendCommand(c).Run();
}

}  // namespace zunfe
