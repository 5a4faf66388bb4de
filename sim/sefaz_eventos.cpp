// Events (cancellation, correction letter, EPEC) and inutilização.
#include <cstdlib>
#include <optional>

#include "sim/sefaz_answer.h"
#include "sim/sefaz_services.h"
#include "sim/sim_xml.h"

namespace zunfe::sim {
namespace {

// One accepted event type: its code, which endpoint must receive it, the lote schema that
// validates its detail, and the xEvento text of a success answer.
struct TipoEvento {
    // Six-digit event code, matched by exact string comparison against the request's tpEvento.
    const char* tpEvento;
    bool nacional;        // received by the national environment, not by the state
    const char* schema;   // the lote schema that knows this event's detail
    const char* xEvento;  // the name the answer gives a registered event
};

// The only event types ProcessarEvento accepts, so any other tpEvento ends in 491. Only EPEC is
// marked national, so it must arrive through the national endpoint and the other two through the
// state one.
constexpr TipoEvento kTipos[] = {
    {"110111", false, "envEventoCancNFe_v1.00.xsd", "Cancelamento registrado"},
    {"110110", false, "envCCe_v1.00.xsd", "Carta de Correção registrada"},
    {"110140", true, "envEPEC_v1.00.xsd", "EPEC registrado"},
};

// Linear search over kTipos. Returns nullptr for an unknown code, which the caller turns into
// rejection 491.
const TipoEvento* Tipo(const std::string& tpEvento) {
    for (const auto& t : kTipos)
        if (tpEvento == t.tpEvento) return &t;
    return nullptr;
}

// Builds the tpNF|destDoc|vNF|vICMS|vST fingerprint stored with an EPEC, which ProcessarNFe later
// compares with the same fields of the note (467 on mismatch). With several destination documents
// the last one found wins, so idEstrangeiro beats CPF and CPF beats CNPJ. With none the field
// stays empty, e.g. "1||100.00|18.00|0.00".
std::string DadosEpec(const xmlNode* det) {
    const xmlNode* dest = Child(det, "dest");
    std::string destDoc;
    for (const char* tag : {"CNPJ", "CPF", "idEstrangeiro"})
        if (const xmlNode* n = Child(dest, tag)) destDoc = Text(n);
    return PathText(det, {"tpNF"}) + "|" + destDoc + "|" + PathText(dest, {"vNF"}) + "|" +
           PathText(dest, {"vICMS"}) + "|" + PathText(dest, {"vST"});
}

// The EPEC answer names the state of the author: the one it declared, or else
// the one of the key.
std::string CodigoOrgaoAutor(const xmlNode* inf, const std::string& chave) {
    // A declared code is used only when it is exactly two digits. Otherwise the first two digits
    // of a well-formed 44-digit key are used, and with neither the fixed fallback "35" is
    // returned.
    const std::string declarado = PathText(inf, {"detEvento", "cOrgaoAutor"});
    if (declarado.size() == 2 && SoDigitos(declarado)) return declarado;
    return chave.size() == 44 && SoDigitos(chave) ? chave.substr(0, 2) : "35";
}

}  // namespace

// An emitter whose EPEC has waited longer than the deadline for its note may
// register no other EPEC until that note is authorized.
bool SefazServices::EpecAtrasada(const std::string& autor) {
    // Measured on the shifted simulated clock. The deadline is read from the live behaviour
    // snapshot, so a change applies on the next call. E.g. with 168 hours, any pending EPEC
    // registered more than 168 hours before now blocks the emitter.
    const auto limite = Agora() - std::chrono::hours(behaviour_.Snapshot().epecDeadlineHours);
    // A dhReg that LerDataHora cannot parse is skipped, not counted as late.
    for (const auto& epec : store_.EpecsPendentes(autor))
        if (SimClock::time_point registro; LerDataHora(epec.dhReg, registro) && registro < limite)
            return true;
    return false;
}

// Validates one evento of a lote and returns its retEvento. The rules run as a single else-if
// chain, so only the first failing one sets cStat, and later rules rely on earlier ones having
// passed. On success the event is stored with its procEventoNFe. A cancellation also marks the
// note cancelled.
std::string SefazServices::ProcessarEvento(const xmlNode* evento, const SefazRequest& req,
                                           const std::string& idLote) {
    const xmlNode* inf = Child(evento, "infEvento");
    const std::string tpEvento = PathText(inf, {"tpEvento"});
    const std::string chave = PathText(inf, {"chNFe"});
    const std::string nSeqTexto = PathText(inf, {"nSeqEvento"});
    // atoll gives 0 for a missing or non-numeric nSeqEvento, and 0 leaves nSeqEvento out of the
    // answer.
    const int64_t nSeq = std::atoll(nSeqTexto.c_str());
    // The author is the CNPJ when present, otherwise the CPF.
    const std::string autor =
        PathText(inf, {"CNPJ"}).empty() ? PathText(inf, {"CPF"}) : PathText(inf, {"CNPJ"});
    // Expected cOrgao: 91 on the national endpoint, the configured state code otherwise.
    const std::string orgao = req.nacional ? "91" : std::to_string(cUF_);
    const TipoEvento* tipo = Tipo(tpEvento);
    const std::string dh = DhAgora();

    Resultado r;
    std::string msg;
    std::optional<NotaGravada> nota;
    // Rejects an unknown type or a type sent to the wrong endpoint. Past this branch tipo is
    // non-null, which the schema path and xEvento rely on.
    if (!tipo || tipo->nacional != req.nacional) {
        r = {491, "Rejeição: O tpEvento informado inválido"};
    } else if (const std::string lote = RootTag("envEvento", "1.00") + Tag("idLote", idLote) +
                                        StandaloneXml(evento) + "</envEvento>";
               !checks_.Validar(lote, config_.schemas / tipo->schema, msg)) {
        // The single evento is rewrapped in an envEvento lote with the request's idLote, so the
        // type-specific lote schema can validate its detEvento.
        r = {493, MotivoSchema("Rejeição: Evento não atende o Schema XML específico", msg)};
    } else if (r = CertificadoDoAssinante(evento); r.cStat) {
    } else if (!checks_.VerificarAssinatura(StandaloneXml(evento), "infEvento", msg)) {
        // A nonzero cStat from CertificadoDoAssinante ends the chain through its empty branch.
        // Only a passing certificate reaches this signature check over infEvento.
        r = {297, "Rejeição: Assinatura difere do calculado"};
    } else if (PathText(inf, {"tpAmb"}) != std::to_string(config_.ambiente)) {
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    } else if (PathText(inf, {"cOrgao"}) != orgao) {
        r = {250, "Rejeição: UF diverge da UF autorizadora"};
    } else if (autor.size() == 14 && !CnpjValido(autor)) {
        r = {489, "Rejeição: CNPJ informado inválido (DV ou zeros)"};
    } else if (req.certCnpj.size() != 14 || autor.substr(0, 8) != req.certCnpj.substr(0, 8)) {
        // Compares only the first eight digits (CNPJ-Base). A certificate without a 14-digit CNPJ
        // always fails here, and a CPF author is compared by its first eight digits too.
        r = {213, "Rejeição: CNPJ-Base do Autor difere do CNPJ-Base do Certificado Digital"};
    } else if (!ChaveValida(chave)) {
        // The EPEC branch below indexes chave[34] and substr(6, 14), relying on this check having
        // passed.
        r = {236, "Rejeição: Chave de Acesso com dígito verificador inválido"};
    } else if (store_.Evento(chave, tpEvento, nSeq)) {
        // A repeat of the same key, type and sequence number is refused before any type-specific
        // rule.
        r = {573, "Rejeição: Duplicidade de Evento"};
    } else if (tpEvento == "110140") {
        // EPEC comes before the note exists: the key itself must say so.
        if (chave[34] != '4')
            r = {470, "Rejeição: Tipo de Emissão da Chave de Acesso difere de EPEC (tpEmis=4)"};
        else if (chave.substr(6, 14) != autor)
            r = {574, "Rejeição: O autor do evento diverge do emissor da NF-e"};
        else if (store_.Nota(chave))
            r = {573, "Rejeição: Duplicidade de Evento"};
        else if (EpecAtrasada(autor))
            r = {142, "Rejeição: Ambiente de Contingência EPEC bloqueado para o Emitente"};
    } else if (!(nota = store_.Nota(chave))) {
        // Every non-EPEC type needs a stored note. The assignment inside the condition keeps it
        // for the checks that follow.
        r = {494, "Rejeição: Chave de Acesso inexistente"};
    } else if (nota->cnpj.substr(0, 8) != autor.substr(0, 8)) {
        // Author and issuer are matched by their first eight digits only.
        r = {574, "Rejeição: O autor do evento diverge do emissor da NF-e"};
    } else if (tpEvento == "110111") {
        const auto det = Child(inf, "detEvento");
        // Converts the deadline to seconds, widened to 64 bits before multiplying, e.g. 24 hours
        // gives 86400. It is compared with the seconds elapsed since autorizadaEm on the shifted
        // clock.
        const int64_t prazo = int64_t{behaviour_.Snapshot().cancelDeadlineHours} * 3600;
        // Situation 101 is the cancelled state, the same value ConsultaProtocolo reads as
        // cancelled.
        if (nota->situacao == 101)
            // Without accents, as the authorities write it and clients look for it.
            r = {218, "Rejeicao: NF-e ja esta cancelada na base de dados da SEFAZ"};
        else if (PathText(det, {"nProt"}) != nota->nProt)
            r = {222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado"};
        else if (SimClock::to_time_t(Agora()) - nota->autorizadaEm > prazo)
            r = {501, "Rejeição: Prazo de Cancelamento superior ao previsto na Legislação"};
    } else if (nota->situacao != 100) {
        // Only the correction letter reaches this branch, and it requires a note in situation 100.
        r = {580, "Rejeição: O evento exige uma NF-e autorizada"};
    }

    std::string nProt;
    // No rejection was set, so the event is registered. EPEC gets 136 because no note exists yet
    // to link it to.
    if (!r.cStat) {
        r = tpEvento == "110140" ? Resultado{136, "Evento registrado, mas não vinculado a NF-e"}
                                 : Resultado{135, "Evento registrado e vinculado a NF-e"};
        nProt = Protocolo(req.nacional ? "891" : "1" + std::to_string(cUF_));
    }
    // A blocked emitter is told which EPEC keys still wait for their note.
    std::string pendentes;
    // The cap counts bytes against 50 times the current tag's length, which equals 50 entries
    // while all keys have the same length.
    if (r.cStat == 142)
        for (const auto& epec : store_.EpecsPendentes(autor))
            if (pendentes.size() < 50 * Tag("chNFePend", epec.chave).size())  // the layout lists 50 at most
                pendentes += Tag("chNFePend", epec.chave);
    // The key is echoed only when it is 44 digits, and tpEvento only when it is six characters, so
    // malformed values stay out of the answer.
    const bool chaveOk = chave.size() == 44 && SoDigitos(chave);
    // xEvento dereferences tipo only when a protocol was issued, which implies tipo was found.
    const std::string ret =
        "<retEvento versao=\"1.00\"><infEvento" + (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + ">" +
        Cabecalho() + Tag("cOrgao", orgao) + Tag("cStat", std::to_string(r.cStat)) + Motivo(r.xMotivo) +
        (chaveOk ? Tag("chNFe", chave) : "") + (tpEvento.size() == 6 ? Tag("tpEvento", tpEvento) : "") +
        (nProt.empty() ? "" : Tag("xEvento", tipo->xEvento)) +
        (nSeq > 0 ? Tag("nSeqEvento", nSeqTexto) : "") +
        (tpEvento == "110140" ? Tag("cOrgaoAutor", CodigoOrgaoAutor(inf, chave)) : "") +
        Tag("dhRegEvento", dh) + (nProt.empty() ? "" : Tag("nProt", nProt)) + pendentes +
        "</infEvento></retEvento>";
    // Only registered events are stored. Their procEventoNFe joins the request event with this
    // very answer.
    if (!nProt.empty()) {
        EventoGravado e;
        e.chave = chave;
        e.tpEvento = tpEvento;
        e.nSeq = nSeq;
        e.cnpj = autor;
        e.nProt = nProt;
        e.dhReg = dh;
        e.procEvento = RootTag("procEventoNFe", "1.00") + StandaloneXml(evento) + ret + "</procEventoNFe>";
        // EPEC keeps its fingerprint so that a later note with tpEmis 4 can be compared against
        // it.
        if (tpEvento == "110140") e.dados = DadosEpec(Child(inf, "detEvento"));
        store_.GravarEvento(e);
        // Cancellation also changes the note's stored situation, which later cancellations (218)
        // and ConsultaProtocolo (101) read.
        if (tpEvento == "110111") store_.MarcarCancelada(chave);
    }
    return ret;
}

std::string SefazServices::RecepcaoEvento(const SefazRequest& req) {
    // A lote that fails the envEvento schema gets 215, and none of its eventos is processed.
    Resultado r = ValidarSchema(req.dados, "envEvento_v1.00.xsd", 215, "Rejeição: Falha no schema XML");
    const std::string idLote = PathText(req.dados, {"idLote"});
    std::string eventos;
    if (!r.cStat) {
        // Direct evento children are handled independently in document order. Each adds its own
        // retEvento even when rejected, while the lote itself answers 128 once its schema passes.
        for (const xmlNode* n = FirstElement(req.dados); n; n = NextElement(n))
            if (LocalName(n) == "evento") eventos += ProcessarEvento(n, req, idLote);
        r = {128, "Lote de Evento Processado"};
    }
    // A non-numeric idLote is echoed as 0.
    return RootTag("retEnvEvento", "1.00") + Tag("idLote", SoDigitos(idLote) ? idLote : "0") + Cabecalho() +
           Tag("cOrgao", req.nacional ? "91" : std::to_string(cUF_)) + Tag("cStat", std::to_string(r.cStat)) +
           Motivo(r.xMotivo) + eventos + "</retEnvEvento>";
}

// Uses guarded ifs instead of an else chain, and the first failure stays. The request's Id
// identifies an earlier identical request: a repeat answers 563 with that request's protocol and
// reception time and echoes the range as a success would.
std::string SefazServices::Inutilizacao(const SefazRequest& req) {
    Resultado r = ValidarSchema(req.dados, "inutNFe_v4.00.xsd", 215, "Rejeição: Falha no schema XML");
    const xmlNode* inf = Child(req.dados, "infInut");
    const std::string cnpj = PathText(inf, {"CNPJ"}), mod = PathText(inf, {"mod"});
    // atoll turns a missing or non-numeric series or number into 0.
    const int64_t serie = std::atoll(PathText(inf, {"serie"}).c_str());
    const int64_t nIni = std::atoll(PathText(inf, {"nNFIni"}).c_str());
    const int64_t nFin = std::atoll(PathText(inf, {"nNFFin"}).c_str());
    const std::string id = Attr(inf, "Id");
    std::string msg;
    std::optional<InutilizacaoGravada> anterior;
    // Each following check runs only while r.cStat is still 0.
    if (!r.cStat) r = CertificadoDoAssinante(req.dados);
    if (!r.cStat && !checks_.VerificarAssinatura(StandaloneXml(req.dados), "infInut", msg))
        r = {297, "Rejeição: Assinatura difere do calculado"};
    if (!r.cStat && PathText(inf, {"tpAmb"}) != std::to_string(config_.ambiente))
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    if (!r.cStat && PathText(inf, {"cUF"}) != std::to_string(cUF_))
        r = {226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora"};
    // CNPJ-Base comparison. A certificate without a 14-digit CNPJ always fails here.
    if (!r.cStat && (req.certCnpj.size() != 14 || cnpj.substr(0, 8) != req.certCnpj.substr(0, 8)))
        r = {213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"};
    // The assignment keeps the earlier record for the repeat answer built below.
    if (!r.cStat && (anterior = store_.Inutilizacao(id)))
        r = {563, "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização"};
    // Any record the store returns for this issuer, model, series and range refuses the request.
    if (!r.cStat && !store_.InutilizacoesNaFaixa(cnpj, mod, serie, nIni, nFin).empty())
        r = {256, "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ"};
    // A note already stored in the range refuses it as well.
    if (!r.cStat && store_.NotaNaFaixa(cnpj, mod, serie, nIni, nFin))
        r = {241, "Rejeição: Um número da faixa já foi utilizado"};

    std::string nProt, dh = DhAgora();
    if (!r.cStat) {
        r = {102, "Inutilização de número homologado"};
        nProt = Protocolo("1" + std::to_string(cUF_));
        // The range is stored only on acceptance, so a rejected request can be sent again.
        store_.GravarInutilizacao({id, cnpj, mod, serie, nIni, nFin, nProt, dh});
    } else if (anterior) {
        // A repeat reuses the stored protocol and reception time, so its answer matches the first
        // one apart from cStat and the Id attribute.
        nProt = anterior->nProt;
        dh = anterior->dhRecbto;
    }
    // The range is echoed once the request is known good (accepted or a repeat).
    const std::string faixa = nProt.empty() ? ""
                                            : Tag("ano", PathText(inf, {"ano"})) + Tag("CNPJ", cnpj) +
                                                  Tag("mod", mod) + Tag("serie", PathText(inf, {"serie"})) +
                                                  Tag("nNFIni", PathText(inf, {"nNFIni"})) +
                                                  Tag("nNFFin", PathText(inf, {"nNFFin"}));
    // The Id attribute appears only on acceptance (102), while nProt is also given for a repeat.
    return RootTag("retInutNFe", "4.00") + "<infInut" + (r.cStat == 102 ? " Id=\"ID" + nProt + "\"" : "") +
           ">" + Cabecalho() + Tag("cStat", std::to_string(r.cStat)) + Motivo(r.xMotivo) +
           Tag("cUF", std::to_string(cUF_)) + faixa + Tag("dhRecbto", dh) +
           (nProt.empty() ? "" : Tag("nProt", nProt)) + "</infInut></retInutNFe>";
}

}  // namespace zunfe::sim
