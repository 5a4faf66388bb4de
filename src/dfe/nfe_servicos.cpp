/*
 * Builds the NF-e send-road services on top of the shared TNFeWebService base. Each service writes
 * its request XML in DefinirDadosMsg and reads the answer in TratarResposta into its own public
 * fields. Authorization and the receipt query take the authorizer from the first held note. The
 * key query takes the model, state and form from the digits of the key. A protocol that passes the
 * checks reaches its note through AnexarProtocolo, which wraps the signed XML in nfeProc and may
 * rewrite the note file with durable writes. All services share one TNFeServicosContexto and read
 * or change its notes, configuration, clock and Status.
 */
#include "dfe/nfe_servicos.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/durable_file.h"
#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "nfe/access_key.h"
#include "nfe/document_checks.h"
#include "nfe/nfe_xml_reader_dom.h"

namespace zunfe {
namespace {

// The namespace as a std::string, so it can be joined with + into every request root and into the
// nfeProc wrapper.
const std::string kNs(kNameSpaceNFe);

// A note goes to the authorizer its own tpEmis names: SVC-AN or SVC-RS for the
// contingency forms, the state's otherwise, whatever form the engine was left in.
TZuTipoEmissao FormaDoTpEmis(TZuTipoEmissao tpEmis) {
    // Any value other than the two SVC forms maps to teNormal, so teSVCRS stays teSVCRS while
    // every other form picks the state's authorizer.
    return tpEmis == TZuTipoEmissao::teSVCAN || tpEmis == TZuTipoEmissao::teSVCRS ? tpEmis
                                                                                  : TZuTipoEmissao::teNormal;
}

// The answer's root element, wrapped for the Str/Int/Filho readers used below.
TZuXmlNo Raiz(const XmlDocPtr& doc) {
    return TZuXmlNo(xmlDocGetRootElement(doc.get()));
}

// Keys are compared as digits only, so a non-digit prefix on the Id never stops a protocol's chNFe
// from matching its note.
std::string ChaveDaNota(const NotaFiscalXml& nota) {
    return OnlyDigits(nota.NFe.infNFe.ID);
}

// A linear search whose first match wins; it returns null when no held note has the key. The
// pointer points into the container, so it is only good while the container is unchanged.
NotaFiscalXml* NotaDaChave(TNotasFiscaisXml& notas, const std::string& chave) {
    for (size_t i = 0; i < notas.Count(); ++i)
        if (ChaveDaNota(notas[i]) == chave) return &notas[i];
    return nullptr;
}

// Reads the local fields as if they were UTC through timegm, so the difference of two values is
// their plain wall-clock difference with no zone in between.
int64_t Segundos(const LocalDateTime& t) {
    std::tm tm = t.ToTm();
    return static_cast<int64_t>(timegm(&tm));
}

// Brazilian daylight-saving time, which ended in 2019: roughly from mid-October
// to the third Sunday of February, in the states of the centre, south-east and south.
bool HorarioDeVerao(const std::string& uf, const LocalDateTime& t) {
    // Only these state codes ever get the seasonal window; every other uf returns false at once.
    static const char* const kUFs[] = {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"};
    bool aplica = false;
    for (const char* u : kUFs) aplica = aplica || uf == u;
    // The window applies only to years up to the limit here, whatever the month.
    if (!aplica || t.year > 2018) return false;
    // The window wraps the year end: months 11, 12 and 1 whole, October from day 15, and February
    // up to day 21. For example, month 2 day 21 gives true and day 22 gives false.
    return t.month >= 11 || t.month == 1 || (t.month == 10 && t.day >= 15) || (t.month == 2 && t.day <= 21);
}

}  // namespace

// Works on the raw text so that the element keeps its exact bytes for signatures and nfeProc. The
// text runs from the n-th matching start tag to the first end tag after it. When either tag is
// missing the result is empty. Example: "<a><NFe>x</NFe><NFe>y</NFe></a>" with n=1 gives
// "<NFe>y</NFe>".
std::string ElementoComoTexto(const std::string& xml, std::string_view nome, size_t n) {
    const std::string abre = "<" + std::string(nome), fecha = "</" + std::string(nome) + ">";
    size_t pos = 0;
    for (size_t i = 0;; ++i) {
        // A candidate that is rejected moves the search past its own "<name" text, so the scan
        // always goes forward.
        for (;; pos += abre.size()) {
            pos = xml.find(abre, pos);
            if (pos == std::string::npos) return {};
            // A match needs '>' or whitespace after the name. This keeps "<NFe" from matching a
            // longer name such as "<NFeX", and it also skips a self-closing "<NFe/>". At the end
            // of the text the character reads as '\0' and is rejected.
            const char c = pos + abre.size() < xml.size() ? xml[pos + abre.size()] : '\0';
            if (c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        }
        // After the wanted match pos stays at its '<'; after an earlier match pos moves past it so
        // the next search finds the following one.
        if (i == n) break;
        pos += abre.size();
    }
    const size_t fim = xml.find(fecha, pos);
    // The end tag is included in the result: the length reaches through fim plus the end tag's
    // size.
    return fim == std::string::npos ? std::string{} : xml.substr(pos, fim + fecha.size() - pos);
}

bool ChaveNFeValida(const std::string& chave) {
    // The length is checked first, so chave[43] below is always in range.
    if (chave.size() != 44) return false;
    // The first 43 characters produce the check digit, which is compared with the numeric value of
    // the 44th.
    return CalcularDigitoChave(std::string_view(chave).substr(0, 43)) == chave[43] - '0';
}

LocalDateTime AgoraLocal(Clock::time_point t) {
    const std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    // Uses the process's time zone, so the fields are the machine's local wall clock.
    localtime_r(&tt, &tm);
    return LocalDateTime::FromTm(tm);
}

bool StatusProcessado(int cStat) {
    return cStat == 100 || cStat == 120 || cStat == 150;
}

bool StatusCancelado(int cStat) {
    return cStat == 101 || cStat == 135 || cStat == 151 || cStat == 155;
}

bool ProtocoloSefaz(std::string_view nProt) {
    return nProt.size() == 15 &&
           std::all_of(nProt.begin(), nProt.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TZuTipoAmbiente LerTpAmb(const TZuXmlNo& no) {
    return no.Str("tpAmb") == "1" ? TZuTipoAmbiente::taProducao : TZuTipoAmbiente::taHomologacao;
}

std::tuple<std::string, TZuTipoAmbiente, std::string> LerCabecalho(const TZuXmlNo& raiz,
                                                                   const TZuXmlNo& grupo) {
    return {raiz.Atributo("versao"), LerTpAmb(grupo), grupo.Str("verAplic")};
}

std::string SemDeclaracao(std::string xml) {
    // Only a declaration at the very start goes. "<?xml version=\"1.0\"?><NFe/>" becomes "<NFe/>",
    // but a text with leading whitespace is left as it is.
    if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
    return xml;
}

// The root is protNFe. versao comes from its attribute, while tpAmb, verAplic and the rest come
// from infProt. XML_prot keeps the given text so AnexarProtocolo can paste it into nfeProc
// unchanged.
TProcDFe LerProtocolo(const std::string& xmlProtNFe) {
    TProcDFe p;
    const XmlDocPtr doc = LerDocumentoXml(xmlProtNFe);
    const TZuXmlNo prot = Raiz(doc);
    const TZuXmlNo inf = prot.Filho("infProt");
    std::tie(p.versao, p.tpAmb, p.verAplic) = LerCabecalho(prot, inf);
    p.Id = inf.Atributo("Id");
    p.chDFe = inf.Str("chNFe");
    p.dhRecbto = inf.DataHora("dhRecbto");
    p.nProt = inf.Str("nProt");
    p.digVal = inf.Str("digVal");
    p.cStat = inf.Int("cStat");
    p.xMotivo = inf.Str("xMotivo");
    p.cMsg = inf.Int("cMsg");
    p.xMsg = inf.Str("xMsg");
    p.XML_prot = xmlProtNFe;
    return p;
}

std::filesystem::path NomeArquivoNota(const TNFeServicosContexto& ctx, const NotaFiscalXml& nota) {
    const TConfiguracoesNFe& conf = ctx.Configuracoes;
    // An empty NF-e folder falls back to the general save folder.
    std::filesystem::path pasta =
        conf.Arquivos.PathNFe.empty() ? conf.Geral.PathSalvar : conf.Arquivos.PathNFe;
    if (conf.Arquivos.SepararPorMes) {
        // The emission date decides the month only when EmissaoPathNFe is on and the note has a
        // dEmi. Otherwise the context's current time does, so the same note can land in a
        // different month folder depending on when it is saved.
        const LocalDateTime data = conf.Arquivos.EmissaoPathNFe && !nota.NFe.Ide.dEmi.IsZero()
                                       ? nota.NFe.Ide.dEmi
                                       : AgoraLocal(ctx.AgoraOuRelogio());
        char mes[16];
        // Gives a four-digit year followed by a two-digit month, e.g. month 7 becomes "07". The
        // modulos keep each number within its width, so the text always fits the buffer.
        std::snprintf(mes, sizeof mes, "%04d%02d", data.year % 10000, data.month % 100);
        pasta /= mes;
    }
    return pasta / (ChaveDaNota(nota) + "-nfe.xml");
}

void GravarArquivoInteiro(const std::filesystem::path& arquivo, const std::string& conteudo) {
    // On disk, folder entry included, before the ERP is told the file exists.
    std::error_code ec = CreateFoldersDurably(arquivo.parent_path());
    // The file is written only after its folders are created; a failure at either step raises with
    // the path, and nothing is returned.
    if (!ec) ec = WriteFileDurably(arquivo, conteudo);
    if (ec) throw EZuDFeException("Erro ao salvar o arquivo: " + arquivo.string());
}

void AnexarProtocolo(TNFeServicosContexto& ctx, NotaFiscalXml& nota, const TProcDFe& prot) {
    const TConfiguracoesNFe& conf = ctx.Configuracoes;
    // The digest is compared only when ValidarDigest is on and the protocol carries one. A
    // mismatch raises before the note is changed at all.
    if (conf.Geral.ValidarDigest && !prot.digVal.empty() && prot.digVal != nota.NFe.signature.DigestValue)
        throw EZuDFeException("DigestValue do documento " + nota.NFe.infNFe.ID + " não confere.");
    // Every item field except versao and Id is copied into the note's own record, so those two
    // stay as the note had them.
    TProcDFe& p = nota.NFe.procNFe;
    p.tpAmb = prot.tpAmb;
    p.verAplic = prot.verAplic;
    p.chDFe = prot.chDFe;
    p.dhRecbto = prot.dhRecbto;
    p.nProt = prot.nProt;
    p.digVal = prot.digVal;
    p.cStat = prot.cStat;
    p.xMotivo = prot.xMotivo;
    p.cMsg = prot.cMsg;
    p.xMsg = prot.xMsg;
    p.XML_prot = prot.XML_prot;

    // The signed text is used when there is one, since the protocol's digest refers to it.
    const std::string assinado = nota.XMLAssinado.empty() ? nota.XMLOriginal : nota.XMLAssinado;
    // The wrapper's version comes from the configuration, not from the protocol. The inner
    // declaration is removed so that the result is a single well-formed document.
    const std::string nfeProc = "<nfeProc versao=\"" + VersaoTexto(conf.Geral.VersaoDF) + "\" xmlns=\"" +
                                kNs + "\">" + SemDeclaracao(assinado) + prot.XML_prot + "</nfeProc>";
    // XMLOriginal now holds the full nfeProc with a UTF-8 declaration; this is the text that gets
    // saved below.
    nota.XMLOriginal = std::string(kDeclaracaoXmlUTF8) + nfeProc;

    // Nothing is saved when saving is off, or when only processed notes are saved and this status
    // is not one of them. For example, a rejection is attached in memory but never written.
    if (!conf.Arquivos.Salvar || (conf.Arquivos.SalvarApenasNFeProcessadas && !StatusProcessado(p.cStat)))
        return;
    auto gravar = [&](const std::filesystem::path& arquivo) {
        GravarArquivoInteiro(arquivo, nota.XMLOriginal);
    };
    std::error_code ec;
    // A file the note already names is rewritten in place only if it exists. With the error_code
    // overload, a failed check counts as absent instead of throwing.
    if (!nota.NomeArq.empty() && std::filesystem::exists(nota.NomeArq, ec)) gravar(nota.NomeArq);
    const std::filesystem::path calculado = NomeArquivoNota(ctx, nota);
    // The computed location is written as well unless it is the same path, so one note can end up
    // in two files.
    if (calculado != std::filesystem::path(nota.NomeArq)) gravar(calculado);
}

// ---- status ----------------------------------------------------------------

TNFeStatusServico::TNFeStatusServico(TNFeServicosContexto& contexto)
    : TNFeWebService(contexto, TStatusZuNFe::stNFeStatusServico, TLayOut::LayNfeStatusServico) {
    FPArqEnv = "ped-sta";
    FPArqResp = "sta";
}

void TNFeStatusServico::Clear() {
    TNFeWebService::Clear();
    versao.clear();
    // Back to the same defaults the header gives, so a reused service shows no field from the last
    // answer.
    tpAmb = TZuTipoAmbiente::taProducao;
    verAplic.clear();
    cStat = 0;
    xMotivo.clear();
    cUF = 0;
    dhRecbto = {};
    TMed = 0;
    dhRetorno = {};
    xObs.clear();
}

void TNFeStatusServico::DefinirDadosMsg() {
    // The request carries only the environment and the configured state's code; no held note takes
    // part.
    FPDadosMsg = "<consStatServ xmlns=\"" + kNs + "\" versao=\"" + FPVersaoServico + "\"><tpAmb>" +
                 TpAmbTexto() + "</tpAmb><cUF>" + std::to_string(Conf().WebServices.UFCodigo()) +
                 "</cUF><xServ>STATUS</xServ></consStatServ>";
}

std::vector<std::string_view> TNFeStatusServico::ElementosResultado() const {
    return {"nfeStatusServicoNF2Result", "NfeStatusServicoNFResult", "nfeResultMsg"};
}

bool TNFeStatusServico::TratarResposta() {
    const XmlDocPtr doc = LerDocumentoXml(ExtrairRetWS());
    const TZuXmlNo ret = Raiz(doc);
    // The status answer keeps its header fields on the root itself, so the root serves as both
    // arguments.
    std::tie(versao, tpAmb, verAplic) = LerCabecalho(ret, ret);
    cStat = ret.Int("cStat");
    xMotivo = ret.Str("xMotivo");
    cUF = ret.Int("cUF");
    dhRecbto = ret.DataHora("dhRecbto");
    TMed = ret.Int("tMed");
    dhRetorno = ret.DataHora("dhRetorno");
    xObs = ret.Str("xObs");

    // The SVRS answers in its own time zone; outside daylight-saving time its
    // clock shows one hour more than the states it serves.
    if (FPURL.find("svrs.rs.gov.br") != std::string::npos && !dhRecbto.IsZero()) {
        const LocalDateTime agora = AgoraLocal(FPContexto.AgoraOuRelogio());
        // A gap of more than 50 minutes from the local clock, outside the seasonal window, counts
        // as the one-hour skew. For example, dhRecbto 10:55 against a local 10:00 is 55 minutes
        // apart and becomes 09:55.
        if (std::llabs(Segundos(dhRecbto) - Segundos(agora)) > 50 * 60 &&
            !HorarioDeVerao(UFServico(), dhRecbto)) {
            // The hour is taken off through timegm and gmtime_r on the same field values, so the
            // day, month and year roll over correctly with no time zone applied.
            std::tm tm = dhRecbto.ToTm();
            const std::time_t t = timegm(&tm) - 3600;
            gmtime_r(&t, &tm);
            dhRecbto = LocalDateTime::FromTm(tm);
        }
    }
    FPMsg = xMotivo + "\r\n" + xObs;
    // tMed is in seconds and the wait is in milliseconds: tMed 3 sets a 3000 ms wait, which
    // TNFeRetRecepcao::Executar sleeps before its first query.
    if (Conf().WebServices.AjustaAguardaConsultaRet) Conf().WebServices.AguardarConsultaRet = TMed * 1000;
    // Only status 107 counts as success; every other code returns false, with the reason left in
    // FPMsg.
    return cStat == 107;
}

// The error text is ignored; every failure gives the same message.
std::string TNFeStatusServico::GerarMsgErro(const std::string&) const {
    return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

// ---- services of the notes held --------------------------------------------

void TNFeServicoDasNotas::Clear() {
    TNFeWebService::Clear();
    Protocolo.clear();
    versao.clear();
    TpAmb = TZuTipoAmbiente::taProducao;
    verAplic.clear();
    cStat = 0;
    cUF = 0;
    xMotivo.clear();
}

int TNFeServicoDasNotas::ModeloServico() const {
    const auto& notas = FPContexto.NotasFiscais;
    // Only the first note is consulted; with no notes held the configured model is used.
    return notas.Count() > 0 ? notas.Items(0).NFe.Ide.modelo : Conf().Geral.ModeloDF;
}

TZuTipoEmissao TNFeServicoDasNotas::FormaServico() const {
    const auto& notas = FPContexto.NotasFiscais;
    return notas.Count() > 0 ? FormaDoTpEmis(notas.Items(0).NFe.Ide.tpEmis) : Conf().Geral.FormaEmissao;
}

std::string TNFeServicoDasNotas::UFServico() const {
    const auto& notas = FPContexto.NotasFiscais;
    // The state comes from the first note's cUF code, not from the configuration, whenever a note
    // is held.
    return notas.Count() > 0 ? std::string(UFDoCodigo(notas.Items(0).NFe.Ide.cUF)) : Conf().WebServices.UF();
}

void TNFeServicoDasNotas::DefinirURL() {
    const auto& notas = FPContexto.NotasFiscais;
    // Every held note is checked before the base picks a URL, so a batch with one note of the
    // other environment raises before anything is sent.
    for (size_t i = 0; i < notas.Count(); ++i)
        if (notas.Items(i).NFe.Ide.tpAmb != Conf().WebServices.Ambiente)
            throw EZuDFeException(
                "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                "(Configuracoes.WebServices.Ambiente)");
    TNFeWebService::DefinirURL();
}

// ---- authorization ---------------------------------------------------------

TNFeRecepcao::TNFeRecepcao(TNFeServicosContexto& contexto)
    : TNFeServicoDasNotas(contexto, TStatusZuNFe::stNFeRecepcao, TLayOut::LayNfeAutorizacao) {
    FPArqEnv = "env-lot";
    FPReenviavel = false;
    FPArqResp = "rec";
}

void TNFeRecepcao::Clear() {
    TNFeServicoDasNotas::Clear();
    Recibo.clear();
    dhRecbto = {};
    TMed = 0;
    cStatLote = 0;
    ProtNFe = {};
}

void TNFeRecepcao::InicializarServico() {
    const size_t n = FPContexto.NotasFiscais.Count();
    // Model 65 forces synchronous sending and a single note; any other model allows up to 50
    // notes. The limits are checked before the base starts.
    if (ModeloServico() == 65) {
        Sincrono = true;
        if (n > 1)
            throw EZuDFeException(
                "ERRO: Conjunto de NFC-e transmitidas (máximo de 1 NFC-e) excedido. Quantidade atual: " +
                std::to_string(n));
    } else if (n > 50) {
        throw EZuDFeException(
            "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " +
            std::to_string(n));
    }
    // Chosen after the model may have switched Sincrono on, so the answer file name matches the
    // mode actually used.
    FPArqResp = Sincrono ? "pro-lot" : "rec";
    TNFeWebService::InicializarServico();
}

void TNFeRecepcao::DefinirDadosMsg() {
    std::string notas;
    for (size_t i = 0; i < FPContexto.NotasFiscais.Count(); ++i) {
        const NotaFiscalXml& nota = FPContexto.NotasFiscais.Items(i);
        // The signed text is preferred; a note whose text has no NFe element adds nothing to the
        // lote.
        const std::string& xml = nota.XMLAssinado.empty() ? nota.XMLOriginal : nota.XMLAssinado;
        notas += ElementoComoTexto(xml, "NFe");
    }
    FPDadosMsg = "<enviNFe xmlns=\"" + kNs + "\" versao=\"" + FPVersaoServico + "\"><idLote>" + Lote +
                 "</idLote><indSinc>" + (Sincrono ? "1" : "0") + "</indSinc>" + notas + "</enviNFe>";
    // The limit is 500 × 1024 bytes. The message shows whole kilobytes rounded down, so 600000
    // bytes reads as 585.
    if (FPDadosMsg.size() > 512000)
        throw EZuDFeException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                              std::to_string(FPDadosMsg.size() / 1024) + " Kbytes");
    // A receipt left from an earlier send is cleared so that PrefixoResposta cannot use it for
    // this lote's answer.
    Recibo.clear();
}

std::vector<std::string_view> TNFeRecepcao::ElementosResultado() const {
    return {
        "nfeAutorizacaoLoteResult", "nfeAutorizacaoResult",  "nfeAutorizacaoLoteZipResult", "nfeResultMsg",
        "nfeResultMsgZip",          "nfeRecepcaoLote2Result"};
}

std::string TNFeRecepcao::GerarPrefixoArquivo() const {
    return Lote;
}

std::string TNFeRecepcao::PrefixoResposta() const {
    // A synchronous answer that carries a receipt names its file after the receipt; otherwise the
    // lote number is used.
    return Sincrono && !Recibo.empty() ? Recibo : Lote;
}

bool TNFeRecepcao::TratarResposta() {
    const XmlDocPtr doc = LerDocumentoXml(ExtrairRetWS());
    const TZuXmlNo ret = Raiz(doc);
    std::tie(versao, TpAmb, verAplic) = LerCabecalho(ret, ret);
    cUF = ret.Int("cUF");
    dhRecbto = ret.DataHora("dhRecbto");
    cStatLote = ret.Int("cStat");

    // In asynchronous mode only status 103 succeeds, and the receipt number and tMed are kept for
    // the receipt query.
    if (!Sincrono) {
        cStat = cStatLote;
        xMotivo = ret.Str("xMotivo");
        TMed = ret.Filho("infRec").Int("tMed");
        Recibo = ret.Filho("infRec").Str("nRec");
        FPMsg = xMotivo;
        return cStat == 103;
    }

    // A synchronous answer may carry nRec inside infRec or directly on the root; both places are
    // read.
    Recibo = ret.Filho("infRec") ? ret.Filho("infRec").Str("nRec") : ret.Str("nRec");
    FPArqResp = Recibo.empty() ? "pro-lot" : "pro-rec";
    // The protocol is cut from the raw answer text, not from the parsed tree, so XML_prot keeps
    // the exact bytes that were signed.
    const std::string xmlProt = ElementoComoTexto(FPRetWS, "protNFe");
    ProtNFe = xmlProt.empty() ? TProcDFe{} : LerProtocolo(xmlProt);
    // The protocol's own status and reason win over the lote's whenever a protocol is present.
    cStat = ProtNFe.cStat > 0 ? ProtNFe.cStat : cStatLote;
    xMotivo = !ProtNFe.xMotivo.empty() ? ProtNFe.xMotivo : ret.Str("xMotivo");
    FPMsg = xMotivo;
    // Success needs all three at once: lote status 104, a processed protocol status, and a
    // 15-digit protocol number.
    const bool sucesso = cStatLote == 104 && StatusProcessado(ProtNFe.cStat) && ProtocoloSefaz(ProtNFe.nProt);
    if (sucesso) {
        Protocolo = ProtNFe.nProt;
        // The protocol is attached only if its key matches a held note; otherwise Protocolo is set
        // but no note changes.
        if (NotaFiscalXml* nota = NotaDaChave(FPContexto.NotasFiscais, ProtNFe.chDFe))
            AnexarProtocolo(FPContexto, *nota, ProtNFe);
    }
    return sucesso;
}

// ---- receipt query ---------------------------------------------------------

TNFeRetRecepcao::TNFeRetRecepcao(TNFeServicosContexto& contexto)
    : TNFeServicoDasNotas(contexto, TStatusZuNFe::stNFeRetRecepcao, TLayOut::LayNfeRetAutorizacao) {
    FPArqEnv = "ped-rec";
    FPArqResp = "pro-rec";
}

void TNFeRetRecepcao::Clear() {
    TNFeServicoDasNotas::Clear();
    ChaveNFe.clear();
    cMsg = 0;
    xMsg.clear();
    ProtDFe.clear();
}

void TNFeRetRecepcao::DefinirDadosMsg() {
    FPDadosMsg = "<consReciNFe xmlns=\"" + kNs + "\" versao=\"" + FPVersaoServico + "\"><tpAmb>" +
                 TpAmbTexto() + "</tpAmb><nRec>" + Recibo + "</nRec></consReciNFe>";
}

std::vector<std::string_view> TNFeRetRecepcao::ElementosResultado() const {
    return {"nfeRetAutorizacaoResult", "nfeRetAutorizacaoLoteResult", "nfeResultMsg",
            "nfeRetRecepcao2Result"};
}

bool TNFeRetRecepcao::TratarResposta() {
    ExtrairRetWS();
    // Some authorities send the answer as escaped text inside the result element.
    if (FPRetWS.rfind("&lt;", 0) == 0) {
        const XmlDocPtr texto = LerDocumentoXml("<t>" + FPRetWS + "</t>");
        FPRetWS = Raiz(texto).Texto();
    }
    const XmlDocPtr doc = LerDocumentoXml(FPRetWS);
    const TZuXmlNo ret = Raiz(doc);
    std::tie(versao, TpAmb, verAplic) = LerCabecalho(ret, ret);
    cStat = ret.Int("cStat");
    cUF = ret.Int("cUF");
    xMotivo = ret.Str("xMotivo");
    cMsg = ret.Int("cMsg");
    xMsg = ret.Str("xMsg");
    FPMsg = xMotivo;
    ProtDFe.clear();
    // Reads every protNFe in order, stopping at the first index with no match.
    for (size_t i = 0;; ++i) {
        const std::string xmlProt = ElementoComoTexto(FPRetWS, "protNFe", i);
        if (xmlProt.empty()) break;
        ProtDFe.push_back(LerProtocolo(xmlProt));
    }
    // Only 105 returns false and keeps the polling going; any other status, rejections included,
    // ends it.
    return cStat != 105;
}

bool TNFeRetRecepcao::Executar() {
    bool concluido = false;
    {
        // Ocioso puts the status back to idle on every exit from this block, including when an
        // exception is thrown.
        FPContexto.Status = FPStatus;
        struct Ocioso {
            TNFeServicosContexto& ctx;
            ~Ocioso() { ctx.Status = TStatusZuNFe::stIdle; }
        } ocioso{FPContexto};
        const TWebServicesConf& ws = Conf().WebServices;
        // The first wait uses AguardarConsultaRet, which the status service may have set from
        // tMed.
        FPContexto.Aguardar(ws.AguardarConsultaRet);
        // Retries never come closer than one second apart, whatever the configuration says.
        const int intervalo = std::max(1000, ws.IntervaloTentativas());
        int tentativa = 0;
        // One first call plus up to Tentativas() retries: with 3 attempts configured, at most 4
        // queries are made.
        concluido = TNFeWebService::Executar();
        while (!concluido && tentativa < ws.Tentativas()) {
            // Set again before each retry, because the attempt in between ran under the same
            // status.
            FPContexto.Status = FPStatus;
            FPContexto.Aguardar(intervalo);
            ++tentativa;
            concluido = TNFeWebService::Executar();
        }
    }
    // Protocols are handled only when the final status is 104. If the attempts run out while the
    // status is still 105, the result is false and no note changes.
    return cStat == 104 && TratarProtocolos();
}

bool TNFeRetRecepcao::TratarProtocolos() {
    if (!ProtDFe.empty()) {
        // The first protocol's reason becomes the message unless notes are left unconfirmed.
        FPMsg = ProtDFe.front().xMotivo;
        xMotivo = ProtDFe.front().xMotivo;
    }
    auto& notas = FPContexto.NotasFiscais;
    for (const TProcDFe& prot : ProtDFe) {
        // An authorization without a protocol number of the SEFAZ's form gives the note nothing.
        if (StatusProcessado(prot.cStat) && !ProtocoloSefaz(prot.nProt)) continue;
        // Rejections with any protocol text are attached too, so the note records its rejection
        // status.
        if (NotaFiscalXml* nota = NotaDaChave(notas, prot.chDFe)) AnexarProtocolo(FPContexto, *nota, prot);
    }

    bool algumaConfirmada = false;
    std::string naoConfirmadas;
    // Every held note is checked, including ones this answer did not name; those keep whatever
    // status their record had before.
    for (size_t i = 0; i < notas.Count(); ++i) {
        const NotaFiscalXml& nota = notas[i];
        if (StatusProcessado(nota.NFe.procNFe.cStat))
            algumaConfirmada = true;
        else
            naoConfirmadas += std::to_string(nota.NFe.Ide.nNF) + "->" +
                              std::to_string(nota.NFe.procNFe.cStat) + "-" + nota.NFe.procNFe.xMotivo +
                              "\r\n";
    }
    if (!naoConfirmadas.empty()) FPMsg = "Nota(s) não confirmadas:\r\n" + naoConfirmadas;
    // The public fields reflect only the first protocol, even when the answer holds several.
    if (!ProtDFe.empty()) {
        ChaveNFe = ProtDFe.front().chDFe;
        Protocolo = ProtDFe.front().nProt;
        cStat = ProtDFe.front().cStat;
    }
    // True if at least one held note is processed, even when others were rejected.
    return algumaConfirmada;
}

// ---- query by key ----------------------------------------------------------

TNFeConsulta::TNFeConsulta(TNFeServicosContexto& contexto)
    : TNFeWebService(contexto, TStatusZuNFe::stNFeConsulta, TLayOut::LayNfeConsulta) {
    FPArqEnv = "ped-sit";
    FPArqResp = "sit";
}

void TNFeConsulta::Clear() {
    TNFeWebService::Clear();
    Protocolo.clear();
    DhRecbto = {};
    XMotivo.clear();
    versao.clear();
    TpAmb = TZuTipoAmbiente::taProducao;
    verAplic.clear();
    cStat = 0;
    cUF = 0;
    protNFe = {};
    retCancNFe = {};
    procEventoNFe.clear();
}

void TNFeConsulta::SetNFeChave(std::string_view chave) {
    // The text as given is kept only for the error message; the digits-only form is what the
    // request uses.
    chaveInformada_ = std::string(chave);
    nfeChave_ = OnlyDigits(chave);
}

void TNFeConsulta::InicializarServico() {
    // A bad key raises before the base starts, so ModeloServico, UFServico and the request below
    // always see 44 digits.
    if (!ChaveNFeValida(nfeChave_)) throw EZuDFeException("Chave \"" + chaveInformada_ + "\" inválida.");
    TNFeWebService::InicializarServico();
}

int TNFeConsulta::ModeloServico() const {
    // Digits 20 and 21 of the key give the model, e.g. "55" becomes 55.
    return std::atoi(nfeChave_.substr(20, 2).c_str());
}

TZuTipoEmissao TNFeConsulta::FormaServico() const {
    if (nfeChave_.size() != 44) return Conf().Geral.FormaEmissao;
    // Digit 34 is the key's emission form: 6 selects SVC-AN, 7 SVC-RS, and any other digit the
    // state's authorizer.
    const char digito = nfeChave_[34];
    return FormaDoTpEmis(digito == '6'   ? TZuTipoEmissao::teSVCAN
                         : digito == '7' ? TZuTipoEmissao::teSVCRS
                                         : TZuTipoEmissao::teNormal);
}

std::string TNFeConsulta::UFServico() const {
    // The first two digits are the state code.
    return std::string(UFDoCodigo(std::atoi(nfeChave_.substr(0, 2).c_str())));
}

TZuTipoAmbiente TNFeConsulta::AmbienteServico() const {
    const auto& notas = FPContexto.NotasFiscais;
    // The environment comes from the first held note, or from the configuration when no note is
    // held; it is not taken from the key.
    return notas.Count() > 0 ? notas.Items(0).NFe.Ide.tpAmb : Conf().WebServices.Ambiente;
}

void TNFeConsulta::DefinirDadosMsg() {
    FPDadosMsg = "<consSitNFe xmlns=\"" + kNs + "\" versao=\"" + FPVersaoServico + "\"><tpAmb>" +
                 TpAmbTexto() + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" + nfeChave_ +
                 "</chNFe></consSitNFe>";
}

std::vector<std::string_view> TNFeConsulta::ElementosResultado() const {
    return {"NfeConsultaNF2Result", "NfeConsultaNFResult", "nfeResultMsg"};
}

bool TNFeConsulta::TratarResposta() {
    const XmlDocPtr doc = LerDocumentoXml(ExtrairRetWS());
    const TZuXmlNo ret = Raiz(doc);
    std::tie(versao, TpAmb, verAplic) = LerCabecalho(ret, ret);
    cStat = ret.Int("cStat");
    XMotivo = ret.Str("xMotivo");
    cUF = ret.Int("cUF");
    FPMsg = XMotivo;
    // Cut from the raw text so that XML_prot keeps the protocol as it was sent.
    const std::string xmlProt = ElementoComoTexto(FPRetWS, "protNFe");
    protNFe = xmlProt.empty() ? TProcDFe{} : LerProtocolo(xmlProt);
    if (const TZuXmlNo canc = ret.Filho("retCancNFe").Filho("infCanc")) {
        retCancNFe.cStat = canc.Int("cStat");
        retCancNFe.nProt = canc.Str("nProt");
        retCancNFe.dhRecbto = canc.DataHora("dhRecbto");
        retCancNFe.xMotivo = canc.Str("xMotivo");
    }
    // Events are appended; procEventoNFe is emptied only by Clear.
    for (const TZuXmlNo& proc : ret.Filhos("procEventoNFe")) {
        const TZuXmlNo inf = proc.Filho("retEvento").Filho("infEvento");
        procEventoNFe.push_back({inf.Str("tpEvento"), inf.Int("cStat"), inf.Str("nProt"),
                                 inf.DataHora("dhRegEvento"), inf.Str("xMotivo")});
    }

    const TRetEvento* cancelamento = nullptr;
    for (const TRetEvento& ev : procEventoNFe)
        if (ev.tpEvento == "110111" || ev.tpEvento == "110112") cancelamento = &ev;
    // Protocolo and DhRecbto come from the first source present, in order: the cancellation
    // answer, then a cancellation event, then the authorization protocol.
    if (retCancNFe.cStat > 0) {
        Protocolo = retCancNFe.nProt;
        DhRecbto = retCancNFe.dhRecbto;
        FPMsg = XMotivo;
    } else if (cancelamento) {
        Protocolo = cancelamento->nProt;
        DhRecbto = cancelamento->dhRegEvento;
        FPMsg = cancelamento->xMotivo;
    } else if (!protNFe.nProt.empty()) {
        Protocolo = protNFe.nProt;
        DhRecbto = protNFe.dhRecbto;
        FPMsg = protNFe.xMotivo;
    }

    // Success covers both processed and cancelled statuses of the query itself.
    const bool sucesso = StatusProcessado(cStat) || StatusCancelado(cStat);
    // Only the protocol of the key asked about, with a number of the SEFAZ's
    // form, becomes the note's: an answer that names another note gives it nothing.
    if (sucesso && protNFe.chDFe == nfeChave_ && StatusProcessado(protNFe.cStat) &&
        ProtocoloSefaz(protNFe.nProt)) {
        if (NotaFiscalXml* nota = NotaDaChave(FPContexto.NotasFiscais, nfeChave_)) {
            TProcDFe prot = protNFe;
            // With AtualizarXMLCancelado on, the note records the cancelled status and reason,
            // while the protocol number stays the authorization's.
            if (Conf().Geral.AtualizarXMLCancelado && StatusCancelado(cStat)) {
                prot.cStat = cStat;
                prot.xMotivo = XMotivo;
            }
            AnexarProtocolo(FPContexto, *nota, prot);
        }
    }
    return sucesso;
}

}  // namespace zunfe
