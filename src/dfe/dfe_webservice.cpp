/*
 * Runs one SOAP exchange with an authority web service and keeps its request and answer. Executar
 * drives the steps in a fixed order: InicializarServico (clear, URL, service and action),
 * DefinirDadosMsg, MontarEnvelope, saving the request, EnviarDados and TratarResposta. Destructors
 * then log, save the answer and call FinalizarServico, whether the exchange succeeded or threw.
 * TNFeWebService copies the configured timeout and proxy into the shared security object and takes
 * URL, namespace and action from the endpoint table. It saves the SSL type, header element and
 * status at the start and restores them at the end.
 */
#include "dfe/dfe_webservice.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/dfe_ssl_http.h"
#include "dfe/libxml_ptr.h"

namespace zunfe {
namespace {

std::string Minusculas(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string FormatarLocal(Clock::time_point t, const char* formato) {
    // Converts to the local calendar with the POSIX localtime_r; the two formats used here give 14
    // and 10 characters, well inside the buffer.
    const std::time_t tt = Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, formato, &tm);
    return buf;
}

// The text between the first start tag of exactly `nome` and its end tag.
std::string TextoDoElemento(const std::string& xml, std::string_view nome) {
    // Matches only the exact name: for "retConsStatServ", "<retConsStatServCad" is skipped because
    // the next byte is 'C', and a prefixed "<ns:retConsStatServ" never matches.
    const std::string abre = "<" + std::string(nome);
    size_t pos = 0;
    while ((pos = xml.find(abre, pos)) != std::string::npos) {
        const size_t depois = pos + abre.size();
        if (depois < xml.size() &&
            (xml[depois] == '>' || std::isspace(static_cast<unsigned char>(xml[depois]))))
            break;
        pos = depois;
    }
    if (pos == std::string::npos) return {};
    const size_t inicio = xml.find('>', pos);
    // A self-closing start tag such as "<x/>" has no text, so it gives empty; inicio is past pos,
    // so inicio - 1 stays in range.
    if (inicio == std::string::npos || xml[inicio - 1] == '/') return {};
    const size_t fim = xml.find("</" + std::string(nome) + ">", inicio);
    if (fim == std::string::npos) return {};
    return Trim(std::string_view(xml).substr(inicio + 1, fim - inicio - 1));
}

// Maps the emission form to the endpoint table's form; every form other than the three
// contingencies listed uses the normal endpoints.
FormaEmissao FormaDoEndpoint(TZuTipoEmissao forma) {
    switch (forma) {
        case TZuTipoEmissao::teSVCAN:
            return FormaEmissao::SVCAN;
        case TZuTipoEmissao::teSVCRS:
            return FormaEmissao::SVCRS;
        case TZuTipoEmissao::teDPEC:
            return FormaEmissao::EPEC;
        default:
            return FormaEmissao::Normal;
    }
}

}  // namespace

void TNFeServicosContexto::Aguardar(int ms) const {
    // Zero or negative waits return at once; a set Esperar hook replaces the real thread sleep.
    if (ms <= 0) return;
    if (Esperar)
        Esperar(std::chrono::milliseconds(ms));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- TDFeWebService -------------------------------------------------------

void TDFeWebService::Clear() {
    // Resets only the message and the answers; URL, service, action and envelope are rebuilt by
    // the next start.
    FPDadosMsg.clear();
    FPRetornoWS.clear();
    FPRetWS.clear();
    FPMsg.clear();
}

void TDFeWebService::InicializarServico() {
    Clear();
    // The URL comes first because the NF-e subclass's DefinirServicoEAction reads the endpoint
    // that DefinirURL loaded.
    DefinirURL();
    if (FPURL.empty()) throw EZuDFeException("URL não definida para: " + std::string(ClassName()));
    DefinirServicoEAction();
    if (FPServico.empty()) throw EZuDFeException("Servico não definido para: " + std::string(ClassName()));
    if (FPSoapAction.empty())
        throw EZuDFeException("SoapAction não definido para: " + std::string(ClassName()));
    // "*" marks a service with no SOAP action: it passes the empty check, then goes out as an
    // empty action.
    if (FPSoapAction == "*") FPSoapAction.clear();
}

void TDFeWebService::DefinirServicoEAction() {}

void TDFeWebService::FinalizarServico() {}

std::string TDFeWebService::GerarMsgErro(const std::string&) const {
    return {};
}

std::string TDFeWebService::GerarPrefixoArquivo() const {
    return FormatarLocal(FPContexto.AgoraOuRelogio(), "%Y%m%d%H%M%S");
}

bool TDFeWebService::Executar() {
    FPContexto.Log("Inicio " + std::string(ClassName()));
    InicializarServico();
    // Declared after InicializarServico, so a failed start skips FinalizarServico, which in the
    // NF-e subclass restores state saved only after a successful start.
    struct Finalizar {
        TDFeWebService* ws;
        ~Finalizar() { ws->FinalizarServico(); }
    } finalizar{this};

    // A throw in these steps still runs FinalizarServico, but no answer is logged or saved.
    DefinirDadosMsg();
    MontarEnvelope();
    prefixo_ = GerarPrefixoArquivo();
    SalvarEnvio();
    bool resultado = false;
    try {
        // Its destructor runs as the try block is left, before either catch handler logs or wraps
        // the error; it swallows its own exceptions, since a throw from a destructor during
        // unwinding would end the program.
        struct Depois {
            TDFeWebService* ws;
            ~Depois() {
                // Log and answer files in every case, also after a failure.
                try {
                    if (const std::string log = ws->GerarMsgLog(); !log.empty()) ws->FPContexto.Log(log);
                    ws->SalvarResposta();
                } catch (...) {
                }
            }
        } depois{this};
        EnviarDados();
        resultado = TratarResposta();
    } catch (const EZuDFeException& e) {
        // Engine errors keep their type and text; other standard exceptions become engine errors,
        // prefixed by GerarMsgErro's text and a CRLF when it gives any, and the base gives none.
        FPContexto.Log(std::string("ERRO: ") + e.what());
        throw;
    } catch (const std::exception& e) {
        const std::string texto = GerarMsgErro(e.what());
        throw EZuDFeException(texto.empty() ? std::string(e.what()) : texto + "\r\n" + e.what());
    }
    return resultado;
}

void TDFeWebService::MontarEnvelope() {
    const std::string& V = FPSoapVersion;
    // With version "soap12" and body "nfeDadosMsg" this yields "<soap12:Envelope
    // ...><soap12:Body><nfeDadosMsg xmlns=...>data</nfeDadosMsg></soap12:Body></soap12:Envelope>",
    // the message inserted verbatim.
    std::string env = "<" + V + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
    if (!FPHeaderElement.empty()) {
        // Layouts before 4.00 carried the state and version in a header.
        env += "<" + V + ":Header><" + FPHeaderElement + " xmlns=\"" + FPServico + "\">" + FPCabMsg + "</" +
               FPHeaderElement + "></" + V + ":Header>";
    }
    env += "<" + V + ":Body><" + FPBodyElement + " xmlns=\"" + FPServico + "\">" + FPDadosMsg + "</" +
           FPBodyElement + "></" + V + ":Body></" + V + ":Envelope>";
    FPEnvelopeSoap = std::move(env);
}

void TDFeWebService::EnviarDados() {
    FPRetornoWS.clear();
    FPRetWS.clear();
    TDFeSSL& ssl = FPContexto.SSL;
    // Expiry is checked only when enabled, a crypto back-end is active and some certificate source
    // (file, data or serial) is set.
    if (FPContexto.Configuracoes.Certificados.VerificarValidade &&
        ssl.SSLCryptLib() != TSSLCryptLib::cryNone &&
        (!ssl.ArquivoPFX().empty() || !ssl.DadosPFX().empty() || !ssl.NumeroSerie().empty())) {
        const Clock::time_point venc = ssl.CertDataVenc();
        if (venc < FPContexto.AgoraOuRelogio())
            throw EZuDFeException("Data de Validade do Certificado já expirou: " +
                                  FormatarLocal(venc, "%d/%m/%Y"));
    }

    std::string conteudo = FPEnvelopeSoap;
    const std::string tipo = Minusculas(FPMimeType);
    // Signed requests go as they are: a declaration would not change their digest, but
    // the authorities refuse it in front of them.
    if (!conteudo.empty() && Minusculas(conteudo).find("<signature") == std::string::npos &&
        (tipo.empty() || tipo.find("xml") != std::string::npos)) {
        const std::string inicio = Minusculas(conteudo.substr(0, 60));
        // Only the first 60 characters are inspected: "<?xml version="1.0"
        // encoding="ISO-8859-1"?>" is not UTF-8, so it is removed and the UTF-8 declaration put in
        // its place.
        const bool declaraUtf8 = inicio.rfind("<?xml", 0) == 0 && inicio.find("utf-8") != std::string::npos &&
                                 inicio.find("utf-8") < inicio.find("?>");
        if (!declaraUtf8) {
            if (conteudo.rfind("<?xml", 0) == 0) conteudo.erase(0, conteudo.find("?>") + 2);
            conteudo = std::string(kDeclaracaoXmlUTF8) + conteudo;
        }
    }

    TDFeHttpRequest req;
    req.ConteudoXML = std::move(conteudo);
    req.URL = FPURL;
    req.SoapAction = FPSoapAction;
    req.MimeType = FPMimeType;
    req.AuthorizationHeader = FPAuthorizationHeader;
    req.ValidateReturnCode = FPValidateReturnCode;
    req.Reenviavel = FPReenviavel;
    // The raw HTTP body is kept; ExtrairRetWS picks the result element out of it later.
    FPRetornoWS = ssl.Enviar(std::move(req));
}

const std::string& TDFeWebService::ExtrairRetWS() {
    FPRetWS.clear();
    // Only a well-formed answer is searched; anything else is no answer at all.
    if (parseXml(FPRetornoWS)) {
        for (std::string_view nome : ElementosResultado()) {
            FPRetWS = TextoDoElemento(FPRetornoWS, nome);
            if (!FPRetWS.empty()) break;
        }
    }
    if (FPRetWS.empty()) {
        std::string erro = "Erro ao obter resposta do webservice.";
        // The error carries an excerpt of the raw answer when there was one.
        if (!FPRetornoWS.empty()) erro += "\r\n" + TrechoDaResposta(FPRetornoWS);
        throw EZuDFeException(erro);
    }
    return FPRetWS;
}

void TDFeWebService::GravarArquivo(const std::string& nome, const std::string& conteudo) const {
    const std::filesystem::path pasta = FPContexto.Configuracoes.Geral.PathSalvar;
    std::error_code ec;
    // Directory errors are ignored here; a missing or unwritable folder surfaces as the write
    // failure below.
    std::filesystem::create_directories(pasta, ec);
    std::ofstream out(pasta / nome, std::ios::binary | std::ios::trunc);
    out << conteudo;
    if (!out) throw EZuDFeException("Erro ao salvar o arquivo: " + (pasta / nome).string());
}

void TDFeWebService::SalvarEnvio() const {
    // The plain file holds only the message data, the "-soap" file the full envelope; both
    // overwrite files of the same name.
    if (FPContexto.Configuracoes.Geral.Salvar) GravarArquivo(prefixo_ + "-" + FPArqEnv + ".xml", FPDadosMsg);
    if (FPContexto.Configuracoes.WebServices.Salvar)
        GravarArquivo(prefixo_ + "-" + FPArqEnv + "-soap.xml", FPEnvelopeSoap);
}

void TDFeWebService::SalvarResposta() const {
    // Empty answers write nothing, so a failed send leaves no answer files.
    if (FPContexto.Configuracoes.Geral.Salvar && !FPRetWS.empty())
        GravarArquivo(PrefixoResposta() + "-" + FPArqResp + ".xml", FPRetWS);
    if (FPContexto.Configuracoes.WebServices.Salvar && !FPRetornoWS.empty())
        GravarArquivo(PrefixoResposta() + "-" + FPArqResp + "-soap.xml", FPRetornoWS);
}

// ---- TNFeWebService -------------------------------------------------------

void TNFeWebService::Clear() {
    TDFeWebService::Clear();
    // Every NF-e exchange starts idle and with the certificate used on the HTTP connection.
    FPContexto.Status = TStatusZuNFe::stIdle;
    FPContexto.SSL.UseCertificateHTTP = true;
}

void TNFeWebService::InicializarServico() {
    TDFeSSL& ssl = FPContexto.SSL;
    const TWebServicesConf& ws = Conf().WebServices;
    // The engine's web-service settings reach the security object for this exchange.
    ssl.TimeOut = ws.TimeOut;
    ssl.ProxyHost = ws.ProxyHost;
    ssl.ProxyPort = ws.ProxyPort;
    ssl.ProxyUser = ws.ProxyUser;
    ssl.ProxyPass = ws.ProxyPass;
    TDFeWebService::InicializarServico();
    // Saved after the base start so FinalizarServico can put them back.
    FOldSSLType = ssl.SSLType;
    FOldHeaderElement = FPHeaderElement;
    // From version 4.00 the header element is cleared, so MontarEnvelope builds no SOAP header.
    if (Conf().Geral.VersaoDF >= 4.00) FPHeaderElement.clear();
    FPContexto.Status = FPStatus;
}

void TNFeWebService::FinalizarServico() {
    FPContexto.SSL.SSLType = FOldSSLType;
    FPHeaderElement = FOldHeaderElement;
    FPContexto.Status = TStatusZuNFe::stIdle;
}

int TNFeWebService::ModeloServico() const {
    return Conf().Geral.ModeloDF;
}
std::string TNFeWebService::UFServico() const {
    return Conf().WebServices.UF();
}
TZuTipoEmissao TNFeWebService::FormaServico() const {
    return Conf().Geral.FormaEmissao;
}
TZuTipoAmbiente TNFeWebService::AmbienteServico() const {
    return Conf().WebServices.Ambiente;
}

std::string TNFeWebService::TpAmbTexto() const {
    // Production gives "1"; every other environment gives "2".
    return AmbienteServico() == TZuTipoAmbiente::taProducao ? "1" : "2";
}

EndpointRequest TNFeWebService::PedidoEndpoint() const {
    EndpointRequest req;
    req.modelo = ModeloServico();
    req.uf = UFServico();
    req.ambiente = AmbienteServico() == TZuTipoAmbiente::taProducao ? 1 : 2;
    req.layout = FPLayout;
    req.forma = FormaDoEndpoint(FormaServico());
    req.versao = Conf().Geral.VersaoDF;
    req.pastaSchemas = Conf().Arquivos.PathSchemas;
    return req;
}

void TNFeWebService::DefinirURL() {
    // Not Resolver: an action "*" from the table must stay visible until the service start.
    FPEndpoint = FPContexto.Endpoints.LerServicoDeParams(PedidoEndpoint());
    // Table entries without namespace or action fall back to the layout's defaults.
    if (FPEndpoint.nameSpace.empty()) FPEndpoint.nameSpace = NameSpacePadrao(FPLayout);
    if (FPEndpoint.soapAction.empty()) FPEndpoint.soapAction = SoapActionPadrao(FPLayout);
    FPURL = FPEndpoint.url;
    // An endpoint version of 0 or less falls back to the configured document version.
    FPVersaoServico = VersaoTexto(FPEndpoint.versao > 0 ? FPEndpoint.versao : Conf().Geral.VersaoDF);
}

void TNFeWebService::DefinirServicoEAction() {
    // Relies on DefinirURL having filled the endpoint in the same start.
    FPServico = FPEndpoint.nameSpace;
    FPSoapAction = FPEndpoint.soapAction;
}

}  // namespace zunfe
