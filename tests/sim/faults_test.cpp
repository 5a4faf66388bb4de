// Each way the simulator can be told to misbehave does what a client must
// survive, and only for the service and the number of requests asked.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <functional>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// One simulator is shared by every test in the suite. It is created in SetUpTestSuite, deleted in
// TearDownTestSuite, and reset after each test so that a fault or latency set by one test does not
// carry into the next.
class SimFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim_ = new Simulator(); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // Runs after every test, including failed ones, because later tests assume no fault is active.
    void TearDown() override { sim_->Set({{"reset", "1"}}); }

    // Sends a status request over the network to the simulator's port. timeoutMs is the client's
    // overall limit, and tests that expect a hang shorten it.
    static HttpResult Status(long timeoutMs = 20000) {
        return Post(sim_->port(), "/ws/NFeStatusServico4", SoapEnvelope("NFeStatusServico4", StatusRequest()),
                    PostOptions{.timeoutMs = timeoutMs});
    }
    // Treats a 200 carrying cStat 107 as a working service. Tests call it after a counted fault to
    // show that the fault has run out.
    static void ExpectInOperation() {
        const HttpResult r = Status();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Field(Result(r.body), "cStat"), "107") << r.body;
    }
    // Parses with libxml2 with network access and error printing turned off. The body counts as
    // well-formed only if a document was produced; the pointer is compared but never dereferenced
    // after being freed.
    static bool WellFormed(const std::string& body) {
        xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        xmlFreeDoc(doc);
        return doc != nullptr;
    }
    static Simulator* sim_;
};
Simulator* SimFaults::sim_ = nullptr;

TEST_F(SimFaults, HttpErrorsAndBrokenBodies) {
    sim_->Set({{"fault", "http500"}});
    HttpResult r = Status();
    EXPECT_EQ(r.status, 500);
    // A 500 still carries a SOAP fault in a well-formed body, unlike the malformed case below.
    EXPECT_NE(r.body.find("<soap:Fault>"), std::string::npos);
    EXPECT_TRUE(WellFormed(r.body));

    sim_->Set({{"fault", "http503"}});
    EXPECT_EQ(Status().status, 503);

    sim_->Set({{"fault", "empty"}});
    r = Status();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");

    // malformed keeps the opening tag of the result element but breaks the XML, so finding that
    // tag alone does not make the body readable.
    sim_->Set({{"fault", "malformed"}});
    r = Status();
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<nfeResultMsg"), std::string::npos);
    EXPECT_FALSE(WellFormed(r.body)) << r.body;

    // no-result is valid XML that lacks the result element entirely.
    sim_->Set({{"fault", "no-result"}});
    r = Status();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(WellFormed(r.body));
    EXPECT_EQ(r.body.find("nfeResultMsg"), std::string::npos) << r.body;
}

TEST_F(SimFaults, DroppedAndUnansweredConnections) {
    // fault-count 1 limits the dropped connection to the next request, so ExpectInOperation right
    // after is answered normally.
    sim_->Set({{"fault", "close"}, {"fault-count", "1"}});
    HttpResult r = Status();
    // A closed connection is a transport error other than a time-out, and no HTTP status arrived,
    // hence status 0.
    EXPECT_NE(r.code, CURLE_OK);
    EXPECT_NE(r.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(r.status, 0);
    ExpectInOperation();

    // The answer never comes: the client's own time-out ends the wait.
    sim_->Set({{"fault", "hang"}, {"fault-count", "1"}});
    // 300 ms keeps the test short; the simulator holds this request longer than that.
    r = Status(300);
    EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
    ExpectInOperation();
}

TEST_F(SimFaults, LatencyStillAnswers) {
    // 150 ms is far below Status's default 20-second limit, so the delayed answer must still
    // arrive.
    sim_->Set({{"latency", "150"}});
    ExpectInOperation();
}

// Faults that strike after the authority acted: the client gets no answer,
// yet the note is authorized, the event registered, the range voided, and a
// later query or repeat says so.
TEST_F(SimFaults, AnswersLostAfterTheRequestWasProcessed) {
    // Each note has its own number, so no case's authorization can be taken for a repeat of
    // another's.
    NotaFiscal sync, async, toCancel;
    sync.nNF = 7101;
    async.nNF = 7102;
    toCancel.nNF = 7103;
    const std::string syncLote = EnviNFe(SignAsCompany(sync.Xml(), "infNFe"), true);
    Evento cancel;
    cancel.chave = toCancel.Chave();
    // toCancel is authorized here, before any fault is set, so only its cancellation event meets
    // the after-hang fault. Cancelamento builds the event detail from that authorization.
    cancel.detalhe = Cancelamento(sim_->Authorize(toCancel));
    const std::string cancelLote = EnvEvento(SignAsCompany(cancel.Xml(), "infEvento"));
    Inutilizacao inut;
    inut.nIni = 7110;
    inut.nFin = 7112;
    // The range 7110 to 7112 is voided in the after-close case below.
    const std::string inutRequest = SignAsCompany(inut.Xml(), "infInut");

    // Asks the authority for the note's current status by its key.
    auto query = [](const NotaFiscal& nf) {
        return sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
    };
    const struct {
        const char* fault;
        const char* service;
        std::string dados;
        std::function<void()> acted;  // what the authority holds afterwards
    } cases[] = {
        {"after-close", "NFeAutorizacao4", syncLote,
         [&] {
             // The query shows cStat 100. Resending the same lot gets 204 in the second cStat, the
             // note's own, and its text cites the protocol that was already issued.
             const std::string sit = query(sync);
             EXPECT_EQ(Field(sit, "cStat"), "100");
             const std::string again = sim_->Answer("NFeAutorizacao4", syncLote);
             EXPECT_EQ(Field(again, "cStat", 1), "204");
             EXPECT_NE(again.find("[nProt:" + Field(sit, "nProt") + "]"), std::string::npos) << again;
         }},
        {"after-empty", "NFeAutorizacao4", EnviNFe(SignAsCompany(async.Xml(), "infNFe"), false),
         [&] { EXPECT_EQ(Field(query(async), "cStat"), "100"); }},
        {"after-hang", "NFeRecepcaoEvento4", cancelLote,
         [&] {
             // The query shows cStat 101 with procEventoNFe attached. Resending the same event
             // gets 573 instead of a second registration.
             const std::string sit = query(toCancel);
             EXPECT_EQ(Field(sit, "cStat"), "101");
             EXPECT_NE(sit.find("<procEventoNFe"), std::string::npos);
             EXPECT_EQ(Field(sim_->Answer("NFeRecepcaoEvento4", cancelLote), "cStat", 1), "573");
         }},
        {"after-close", "NFeInutilizacao4", inutRequest,
         [&] {
             // The same voiding request now answers 563 and still carries a 15-character protocol.
             const std::string again = sim_->Answer("NFeInutilizacao4", inutRequest);
             EXPECT_EQ(Field(again, "cStat"), "563");
             EXPECT_EQ(Field(again, "nProt").size(), 15u);
         }},
    };
    // Each case arms a one-shot fault limited to its own service. The checks in acted call that
    // same service again and are therefore answered normally.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.service);
        sim_->Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});
        const HttpResult r = Post(sim_->port(), std::string("/ws/") + c.service,
                                  SoapEnvelope(c.service, c.dados), PostOptions{.timeoutMs = 1000});
        EXPECT_EQ(Result(r.body), "");
        const std::string fault = c.fault;
        // after-empty is the only fault that delivers a full HTTP answer. The others end in a
        // transport error, and for after-hang that error is the client's time-out.
        if (fault == "after-empty") {
            EXPECT_EQ(r.status, 200);
        } else {
            EXPECT_NE(r.code, CURLE_OK);
        }
        if (fault == "after-hang") {
            EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
        }
        c.acted();
    }
}

// Faults that rewrite the answer of a request the authority processed as
// usual: the note is authorized under its own key and protocol, and only the
// answer the client reads says otherwise.
TEST_F(SimFaults, AnswersRewrittenAfterTheRequestWasProcessed) {
    // check receives the answer the client read (ret), the note, and the protocol the authority
    // really holds (nProt), so each case can compare the rewritten answer with the truth.
    const struct {
        const char* fault;
        const char* service;
        std::function<void(const std::string& ret, const NotaFiscal& nf, const std::string& nProt)> check;
    } cases[] = {
        {"answer-other-key", "NFeAutorizacao4",
         [](const std::string& ret, const NotaFiscal& nf, const std::string& nProt) {
             // The other key keeps the first 35 characters and still passes the key check, so only
             // a client comparing the whole key it sent can tell the key is not its own.
             const std::string outra = Field(ret, "chNFe");
             EXPECT_NE(outra, nf.Chave());
             EXPECT_EQ(outra.substr(0, 35),
                       nf.Chave().substr(0, 35));  // same issuer, model, series and number
             EXPECT_TRUE(zunfe::sim::ChaveValida(outra)) << outra;
             EXPECT_EQ(Field(ret, "nProt"), nProt);
             EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
         }},
        {"answer-key-suffix", "NFeAutorizacao4",
         [](const std::string& ret, const NotaFiscal& nf, const std::string& nProt) {
             // The real key plus one extra character, so a prefix match would wrongly accept it.
             EXPECT_EQ(Field(ret, "chNFe"), nf.Chave() + "0");
             EXPECT_EQ(Field(ret, "nProt"), nProt);
         }},
        {"answer-long-protocol", "NFeAutorizacao4",
         [](const std::string& ret, const NotaFiscal& nf, const std::string&) {
             EXPECT_EQ(Field(ret, "chNFe"), nf.Chave());
             // A 10000-character protocol, far beyond the 15 characters of the real one.
             EXPECT_EQ(Field(ret, "nProt"), std::string(10000, '1'));
         }},
        {"answer-quote-protocol", "NFeAutorizacao4",
         [](const std::string& ret, const NotaFiscal&, const std::string& nProt) {
             // The real protocol's first 14 characters followed by a quote, the same length as a
             // real protocol.
             EXPECT_EQ(Field(ret, "nProt"), nProt.substr(0, 14) + "'");
         }},
        {"answer-status-302", "NFeConsultaProtocolo4",
         [](const std::string& ret, const NotaFiscal& nf, const std::string& nProt) {
             // On a query the fault rewrites only the outer status. The inner protocol still says
             // 100 and names the note's key and true protocol, and the answer still passes the
             // schema.
             EXPECT_EQ(Field(ret, "cStat"), "302");
             EXPECT_EQ(Field(ret, "xMotivo"), "Uso Denegado: Irregularidade fiscal do destinatário");
             EXPECT_EQ(Field(ret, "cStat", 1), "100");  // the protocol's own
             EXPECT_EQ(Field(ret, "chNFe", 1), nf.Chave());
             EXPECT_EQ(Field(ret, "nProt"), nProt);
             EXPECT_TRUE(SchemaValid(ret, "retConsSitNFe_v4.00.xsd"));
         }},
        {"answer-status-217", "NFeConsultaProtocolo4",
         [](const std::string& ret, const NotaFiscal&, const std::string& nProt) {
             // 217 appears on the outer status while the inner protocol still carries 100.
             EXPECT_EQ(Field(ret, "cStat"), "217");
             EXPECT_EQ(Field(ret, "cStat", 1), "100");
             EXPECT_EQ(Field(ret, "nProt"), nProt);
         }},
    };
    // Numbers start at 7201, so no note here repeats one from another case.
    int nNF = 7200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        NotaFiscal nf;
        nf.nNF = ++nNF;
        const std::string lote = EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), true);
        // The fault is armed for one use of c.service. For query cases the authorization before it
        // is answered normally; for authorization cases the later query is.
        sim_->Set({{"fault", c.fault}, {"fault-service", c.service}, {"fault-count", "1"}});
        const std::string autorizacao = sim_->Answer("NFeAutorizacao4", lote);
        // For query cases the rewritten answer comes from a query made after the note was truly
        // authorized.
        const std::string ret = std::string(c.service) == "NFeAutorizacao4"
                                    ? autorizacao
                                    : sim_->Answer(c.service, ConsultaRequest(nf.Chave()));
        // The authority holds the note authorized under its own key and protocol.
        const std::string sit = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
        EXPECT_EQ(Field(sit, "cStat"), "100") << sit;
        EXPECT_EQ(Field(sit, "chNFe", 1), nf.Chave());
        const std::string nProt = Field(sit, "nProt");
        // Asserted rather than only expected, because check compares against this protocol.
        ASSERT_EQ(nProt.size(), 15u) << sit;
        c.check(ret, nf, nProt);
    }
}

TEST_F(SimFaults, ParalysedServicesAnswer108And109InTheirOwnDocument) {
    // paralysed-108 and paralysed-109 answer each service in that service's own return document,
    // which still passes its schema.
    sim_->Set({{"fault", "paralysed-108"}});
    std::string ret = sim_->Answer("NFeStatusServico4", StatusRequest());
    EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd"));
    EXPECT_EQ(Field(ret, "cStat"), "108");

    sim_->Set({{"fault", "paralysed-109"}});
    NotaFiscal nf;
    nf.nNF = 7001;
    ret = sim_->Answer("NFeAutorizacao4", EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), true));
    EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
    EXPECT_EQ(Field(ret, "cStat"), "109");
    // An empty event lot and an unsigned voiding request still get 109, so the paralysed service
    // answers without judging the content.
    ret = sim_->Answer("NFeRecepcaoEvento4", EnvEvento(""), true);
    EXPECT_TRUE(SchemaValid(ret, "retEnvEvento_v1.00.xsd"));
    EXPECT_EQ(Field(ret, "cStat"), "109");
    ret = sim_->Answer("NFeInutilizacao4", Inutilizacao{}.Xml());
    EXPECT_TRUE(SchemaValid(ret, "retInutNFe_v4.00.xsd"));
    EXPECT_EQ(Field(ret, "cStat"), "109");

    // The fault is turned off so the follow-up query gets a real answer.
    sim_->Set({{"fault", "none"}});
    // A paralysed service authorized nothing.
    EXPECT_EQ(Field(sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave())), "cStat"), "217");
}

TEST_F(SimFaults, FaultLimitedToOneServiceAndToACount) {
    // The status call shows that fault-service confines the 503 to authorization. fault-count 2
    // fails exactly two calls, and because the third gets 100 rather than a repeat code, the
    // refused calls authorized nothing.
    sim_->Set({{"fault", "http503"}, {"fault-service", "NFeAutorizacao4"}, {"fault-count", "2"}});
    ExpectInOperation();
    NotaFiscal nf;
    nf.nNF = 7002;
    const std::string lote = EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), true);
    EXPECT_EQ(sim_->Call("NFeAutorizacao4", lote).status, 503);
    EXPECT_EQ(sim_->Call("NFeAutorizacao4", lote).status, 503);
    const HttpResult third = sim_->Call("NFeAutorizacao4", lote);
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(Field(Result(third.body), "cStat", 1), "100");
}

TEST_F(SimFaults, ReceiptInProcessingForTheFirstQueries) {
    // With processing 2, the first two receipt queries answer 105 and the third answers 104 with
    // the result.
    sim_->Set({{"processing", "2"}});
    NotaFiscal nf;
    nf.nNF = 7003;
    const std::string lote =
        sim_->Answer("NFeAutorizacao4", EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), false));
    const std::string nRec = Field(lote, "nRec");
    for (const char* expected : {"105", "105", "104"}) {
        const std::string ret = sim_->Answer("NFeRetAutorizacao4", ReciboRequest(nRec));
        EXPECT_TRUE(SchemaValid(ret, "retConsReciNFe_v4.00.xsd"));
        EXPECT_EQ(Field(ret, "cStat"), expected);
    }
}

TEST_F(SimFaults, ControlEndpointChangesTheBehaviour) {
    const PostOptions form{.contentType = "application/x-www-form-urlencoded"};
    // /control takes form-encoded settings and echoes the active ones. The later post's fault is
    // the one in force, since the status call then gets 503 and the following one is answered
    // normally.
    HttpResult r = Post(sim_->port(), "/control", "fault=http503&fault-count=1", form);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("fault=http503"), std::string::npos) << r.body;
    r = Post(sim_->port(), "/control", "fault=after-close&fault-count=1", form);
    EXPECT_NE(r.body.find("fault=after-close"), std::string::npos) << r.body;
    r = Post(sim_->port(), "/control", "fault=http503&fault-count=1", form);
    EXPECT_EQ(Status().status, 503);
    ExpectInOperation();

    // An unknown fault name and a non-numeric latency are refused with 400, and the simulator
    // keeps working normally.
    r = Post(sim_->port(), "/control", "fault=explode", form);
    EXPECT_EQ(r.status, 400);
    r = Post(sim_->port(), "/control", "latency=abc", form);
    EXPECT_EQ(r.status, 400);
    ExpectInOperation();

    // Like every other address, the control needs the client certificate.
    EXPECT_NE(Post(sim_->port(), "/control", "fault=http503", PostOptions{.withCert = false}).code, CURLE_OK);
    ExpectInOperation();
}

}  // namespace
}  // namespace zunfe::test::sim
