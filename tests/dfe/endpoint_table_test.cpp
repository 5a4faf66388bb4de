/*
 * Tests EndpointTable, which turns a request (state, environment, layout, emission form, version,
 * optional schema folder) into a URL, namespace, SOAP action and version. LerServicoDeParams reads
 * the raw entry from sections named like NFe_<UF>_<P|H>, following Usar redirections and choosing
 * among versioned keys. Resolver builds on that result, supplying default namespaces and actions
 * and, when a schema folder is set, the payload version taken from the schema file names. The
 * embedded table is used unless a readable file is passed to the constructor, which then replaces
 * it completely and is read once per instance. Every failure raises EZuDFeException with a message
 * checked verbatim.
 */
#include "dfe/endpoint_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "common/engine_error.h"
#include "fixtures/temp_dir.h"

namespace zunfe {
namespace {

using test::TempDir;
using test::WriteFile;

// Prefix shared by the default namespaces and actions: the namespace appends the service name, and
// the action adds "/" and the operation.
const std::string kNs = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// Passing each byte as unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The emission form defaults to Normal and the version to 4.00; every other field, such as modelo,
// keeps EndpointRequest's own initial value.
EndpointRequest Pedido(std::string uf, int ambiente, TLayOut layout,
                       FormaEmissao forma = FormaEmissao::Normal, double versao = 4.00) {
    EndpointRequest r;
    r.uf = std::move(uf);
    r.ambiente = ambiente;
    r.layout = layout;
    r.forma = forma;
    r.versao = versao;
    return r;
}

// The message of the EZuDFeException the call raises, or "" when it raises none.
template <typename F>
std::string Erro(F&& f) {
    try {
        f();
    } catch (const EZuDFeException& e) {
        return e.what();
    }
    return "";
}

// Who authorizes each state's NF-e, with its IBGE code.
struct UFCase {
    std::string_view uf;
    int codigo;
    std::string_view autorizador;
};
// 27 rows. Where the authorizer is the state itself, the URLs start with that state's own host;
// the other states use the shared SVRS or SVAN hosts listed in kHosts.
const UFCase kUFs[] = {
    {"AC", 12, "SVRS"}, {"AL", 27, "SVRS"}, {"AM", 13, "AM"},   {"AP", 16, "SVRS"}, {"BA", 29, "BA"},
    {"CE", 23, "SVRS"}, {"DF", 53, "SVRS"}, {"ES", 32, "SVRS"}, {"GO", 52, "GO"},   {"MA", 21, "SVAN"},
    {"MG", 31, "MG"},   {"MS", 50, "MS"},   {"MT", 51, "MT"},   {"PA", 15, "SVRS"}, {"PB", 25, "SVRS"},
    {"PE", 26, "PE"},   {"PI", 22, "SVRS"}, {"PR", 41, "PR"},   {"RJ", 33, "SVRS"}, {"RN", 24, "SVRS"},
    {"RO", 11, "SVRS"}, {"RR", 14, "SVRS"}, {"RS", 43, "RS"},   {"SC", 42, "SVRS"}, {"SE", 28, "SVRS"},
    {"SP", 35, "SP"},   {"TO", 17, "SVRS"},
};

// The prefix that every URL of an authorizer starts with, one per environment.
struct Hosts {
    std::string_view autorizador, producao, homologacao;
};
const Hosts kHosts[] = {
    {"AM", "https://nfe.sefaz.am.gov.br/", "https://homnfe.sefaz.am.gov.br/"},
    {"BA", "https://nfe.sefaz.ba.gov.br/", "https://hnfe.sefaz.ba.gov.br/"},
    {"GO", "https://nfe.sefaz.go.gov.br/", "https://homolog.sefaz.go.gov.br/"},
    {"MG", "https://nfe.fazenda.mg.gov.br/", "https://hnfe.fazenda.mg.gov.br/"},
    {"MS", "https://nfe.sefaz.ms.gov.br/", "https://hom.nfe.sefaz.ms.gov.br/"},
    {"MT", "https://nfe.sefaz.mt.gov.br/", "https://homologacao.sefaz.mt.gov.br/"},
    {"PE", "https://nfe.sefaz.pe.gov.br/", "https://nfehomolog.sefaz.pe.gov.br/"},
    {"PR", "https://nfe.sefa.pr.gov.br/", "https://homologacao.nfe.sefa.pr.gov.br/"},
    {"RS", "https://nfe.sefazrs.rs.gov.br/", "https://nfe-homologacao.sefazrs.rs.gov.br/"},
    {"SP", "https://nfe.fazenda.sp.gov.br/", "https://homologacao.nfe.fazenda.sp.gov.br/"},
    {"SVRS", "https://nfe.svrs.rs.gov.br/", "https://nfe-homologacao.svrs.rs.gov.br/"},
    {"SVAN", "https://www.sefazvirtual.fazenda.gov.br/", "https://hom.sefazvirtual.fazenda.gov.br/"},
};

// Environment 1 selects production and any other value selects homologation. An authorizer missing
// from kHosts gives "?", which no URL starts with, so the check fails visibly.
std::string_view Host(std::string_view autorizador, int ambiente) {
    for (const auto& h : kHosts)
        if (h.autorizador == autorizador) return ambiente == 1 ? h.producao : h.homologacao;
    return "?";
}

// The services every state needs to issue, cancel and void, with a piece of their path that no
// other of them has (paths differ in letter case from state to state).
struct ServicoCase {
    TLayOut layout;
    std::string_view trecho;
};
const ServicoCase kServicos[] = {
    {TLayOut::LayNfeStatusServico, "statusservico4"}, {TLayOut::LayNfeAutorizacao, "/nfeautorizacao4"},
    {TLayOut::LayNfeRetAutorizacao, "/nferetautorizacao4"}, {TLayOut::LayNfeConsulta, "/nfeconsulta"},
    {TLayOut::LayNfeInutilizacao, "inutilizacao4"},          {TLayOut::LayNFeEvento, "recepcaoevento4"},
};

// 27 states × 2 environments × 6 services = 324 resolutions. Each must start with the authorizer's
// host, contain the service's path piece in any letter case, use the default namespace and report
// version 4.00.
TEST(EndpointTable, EveryStateReachesItsAuthorizerInBothEnvironments) {
    EndpointTable table;
    for (const auto& uf : kUFs) {
        for (int ambiente : {1, 2}) {
            for (const auto& s : kServicos) {
                SCOPED_TRACE(std::string(uf.uf) + " " + std::to_string(ambiente) + " " +
                             std::string(ChaveServico(s.layout)));
                const Endpoint ep = table.Resolver(Pedido(std::string(uf.uf), ambiente, s.layout));
                EXPECT_EQ(ep.url.rfind(Host(uf.autorizador, ambiente), 0), 0u) << ep.url;
                EXPECT_NE(Lower(ep.url).find(s.trecho), std::string::npos) << ep.url;
                EXPECT_EQ(ep.nameSpace, NameSpacePadrao(s.layout));
                EXPECT_EQ(ep.versao, 4.00);
            }
        }
    }
}

// WebServiceUF starts at SP with code 35. SetUF accepts only the 27 upper-case state codes; any
// other value, including lower case, "AN" or an authorizer name, leaves both the code and the
// number unchanged.
TEST(EndpointTable, StateCodesOfTheWebServiceConfiguration) {
    WebServiceUF config;
    EXPECT_EQ(config.UF(), "SP");
    EXPECT_EQ(config.UFCodigo(), 35);
    for (const auto& uf : kUFs) {
        config.SetUF(uf.uf);
        EXPECT_EQ(config.UF(), uf.uf);
        EXPECT_EQ(config.UFCodigo(), uf.codigo) << uf.uf;
    }
    config.SetUF("MG");
    for (std::string_view invalida : {"XX", "", "mg", "AN", "SVRS"}) {
        config.SetUF(invalida);
        EXPECT_EQ(config.UF(), "MG") << invalida;
        EXPECT_EQ(config.UFCodigo(), 31) << invalida;
    }
}

// versao is compared as text through VersaoTexto, which keeps two decimals, so 1.01 is "1.01".
struct ResolveCase {
    std::string uf;
    int ambiente;
    TLayOut layout;
    FormaEmissao forma;
    std::string url;
    std::string versao;
};

// SVCAN sends SP's status to the SVAN host and SVCRS sends BA's authorization to the SVRS host,
// overriding each state's own authorizer. LayNFeEventoAN goes to the national hosts, AN serves
// distribution at version 1.01, and AC follows SVRS. RS's register lookup lives on a separate cad
// host.
TEST(EndpointTable, ContingencyAndNationalEnvironmentSections) {
    const ResolveCase kCases[] = {
        {"SP", 1, TLayOut::LayNfeStatusServico, FormaEmissao::SVCAN,
         "https://www.sefazvirtual.fazenda.gov.br/NFeStatusServico4/NFeStatusServico4.asmx", "4.00"},
        {"BA", 2, TLayOut::LayNfeAutorizacao, FormaEmissao::SVCRS,
         "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx", "4.00"},
        // EPEC keeps the state's own services; only its event goes to the national environment.
        {"SP", 2, TLayOut::LayNfeStatusServico, FormaEmissao::EPEC,
         "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx", "4.00"},
        {"MG", 1, TLayOut::LayNFeEventoAN, FormaEmissao::EPEC,
         "https://www.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx", "4.00"},
        {"MG", 2, TLayOut::LayNFeEventoAN, FormaEmissao::SVCAN,
         "https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx", "4.00"},
        {"AN", 1, TLayOut::LayDistDFeInt, FormaEmissao::Normal,
         "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx", "1.01"},
        {"AC", 2, TLayOut::LayNfeStatusServico, FormaEmissao::Normal,
         "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeStatusServico/NfeStatusServico4.asmx", "4.00"},
        {"RS", 2, TLayOut::LayNfeCadastro, FormaEmissao::Normal,
         "https://cad.svrs.rs.gov.br/ws/cadconsultacadastro/cadconsultacadastro4.asmx", "4.00"},
    };
    EndpointTable table;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        const Endpoint ep = table.Resolver(Pedido(c.uf, c.ambiente, c.layout, c.forma));
        EXPECT_EQ(ep.url, c.url);
        EXPECT_EQ(VersaoTexto(ep.versao), c.versao);
    }
}

TEST(EndpointTable, NamespaceAndActionDefaultsAndTheBahiaActions) {
    EndpointTable table;
    // With no table entry for them, the namespace is kNs plus the service name, and the action
    // appends the operation to it.
    const Endpoint sp = table.Resolver(Pedido("SP", 1, TLayOut::LayNfeAutorizacao));
    EXPECT_EQ(sp.nameSpace, kNs + "NFeAutorizacao4");
    EXPECT_EQ(sp.soapAction, kNs + "NFeAutorizacao4/nfeAutorizacaoLote");
    const Endpoint ev = table.Resolver(Pedido("PR", 2, TLayOut::LayNFeEvento));
    EXPECT_EQ(ev.soapAction, kNs + "NFeRecepcaoEvento4/nfeRecepcaoEvento");

    // BA takes its actions from SOAP_V4_BA; the namespace stays the service's own.
    const Endpoint baRaw = table.LerServicoDeParams(Pedido("BA", 1, TLayOut::LayNfeConsulta));
    // LerServicoDeParams returns the raw entry: BA's action is already present there, while the
    // namespace stays empty until Resolver supplies the default.
    EXPECT_EQ(baRaw.nameSpace, "");
    EXPECT_EQ(baRaw.soapAction, kNs + "NFeConsulta4/nfeConsultaNF");
    const Endpoint ba = table.Resolver(Pedido("BA", 1, TLayOut::LayNfeConsulta));
    // The namespace says NFeConsultaProtocolo4 while BA's action path says NFeConsulta4, so the
    // two come from different sources.
    EXPECT_EQ(ba.nameSpace, kNs + "NFeConsultaProtocolo4");
    EXPECT_EQ(ba.soapAction, kNs + "NFeConsulta4/nfeConsultaNF");
    // BA's event and status actions also end in "NF", unlike the defaults checked above.
    EXPECT_EQ(table.Resolver(Pedido("BA", 2, TLayOut::LayNFeEvento)).soapAction,
              kNs + "NFeRecepcaoEvento4/nfeRecepcaoEventoNF");
    EXPECT_EQ(table.Resolver(Pedido("BA", 2, TLayOut::LayNfeStatusServico)).soapAction,
              kNs + "NFeStatusServico4/nfeStatusServicoNF");
}

// Covers each step that can fail. modelo 0 and an empty UF are refused outright. XX in environment
// 2 names an NFe_XX_H section, and model 65 names NFCe_SP_P; the embedded table has neither. A
// section can also exist without the requested service.
TEST(EndpointTable, LookupFailuresOfTheShippedTable) {
    struct ErroCase {
        EndpointRequest pedido;
        std::string mensagem;
    };
    EndpointRequest semModelo = Pedido("SP", 1, TLayOut::LayNfeStatusServico);
    semModelo.modelo = 0;
    EndpointRequest nfce = Pedido("SP", 1, TLayOut::LayNfeStatusServico);
    nfce.modelo = 65;
    // The MA error names NFe_SVAN_H, so MA's section was redirected there before the lookup
    // failed.
    const ErroCase kCases[] = {
        {semModelo, "ModeloDFe não pode ser vazio"},
        {Pedido("", 1, TLayOut::LayNfeStatusServico), "UF não pode ser vazia"},
        {Pedido("XX", 2, TLayOut::LayNfeStatusServico),
         "Sessão \"NFe_XX_H\", não encontrada no arquivo \"ZuNFeServicos\""},
        {nfce, "Sessão \"NFCe_SP_P\", não encontrada no arquivo \"ZuNFeServicos\""},
        // No published address: AM has no taxpayer register, SVAN serves none for MA.
        {Pedido("AM", 1, TLayOut::LayNfeCadastro),
         "URL para o serviço \"NfeConsultaCadastro\" não encontrada na sessão \"NFe_AM_P\" no arquivo "
         "\"ZuNFeServicos\""},
        {Pedido("MA", 2, TLayOut::LayNfeCadastro),
         "URL para o serviço \"NfeConsultaCadastro\" não encontrada na sessão \"NFe_SVAN_H\" no arquivo "
         "\"ZuNFeServicos\""},
    };
    EndpointTable table;
    for (const auto& c : kCases) EXPECT_EQ(Erro([&] { table.Resolver(c.pedido); }), c.mensagem);
}

// A table in the override file's form, exercising redirections and version choice.
const char* const kTabela = R"(; tabela de teste
[NFe_SP_H]
NfeStatusServico_4.00=https://127.0.0.1:8443/ws/status

[nfe_x1_p]
Usar=NFe_X2_P
[NFe_X2_P]
usar=NFE_X1_P

[NFe_MIX_P]
Usar=nfe_alvo_p
[NFe_ALVO_P]
NFeStatusServico_4.00=alvo-status

[NFe_V_P]
NfeAutorizacao_2.00=v200
NfeAutorizacao_3.10=v310
NfeAutorizacao_5.00=v500
NfeAutorizacao_x.yz=ilegivel
NfeConsultaProtocolo=sem-versao
NfeRetAutorizacao_4.00=ret400

[NFe_VE_P]
Usar=NFe_ALVO_P
NfeStatusServico_4.00=
NfeStatusServico_3.10=status310

[NFe_MA_P]
Usar=NFe_SVAN_P
NfeConsultaCadastro_2.00=cadastro-ma
[NFe_SVAN_P]
NfeConsultaCadastro_4.00=cadastro-svan
NfeStatusServico_4.00=svan-status

[NFe_FIM_P]
Usar=NFe_NADA_P
[NFe_VAZIA_P]
Outra=1

[NFe_W_P]
WSDL=MEUS_NS
Usar=NFe_W2_P
[NFe_W2_P]
NfeStatusServico_4.00=w-status
NfeAutorizacao_4.00=w-autorizacao
SoapAction=MINHAS_ACOES
[MEUS_NS]
NFeStatusServico_4.00=urn:ns-status
[MINHAS_ACOES]
NFeAutorizacao_4.00=*

[NFCe_SP_P]
URL-QRCode=qr-sem-versao
URL-QRCode_2.00=qr-200
)";

// Writes kTabela to servicos.ini in a new temporary folder before each test. arquivo_ is declared
// after dir_, and members initialise in declaration order, so the folder exists when the path is
// built.
class EndpointOverride : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(arquivo_, kTabela); }
    TempDir dir_;
    std::filesystem::path arquivo_ = dir_ / "servicos.ini";
};

// Section names and Usar values match regardless of letter case: [NFe_MIX_P] says Usar=nfe_alvo_p
// and reaches [NFe_ALVO_P], and LayNfeConsulta reads the NfeConsultaProtocolo key.
TEST_F(EndpointOverride, RedirectionsAndVersionChoice) {
    struct Case {
        std::string uf;
        TLayOut layout;
        double versao;
        std::string url;
        std::string versaoAchada;
    };
    // V asked for 4.00 weighs 2.00, 3.10, 5.00 and x.yz, read as 0; 5.00 is too new, so 3.10 wins.
    // Asked for 5.00, the exact key wins. VE asked for 4.00 finds its 4.00 key empty and follows
    // Usar instead of using 3.10. The unversioned key is reported at the requested 4.00. For MA,
    // the status key is absent from NFe_MA_P and comes from NFe_SVAN_P.
    const Case kCases[] = {
        {"MIX", TLayOut::LayNfeStatusServico, 4.00, "alvo-status", "4.00"},
        // The newest version that does not pass the requested one; unreadable versions count as 0.
        {"V", TLayOut::LayNfeAutorizacao, 4.00, "v310", "3.10"},
        {"V", TLayOut::LayNfeAutorizacao, 2.00, "v200", "2.00"},
        {"V", TLayOut::LayNfeAutorizacao, 5.00, "v500", "5.00"},
        // An emptied key hides the older versions and sends the service on.
        {"VE", TLayOut::LayNfeStatusServico, 4.00, "alvo-status", "4.00"},
        {"VE", TLayOut::LayNfeStatusServico, 3.10, "status310", "3.10"},
        {"V", TLayOut::LayNfeConsulta, 4.00, "sem-versao", "4.00"},
        {"V", TLayOut::LayNfeRetAutorizacao, 4.00, "ret400", "4.00"},
        // MA keeps its own register service before the redirection to SVAN.
        {"MA", TLayOut::LayNfeCadastro, 2.00, "cadastro-ma", "2.00"},
        {"MA", TLayOut::LayNfeStatusServico, 4.00, "svan-status", "4.00"},
    };
    EndpointTable table(arquivo_);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uf + " " + std::string(ChaveServico(c.layout)) + " " + VersaoTexto(c.versao));
        const Endpoint ep =
            table.LerServicoDeParams(Pedido(c.uf, 1, c.layout, FormaEmissao::Normal, c.versao));
        EXPECT_EQ(ep.url, c.url);
        EXPECT_EQ(VersaoTexto(ep.versao), c.versaoAchada);
    }
    // With the request's default version 4.00, the same choice as above yields 3.10.
    EXPECT_EQ(table.LerVersaoDeParams(Pedido("V", 1, TLayOut::LayNfeAutorizacao)), 3.10);
    // For model 65, the lookup reads NFCe_SP_P. At 2.00 the versioned key is preferred to the
    // unversioned one; at 1.00 the 2.00 key is too new, which leaves the unversioned one.
    EXPECT_EQ(table.LerURLDeParams(65, "SP", 1, "URL-QRCode", 2.00), "qr-200");
    EXPECT_EQ(table.LerURLDeParams(65, "SP", 1, "URL-QRCode", 1.00), "qr-sem-versao");
}

// X1 and X2 redirect to each other, and the loop is reported with the section name exactly as X2's
// Usar spells it. FIM points to a section that does not exist, VAZIA exists but has no service
// key, and NFCe_SP_P has no URL-ConsultaNFCe key.
TEST_F(EndpointOverride, RedirectionFailures) {
    EndpointTable table(arquivo_);
    auto erro = [&](std::string uf) {
        return Erro([&] { table.LerServicoDeParams(Pedido(uf, 1, TLayOut::LayNfeStatusServico)); });
    };
    EXPECT_EQ(erro("X1"),
              "Redirecionamento circular detectado: Sessão \"NFE_X1_P\" no arquivo \"ZuNFeServicos\"");
    EXPECT_EQ(erro("FIM"), "Sessão \"NFe_NADA_P\", não encontrada no arquivo \"ZuNFeServicos\"");
    EXPECT_EQ(erro("VAZIA"),
              "URL para o serviço \"NfeStatusServico\" não encontrada na sessão \"NFe_VAZIA_P\" no arquivo "
              "\"ZuNFeServicos\"");
    EXPECT_EQ(Erro([&] { table.LerURLDeParams(65, "SP", 1, "URL-ConsultaNFCe", 2.00); }),
              "URL para o serviço \"URL-ConsultaNFCe\" não encontrada na sessão \"NFCe_SP_P\" no arquivo "
              "\"ZuNFeServicos\"");
}

// The WSDL key in NFe_W_P and the SoapAction key in the section it redirects to both take effect,
// even though they sit at different steps of the redirection.
TEST_F(EndpointOverride, WsdlAndSoapActionSectionsAlongTheRedirection) {
    EndpointTable table(arquivo_);
    const Endpoint status = table.Resolver(Pedido("W", 1, TLayOut::LayNfeStatusServico));
    EXPECT_EQ(status.url, "w-status");
    EXPECT_EQ(status.nameSpace, "urn:ns-status");
    // No action in the table: the service's operation under the table's namespace.
    EXPECT_EQ(status.soapAction, "urn:ns-status/nfeStatusServicoNF");

    const Endpoint raw = table.LerServicoDeParams(Pedido("W", 1, TLayOut::LayNfeAutorizacao));
    // MINHAS_ACOES gives "*" as the raw action. Resolver turns it into an empty action, and since
    // MEUS_NS has no entry for this service, the default namespace is used.
    EXPECT_EQ(raw.soapAction, "*");
    const Endpoint autorizacao = table.Resolver(Pedido("W", 1, TLayOut::LayNfeAutorizacao));
    EXPECT_EQ(autorizacao.url, "w-autorizacao");
    EXPECT_EQ(autorizacao.nameSpace, kNs + "NFeAutorizacao4");
    EXPECT_EQ(autorizacao.soapAction, "");
}

// The file replaces the embedded table, so RS's section is missing. Rewriting the file afterwards
// changes nothing for the existing instance; only a new one reads the new content.
TEST_F(EndpointOverride, TheFileReplacesTheEmbeddedTableAndIsReadOnce) {
    EndpointTable table(arquivo_);
    EXPECT_EQ(table.Resolver(Pedido("SP", 2, TLayOut::LayNfeStatusServico)).url,
              "https://127.0.0.1:8443/ws/status");
    // Nothing of the embedded table is left.
    EXPECT_EQ(Erro([&] { table.Resolver(Pedido("RS", 1, TLayOut::LayNfeStatusServico)); }),
              "Sessão \"NFe_RS_P\", não encontrada no arquivo \"ZuNFeServicos\"");

    WriteFile(arquivo_, "[NFe_SP_H]\nNfeStatusServico_4.00=https://outro/\n");
    EXPECT_EQ(table.Resolver(Pedido("SP", 2, TLayOut::LayNfeStatusServico)).url,
              "https://127.0.0.1:8443/ws/status");
    EndpointTable novo(arquivo_);
    EXPECT_EQ(novo.Resolver(Pedido("SP", 2, TLayOut::LayNfeStatusServico)).url, "https://outro/");
}

// A path that does not exist falls back to the embedded table, whereas an existing path that
// cannot be read as a file, here a folder, raises an error.
TEST_F(EndpointOverride, MissingFileKeepsTheEmbeddedTableAndAFolderIsUnreadable) {
    EndpointTable semArquivo(dir_ / "nao-existe.ini");
    EXPECT_EQ(semArquivo.Resolver(Pedido("SP", 2, TLayOut::LayNfeStatusServico)).url,
              "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx");

    EndpointTable pasta(dir_.path());
    EXPECT_EQ(Erro([&] { pasta.Resolver(Pedido("SP", 2, TLayOut::LayNfeStatusServico)); }),
              "Não foi possível ler o arquivo " + dir_.path().string());
}

// With pastaSchemas set, and the request at 4.00, the version comes from the file names. Status
// has only v4.00. Events have v1.00 and v5.00; 5.00 is too new and envEventoCancNFe_v3.00 is not
// an envEvento_ file, leaving 1.00. The register gets 2.00, the newest of v1.00 and v2.00.
TEST(EndpointTable, PayloadVersionFromTheSchemaFiles) {
    TempDir schemas;
    for (const char* nome : {"consStatServ_v4.00.xsd", "envEvento_v1.00.xsd", "envEvento_v5.00.xsd",
                             "consCad_v1.00.xsd", "consCad_v2.00.xsd", "envEventoCancNFe_v3.00.xsd"})
        WriteFile(schemas / nome, "");
    struct Case {
        std::string uf;
        TLayOut layout;
        std::string versao;
    };
    const Case kCases[] = {
        {"SP", TLayOut::LayNfeStatusServico, "4.00"},
        {"SP", TLayOut::LayNFeEvento, "1.00"},
        {"MG", TLayOut::LayNfeCadastro, "2.00"},
        // No schema of its own in the folder: the table's version stays.
        {"AN", TLayOut::LayDistDFeInt, "1.01"},
    };
    EndpointTable table;
    for (const auto& c : kCases) {
        EndpointRequest r = Pedido(c.uf, 1, c.layout);
        r.pastaSchemas = schemas.path();
        EXPECT_EQ(VersaoTexto(table.Resolver(r).versao), c.versao) << ChaveServico(c.layout);
    }

    // A folder with no schema file raises an error, and its message puts the path after a CRLF.
    TempDir vazia;
    WriteFile(vazia / "leiame.txt", "");
    EndpointRequest r = Pedido("SP", 1, TLayOut::LayNfeStatusServico);
    r.pastaSchemas = vazia.path();
    EXPECT_EQ(Erro([&] { table.Resolver(r); }),
              "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia.path().string());
}

// LayOutPorNome accepts either the enum name or the service key, in any letter case; a partial
// name such as "Consulta" gives nullopt.
TEST(EndpointTable, LayoutsByNameOrServiceKey) {
    const std::pair<std::string_view, std::optional<TLayOut>> kCases[] = {
        {"LayNfeConsulta", TLayOut::LayNfeConsulta},
        {"nfeconsultaprotocolo", TLayOut::LayNfeConsulta},
        {"RecepcaoEvento", TLayOut::LayNFeEvento},
        {"LAYNFEEVENTOAN", TLayOut::LayNFeEventoAN},
        {"NFeDistribuicaoDFe", TLayOut::LayDistDFeInt},
        {"Consulta", std::nullopt},
    };
    for (const auto& [nome, layout] : kCases) EXPECT_EQ(LayOutPorNome(nome), layout) << nome;
}

}  // namespace
}  // namespace zunfe
