/*
 * Builds, signs, validates and sends NF-e event lotes (cancellation, correction letter, EPEC) and
 * inutilização requests, then reads the SEFAZ answers back into the service objects. Each class
 * fills in the TNFeWebService steps: DefinirURL picks the layout, DefinirDadosMsg builds and signs
 * FPDadosMsg, and TratarResposta parses FPRetWS. TNFeEnvEvento keeps the signed events in
 * eventosAssinados_ from building the message until the answer is read, at the same positions as
 * Evento, so each registered event's procEventoNFe is assembled from the exact request it sent.
 * Both services place their processed documents under PastaDocumentos folders.
 */
#include "dfe/nfe_eventos.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/nfe_servicos.h"
#include "nfe/document_checks.h"
#include "nfe/nfe_time_zone.h"
#include "nfe/nfe_xml_reader_dom.h"

namespace zunfe {
namespace {

// The NF-e namespace written on every root element built here; the DSig one is used when a
// Signature is re-wrapped into procEventoNFe.
const std::string kNs(kNameSpaceNFe);
const std::string kNsDSig = "http://www.w3.org/2000/09/xmldsig#";

// Only the value is escaped; the element name is written as given, so callers pass fixed names.
std::string Tag(std::string_view nome, std::string_view valor) {
    return "<" + std::string(nome) + ">" + EscaparXml(valor) + "</" + std::string(nome) + ">";
}

// Left-pads with zeros to at least `digitos` characters, never cutting: Zeros(7, 2) gives "07",
// Zeros(123, 2) gives "123".
std::string Zeros(int64_t valor, int digitos) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", digitos, static_cast<long long>(valor));
    return buf;
}

// Production gives "1"; any other environment gives "2".
std::string Ambiente(TZuTipoAmbiente a) {
    return a == TZuTipoAmbiente::taProducao ? "1" : "2";
}

// Log format dd/mm/yyyy hh:mm:ss; a zero date gives an empty string, so the log line shows no
// time.
std::string DataHoraTexto(const LocalDateTime& d) {
    if (d.IsZero()) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute,
                  d.second);
    return buf;
}

// The date-time with the zone offset of the state `cUF` at that moment.
std::string DataHoraFuso(const TConfiguracoesNFe& conf, int cUF, const LocalDateTime& d) {
    // An unknown state code gives an empty UF; in the old-table mode that falls back to a fixed
    // -03:00, otherwise OffsetFusoHorario decides with the empty UF.
    const std::string_view uf = UFDoCodigo(cUF);
    const std::string offset = uf.empty() && conf.Geral.TimeZone.modo == TZuModoTimeZone::tzTabelaAntiga
                                   ? std::string("-03:00")
                                   : OffsetFusoHorario(conf.Geral.TimeZone, uf, d);
    return FormatarDataHoraTZ(d, offset);
}

std::string DocumentoTag(const std::string& doc) {
    // Exactly 14 digits make a CNPJ; any other length, empty included, is written as a CPF.
    return doc.size() == 14 ? Tag("CNPJ", doc) : Tag("CPF", doc);
}

std::string CodigoUFDaChave(const std::string& chave) {
    // The first two digits of an access key are the state code; a shorter key gives an empty
    // string, which atoi turns into 0.
    return chave.size() >= 2 ? chave.substr(0, 2) : std::string();
}

void GravarTexto(const std::filesystem::path& arquivo, const std::string& conteudo) {
    GravarArquivoInteiro(arquivo, conteudo);
}

// The content of the first element `nome`, without its own tags.
std::string ConteudoDoElemento(const std::string& xml, std::string_view nome) {
    // The content runs from after the first '>' to the last "</", so "<a x=\"1\"><b/></a>" gives
    // "<b/>"; a missing element gives an empty string.
    const std::string elemento = ElementoComoTexto(xml, nome);
    if (elemento.empty()) return {};
    const size_t inicio = elemento.find('>') + 1;
    const size_t fim = elemento.rfind("</");
    return fim < inicio ? std::string() : elemento.substr(inicio, fim - inicio);
}

}  // namespace

// A value outside the three enumerators falls through the switch and gives 0.
int CodigoEvento(TpcnTpEvento tipo) {
    switch (tipo) {
        case TpcnTpEvento::teCCe:
            return 110110;
        case TpcnTpEvento::teCancelamento:
            return 110111;
        case TpcnTpEvento::teEPECNFe:
            return 110140;
    }
    return 0;
}

const char* DescricaoEvento(TpcnTpEvento tipo) {
    switch (tipo) {
        case TpcnTpEvento::teCCe:
            return "Carta de Correcao";
        case TpcnTpEvento::teCancelamento:
            return "Cancelamento";
        case TpcnTpEvento::teEPECNFe:
            return "EPEC";
    }
    return "";
}

// TratarResposta builds and saves a procEventoNFe only for events answered with one of these
// codes.
bool EventoRegistrado(int cStat) {
    return cStat == 135 || cStat == 136 || cStat == 155;
}

std::filesystem::path PastaDocumentos(const TConfiguracoesNFe& conf, const std::string& base,
                                      const LocalDateTime& data, const std::string& literal) {
    // An empty base falls back to the general save folder. With months separated, month 7 of a
    // year is appended as the four-digit year followed by "07"; the literal is appended after the
    // month.
    std::filesystem::path pasta = base.empty() ? conf.Geral.PathSalvar : base;
    if (conf.Arquivos.SepararPorMes) {
        char mes[16];
        std::snprintf(mes, sizeof mes, "%04d%02d", data.year % 10000, data.month % 100);
        pasta /= mes;
    }
    if (conf.Arquivos.AdicionarLiteral && !literal.empty()) pasta /= literal;
    return pasta;
}

// ---- events ----------------------------------------------------------------

TNFeEnvEvento::TNFeEnvEvento(TNFeServicosContexto& contexto)
    : TNFeWebService(contexto, TStatusZuNFe::stNFeEvento, TLayOut::LayNFeEvento) {
    FPArqEnv = "ped-eve";
    FPReenviavel = false;
    FPArqResp = "eve";
}

// Clears the lote answer and each item's answer but keeps the Evento inputs and idLote, so the
// same lote can be sent again.
void TNFeEnvEvento::Clear() {
    TNFeWebService::Clear();
    versao.clear();
    TpAmb = TZuTipoAmbiente::taHomologacao;
    verAplic.clear();
    cOrgao = 0;
    cStat = 0;
    xMotivo.clear();
    retEvento.clear();
    Alertas.clear();
    for (TItemEvento& item : Evento) item.RetInfEvento = {};
}

bool TNFeEnvEvento::EnviarEvento(int64_t lote) {
    // A lote holds one to twenty events; an empty or larger list is refused before anything is
    // built.
    if (Evento.empty()) throw EZuDFeException("ERRO: Nenhum Evento adicionado ao Lote");
    if (Evento.size() > 20)
        throw EZuDFeException(
            "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: " +
            std::to_string(Evento.size()));
    idLote = lote;
    TNotasFiscaisXml& notas = FPContexto.NotasFiscais;
    for (TItemEvento& item : Evento) {
        TInfEvento& ev = item.InfEvento;
        // A sequence of 0 becomes 1, and the environment always comes from the configuration,
        // whatever the item held.
        if (ev.nSeqEvento == 0) ev.nSeqEvento = 1;
        ev.tpAmb = Conf().WebServices.Ambiente;
        // With no notes loaded the events are sent with the data they already carry.
        if (notas.Count() == 0) continue;
        const std::string chave = OnlyDigits(ev.chNFe);
        NotaFiscalXml* nota = nullptr;
        // An event without a key takes the first loaded note and later gets that note's key; with
        // a key, a loaded note with the same digits must exist or the call raises.
        if (chave.empty()) {
            nota = &notas[0];
        } else {
            for (size_t i = 0; i < notas.Count() && !nota; ++i)
                if (OnlyDigits(notas[i].NFe.infNFe.ID) == chave) nota = &notas[i];
            if (!nota) throw EZuDFeException("Não existe NFe com a chave [" + chave + "] carregada");
        }
        if (Trim(ev.CNPJ).empty()) ev.CNPJ = nota->NFe.Emit.CNPJCPF;
        if (chave.empty()) ev.chNFe = OnlyDigits(nota->NFe.infNFe.ID);
        // A cancellation without a protocol takes the note's own protocol, and only when that is
        // empty runs a separate query by key; a failed query raises its message.
        if (ev.tpEvento == TpcnTpEvento::teCancelamento && ev.detEvento.nProt.empty()) {
            ev.detEvento.nProt = nota->NFe.procNFe.nProt;
            if (ev.detEvento.nProt.empty()) {
                TNFeConsulta consulta(FPContexto);
                consulta.SetNFeChave(ev.chNFe);
                if (!consulta.Executar()) throw EZuDFeException(consulta.Msg());
                ev.detEvento.nProt = consulta.Protocolo;
            }
        }
    }
    // Success here means the lote exchange ended with cStat 128; each event's own status stays in
    // its RetInfEvento.
    if (!Executar()) throw EZuDFeException(FPMsg);
    return true;
}

int TNFeEnvEvento::ModeloServico() const {
    const std::string chave = Evento.empty() ? std::string() : OnlyDigits(Evento.front().InfEvento.chNFe);
    // In a 44-digit key, digits 21-22 are the model; any other key length gives the configured
    // model.
    return chave.size() == 44 ? std::atoi(chave.substr(20, 2).c_str()) : Conf().Geral.ModeloDF;
}

std::string TNFeEnvEvento::UFServico() const {
    // SVC contingency overrides the state; otherwise the state comes from the first event's key,
    // and an unknown code falls back to the configured UF.
    switch (Conf().Geral.FormaEmissao) {
        case TZuTipoEmissao::teSVCAN:
            return "SVC-AN";
        case TZuTipoEmissao::teSVCRS:
            return "SVC-RS";
        default:
            break;
    }
    const std::string chave = Evento.empty() ? std::string() : OnlyDigits(Evento.front().InfEvento.chNFe);
    const std::string_view uf = UFDoCodigo(std::atoi(CodigoUFDaChave(chave).c_str()));
    return uf.empty() ? Conf().WebServices.UF() : std::string(uf);
}

void TNFeEnvEvento::DefinirURL() {
    // The layout is reset on each call so an earlier EPEC choice does not linger; only the first
    // event's type decides for the whole lote.
    FPLayout = TLayOut::LayNFeEvento;
    if (!Evento.empty()) {
        const TpcnTpEvento tipo = Evento.front().InfEvento.tpEvento;
        if (tipo == TpcnTpEvento::teEPECNFe) {
            // EPEC of an NFC-e of SP has a service of its own; every other EPEC goes to the national
            // environment.
            FPLayout = ModeloServico() == 65 && Conf().WebServices.UFCodigo() == 35 ? TLayOut::LayNFCeEPEC
                                                                                    : TLayOut::LayNFeEventoAN;
        }
    }
    TNFeWebService::DefinirURL();
}

std::string TNFeEnvEvento::GerarEvento(TInfEvento& ev) {
    const std::string V = FPVersaoServico;
    const std::string chave = OnlyDigits(ev.chNFe);
    const std::string autor = OnlyDigits(ev.CNPJ);
    const int codigo = CodigoEvento(ev.tpEvento);
    // Defaults are written back into `ev`, so the same cOrgao and dhEvento are used in the request
    // and remain visible after the call.
    if (ev.cOrgao == 0) ev.cOrgao = std::atoi(CodigoUFDaChave(chave).c_str());
    if (ev.dhEvento.IsZero()) ev.dhEvento = AgoraLocal(FPContexto.AgoraOuRelogio());
    // "ID" + 6-digit code + 44-digit key + 2-digit sequence is 54 characters; a shorter Id means
    // the key was not 44 digits.
    ev.Id = "ID" + std::to_string(codigo) + chave + Zeros(ev.nSeqEvento, 2);
    if (ev.Id.size() < 54) Alertas.push_back("ID de Evento inválido");
    // These checks only add alerts; the request is still built and sent.
    if (!(autor.size() == 14 ? CnpjValido(autor) : CpfValido(autor))) Alertas.push_back("Conteúdo inválido");
    if (!ChaveNFeValida(chave)) Alertas.push_back("Chave de NF-e inválida");

    const TDetEvento& d = ev.detEvento;
    std::string det = "<detEvento versao=\"" + V + "\">" + Tag("descEvento", DescricaoEvento(ev.tpEvento));
    switch (ev.tpEvento) {
        case TpcnTpEvento::teCCe:
            det += Tag("xCorrecao", d.xCorrecao) + Tag("xCondUso", d.xCondUso);
            break;
        case TpcnTpEvento::teCancelamento:
            det += Tag("nProt", d.nProt) + Tag("xJust", d.xJust);
            break;
        case TpcnTpEvento::teEPECNFe: {
            // For NFC-e the recipient's IE and vST are left out of the EPEC detail.
            const bool nfce = ModeloServico() == 65;
            det += Tag("cOrgaoAutor", std::to_string(d.cOrgaoAutor)) + Tag("tpAutor", "1") +
                   Tag("verAplic", d.verAplic) + Tag("dhEmi", DataHoraFuso(Conf(), d.cOrgaoAutor, d.dhEmi)) +
                   Tag("tpNF", std::to_string(d.tpNF)) + Tag("IE", d.IE) + "<dest>" + Tag("UF", d.dest.UF);
            const std::string doc = OnlyDigits(d.dest.CNPJCPF);
            // A foreign id wins when present, and is also written (empty) when there is no
            // document; otherwise the document goes as CNPJ or CPF by its length.
            if (!d.dest.idEstrangeiro.empty() || doc.empty())
                det += Tag("idEstrangeiro", d.dest.idEstrangeiro);
            else
                det += DocumentoTag(doc);
            if (!nfce && !d.dest.IE.empty()) det += Tag("IE", d.dest.IE);
            det += Tag("vNF", d.dest.vNF.Format(2)) + Tag("vICMS", d.dest.vICMS.Format(2));
            if (!nfce) det += Tag("vST", d.dest.vST.Format(2));
            det += "</dest>";
            break;
        }
    }
    det += "</detEvento>";

    return "<evento xmlns=\"" + kNs + "\" versao=\"" + V + "\"><infEvento Id=\"" + ev.Id + "\">" +
           Tag("cOrgao", std::to_string(ev.cOrgao)) + Tag("tpAmb", Ambiente(ev.tpAmb)) + DocumentoTag(autor) +
           Tag("chNFe", chave) + Tag("dhEvento", DataHoraFuso(Conf(), ev.cOrgao, ev.dhEvento)) +
           Tag("tpEvento", std::to_string(codigo)) + Tag("nSeqEvento", std::to_string(ev.nSeqEvento)) +
           Tag("verEvento", V) + det + "</infEvento></evento>";
}

void TNFeEnvEvento::DefinirDadosMsg() {
    const std::string V = FPVersaoServico;
    std::string eventos;
    // GerarEvento fills defaults and alerts in each InfEvento, so Alertas grows with every message
    // built.
    for (TItemEvento& item : Evento) eventos += GerarEvento(item.InfEvento);
    const std::string cabecalho =
        "<envEvento xmlns=\"" + kNs + "\" versao=\"" + V + "\">" + Tag("idLote", std::to_string(idLote));

    std::string declaracao;
    eventosAssinados_.clear();
    // Each <evento> is signed on its own; the XML declaration the signer adds is cut off and kept
    // once, so the lote starts with a single declaration, the last one seen.
    for (size_t pos = 0;;) {
        const size_t inicio = eventos.find("<evento ", pos);
        if (inicio == std::string::npos) break;
        const size_t fim = eventos.find("</evento>", inicio) + 9;
        std::string assinado = AssinarDocumento(FPContexto.SSL, eventos.substr(inicio, fim - inicio),
                                                TDocumentoAssinado::Evento);
        if (assinado.rfind("<?xml", 0) == 0) {
            declaracao = assinado.substr(0, assinado.find("?>") + 2);
            assinado = SemDeclaracao(std::move(assinado));
        }
        eventosAssinados_.push_back(std::move(assinado));
        pos = fim;
    }
    std::string dados = declaracao + cabecalho;
    for (const std::string& e : eventosAssinados_) dados += e;
    dados += "</envEvento>";

    // The lote with the schema of its event type; then each detail with the type's own schema.
    const std::filesystem::path schemas = Conf().Arquivos.PathSchemas;
    auto validar = [&](const std::string& xml, const std::string& arquivo, const std::string& prefixo) {
        if (arquivo.empty()) throw EZuDFeException(prefixo + "Schema do Evento não foi definido");
        std::string msg;
        if (!FPContexto.SSL.Validar(xml, (schemas / arquivo).string(), msg))
            throw EZuDFeException(prefixo + msg);
    };
    auto schemaLote = [](TpcnTpEvento t) -> std::string {
        switch (t) {
            case TpcnTpEvento::teCCe:
                return "envCCe";
            case TpcnTpEvento::teCancelamento:
                return "envEventoCancNFe";
            case TpcnTpEvento::teEPECNFe:
                return "envEPEC";
        }
        return {};
    };
    const std::string sufixo = "_v" + V + ".xsd";
    validar(dados, schemaLote(Evento.front().InfEvento.tpEvento) + sufixo,
            "Falha na validação da Mensagem do Evento: ");
    for (size_t i = 0; i < Evento.size() && i < eventosAssinados_.size(); ++i) {
        const TInfEvento& ev = Evento[i].InfEvento;
        // Each detail has its own schema: "e" plus the event code, such as "e110111", with "NFe"
        // or "NFCe" added for EPEC by model.
        std::string schema = "e" + std::to_string(CodigoEvento(ev.tpEvento));
        if (ev.tpEvento == TpcnTpEvento::teEPECNFe) schema += ModeloServico() == 65 ? "NFCe" : "NFe";
        // The detail is rebuilt as its own root with the NF-e namespace, since inside the signed
        // event it only inherited it.
        const std::string det = "<detEvento versao=\"" + V + "\" xmlns=\"" + kNs + "\">" +
                                ConteudoDoElemento(eventosAssinados_[i], "detEvento") + "</detEvento>";
        validar(det, schema + sufixo, "Falha na validação dos dados do Evento: ");
    }
    // FPDadosMsg changes only after the lote and every detail passed validation; a failure raises
    // and leaves it as it was.
    FPDadosMsg = std::move(dados);
}

std::vector<std::string_view> TNFeEnvEvento::ElementosResultado() const {
    return {"nfeRecepcaoEventoResult", "nfeRecepcaoEventoNFResult", "nfeResultMsg"};
}

bool TNFeEnvEvento::TratarResposta() {
    const XmlDocPtr doc = LerDocumentoXml(ExtrairRetWS());
    const TZuXmlNo ret(xmlDocGetRootElement(doc.get()));
    // The lote header and status are read first; FPMsg carries the lote reason, which EnviarEvento
    // raises when the answer is not 128.
    std::tie(versao, TpAmb, verAplic) = LerCabecalho(ret, ret);
    cOrgao = ret.Int("cOrgao");
    cStat = ret.Int("cStat");
    xMotivo = ret.Str("xMotivo");
    FPMsg = xMotivo;
    retEvento.clear();
    size_t n = 0;
    for (const TZuXmlNo& r : ret.Filhos("retEvento")) {
        const TZuXmlNo inf = r.Filho("infEvento");
        TRetInfEvento a;
        a.Id = inf.Atributo("Id");
        a.tpAmb = LerTpAmb(inf);
        a.verAplic = inf.Str("verAplic");
        a.cOrgao = inf.Int("cOrgao");
        a.cStat = inf.Int("cStat");
        a.xMotivo = inf.Str("xMotivo");
        a.chNFe = inf.Str("chNFe");
        a.tpEvento = inf.Str("tpEvento");
        a.xEvento = inf.Str("xEvento");
        a.nSeqEvento = inf.Int("nSeqEvento");
        a.dhRegEvento = inf.DataHora("dhRegEvento");
        a.nProt = inf.Str("nProt");
        for (const TZuXmlNo& p : inf.Filhos("chNFePend")) a.chNFePend.push_back(p.Texto());
        // The n-th retEvento of the raw answer is cut out as text, so XMLInfEvento keeps the
        // infEvento exactly as received, paired in answer order.
        a.XMLInfEvento = ElementoComoTexto(ElementoComoTexto(FPRetWS, "retEvento", n++), "infEvento");
        retEvento.push_back(std::move(a));
    }
    if (cStat != 128) return false;

    const std::string V = FPVersaoServico;
    // Answers are matched to events by key, taking the first match; two events for the same key
    // get the same first answer.
    for (size_t i = 0; i < Evento.size(); ++i) {
        TItemEvento& item = Evento[i];
        const std::string chave = OnlyDigits(item.InfEvento.chNFe);
        const TRetInfEvento* resposta = nullptr;
        for (const TRetInfEvento& r : retEvento)
            if (r.chNFe == chave) {
                resposta = &r;
                break;
            }
        if (!resposta) continue;
        item.RetInfEvento = *resposta;
        // Event i pairs with the i-th signed event, as both follow the Evento order.
        if (!EventoRegistrado(resposta->cStat) || i >= eventosAssinados_.size()) continue;
        const std::string& pedido = eventosAssinados_[i];
        // The proc joins the signed request's infEvento and signature content with the answer's
        // infEvento as received, under one procEventoNFe root.
        const std::string proc =
            "<procEventoNFe versao=\"" + V + "\" xmlns=\"" + kNs + "\"><evento versao=\"" + V + "\">" +
            ElementoComoTexto(pedido, "infEvento") + "<Signature xmlns=\"" + kNsDSig + "\">" +
            ConteudoDoElemento(pedido, "Signature") + "</Signature></evento><retEvento versao=\"" + V +
            "\">" + resposta->XMLInfEvento + "</retEvento></procEventoNFe>";
        if (Conf().Arquivos.SalvarEvento) item.RetInfEvento.NomeArquivo = SalvarProcEvento(item, proc);
        item.RetInfEvento.XML = proc;
    }
    return true;
}

std::string TNFeEnvEvento::SalvarProcEvento(const TItemEvento& item, const std::string& proc) const {
    // The folder is the event path (or the general one), the current month, and the event code as
    // literal; the file name is the Id's digits.
    const std::filesystem::path pasta =
        PastaDocumentos(Conf(), Conf().Arquivos.PathEvento, AgoraLocal(FPContexto.AgoraOuRelogio()),
                        std::to_string(CodigoEvento(item.InfEvento.tpEvento)));
    const std::filesystem::path arquivo = pasta / (OnlyDigits(item.InfEvento.Id) + "-procEventoNFe.xml");
    GravarTexto(arquivo, proc);
    return arquivo.string();
}

std::string TNFeEnvEvento::GerarMsgLog() const {
    std::string log = "Versão Layout: " + versao + " \r\nAmbiente: " + Ambiente(TpAmb) +
                      " \r\nVersão Aplicativo: " + verAplic + " \r\nStatus Código: " + std::to_string(cStat) +
                      " \r\nStatus Descrição: " + xMotivo + " \r\n";
    // The receipt time shown is that of the first event answer only.
    if (!retEvento.empty()) log += "Recebimento: " + DataHoraTexto(retEvento.front().dhRegEvento) + " \r\n";
    return log;
}

// ---- inutilização ----------------------------------------------------------

TNFeInutilizacao::TNFeInutilizacao(TNFeServicosContexto& contexto)
    : TNFeWebService(contexto, TStatusZuNFe::stNFeInutilizacao, TLayOut::LayNfeInutilizacao) {
    FPArqEnv = "ped-inu";
    FPReenviavel = false;
    FPArqResp = "inu";
}

void TNFeInutilizacao::Clear() {
    TNFeWebService::Clear();
    versao.clear();
    TpAmb = TZuTipoAmbiente::taHomologacao;
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    cUF = 0;
    dhRecbto = {};
    Protocolo.clear();
    XML_ProcInutNFe.clear();
    NomeArquivo.clear();
}

void TNFeInutilizacao::Inutiliza() {
    // The document is normalised in place: 14 digits must be a valid CNPJ, 11 a valid CPF, and any
    // other length is refused.
    CNPJ = OnlyDigits(CNPJ);
    if (!(CNPJ.size() == 14 ? CnpjValido(CNPJ) : CNPJ.size() == 11 && CpfValido(CNPJ)))
        throw EZuDFeException("CNPJ: " + CNPJ + ", inválido.");
    Justificativa = Trim(Justificativa);
    if (Justificativa.empty())
        throw EZuDFeException(
            "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica");
    // Characters, not bytes: the justification is UTF-8.
    size_t caracteres = 0;
    for (unsigned char c : Justificativa) caracteres += (c & 0xC0) != 0x80;
    if (caracteres < 15)
        throw EZuDFeException(
            "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 "
            "caracteres");
    // Executar returns true only for cStat 102, so any other answer raises its reason.
    if (!Executar()) throw EZuDFeException(FPMsg);
}

void TNFeInutilizacao::InicializarServico() {
    // The model is checked before the base set-up runs.
    if (Modelo != 55 && Modelo != 65) throw EZuDFeException("Modelo Inválido: " + std::to_string(Modelo));
    TNFeWebService::InicializarServico();
}

std::string TNFeInutilizacao::GerarPrefixoArquivo() const {
    return OnlyDigits(ID);
}

void TNFeInutilizacao::DefinirDadosMsg() {
    const int uf = Conf().WebServices.UFCodigo();
    const std::string doc = OnlyDigits(CNPJ);
    // A CPF is written as such only for state code 51; it is then padded with "000" so the Id part
    // stays 14 digits.
    const bool cpf = uf == 51 && doc.size() == 11;
    // A two-digit year is taken as 20xx: Ano 7 becomes 2007, and the Id and the ano tag both get
    // "07".
    const int ano4 = Ano < 100 ? 2000 + Ano : Ano;
    // The Id is "ID" + 2 UF + 2 year + 14 document + 2 model + 3 series + 9 + 9 numbers, 43
    // characters for a 14-digit document.
    ID = "ID" + Zeros(uf, 2) + Zeros(ano4 % 100, 2) + (cpf ? "000" + doc : doc) + Zeros(Modelo, 2) +
         Zeros(Serie, 3) + Zeros(NumeroInicial, 9) + Zeros(NumeroFinal, 9);
    const int ano = ano4 > 2000 ? ano4 - 2000 : ano4;
    const std::string pedido =
        "<inutNFe xmlns=\"" + kNs + "\" versao=\"" + FPVersaoServico + "\"><infInut Id=\"" + ID + "\">" +
        Tag("tpAmb", TpAmbTexto()) + "<xServ>INUTILIZAR</xServ>" + Tag("cUF", std::to_string(uf)) +
        Tag("ano", Zeros(ano, 2)) + (cpf ? Tag("CPF", doc) : Tag("CNPJ", doc)) +
        Tag("mod", std::to_string(Modelo)) + Tag("serie", std::to_string(Serie)) +
        Tag("nNFIni", std::to_string(NumeroInicial)) + Tag("nNFFin", std::to_string(NumeroFinal)) +
        Tag("xJust", Justificativa) + "</infInut></inutNFe>";
    // The whole request is signed at once; the result, declaration included, is what is sent and
    // later embedded in ProcInutNFe.
    FPDadosMsg = AssinarDocumento(FPContexto.SSL, pedido, TDocumentoAssinado::Inutilizacao);
}

std::vector<std::string_view> TNFeInutilizacao::ElementosResultado() const {
    return {"nfeInutilizacaoNF2Result", "nfeInutilizacaoNFResult", "nfeResultMsg"};
}

bool TNFeInutilizacao::TratarResposta() {
    const XmlDocPtr doc = LerDocumentoXml(ExtrairRetWS());
    const TZuXmlNo ret(xmlDocGetRootElement(doc.get()));
    const TZuXmlNo inf = ret.Filho("infInut");
    std::tie(versao, TpAmb, verAplic) = LerCabecalho(ret, inf);
    cStat = inf.Int("cStat");
    xMotivo = inf.Str("xMotivo");
    FPMsg = xMotivo;
    cUF = inf.Int("cUF");
    dhRecbto = inf.DataHora("dhRecbto");
    Protocolo = inf.Str("nProt");

    // 563: the same range was asked before; its answer is kept like a new one.
    if (cStat == 102 || cStat == 563) {
        // Request and answer lose their own declarations and are wrapped under one UTF-8
        // declaration and the ProcInutNFe root.
        XML_ProcInutNFe = std::string(kDeclaracaoXmlUTF8) + "<ProcInutNFe versao=\"" + FPVersaoServico +
                          "\" xmlns=\"" + kNs + "\">" + SemDeclaracao(FPDadosMsg) + SemDeclaracao(FPRetWS) +
                          "</ProcInutNFe>";
        const std::filesystem::path pasta =
            PastaDocumentos(Conf(), Conf().Arquivos.PathInu, AgoraLocal(FPContexto.AgoraOuRelogio()), "Inu");
        // The file name is set whenever the range was voided, but the file is written only when
        // saving is on.
        NomeArquivo = (pasta / (OnlyDigits(ID) + "-procInutNFe.xml")).string();
        if (Conf().Arquivos.Salvar) GravarTexto(NomeArquivo, XML_ProcInutNFe);
    }
    // A 563 answer still builds the processed document, yet returns false, so Inutiliza raises its
    // reason.
    return cStat == 102;
}

std::string TNFeInutilizacao::GerarMsgLog() const {
    return "Versão Layout: " + versao + " \r\nAmbiente: " + Ambiente(TpAmb) +
           " \r\nVersão Aplicativo: " + verAplic + " \r\nStatus Código: " + std::to_string(cStat) +
           " \r\nStatus Descrição: " + xMotivo + " \r\nUF: " + std::to_string(cUF) +
           " \r\nRecebimento: " + DataHoraTexto(dhRecbto) + " \r\n";
}

}  // namespace zunfe
