// zunfe-sefaz-sim as users run it: the command line, the endpoint table it
// prints for the client, and its memory across a restart.
#include <gtest/gtest.h>

#include "dfe/endpoint_table.h"
#include "fixtures/xml_check.h"
#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// Posts one SOAP request and returns only the content of the result element. The test is flagged
// if the HTTP status is not 200.
std::string Call(int port, const std::string& service, const std::string& dados) {
    const HttpResult r = Post(port, "/ws/" + service, SoapEnvelope(service, dados));
    EXPECT_EQ(r.status, 200) << r.body;
    return Result(r.body);
}

TEST(SimProgram, CommandLine) {
    // --help must list the print-endpoints option, the national event path and the after-* faults.
    const CommandResult help = RunCommand({kProgram, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--print-endpoints"), std::string::npos);
    EXPECT_NE(help.output.find("/an/ws/NFeRecepcaoEvento4"), std::string::npos);
    for (const char* fault : {"after-close", "after-hang", "after-empty"})
        EXPECT_NE(help.output.find(fault), std::string::npos) << fault;

    // Each bad command line ends with exit code 2 and a message prefixed by the program name. The
    // --print-endpoints lines show that a bad state or fault is refused even in that mode.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {kProgram, "--port", "abc"},
             {kProgram, "--port", "0"},  // no certificates, no database
             {kProgram, "--print-endpoints", "--port", "8443", "--uf", "XX"},
             {kProgram, "--print-endpoints", "--port", "8443", "--fault", "explode"},
         }) {
        const CommandResult r = RunCommand(args);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_NE(r.output.find("zunfe-sefaz-sim: "), std::string::npos);
    }

    // A simulator that could not judge requests does not start.
    const auto& pki = SharedTestPki();
    TempDir dir;
    // Everything needed to serve is given except schemas. --schemas points at the fresh, empty
    // temporary folder, so startup fails with exit code 1 and a message naming that option.
    const CommandResult noSchemas =
        RunCommand({kProgram, "--port", "0", "--cert", pki.serverCertPem.string(), "--key",
                    pki.serverKeyPem.string(), "--client-ca", pki.caCert.string(), "--db",
                    (dir / "sefaz.db").string(), "--schemas", dir.path().string()});
    EXPECT_EQ(noSchemas.exitCode, 1);
    EXPECT_NE(noSchemas.output.find("--schemas"), std::string::npos) << noSchemas.output;
}

// The printed table, used as the client's IniServicos, resolves every service
// the client calls to the simulator's address, with the namespace the
// simulator expects there, in both environments and in contingency.
TEST(SimProgram, PrintedEndpointsSendEveryServiceToTheSimulator) {
    const CommandResult printed = RunCommand({kProgram, "--print-endpoints", "--port", "8443", "--uf", "MG"});
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    TempDir dir;
    // The printed output is used verbatim as the client's ini file.
    WriteFile(dir / "servicos.ini", printed.output);
    EndpointTable table(dir / "servicos.ini");

    struct Case {
        TLayOut layout;
        const char* path;
    } cases[] = {
        {TLayOut::LayNfeStatusServico, "/ws/NFeStatusServico4"},
        {TLayOut::LayNfeAutorizacao, "/ws/NFeAutorizacao4"},
        {TLayOut::LayNfeRetAutorizacao, "/ws/NFeRetAutorizacao4"},
        {TLayOut::LayNfeConsulta, "/ws/NFeConsultaProtocolo4"},
        {TLayOut::LayNfeInutilizacao, "/ws/NFeInutilizacao4"},
        {TLayOut::LayNFeEvento, "/ws/NFeRecepcaoEvento4"},
        {TLayOut::LayNFeEventoAN, "/an/ws/NFeRecepcaoEvento4"},
    };
    // The SVC contingency forms are served under a path prefix on the same host; normal emission
    // has none.
    const std::pair<FormaEmissao, std::string> formas[] = {
        {FormaEmissao::Normal, ""}, {FormaEmissao::SVCAN, "/svc-an"}, {FormaEmissao::SVCRS, "/svc-rs"}};
    // Covers every combination of two environments, three forms and seven services: 42 lookups in
    // all.
    for (int ambiente : {1, 2})
        for (const auto& [forma, autorizador] : formas)
            for (const auto& c : cases) {
                SCOPED_TRACE(autorizador + c.path + " ambiente " + std::to_string(ambiente));
                EndpointRequest req;
                req.uf = "MG";
                req.ambiente = ambiente;
                req.layout = c.layout;
                req.forma = forma;
                const Endpoint e = table.Resolver(req);
                // The national environment has one address, whatever the emission form.
                const bool nacional = c.layout == TLayOut::LayNFeEventoAN;
                EXPECT_EQ(e.url, "https://127.0.0.1:8443" + (nacional ? "" : autorizador) + c.path);
                // The namespace ends with the last path segment; for example,
                // /an/ws/NFeRecepcaoEvento4 gives NFeRecepcaoEvento4.
                const std::string service = std::string(c.path).substr(std::string(c.path).rfind('/') + 1);
                EXPECT_EQ(e.nameSpace, "http://www.portalfiscal.inf.br/nfe/wsdl/" + service);
            }

    // Another state finds no address at all rather than a real authority's.
    EndpointRequest other;
    other.uf = "RJ";
    // For an unknown state Resolver throws rather than returning an empty endpoint.
    EXPECT_ANY_THROW(table.Resolver(other));
}

TEST(SimProgram, StateSurvivesARestart) {
    TempDir dir;
    NotaFiscal sync, async;
    sync.nNF = 8001;
    async.nNF = 8002;
    std::string nProt, nRec;
    {
        // The first simulator authorizes one note at once and queues another by receipt, then
        // stops. A second simulator opens the same database file.
        SimProcess sim(dir / "sefaz.db");
        nProt = Field(Call(sim.port(), "NFeAutorizacao4", EnviNFe(SignAsCompany(sync.Xml(), "infNFe"), true)),
                      "nProt");
        nRec =
            Field(Call(sim.port(), "NFeAutorizacao4", EnviNFe(SignAsCompany(async.Xml(), "infNFe"), false)),
                  "nRec");
        ASSERT_EQ(nProt.size(), 15u);
        ASSERT_EQ(nRec.size(), 15u);
        // Stop must report exit code 0 before the second process opens the database.
        EXPECT_EQ(sim.Stop(), 0);
    }
    SimProcess sim(dir / "sefaz.db");
    const std::string sit = Call(sim.port(), "NFeConsultaProtocolo4", ConsultaRequest(sync.Chave()));
    EXPECT_EQ(Field(sit, "cStat"), "100");
    EXPECT_EQ(Field(sit, "nProt"), nProt);

    // The lot queued before the restart is resolved afterwards with 104 and its note's key.
    const std::string rec = Call(sim.port(), "NFeRetAutorizacao4", ReciboRequest(nRec));
    EXPECT_EQ(Field(rec, "cStat"), "104");
    EXPECT_EQ(Field(rec, "chNFe"), async.Chave());
    const std::string asyncProt = Field(rec, "nProt");

    const std::string dup =
        Call(sim.port(), "NFeAutorizacao4", EnviNFe(SignAsCompany(sync.Xml(), "infNFe"), true));
    // Resending the first note after the restart is still recognized as a repeat.
    EXPECT_EQ(Field(dup, "cStat", 1), "204");

    // Numbering goes on where it stopped: no protocol is handed out twice.
    NotaFiscal next;
    next.nNF = 8003;
    const std::string nextProt = Field(
        Call(sim.port(), "NFeAutorizacao4", EnviNFe(SignAsCompany(next.Xml(), "infNFe"), true)), "nProt");
    // Protocols are compared as strings, which matches numeric order when their lengths are equal,
    // as for the 15-character ones checked above. So each new protocol is larger than every
    // earlier one, across the restart too.
    EXPECT_GT(nextProt, asyncProt);
    EXPECT_GT(asyncProt, nProt);
    EXPECT_EQ(sim.Stop(), 0);
}

}  // namespace
}  // namespace zunfe::test::sim
