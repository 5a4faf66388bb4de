/*
 * Implements the simulated SEFAZ web services as string-built XML answers. Atender takes one mutex
 * per request and dispatches by service name to a handler. Each handler validates its schema,
 * applies its rules in order until one fails, and assembles the answer. Notes, receipts, events,
 * disabled ranges and number sequences live in SimStore, and signature and schema checks go
 * through DocumentChecks. BehaviourState supplies the clock offset, deadlines and how many receipt
 * queries answer "in processing". Autorizacao runs every NFe through ProcessarNFe at once, and in
 * asynchronous mode stores the resulting protocols under a receipt that RetAutorizacao later
 * releases.
 */
#include "sim/sefaz_services.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "sim/sefaz_answer.h"
#include "sim/sim_xml.h"

namespace zunfe::sim {

// Linear match against kServicos; only names listed there count as known.
bool ServicoConhecido(const std::string& servico) {
    for (const char* s : kServicos)
        if (servico == s) return true;
    return false;
}

// cUF_ and signers_ are initialized from config_, the moved-in member, not from the moved-from
// parameter.
SefazServices::SefazServices(SefazConfig config, SimStore& store, DocumentChecks& checks,
                             BehaviourState& behaviour)
    : config_(std::move(config)),
      cUF_(CodigoUF(config_.uf)),
      store_(store),
      checks_(checks),
      signers_(config_.trustAnchor),
      behaviour_(behaviour) {
    // CodigoUF gives 0 for an unrecognized UF, and construction throws rather than serve with
    // state code 0.
    if (!cUF_) throw std::runtime_error("UF desconhecida: " + config_.uf);
    // Without the schemas every request would end in a fault: refuse to start instead.
    for (const char* xsd : {"consStatServ_v4.00.xsd", "enviNFe_v4.00.xsd", "envEvento_v1.00.xsd"})
        if (!std::filesystem::is_regular_file(config_.schemas / xsd))
            throw std::runtime_error("Schema " + std::string(xsd) + " não encontrado em " +
                                     config_.schemas.string() + " (use --schemas)");
}

SimClock::time_point SefazServices::Agora() const {
    // Every timestamp and deadline check uses this shifted clock. The offset is read on each call,
    // so a change takes effect immediately.
    return SimClock::now() + std::chrono::seconds(behaviour_.Snapshot().clockOffsetSeconds);
}

std::string SefazServices::DhAgora() const {
    // Formats with the UTC offset of the configured state, not the host's zone.
    return DataHoraUF(Agora(), OffsetAutorizador(config_.uf));
}

std::string SefazServices::Cabecalho() const {
    return Tag("tpAmb", std::to_string(config_.ambiente)) + Tag("verAplic", config_.verAplic);
}

// Protocols: the authorizer kind "1" and the state code (or "891" for the
// national environment), the two-digit year and a ten-digit sequence that
// the store keeps across restarts.
std::string SefazServices::Protocolo(const std::string& prefixo) {
    const std::time_t t = SimClock::to_time_t(Agora());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    // The year comes from the shifted clock in UTC, and the modulo keeps the sequence to ten
    // digits. E.g. prefix "135", year digits YY and sequence 42 give "135YY0000000042".
    std::snprintf(buf, sizeof buf, "%s%02d%010lld", prefixo.c_str(), tm.tm_year % 100,
                  static_cast<long long>(store_.NextNumber("prot") % 10000000000LL));
    return buf;
}

// Delegates the signer certificate check to signers_. A zero cStat means it passed and lets the
// caller continue its chain.
SefazServices::Resultado SefazServices::CertificadoDoAssinante(const xmlNode* signedParent) {
    const VeredictoCertificado v = signers_.Verificar(signedParent);
    return {v.cStat, v.xMotivo};
}

SefazServices::Resultado SefazServices::ValidarSchema(const xmlNode* dados, const char* arquivo, int cStat,
                                                      const char* motivo) {
    std::string msg;
    // Validates a standalone serialization of the node. Success returns a zero Resultado, and
    // failure returns the given cStat with the validator message appended.
    if (checks_.Validar(StandaloneXml(dados), config_.schemas / arquivo, msg)) return {};
    return {cStat, MotivoSchema(motivo, msg)};
}

std::string SefazServices::Atender(const SefazRequest& req) {
    // One lock for the whole request, so store reads and writes, counters and pending-query counts
    // of two requests never interleave.
    std::lock_guard lock(mutex_);
    if (req.servico == "NFeStatusServico4") return StatusServico(req);
    if (req.servico == "NFeAutorizacao4") return Autorizacao(req);
    if (req.servico == "NFeRetAutorizacao4") return RetAutorizacao(req);
    if (req.servico == "NFeConsultaProtocolo4") return ConsultaProtocolo(req);
    if (req.servico == "NFeInutilizacao4") return Inutilizacao(req);
    if (req.servico == "NFeRecepcaoEvento4") return RecepcaoEvento(req);
    // A name not handled above throws logic_error instead of producing an answer.
    throw std::logic_error("serviço sem tratamento: " + req.servico);
}

// cStat 108 gets the short-term wording; any other code gets the indefinite one.
std::string SefazServices::Paralisado(const SefazRequest& req, int cStat) {
    return Recusa(req, cStat,
                  cStat == 108 ? "Serviço Paralisado Momentaneamente (curto prazo)"
                               : "Serviço Paralisado sem Previsão");
}

// Builds each service's minimal answer around a given status without validating the request.
// Required fields absent from the request are zero-filled: 15 zeros for nRec and 44 for the key.
std::string SefazServices::Recusa(const SefazRequest& req, int cStat, const std::string& xMotivo) {
    const std::string st = Tag("cStat", std::to_string(cStat)) + Motivo(xMotivo);
    const std::string uf = Tag("cUF", std::to_string(cUF_));
    const std::string dh = Tag("dhRecbto", DhAgora());
    if (req.servico == "NFeStatusServico4")
        return RootTag("retConsStatServ", "4.00") + Cabecalho() + st + uf + dh + "</retConsStatServ>";
    if (req.servico == "NFeAutorizacao4")
        return RootTag("retEnviNFe", "4.00") + Cabecalho() + st + uf + dh + "</retEnviNFe>";
    if (req.servico == "NFeRetAutorizacao4") {
        const std::string nRec = PathText(req.dados, {"nRec"});
        return RootTag("retConsReciNFe", "4.00") + Cabecalho() +
               Tag("nRec", nRec.empty() ? "000000000000000" : nRec) + st + uf + dh + "</retConsReciNFe>";
    }
    if (req.servico == "NFeConsultaProtocolo4") {
        const std::string ch = PathText(req.dados, {"chNFe"});
        return RootTag("retConsSitNFe", "4.00") + Cabecalho() + st + uf + dh +
               Tag("chNFe", ch.size() == 44 ? ch : std::string(44, '0')) + "</retConsSitNFe>";
    }
    if (req.servico == "NFeInutilizacao4")
        return RootTag("retInutNFe", "4.00") + "<infInut>" + Cabecalho() + st + uf + dh +
               "</infInut></retInutNFe>";
    // Any other service name falls through to the event lote answer, which echoes only a numeric
    // idLote.
    const std::string idLote = PathText(req.dados, {"idLote"});
    return RootTag("retEnvEvento", "1.00") + Tag("idLote", SoDigitos(idLote) ? idLote : "0") + Cabecalho() +
           Tag("cOrgao", req.nacional ? "91" : std::to_string(cUF_)) + st + "</retEnvEvento>";
}

// Each check runs only while no rejection is set. 107 with tMed 1 reports the service as
// operating.
std::string SefazServices::StatusServico(const SefazRequest& req) {
    Resultado r = ValidarSchema(req.dados, "consStatServ_v4.00.xsd", 215, "Rejeição: Falha no schema XML");
    if (!r.cStat && PathText(req.dados, {"tpAmb"}) != std::to_string(config_.ambiente))
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    if (!r.cStat && PathText(req.dados, {"cUF"}) != std::to_string(cUF_))
        r = {226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora"};
    if (!r.cStat) r = {107, "Serviço em Operação"};
    return RootTag("retConsStatServ", "4.00") + Cabecalho() + Tag("cStat", std::to_string(r.cStat)) +
           Motivo(r.xMotivo) + Tag("cUF", std::to_string(cUF_)) + Tag("dhRecbto", DhAgora()) +
           (r.cStat == 107 ? Tag("tMed", "1") : "") + "</retConsStatServ>";
}

namespace {

// Raw text of the NFe fields the authorization rules use, unvalidated. Absent elements read as
// empty strings.
struct DadosNFe {
    std::string chave, cUF, tpAmb, mod, serie, nNF, dhEmi, tpNF, tpEmis, cNF, cDV, cnpj, cpf;
    std::string destDoc, vNF, vICMS, vST, digVal;
};

DadosNFe LerNFe(const xmlNode* nfe) {
    const xmlNode* inf = Child(nfe, "infNFe");
    const xmlNode* ide = Child(inf, "ide");
    DadosNFe d;
    const std::string id = Attr(inf, "Id");
    // Drops the first three characters of Id to get the key. An Id of three characters or fewer is
    // kept whole.
    d.chave = id.size() > 3 ? id.substr(3) : id;
    d.cUF = PathText(ide, {"cUF"});
    d.tpAmb = PathText(ide, {"tpAmb"});
    d.mod = PathText(ide, {"mod"});
    d.serie = PathText(ide, {"serie"});
    d.nNF = PathText(ide, {"nNF"});
    d.dhEmi = PathText(ide, {"dhEmi"});
    d.tpNF = PathText(ide, {"tpNF"});
    d.tpEmis = PathText(ide, {"tpEmis"});
    d.cNF = PathText(ide, {"cNF"});
    d.cDV = PathText(ide, {"cDV"});
    d.cnpj = PathText(inf, {"emit", "CNPJ"});
    d.cpf = PathText(inf, {"emit", "CPF"});
    const xmlNode* dest = Child(inf, "dest");
    // The last match wins, so idEstrangeiro beats CPF and CPF beats CNPJ, the same order the EPEC
    // fingerprint uses.
    for (const char* tag : {"CNPJ", "CPF", "idEstrangeiro"})
        if (const xmlNode* n = Child(dest, tag)) d.destDoc = Text(n);
    d.vNF = PathText(inf, {"total", "ICMSTot", "vNF"});
    d.vICMS = PathText(inf, {"total", "ICMSTot", "vICMS"});
    d.vST = PathText(inf, {"total", "ICMSTot", "vST"});
    // DigestValue of the signature reference. It tells an identical resend (204) from changed
    // content under the same key (539).
    d.digVal = PathText(nfe, {"Signature", "SignedInfo", "Reference", "DigestValue"});
    return d;
}

// The emission type a contingency authorizer takes; empty for the state's own.
std::string TipoEmissaoSvc(const std::string& svc) {
    // "SVC-AN" gives "6", "SVC-RS" gives "7", and any other value, empty included, gives "".
    return svc == "SVC-AN" ? "6" : svc == "SVC-RS" ? "7" : "";
}

// The key the note's own fields make: cUF, AAMM of dhEmi, issuer, model,
// series, number, emission type, numeric code and check digit.
std::string ChaveComposta(const DadosNFe& d) {
    // dhEmi needs at least "YYYY-MM" so that positions 2-3 and 5-6 yield YY and MM. Shorter input
    // returns an empty string for the caller to compare with the key.
    if (d.dhEmi.size() < 7) return {};
    // A CPF issuer is left-padded with three zeros to fill the 14-digit issuer field.
    const std::string emitente = d.cnpj.empty() ? "000" + d.cpf : d.cnpj;
    // Adds leading zeros up to n characters and leaves longer values untouched, e.g. serie "1"
    // gives "001" and nNF "123" gives "000000123".
    auto pad = [](const std::string& v, size_t n) {
        return v.size() >= n ? v : std::string(n - v.size(), '0') + v;
    };
    return d.cUF + d.dhEmi.substr(2, 2) + d.dhEmi.substr(5, 2) + emitente + pad(d.mod, 2) + pad(d.serie, 3) +
           pad(d.nNF, 9) + d.tpEmis + pad(d.cNF, 8) + d.cDV;
}

// What an EPEC registration promised and the note must repeat.
std::string DadosEpec(const std::string& tpNF, const std::string& destDoc, const std::string& vNF,
                      const std::string& vICMS, const std::string& vST) {
    return tpNF + "|" + destDoc + "|" + vNF + "|" + vICMS + "|" + vST;
}

}  // namespace

// Checks one signed NFe and returns its protNFe. Signature, environment, state, certificate, key,
// emission type and date rules run as one else-if chain, and a dhEmi that cannot be parsed skips
// the date window. Store-based duplicate, disabled-number and EPEC checks run only if nothing
// failed. Every attempt is recorded, but only cStat 100 stores the note.
std::string SefazServices::ProcessarNFe(const xmlNode* nfe, const SefazRequest& req) {
    const std::string& certCnpj = req.certCnpj;
    const DadosNFe d = LerNFe(nfe);
    const std::string dh = DhAgora();
    Resultado r;
    std::string msg;
    std::string nProt;
    // A nonzero cStat from the signer certificate ends the chain through the empty branch.
    if (r = CertificadoDoAssinante(nfe); r.cStat) {
    } else if (!checks_.VerificarAssinatura(StandaloneXml(nfe), "infNFe", msg)) {
        r = {297, "Rejeição: Assinatura difere do calculado"};
    } else if (d.tpAmb != std::to_string(config_.ambiente)) {
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    } else if (d.cUF != std::to_string(cUF_)) {
        r = {226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora"};
    } else if (certCnpj.size() != 14 ||
               (d.cnpj.empty() ? d.cpf : d.cnpj).substr(0, 8) != certCnpj.substr(0, 8)) {
        // The issuer's CPF is used when there is no CNPJ, and only the first eight digits of each
        // side are compared.
        r = {213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital"};
    } else if (!ChaveValida(d.chave)) {
        r = {253, "Rejeição: Digito Verificador da chave de acesso composta inválida"};
    } else if (ChaveComposta(d) != d.chave) {
        // The key must equal the concatenation built by ChaveComposta from the note's own fields.
        r = {502,
             "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à concatenação dos campos "
             "correspondentes"};
    } else if (d.tpEmis != TipoEmissaoSvc(req.svc) &&
               (!req.svc.empty() || d.tpEmis == "6" || d.tpEmis == "7")) {
        // tpEmis 6 belongs at SVC-AN, 7 at SVC-RS, and neither SVC takes another.
        r = {570, "Rejeição: Tipo de Emissão 3, 6 ou 7 só é válido nas contingências SCAN/SVC"};
    } else if (SimClock::time_point emissao; LerDataHora(d.dhEmi, emissao)) {
        // The authority's window for dhEmi: up to 30 days old, at most 5 minutes ahead of its clock.
        const auto agora = Agora();
        // E.g. with now at 12:00, a dhEmi 31 days earlier gives 228, one at 12:06 gives 703, and
        // 12:04 passes.
        if (emissao < agora - std::chrono::days(30))
            r = {228, "Rejeição: Data de Emissão muito atrasada"};
        else if (emissao > agora + std::chrono::minutes(5))
            r = {703, "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento"};
    }
    // The issuer stored and looked up is the CNPJ, or the CPF when there is none.
    const std::string emitente = d.cnpj.empty() ? d.cpf : d.cnpj;
    // atoll gives 0 for a missing or non-numeric series or number.
    const int64_t serie = std::atoll(d.serie.c_str()), nnf = std::atoll(d.nNF.c_str());
    if (!r.cStat) {
        // The same key is already authorized: an identical DigestValue is a resend (204), while a
        // different one means altered content (539).
        if (auto antes = store_.Nota(d.chave)) {
            if (antes->digVal == d.digVal)
                r = {204, "Rejeição: Duplicidade de NF-e [nProt:" + antes->nProt +
                              "][dhAut:" + antes->dhRecbto + "]"};
            else
                r = {539, "Rejeição: Duplicidade de NF-e, com diferença no DigestValue [chNFe:" + d.chave +
                              "][nProt:" + antes->nProt + "]"};
        } else if (auto mesmoNumero = store_.NotaPorNumero(emitente, d.mod, serie, nnf)) {
            // Same issuer, model, series and number, but under a different key.
            r = {539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:" +
                          mesmoNumero->chave + "][nProt:" + mesmoNumero->nProt + "]"};
        } else if (!store_.InutilizacoesNaFaixa(emitente, d.mod, serie, nnf, nnf).empty()) {
            // The single-number range nnf..nnf asks whether this very number was disabled.
            r = {206, "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ"};
        } else if (d.tpEmis == "4") {
            // tpEmis 4 requires the EPEC with sequence 1 for this key, and its stored fingerprint
            // must match the note's type, destination and totals.
            const auto epec = store_.Evento(d.chave, "110140", 1);
            if (!epec)
                r = {468, "Rejeição: NF-e com Tipo Emissão = 4, sem EPEC correspondente"};
            else if (epec->dados != DadosEpec(d.tpNF, d.destDoc, d.vNF, d.vICMS, d.vST))
                r = {467, "Rejeição: Dados da NF-e divergentes do EPEC"};
        }
    }
    // Denial is forced by the request flag only after every other check passed. It issues a
    // protocol but stores no note, since its cStat is not 100.
    if (!r.cStat && req.denegar) {
        r = {302, "Uso Denegado: Irregularidade fiscal do destinatário"};
        nProt = Protocolo("1" + std::to_string(cUF_));
    }
    if (!r.cStat) {
        r = {100, "Autorizado o uso da NF-e"};
        nProt = Protocolo("1" + std::to_string(cUF_));
    }
    // Recorded for every outcome, rejections included, together with the cStat.
    store_.RegistrarPedidoAutorizacao(d.chave, nnf, r.cStat);
    // Id and nProt appear only when a protocol was issued (100 or 302), and digVal only when the
    // note carried one.
    std::string prot =
        "<protNFe versao=\"4.00\"><infProt" + (nProt.empty() ? "" : " Id=\"ID" + nProt + "\"") + ">" +
        Cabecalho() + Tag("chNFe", d.chave) + Tag("dhRecbto", dh) +
        (nProt.empty() ? "" : Tag("nProt", nProt)) + (d.digVal.empty() ? "" : Tag("digVal", d.digVal)) +
        Tag("cStat", std::to_string(r.cStat)) + Motivo(r.xMotivo) + "</infProt></protNFe>";
    // Only authorized notes are stored. autorizadaEm, taken on the shifted clock, is where the
    // cancellation deadline starts.
    if (r.cStat == 100) {
        NotaGravada nota;
        nota.chave = d.chave;
        nota.cnpj = emitente;
        nota.modelo = d.mod;
        nota.serie = serie;
        nota.nnf = nnf;
        nota.digVal = d.digVal;
        nota.nProt = nProt;
        nota.dhRecbto = dh;
        nota.autorizadaEm = SimClock::to_time_t(Agora());
        // This exact protNFe is what ConsultaProtocolo later returns with the note.
        nota.protNFe = prot;
        store_.GravarNota(nota);
    }
    return prot;
}

std::string SefazServices::Autorizacao(const SefazRequest& req) {
    // A schema failure, or indSinc=1 with more than one NFe, rejects the whole lote without any
    // protNFe.
    Resultado r =
        ValidarSchema(req.dados, "enviNFe_v4.00.xsd", 225, "Rejeição: Falha no Schema XML do lote de NFe");
    const bool sincrono = PathText(req.dados, {"indSinc"}) == "1";
    int notas = 0;
    // Counts NFe elements among the lote's direct children; each bool adds 0 or 1.
    for (const xmlNode* n = FirstElement(req.dados); n; n = NextElement(n)) notas += LocalName(n) == "NFe";
    if (!r.cStat && sincrono && notas > 1)
        r = {452, "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e (indSinc=1)"};
    const std::string dh = DhAgora();
    const std::string inicio = RootTag("retEnviNFe", "4.00") + Cabecalho();
    const std::string fim = Tag("cUF", std::to_string(cUF_)) + Tag("dhRecbto", dh);
    if (r.cStat)
        return inicio + Tag("cStat", std::to_string(r.cStat)) + Motivo(r.xMotivo) + fim + "</retEnviNFe>";

    std::string protocolos;
    // Notes are processed and stored immediately even in asynchronous mode; only the protocols'
    // delivery waits for RetAutorizacao.
    for (const xmlNode* n = FirstElement(req.dados); n; n = NextElement(n))
        if (LocalName(n) == "NFe") protocolos += ProcessarNFe(n, req);
    if (sincrono)
        return inicio + Tag("cStat", "104") + Motivo("Lote processado") + fim + protocolos + "</retEnviNFe>";

    char nRec[32];
    // Two-digit state code, "1", then twelve digits of the rec counter, e.g. state 35 and counter
    // 7 give "351000000000007", the 15 digits RetAutorizacao echoes.
    std::snprintf(nRec, sizeof nRec, "%02d1%012lld", cUF_,
                  static_cast<long long>(store_.NextNumber("rec") % 1000000000000LL));
    // processingQueries is captured per receipt from the current behaviour, and that many queries
    // answer 105 before the protocols are released.
    store_.GravarRecibo({nRec, req.certCnpj, dh, behaviour_.Snapshot().processingQueries, protocolos});
    return inicio + Tag("cStat", "103") + Motivo("Lote recebido com sucesso") + fim + "<infRec>" +
           Tag("nRec", nRec) + Tag("tMed", "1") + "</infRec></retEnviNFe>";
}

std::string SefazServices::RetAutorizacao(const SefazRequest& req) {
    Resultado r = ValidarSchema(req.dados, "consReciNFe_v4.00.xsd", 215, "Rejeição: Falha no schema XML");
    const std::string nRec = PathText(req.dados, {"nRec"});
    std::optional<ReciboGravado> recibo;
    if (!r.cStat && PathText(req.dados, {"tpAmb"}) != std::to_string(config_.ambiente))
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    if (!r.cStat && !(recibo = store_.Recibo(nRec))) r = {106, "Lote não localizado"};
    // The CNPJ-Base of the querying certificate must match the one that sent the lote.
    if (!r.cStat && recibo->cnpj.substr(0, 8) != req.certCnpj.substr(0, 8))
        r = {223, "Rejeição: CNPJ do transmissor do lote difere do CNPJ do transmissor da consulta"};
    // Each query while the count is positive decrements it and answers 105. E.g. with 2, the first
    // two queries get 105 and the third gets 104 with the protocols.
    if (!r.cStat && recibo->consultasPendentes > 0) {
        store_.GravarConsultasPendentes(nRec, recibo->consultasPendentes - 1);
        r = {105, "Lote em processamento"};
    }
    if (!r.cStat) r = {104, "Lote processado"};
    // dhRecbto is the lote's reception time when the receipt was found, and now otherwise. The
    // stored protocols are attached only on 104.
    return RootTag("retConsReciNFe", "4.00") + Cabecalho() +
           Tag("nRec", nRec.size() == 15 && SoDigitos(nRec) ? nRec : std::string(15, '0')) +
           Tag("cStat", std::to_string(r.cStat)) + Motivo(r.xMotivo) + Tag("cUF", std::to_string(cUF_)) +
           Tag("dhRecbto", recibo ? recibo->dhRecbto : DhAgora()) +
           (r.cStat == 104 ? recibo->protocolos : "") + "</retConsReciNFe>";
}

std::string SefazServices::ConsultaProtocolo(const SefazRequest& req) {
    Resultado r = ValidarSchema(req.dados, "consSitNFe_v4.00.xsd", 215, "Rejeição: Falha no schema XML");
    const std::string chave = PathText(req.dados, {"chNFe"});
    std::optional<NotaGravada> nota;
    if (!r.cStat && PathText(req.dados, {"tpAmb"}) != std::to_string(config_.ambiente))
        r = {252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento"};
    if (!r.cStat && !ChaveValida(chave))
        r = {236, "Rejeição: Chave de Acesso com dígito verificador inválido"};
    // The key's first two digits must be this state's code.
    if (!r.cStat && chave.substr(0, 2) != std::to_string(cUF_))
        r = {226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora"};
    if (!r.cStat && !(nota = store_.Nota(chave)))
        r = {217, "Rejeição: NF-e não consta na base de dados da SEFAZ"};
    std::string anexos;
    // A found note answers 101 if cancelled and 100 otherwise, followed by its protNFe and every
    // stored procEventoNFe for the key.
    if (!r.cStat) {
        r = nota->situacao == 101 ? Resultado{101, "Cancelamento de NF-e homologado"}
                                  : Resultado{100, "Autorizado o uso da NF-e"};
        anexos = nota->protNFe;
        for (const auto& e : store_.Eventos(chave)) anexos += e.procEvento;
    }
    return RootTag("retConsSitNFe", "4.00") + Cabecalho() + Tag("cStat", std::to_string(r.cStat)) +
           Motivo(r.xMotivo) + Tag("cUF", std::to_string(cUF_)) + Tag("dhRecbto", DhAgora()) +
           Tag("chNFe", chave.size() == 44 && SoDigitos(chave) ? chave : std::string(44, '0')) + anexos +
           "</retConsSitNFe>";
}

}  // namespace zunfe::sim
