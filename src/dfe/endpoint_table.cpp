/*
 * Resolves service endpoints from an INI table, read once from an override file or the embedded
 * resource and then shared read-only. A lookup builds a section name from model prefix, state or
 * contingency part and environment, picks the service key at the requested version or the newest
 * lower one, and follows "Usar" redirects until a URL appears, raising on loops and missing
 * sections. Sections named by "WSDL" and "SoapAction" entries give the namespace and action
 * through the same version search. The payload version can then be lowered to the newest XSD in
 * the schema folder, and Resolver fills namespace and action from the layout list where the table
 * has none.
 */
#include "dfe/endpoint_table.h"

#include "common/ini_file.h"

// Same configuration as common/ini_file.cpp, so both files instantiate the same parser.

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "common/engine_error.h"
#include "common/text_encoding.h"
#include "dfe/endpoint_resource.h"

namespace zunfe {

namespace fs = std::filesystem;

namespace {

// Held as std::string so NameSpacePadrao can join it to other text with +.
const std::string kNameSpaceNFe = "http://www.portalfiscal.inf.br/nfe";

// One row per layout; layouts without a 4.00 service leave wsdl and operacao empty, so no default
// namespace or action is derived for them.
struct LayOutInfo {
    TLayOut layout;
    std::string_view nome;     // the engine's name of the layout
    std::string_view servico;  // its key in the table
    std::string_view schema;   // the request's XSD, which fixes the payload version
    std::string_view wsdl;     // the 4.00 service (namespace default), empty without one
    std::string_view operacao;
};

// Some rows share a service key (RecepcaoEvento) or a schema (enviNFe, consReciNFe); row order
// matters to LayOutPorNome, which returns the first match.
constexpr std::array<LayOutInfo, 17> kLayOuts{{
    {TLayOut::LayNfeRecepcao, "LayNfeRecepcao", "NfeRecepcao", "enviNFe", "", ""},
    {TLayOut::LayNfeRetRecepcao, "LayNfeRetRecepcao", "NfeRetRecepcao", "consReciNFe", "", ""},
    {TLayOut::LayNfeCancelamento, "LayNfeCancelamento", "NfeCancelamento", "cancNFe", "", ""},
    {TLayOut::LayNfeInutilizacao, "LayNfeInutilizacao", "NfeInutilizacao", "inutNFe", "NFeInutilizacao4",
     "nfeInutilizacaoNF"},
    {TLayOut::LayNfeConsulta, "LayNfeConsulta", "NfeConsultaProtocolo", "consSitNFe", "NFeConsultaProtocolo4",
     "nfeConsultaNF"},
    {TLayOut::LayNfeStatusServico, "LayNfeStatusServico", "NfeStatusServico", "consStatServ",
     "NFeStatusServico4", "nfeStatusServicoNF"},
    {TLayOut::LayNfeCadastro, "LayNfeCadastro", "NfeConsultaCadastro", "consCad", "CadConsultaCadastro4",
     "consultaCadastro"},
    {TLayOut::LayNFeEvento, "LayNFeEvento", "RecepcaoEvento", "envEvento", "NFeRecepcaoEvento4",
     "nfeRecepcaoEvento"},
    {TLayOut::LayNFeCCe, "LayNFeCCe", "RecepcaoEvento", "envCCe", "NFeRecepcaoEvento4", "nfeRecepcaoEvento"},
    {TLayOut::LayNFeEventoAN, "LayNFeEventoAN", "RecepcaoEvento", "envEvento", "NFeRecepcaoEvento4",
     "nfeRecepcaoEvento"},
    {TLayOut::LayNFeConsNFeDest, "LayNFeConsNFeDest", "NfeConsultaDest", "consNFeDest", "", ""},
    {TLayOut::LayNFeDownloadNFe, "LayNFeDownloadNFe", "NfeDownloadNF", "downloadNFe", "", ""},
    {TLayOut::LayNfeAutorizacao, "LayNfeAutorizacao", "NfeAutorizacao", "enviNFe", "NFeAutorizacao4",
     "nfeAutorizacaoLote"},
    {TLayOut::LayNfeRetAutorizacao, "LayNfeRetAutorizacao", "NfeRetAutorizacao", "consReciNFe",
     "NFeRetAutorizacao4", "nfeRetAutorizacaoLote"},
    {TLayOut::LayAdministrarCSCNFCe, "LayAdministrarCSCNFCe", "AdministrarCSCNFCe", "admCscNFCe", "", ""},
    {TLayOut::LayDistDFeInt, "LayDistDFeInt", "NFeDistribuicaoDFe", "distDFeInt", "NFeDistribuicaoDFe",
     "nfeDistDFeInteresse"},
    {TLayOut::LayNFCeEPEC, "LayNFCeEPEC", "EventoEPEC", "envEPEC", "", ""},
}};

// Linear search over the rows; a layout value without a row raises rather than returning a
// default.
const LayOutInfo& Info(TLayOut layout) {
    for (const auto& i : kLayOuts)
        if (i.layout == layout) return i;
    throw EZuDFeException("Layout de serviço desconhecido");
}

// Sigla to IBGE code; CodigoUF compares case-sensitively, so "sp" finds nothing.
constexpr std::array<std::pair<std::string_view, int>, 27> kUFs{{
    {"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53},
    {"ES", 32}, {"GO", 52}, {"MA", 21}, {"MG", 31}, {"MS", 50}, {"MT", 51}, {"PA", 15},
    {"PB", 25}, {"PE", 26}, {"PI", 22}, {"PR", 41}, {"RJ", 33}, {"RN", 24}, {"RO", 11},
    {"RS", 43}, {"RR", 14}, {"SC", 42}, {"SE", 28}, {"SP", 35}, {"TO", 17},
}};

// Versions compare to the hundredth, as the table writes them.
double Centesimos(double v) {
    // Example: 3.999 scales to 399.9, rounds to 400 and comes back as 4.0, so it matches a "4.00"
    // key.
    return std::round(v * 100.0) / 100.0;
}

// The rest of a key after "<Service>_"; text that is not wholly a number counts as 0.
double LerVersao(std::string_view text) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // Empty text, a parse error, trailing characters or a non-finite value give 0, which the
    // callers' v > 0 and v > melhor tests skip; "4.00" gives 4.0 while "4.00X" gives 0.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return 0;
    return Centesimos(v);
}

bool IniciaCom(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A found value with the version of the key it came from; versao 0 marks the bare service key, and
// an empty valor means nothing was found.
struct Achado {
    std::string valor;
    double versao = 0;
};

}  // namespace

std::string VersaoTexto(double versao) {
    char buf[32];
    // Always two decimals, so 4 gives "4.00" and 1.1 gives "1.10", the spelling of the table keys;
    // a value too long for the buffer yields "0.00".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, versao, std::chars_format::fixed, 2);
    if (ec != std::errc{}) return "0.00";
    return std::string(buf, end);
}

std::string_view ChaveServico(TLayOut layout) {
    return Info(layout).servico;
}

std::optional<TLayOut> LayOutPorNome(std::string_view nome) {
    // Both passes compare upper-case, so "laynfestatusservico" and "NFESTATUSSERVICO" both match;
    // a layout's own name is tried before any service key.
    const std::string upper = UpperAscii(nome);
    for (const auto& i : kLayOuts)
        if (UpperAscii(i.nome) == upper) return i.layout;
    // Several layouts share "RecepcaoEvento"; LayNFeEvento, the state's event service, comes first.
    for (const auto& i : kLayOuts)
        if (UpperAscii(i.servico) == upper) return i.layout;
    return std::nullopt;
}

std::string NameSpacePadrao(TLayOut layout) {
    const auto& i = Info(layout);
    // For LayNfeConsulta this is the NF-e namespace followed by "/wsdl/NFeConsultaProtocolo4".
    return i.wsdl.empty() ? std::string{} : kNameSpaceNFe + "/wsdl/" + std::string(i.wsdl);
}

std::string SoapActionPadrao(TLayOut layout) {
    const auto& i = Info(layout);
    // The operation is appended to the default namespace, e.g.
    // ".../wsdl/NFeStatusServico4/nfeStatusServicoNF"; empty whenever that namespace is empty.
    return i.wsdl.empty() ? std::string{} : NameSpacePadrao(layout) + "/" + std::string(i.operacao);
}

std::optional<int> CodigoUF(std::string_view uf) {
    for (const auto& [sigla, codigo] : kUFs)
        if (sigla == uf) return codigo;
    return std::nullopt;
}

void WebServiceUF::SetUF(std::string_view uf) {
    // An unknown sigla changes nothing, so the sigla and its code always stay in step.
    if (auto codigo = CodigoUF(uf)) {
        uf_ = std::string(uf);
        codigo_ = *codigo;
    }
}

// Besides the parsed table it keeps the override path and the resource name, which the error texts
// quote.
struct EndpointTable::Impl {
    fs::path iniServicos;
    std::string resourceName;
    // Read once, then only read: engines of one process share it.
    std::shared_ptr<const IniFile> tabela;

    void Carregar();
    Achado BuscarNaSessao(const std::string& sessao, std::string_view servico, double pedida) const;
    void LerNameSpaceEAction(const std::string& sessao, std::string_view servico, double pedida,
                             Endpoint& ep) const;
    Endpoint Procurar(std::string_view prefixo, std::string_view ufParte, int ambiente,
                      std::string_view servico, double pedida);
    std::string Valor(const std::string& sessao, const char* chave) const {
        return tabela->ReadString(sessao, chave);
    }
};

void EndpointTable::Impl::Carregar() {
    // Loads only once; after a failure tabela stays null, so the next lookup tries again.
    if (tabela) return;
    std::string texto;
    std::error_code ec;
    // A path that does not exist falls back to the embedded resource, but one that exists yet is
    // not a readable regular file raises instead of falling back.
    if (!iniServicos.empty() && fs::exists(iniServicos, ec)) {
        const std::string erro = "Não foi possível ler o arquivo " + iniServicos.string();
        if (!fs::is_regular_file(iniServicos, ec)) throw EZuDFeException(erro);
        std::ifstream in(iniServicos, std::ios::binary);
        if (!in) throw EZuDFeException(erro);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad()) throw EZuDFeException(erro);
        // Files beside the program keep the Windows code page, as the settings file does.
        texto = AnsiToUtf8(bytes.str());
    } else {
        // The embedded text is used as stored, without the code-page conversion applied to files.
        auto recurso = RecursoEmbutido(resourceName);
        if (!recurso) throw EZuDFeException("Recurso \"" + resourceName + "\" não encontrado no executável");
        texto = std::string(*recurso);
    }
    try {
        // A parser runtime_error becomes EZuDFeException and leaves tabela null.
        tabela = std::make_shared<const IniFile>(IniFile::FromText(texto));
    } catch (const std::runtime_error&) {
        throw EZuDFeException("Não foi possível ler a tabela de serviços");
    }
}

Achado EndpointTable::Impl::BuscarNaSessao(const std::string& sessao, std::string_view servico,
                                           double pedida) const {
    const std::string prefixo = UpperAscii(servico) + "_";
    const std::string exata = prefixo + VersaoTexto(pedida);
    // The exact key comes first: service NfeAutorizacao at 4.00 tries "NFEAUTORIZACAO_4.00".
    if (std::string v = Valor(sessao, exata.c_str()); !v.empty()) return {v, pedida};

    // Without the requested version, the newest one that does not pass it.
    double melhor = 0;
    std::string melhorChave;
    // Example: keys NfeAutorizacao_3.10 and NfeAutorizacao_4.00 with a request of 3.50 pick 3.10;
    // a request of 2.00 picks neither. Suffixes that do not parse read as 0 and never win, because
    // melhor starts at 0.
    for (const auto& chave : tabela->Keys(sessao)) {
        const std::string upper = UpperAscii(chave);
        if (!IniciaCom(upper, prefixo)) continue;
        const double v = LerVersao(std::string_view(upper).substr(prefixo.size()));
        if (v > melhor && v <= pedida) {
            melhor = v;
            melhorChave = chave;
        }
    }
    if (!melhorChave.empty()) return {Valor(sessao, melhorChave.c_str()), melhor};
    // Falls back to the bare service key with version 0; an empty value here makes Procurar follow
    // "Usar".
    return {Valor(sessao, std::string(servico).c_str()), 0};
}

void EndpointTable::Impl::LerNameSpaceEAction(const std::string& sessao, std::string_view servico,
                                              double pedida, Endpoint& ep) const {
    // Each section in a Usar chain that has such an entry replaces the earlier value, even with an
    // empty one when its target section lacks a matching key.
    if (std::string wsdl = Valor(sessao, "WSDL"); !wsdl.empty())
        ep.nameSpace = BuscarNaSessao(wsdl, servico, pedida).valor;
    if (std::string soap = Valor(sessao, "SoapAction"); !soap.empty())
        ep.soapAction = BuscarNaSessao(soap, servico, pedida).valor;
}

Endpoint EndpointTable::Impl::Procurar(std::string_view prefixo, std::string_view ufParte, int ambiente,
                                       std::string_view servico, double pedida) {
    // An empty prefix comes from a model PrefixoModelo does not know.
    if (prefixo.empty()) throw EZuDFeException("ModeloDFe não pode ser vazio");
    if (ufParte.empty()) throw EZuDFeException("UF não pode ser vazia");
    pedida = Centesimos(pedida);
    Carregar();

    // Prefix NFe, UF SP and ambiente 1 give "NFe_SP_P"; every ambiente other than 1 gives the "_H"
    // section.
    std::string sessao =
        std::string(prefixo) + "_" + std::string(ufParte) + "_" + (ambiente == 1 ? "P" : "H");
    Endpoint ep;
    Achado achado = BuscarNaSessao(sessao, servico, pedida);
    LerNameSpaceEAction(sessao, servico, pedida, ep);

    std::set<std::string> visitadas;  // upper case: section names ignore letter case
    while (achado.valor.empty()) {
        // The current section is recorded before each hop, so a chain that returns to any section,
        // the first included, raises.
        if (!visitadas.insert(UpperAscii(sessao)).second)
            throw EZuDFeException("Redirecionamento circular detectado: Sessão \"" + sessao +
                                  "\" no arquivo \"" + resourceName + "\"");
        // A missing starting section also surfaces here, since reading it only gave empty values.
        if (!tabela->HasSection(sessao))
            throw EZuDFeException("Sessão \"" + sessao + "\", não encontrada no arquivo \"" + resourceName +
                                  "\"");
        std::string usar = Valor(sessao, "Usar");
        if (usar.empty())
            throw EZuDFeException("URL para o serviço \"" + std::string(servico) +
                                  "\" não encontrada na sessão \"" + sessao + "\" no arquivo \"" +
                                  resourceName + "\"");
        // The "Usar" value becomes the next section name as written, with no prefix or environment
        // added.
        sessao = usar;
        achado = BuscarNaSessao(sessao, servico, pedida);
        LerNameSpaceEAction(sessao, servico, pedida, ep);
    }
    ep.url = achado.valor;
    // The key's version, or 0 for the bare key; LerServicoDeParams replaces a 0.
    ep.versao = achado.versao;
    return ep;
}

namespace {

std::string_view PrefixoModelo(int modelo) {
    if (modelo == 55) return "NFe";
    if (modelo == 65) return "NFCe";
    // Any model other than 55 or 65 gives empty, which Procurar rejects.
    return {};
}

std::string_view ParteUF(const EndpointRequest& req) {
    // The national event layout wins over the contingency form, which wins over the state; Normal
    // and EPEC keep the state.
    if (req.layout == TLayOut::LayNFeEventoAN) return "AN";
    if (req.forma == FormaEmissao::SVCAN) return "SVC-AN";
    if (req.forma == FormaEmissao::SVCRS) return "SVC-RS";
    return req.uf;
}

// The payload version follows the schema files the program carries: the newest version of the
// request's schema that does not pass the requested one.
std::optional<double> VersaoDoSchema(const fs::path& pasta, std::string_view schema, double pedida) {
    std::error_code ec;
    std::vector<std::string> arquivos;
    // Directory errors end the scan quietly, so a missing or unreadable folder looks empty and
    // raises below.
    for (fs::directory_iterator it(pasta, ec), end; !ec && it != end; it.increment(ec)) {
        std::string nome = it->path().filename().string();
        // Only .xsd files count, in any letter case, and their names are kept upper-case.
        if (UpperAscii(it->path().extension().string()) == ".XSD") arquivos.push_back(UpperAscii(nome));
    }
    if (arquivos.empty())
        throw EZuDFeException("Nenhum arquivo de Schema encontrado na pasta: \r\n" + pasta.string());

    // Example: schema enviNFe looks for "ENVINFE_V"; "ENVINFE_V4.00.XSD" leaves "4.00.XSD", whose
    // last four characters are cut before parsing 4.00.
    const std::string prefixo = UpperAscii(schema) + "_V";
    std::optional<double> melhor;
    for (const auto& nome : arquivos) {
        if (!IniciaCom(nome, prefixo)) continue;
        const std::string_view resto = std::string_view(nome).substr(prefixo.size());
        const double v = LerVersao(resto.substr(0, resto.size() - 4));
        // No matching file gives nullopt, which leaves the table's version in place.
        if (v > 0 && v <= pedida && (!melhor || v > *melhor)) melhor = v;
    }
    return melhor;
}

}  // namespace

// Nothing is read here; Carregar runs on the first lookup.
EndpointTable::EndpointTable(fs::path iniServicos, std::string resourceName)
    : impl_(std::make_unique<Impl>()) {
    impl_->iniServicos = std::move(iniServicos);
    impl_->resourceName = std::move(resourceName);
}

EndpointTable::~EndpointTable() = default;
EndpointTable::EndpointTable(EndpointTable&&) noexcept = default;
EndpointTable& EndpointTable::operator=(EndpointTable&&) noexcept = default;

const std::string& EndpointTable::ResourceName() const {
    return impl_->resourceName;
}

void EndpointTable::CompartilharDe(EndpointTable& origem) {
    try {
        origem.impl_->Carregar();
    } catch (const EZuDFeException&) {
        return;  // this table reads the file itself when asked, and reports the same failure
    }
    // Path and resource name are copied with the table, so this object's error texts name the same
    // source, and its own Carregar returns at once.
    impl_->iniServicos = origem.impl_->iniServicos;
    impl_->resourceName = origem.impl_->resourceName;
    impl_->tabela = origem.impl_->tabela;
}

Endpoint EndpointTable::LerServicoDeParams(const EndpointRequest& req) {
    const double pedida = Centesimos(req.versao);
    Endpoint ep = impl_->Procurar(PrefixoModelo(req.modelo), ParteUF(req), req.ambiente,
                                  ChaveServico(req.layout), pedida);
    // Example: a 4.00 event request whose folder holds envEvento_v1.00.xsd gets versao 1.00
    // although the URL came from the 4.00 key; with no folder and only the bare key, versao falls
    // back to the requested 4.00.
    if (!req.pastaSchemas.empty())
        if (auto v = VersaoDoSchema(req.pastaSchemas, Info(req.layout).schema, pedida)) ep.versao = *v;
    if (ep.versao <= 0) ep.versao = pedida;
    return ep;
}

std::string EndpointTable::LerURLDeParams(int modelo, std::string_view uf, int ambiente,
                                          std::string_view chave, double versao) {
    // The key is used as given rather than taken from a layout, the UF goes in unmapped, and no
    // schema step applies.
    return impl_->Procurar(PrefixoModelo(modelo), uf, ambiente, chave, versao).url;
}

double EndpointTable::LerVersaoDeParams(const EndpointRequest& req) {
    // Runs the whole lookup, schema step included, just for its version.
    return LerServicoDeParams(req).versao;
}

Endpoint EndpointTable::Resolver(const EndpointRequest& req) {
    Endpoint ep = LerServicoDeParams(req);
    if (ep.nameSpace.empty()) ep.nameSpace = NameSpacePadrao(req.layout);
    // The action is built from the final namespace, so a namespace read from the table also gets
    // the layout's operation appended.
    if (ep.soapAction.empty() && !ep.nameSpace.empty() && !Info(req.layout).operacao.empty())
        ep.soapAction = ep.nameSpace + "/" + std::string(Info(req.layout).operacao);
    // A table action of "*" is not empty above, so it is never replaced by the default, and is
    // cleared only here.
    if (ep.soapAction == "*") ep.soapAction.clear();
    return ep;
}

}  // namespace zunfe
