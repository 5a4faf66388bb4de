// The contingency commands: enviarepecnfe and enviardpecnfe register a note
// issued in contingency, criararquivofsda only writes its XML for the security
// form, and contingencianfe transmits such a note once its branch is normal again.
#include <cctype>
#include <filesystem>

#include "commands/command_handlers.h"
#include "common/text_encoding.h"
#include "db/record_operations.h"

namespace zunfe {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Adds '/' when it is missing so the key's file name joins the folder; an empty folder stays
// empty, leaving a bare file name.
std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Alerts, when present, follow the file path on a line of their own.
std::string Answer(const CommandContext& c) {
    std::string resposta = "NFe criada em: " + c.work.arquivo;
    if (!c.work.alertas.empty()) resposta += "\r\nAlertas:" + c.work.alertas;
    return resposta;
}

// Records the note's key against the row with protocol and receipt "0" and no protocol time; every
// caller here passes the numord as lote.
void WriteKey(const CommandContext& c, const std::string& lote) {
    UpdateKeyAndProtocol(
        c.in.db, c.numord(), c.in.row.tipoNfe,
        {.chave = c.work.chave, .protocolo = "0", .recibo = "0", .lote = lote, .dhProtocolo = std::nullopt});
}

// Hands the saved file's path, the key and the note type to ArquivarXml under the given XML kind,
// together with the worker's salvarXmlBd setting.
void Archive(const CommandContext& c, int tipoXml) {
    ArquivarXml(c.in.db,
                {.tipoXml = tipoXml,
                 .salvarXmlBd = c.in.salvarXmlBd,
                 .caminho = c.work.arquivo,
                 .tipoNota = c.in.row.tipoNfe,
                 .chave = c.work.chave},
                c.numord());
}

void SetDanfeProtocolo(const CommandContext& c, const std::string& protocolo) {
    if (c.engine().DANFE != nullptr) c.engine().DANFE->Protocolo = protocolo;
}

LocalDateTime Agora(const CommandContext& c) {
    // With `fuso` the events are stamped one hour earlier, as the state's clock reads.
    return AgoraLocal(c.engine().Contexto().AgoraOuRelogio() -
                      (c.in.fuso ? std::chrono::hours(1) : std::chrono::hours(0)));
}

// enviarepecnfe and enviardpecnfe: the note created and saved in the event folder.
// The note is always saved: it is the document the goods travel with, and its
// file is what the archive and the DANFE refer to.
bool CreateRegistrationNote(CommandContext& c, Pane* pane) {
    // Cleared first; only a recorded registration sets it again, so a failure before that produces
    // no DANFE.
    c.work.danfe = false;
    const std::optional<std::string> documento =
        CreateSignedNote(c, pane, {"B", "N05", "Erro ao gerar arquivo NFe [DPEC].", "D05", "D04"});
    if (!documento) return false;
    TZuNFe& zu = c.engine();
    // The event folder when one is configured, else the general save folder.
    const std::string pasta = zu.Configuracoes.Arquivos.PathEvento.empty()
                                  ? zu.Configuracoes.Geral.PathSalvar
                                  : zu.Configuracoes.Arquivos.PathEvento;
    c.work.arquivo = WithSeparator(pasta) + c.work.chave + "-nfe.xml";
    // The key is written before the file is saved, so the row holds the key even when saving then
    // fails.
    WriteKey(c, c.numord());
    try {
        SaveAndHoldNote(c, c.work.arquivo, *documento);
    } catch (const std::exception& e) {
        c.Fail(pane, "B", "D05", "Erro ao gerar arquivo NFe.",
               std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
        return false;
    }
    InsertHistory(c.in.db, "Sucesso ao salvar arquivo " + c.work.arquivo, c.numord());
    c.Progress(pane, ". Sucesso ao salvar arquivo " + c.work.arquivo);
    c.cmd.SetResposta(Answer(c));
    return true;
}

// Builds the EPEC event from the first loaded note, with the totals and the recipient's
// identification; tpNF is 1 for an outgoing note and 0 otherwise.
TItemEvento EpecEvent(const CommandContext& c) {
    const TNFe& nfe = c.engine().NotasFiscais[0].NFe;
    TItemEvento item;
    TInfEvento& ev = item.InfEvento;
    ev.chNFe = c.work.chave;
    ev.dhEvento = Agora(c);
    ev.tpEvento = TpcnTpEvento::teEPECNFe;
    ev.cOrgao = 91;
    TDetEvento& d = ev.detEvento;
    d.cOrgaoAutor = nfe.Ide.cUF;
    d.verAplic = nfe.Ide.verProc;
    d.dhEmi = nfe.Ide.dEmi;
    d.tpNF = nfe.Ide.tpNF == TTipoNFe::tnSaida ? 1 : 0;
    d.IE = nfe.Emit.IE;
    d.dest.UF = nfe.Dest.EnderDest.UF;
    d.dest.CNPJCPF = nfe.Dest.CNPJCPF;
    d.dest.idEstrangeiro = nfe.Dest.idEstrangeiro;
    std::string ie = Trim(nfe.Dest.IE);
    std::string upper = ie;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The recipient's IE is sent only when it is present and is not ISENTO in any letter case.
    if (!ie.empty() && upper != "ISENTO") d.dest.IE = ie;
    d.dest.vNF = nfe.Total.ICMSTot.vNF;
    d.dest.vICMS = nfe.Total.ICMSTot.vICMS;
    d.dest.vST = nfe.Total.ICMSTot.vST;
    return item;
}

// The registration answer; its handler is E1.
void RecordEpec(CommandContext& c, Pane* pane, const TRetInfEvento& ret) {
    const int S = ret.cStat;
    c.cmd.SetResposta("[EPEC]\r\n" + AnswerLine("Versao", ret.verAplic) +
                      AnswerLine("TpAmb", AnswerTpAmb(ret.tpAmb)) + AnswerLine("CStat", std::to_string(S)) +
                      AnswerLine("XMotivo", ret.xMotivo) + AnswerLine("ChNFe", ret.chNFe) +
                      AnswerLine("DhRecbto", AnswerDate(ret.dhRegEvento)) + AnswerLine("NProt", ret.nProt));
    // Only statuses 135, 128 and 136 with a non-blank protocol number are recorded; for any other
    // answer only the EPEC text stays as the response.
    if ((S != 135 && S != 128 && S != 136) || Trim(ret.nProt).empty()) return;
    // The receipt is stored as "EPEC-" followed by the protocol number, with the registration
    // time.
    UpdateDpecReceipt(c.in.db, c.numord(), c.in.row.tipoNfe, "EPEC-" + ret.nProt,
                      ToDbDateTime(ret.dhRegEvento));
    RecordTransition(c.in.db, c.in.row, "NFe enviada com êxito", "6");
    c.Progress(pane, ". Nota enviada com êxito. Protocolo: " + ret.nProt);
    SetDanfeProtocolo(c, AnswerDate(ret.dhRegEvento) + " " + ret.nProt);
    Archive(c, kXmlEpec);
    // The DANFE is produced only when a PDF folder is configured.
    if (!Trim(c.in.localPdf).empty()) c.work.danfe = true;
}

}  // namespace

void EnviarEpecNFe(CommandContext& c) {
    Pane* pane = c.in.panes.criacao;
    if (!CreateRegistrationNote(c, pane)) return;
    // Communication failures end in state A with code N08; anything else ends in the state passed
    // in, with D06.
    auto failed = [&](const std::string& m, const char* state) {
        if (IsCommunicationFailure(m))
            c.Fail(pane, "A", "N08", "Erro no webservice.", "Erro no webservice[EPEC]. Mensagem: " + m);
        else
            c.Fail(pane, state, "D06", "Erro ao enviar NFE [EPEC].",
                   "Erro ao enviar NFE [EPEC]. Mensagem: " + m);
    };
    TRetInfEvento ret;
    try {
        TNFeEnvEvento& envio = c.engine().WebServices.EnvEvento;
        // Cleared so that only this note's event is sent.
        envio.Evento.clear();
        envio.Evento.push_back(EpecEvent(c));
        envio.EnviarEvento(1);
        c.Pump();
        // Only the first returned event is read.
        if (!envio.retEvento.empty()) ret = envio.retEvento.front();
        const int S = ret.cStat;
        // 573 passes this check, but RecordEpec records no receipt for it, so the command ends
        // with only the answer text and no DANFE.
        if (S != 135 && S != 128 && S != 573 && S != 136) {
            std::string pendentes;
            // For 142 the pending keys are listed in the message, each followed by " - ".
            if (S == 142)
                for (const std::string& chave : ret.chNFePend) pendentes += chave + " - ";
            const std::string texto =
                std::to_string(S) + " " + ret.xMotivo + " Chaves Pendentes: " + pendentes;
            c.Fail(pane, "B", "C03", "Erro ao enviar EPEC.", "Erro ao enviar EPEC." + texto,
                   ". Erro ao enviar EPEC. " + texto);
            return;
        }
    } catch (const std::exception& e) {
        const std::string m = e.what();
        // A failure naming a key already in the EPEC register ends in state H rather than B.
        failed(m, Contains(m, "Chave de acesso ja existe no cadastro de EPEC") ? "H" : "B");
        return;
    }
    try {
        // Recording runs in its own try, so a failure there always ends in state B unless it is a
        // communication failure.
        RecordEpec(c, pane, ret);
    } catch (const std::exception& e) {
        failed(e.what(), "B");
        return;
    }
    if (c.work.danfe) c.ProduceDanfe("dpec");
}

void EnviarDpecNFe(CommandContext& c) {
    Pane* pane = c.in.panes.criacao;
    if (!CreateRegistrationNote(c, pane)) return;
    TNFeRecepcao& envio = c.engine().WebServices.Enviar;
    try {
        // A lote of its own rather than whatever the previous send left.
        envio.Lote = c.numord();
        envio.Sincrono = c.in.sincrono;
        const bool executado = envio.Executar();
        c.Pump();
        const std::string hora = AnswerDate(envio.dhRecbto);
        c.cmd.SetResposta(
            envio.Msg() + "\r\n[DPEC]\r\n" + AnswerLine("Versao", envio.verAplic) +
            AnswerLine("TpAmb", AnswerTpAmb(envio.TpAmb)) + AnswerLine("VerAplic", envio.verAplic) +
            AnswerLine("CStat", std::to_string(envio.cStat)) + AnswerLine("XMotivo", envio.xMotivo) +
            AnswerLine("DhRegDPEC", hora) + AnswerLine("nRegDPEC", envio.Recibo));
        // Success needs both a true Executar and a non-blank receipt. The receipt is stored with
        // its time appended, so receipt R at time T is stored as "R T".
        if (executado && !Trim(envio.Recibo).empty()) {
            UpdateDpecReceipt(c.in.db, c.numord(), c.in.row.tipoNfe, envio.Recibo + " " + hora,
                              ToDbDateTime(envio.dhRecbto));
            RecordTransition(c.in.db, c.in.row, "NFe enviada com êxito", "6");
            c.Progress(pane, ". Nota enviada com êxito. Protocolo: " + envio.Recibo);
            SetDanfeProtocolo(c, envio.Recibo + " " + hora);
            Archive(c, kXmlDpec);
            if (!Trim(c.in.localPdf).empty()) c.work.danfe = true;
        } else {
            // A synchronous answer carries the note's own status and reason in its protocol.
            const TProcDFe& prot = envio.ProtNFe;
            // The status falls back to the lote's when the protocol carries none (cStat 0).
            const int status = prot.cStat != 0 ? prot.cStat : envio.cStat;
            const std::string& R = prot.cStat != 0 ? prot.xMotivo : envio.xMotivo;
            // A reason naming a key already in the DPEC register ends in state H; any other
            // refusal ends in B.
            c.Fail(pane, Contains(R, "Chave de acesso ja existe no cadastro de DPEC") ? "H" : "B",
                   std::to_string(status), "Nota não confirmada pela SEFAZ.",
                   "Erro. Mensagem: Nota não confirmada pela SEFAZ[7]. " + R);
            return;
        }
    } catch (const std::exception& e) {
        const std::string m = e.what();
        if (IsCommunicationFailure(m))
            c.Fail(pane, "A", "N08", "Erro no webservice.", "Erro no webservice[24]. Mensagem: " + m);
        else
            c.Fail(pane, Contains(m, "Chave de acesso ja existe no cadastro de DPEC") ? "H" : "B", "D06",
                   "Erro ao enviar NFE [DPEC].", "Erro ao enviar NFE [DPEC]. Mensagem: " + m);
        return;
    }
    if (c.work.danfe) c.ProduceDanfe("dpec");
}

// Writes the note's file without sending it. The folder comes from the command's second parameter
// (index 1), extended with the month folder and the "NFe" folder when configured.
void CriarArquivoFsda(CommandContext& c) {
    Pane* pane = c.in.panes.criacao;
    c.work.danfe = false;
    const std::optional<std::string> documento =
        CreateSignedNote(c, pane, {"B", "N05", "Erro ao gerar arquivo NFe.", "N05", "N04"});
    if (!documento) return;
    const TConfiguracoesNFe& conf = c.engine().Configuracoes;
    std::filesystem::path caminho = c.cmd.Params(1);
    // The month of the note's emission, read from its key, not the current one.
    if (conf.Arquivos.SepararPorMes) caminho /= "20" + c.work.chave.substr(2, 2) + c.work.chave.substr(4, 2);
    if (conf.Arquivos.AdicionarLiteral) caminho /= "NFe";
    caminho /= c.work.chave + "-nfe.xml";
    c.work.arquivo = caminho.string();
    try {
        SaveAndHoldNote(c, c.work.arquivo, *documento);
    } catch (const std::exception& e) {
        c.Fail(pane, "B", "N05", "Erro ao gerar arquivo NFe.",
               std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what());
        return;
    }
    InsertHistory(c.in.db, "Sucesso ao salvar arquivo " + c.work.arquivo, c.numord());
    c.Progress(pane, ". Sucesso ao salvar arquivo " + c.work.arquivo);
    // Here the key is recorded only after the file is saved, unlike in the registration commands,
    // so a failed save leaves no key on the row.
    WriteKey(c, c.numord());
    Archive(c, kXmlFsda);
    RecordTransition(c.in.db, c.in.row, "NFe gerada FS-DA", "6");
    c.cmd.SetResposta(Answer(c));
}

}  // namespace zunfe
