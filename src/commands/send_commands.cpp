// criarenviarnfe and its siblings: assemble, generate, sign, validate and save
// the note; the sending methods then send it and record what the SEFAZ decided.
#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>

#include "assembly/montar_nfe.h"
#include "commands/command_handlers.h"
#include "commands/note_sending.h"
#include "common/text_encoding.h"
#include "db/connection.h"
#include "db/record_operations.h"
#include "dfe/dfe_ssl.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {

namespace {

class SendCommand : NoteSending {
  public:
    explicit SendCommand(CommandContext& c)
        : NoteSending(c, {.pane = c.in.panes.criacao,
                          .mode = "criacao",
                          .failState = "B",
                          .authorized = "6",
                          .lostState = "A",
                          .lostCode = "N08"}) {}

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
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            // Unless the query itself refused (a bad key): then the send decides.
            return RetriedWhenLost(e.what(), {&consulta.protNFe, 1}, "N12",
                                   "Erro no webservice[25]. Mensagem: ");
        }
        c_.Pump();
        if ((consulta.cStat != 100 && consulta.cStat != 150) || !Authorizes(consulta.protNFe)) return false;
        InsertHistory(db_, "NFe já autorizada na SEFAZ. Protocolo: " + consulta.protNFe.nProt, row_.numord);
        c_.work.recibo = "0";
        c_.work.danfe = !Trim(c_.in.localPdf).empty();
        Requery();
        return true;
    }

    bool Create() {
        const std::optional<std::string> documento =
            CreateSignedNote(c_, pane_, {"B", "N05", "Erro ao gerar arquivo NFe.", "N05", "N04"});
        if (!documento || !SaveNote(*documento, "N05")) return false;

        InsertHistory(db_, "Sucesso ao salvar arquivo " + c_.work.arquivo, row_.numord);
        c_.Progress(pane_, ". Sucesso ao salvar arquivo " + c_.work.arquivo);
        KeepKey();
        ArquivarXml(db_,
                    {.tipoXml = kXmlCriada,
                     .salvarXmlBd = c_.in.salvarXmlBd,
                     .caminho = c_.work.arquivo,
                     .tipoNota = row_.tipoNfe,
                     .chave = c_.work.chave},
                    row_.numord);
        AnswerCreated();
        return true;
    }

    void Send() {
        TNFeRecepcao& envio = zu_.WebServices.Enviar;
        envio.Lote = lote_;
        envio.Sincrono = c_.in.sincrono;
        if (!c_.in.sincrono) c_.Progress(pane_, ". Buscando número de recibo...");
        if (!Exchanged([&] { envio.Executar(); }, std::span<const TProcDFe>(&envio.ProtNFe, 1), "N12",
                       "Erro no webservice[25]. Mensagem: ", "Erro ao recuperar recibo enviar. Mensagem: "))
            return;
        c_.Pump();

        try {
            if (!Answered(envio)) return;
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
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
        const std::optional<int> lento = Received(envio);
        if (!lento) return false;

        if (c_.in.sincrono) {
            const TProcDFe& prot = envio.ProtNFe;
            if (envio.cStatLote == 104 && Authorizes(prot)) {
                AuthorizedAtOnce(prot);
                return false;
            }
            if (prot.cStat == 0 && envio.cStat == 0) {
                // No answer at all (an empty body): the SEFAZ may have authorized
                // the note; the next cycle asks before sending again.
                NoAnswer(envio);
                return false;
            }
            if (AnswersAnotherNote(prot, envio.cStatLote)) {
                NotMatching(envio.cStatLote, prot.cStat != 0 || !prot.chDFe.empty() ? &prot : nullptr);
                return false;
            }
            RefusedAtOnce(envio);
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
        const std::string ambiente = c_.cmd.Params(0);
        InsertHistory(db_, "Recibo recuperado com êxito.  " + envio.Recibo + " Amb :  " + ambiente,
                      row_.numord);
        c_.Progress(pane_, ". Recibo recuperado com êxito: " + envio.Recibo + " Amb :  " + ambiente);
        KeepReceipt(envio, *lento);
        c_.Progress(pane_, ". Tempo de resposta SEFAZ: " + std::to_string(*lento));
        return true;
    }

    // A request whose answer was lost (transport trouble, an empty or cut body)
    // may have reached the SEFAZ, and an authorization among `items` whose file
    // could not be written must not be sent again: the row waits for the next
    // cycle, which asks by key before it sends. True when that ended the command.
    bool RetriedWhenLost(const std::string& m, std::span<const TProcDFe> items, std::string_view code,
                         std::string_view message) {
        // Authorized already: sending again would only be refused as a duplicate.
        if (const TProcDFe* prot = UnsavedAuthorization(c_, m, items)) {
            c_.RetryUnsaved(pane_, "A", "N08", m, prot->nProt);
            return true;
        }
        if (!IsCommunicationFailure(m) && !IsMissingAnswer(m)) return false;
        c_.FailAndRetry(pane_, "A", code, "Erro no webservice enviar", std::string(message) + m);
        return true;
    }

    // One request to the SEFAZ, which leaves the protocols it received in
    // `items`; false when it raised and the command ended.
    template <class Request, class Items>
    bool Exchanged(Request request, const Items& items, std::string_view lostCode,
                   std::string_view lostMessage, std::string_view failMessage) {
        try {
            request();
            return true;
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (!RetriedWhenLost(m, std::span<const TProcDFe>(items), lostCode, lostMessage))
                c_.Fail(pane_, "B", "N03", "Erro ao recuperar recibo enviar", std::string(failMessage) + m);
            return false;
        }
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
        if (!Exchanged([&] { ret.Executar(); }, ret.ProtDFe, "N13", "Erro no webservice[26]. Mensagem: ",
                       "Erro ao recuperar protocolo enviar. Mensagem: "))
            return;
        try {
            if (!Items(ret)) return;
        } catch (const DatabaseFailure&) {
            throw;  // the cycle stops; the row stays claimed
        } catch (const std::exception& e) {
            const std::string m = e.what();
            if (IsCommunicationFailure(m)) {
                c_.FailAndRetry(pane_, "A", "N08", "Erro no webservice.",
                                "Erro no webservice[12]. Mensagem: " + m);
                return;
            }
            if (IsRejection(m) && IsDuplicate(m, ret.cStat)) {
                Requery();
                return;
            }
            if (IsRejection(m)) KeepKey();
            c_.Fail(pane_, "B", "N03", "Erro ao buscar protocolo.",
                    "Erro ao buscar protocolo. Mensagem: " + m);
            return;
        }
    }

    // False when the command ended.
    bool Items(TNFeRetRecepcao& ret) {
        ReceiptAnswered(ret);
        c_.Progress(pane_, ". Buscando contador do protocolo..." + std::to_string(ret.ProtDFe.size()));
        if (ret.cStat == 656) {
            // Improper use refuses the query, not the note, which may well be
            // authorized: the receipt is kept and a later cycle asks again.
            c_.FailAndRetry(pane_, "A", "656", "Nota não confirmada pela SEFAZ.",
                            "Erro. Erro ao recuperar protocolo enviar. " + ret.xMotivo,
                            ". Erro ao recuperar protocolo enviar. . " + ret.xMotivo);
            return false;
        }
        bool nossa = false;
        for (const TProcDFe& item : ret.ProtDFe) {
            if (!OurItem(item, ret.cUF)) continue;
            nossa = true;
            if (Authorizes(item)) {
                if (!Authorize(item)) return false;
                continue;
            }
            if (UnusableAuthorization(item)) {
                NotMatching(ret.cStat, &item);
                return false;
            }
            // The receipt query already waited through 105 for the configured attempts.
            if (!Classify(item)) return false;
            const std::string sufixo = item.cStat == 105 ? "[1]. " : ". ";
            c_.Fail(pane_, "B", std::to_string(item.cStat), "Nota não confirmada pela SEFAZ.",
                    "Erro. Mensagem: Nota não confirmada pela SEFAZ" + sufixo + item.xMotivo);
            return false;
        }
        // A processed lote whose protocols name only other keys.
        if (!nossa && (ret.cStat == 104 || !ret.ProtDFe.empty())) {
            NotMatching(ret.cStat, ret.ProtDFe.empty() ? nullptr : &ret.ProtDFe.front());
            return false;
        }
        return true;
    }

    std::string lote_;
};

}  // namespace

void CriarEnviarNFe(CommandContext& c) {
    SendCommand(c).Run();
}

}  // namespace zunfe
