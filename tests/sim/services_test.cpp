// Every service answers a good request the way the authority does, with an
// answer document its schema accepts (xmllint is the judge).
#include <gtest/gtest.h>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// A suite of its own, with its own Simulator. Its tests use fixed numbers (101, 201–202, 301, 401,
// 601–606, 900–905), so those must not repeat within the suite.
class SimServices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim_ = new Simulator(); }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    static Simulator* sim_;
};
Simulator* SimServices::sim_ = nullptr;

TEST_F(SimServices, StatusAnswersInOperation) {
    const std::string ret = sim_->Answer("NFeStatusServico4", StatusRequest());
    EXPECT_TRUE(SchemaValid(ret, "retConsStatServ_v4.00.xsd"));
    // 107 means in operation. cUF 35 and tpAmb 2 are the values the rejection tests measure other
    // states and environments against.
    EXPECT_EQ(Field(ret, "cStat"), "107");
    EXPECT_EQ(Field(ret, "cUF"), "35");
    EXPECT_EQ(Field(ret, "tpAmb"), "2");
}

TEST_F(SimServices, SynchronousAuthorizationReturnsTheProtocol) {
    NotaFiscal nf;
    nf.nNF = 101;
    const std::string signedNote = SignAsCompany(nf.Xml(), "infNFe");
    const std::string ret = sim_->Answer("NFeAutorizacao4", EnviNFe(signedNote, true));
    ASSERT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
    // The lote is processed (104) and the note authorized (100). digVal must echo the DigestValue
    // of the signature that was sent.
    EXPECT_EQ(Field(ret, "cStat"), "104");
    EXPECT_EQ(Field(ret, "cStat", 1), "100") << ret;
    EXPECT_EQ(Field(ret, "chNFe"), nf.Chave());
    EXPECT_EQ(Field(ret, "digVal"), Field(signedNote, "DigestValue"));
    const std::string nProt = Field(ret, "nProt");
    // Protocols are 15 digits, and this authority's begin with 135.
    EXPECT_EQ(nProt.size(), 15u);
    EXPECT_EQ(nProt.substr(0, 3), "135");

    // The protocol the answer gave makes, with the note, a valid processed note.
    const std::string proc =
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + signedNote +
        ret.substr(ret.find("<protNFe")).substr(0, ret.find("</protNFe>") - ret.find("<protNFe") + 10) +
        "</nfeProc>";
    // The protNFe element is cut from "<protNFe" to the end of "</protNFe>" (10 characters) and
    // appended after the signed note inside nfeProc.
    EXPECT_TRUE(SchemaValid(proc, "procNFe_v4.00.xsd"));

    // Query by key: authorized, same protocol.
    const std::string sit = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
    EXPECT_TRUE(SchemaValid(sit, "retConsSitNFe_v4.00.xsd"));
    EXPECT_EQ(Field(sit, "cStat"), "100");
    EXPECT_EQ(Field(sit, "nProt"), nProt);
}

TEST_F(SimServices, AsynchronousAuthorizationGivesAReceiptWhoseQueryHoldsEveryNote) {
    NotaFiscal a, b;
    a.nNF = 201;
    b.nNF = 202;
    const std::string ret =
        sim_->Answer("NFeAutorizacao4",
                     EnviNFe(SignAsCompany(a.Xml(), "infNFe") + SignAsCompany(b.Xml(), "infNFe"), false));
    ASSERT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
    // 103 means received. The answer carries a receipt rather than protocols.
    EXPECT_EQ(Field(ret, "cStat"), "103");
    const std::string nRec = Field(ret, "nRec");
    ASSERT_EQ(nRec.size(), 15u);

    const std::string rec = sim_->Answer("NFeRetAutorizacao4", ReciboRequest(nRec));
    ASSERT_TRUE(SchemaValid(rec, "retConsReciNFe_v4.00.xsd"));
    // The receipt query lists the notes in lote order, each with its own protocol.
    EXPECT_EQ(Field(rec, "cStat"), "104");
    EXPECT_EQ(Field(rec, "nRec"), nRec);
    EXPECT_EQ(Field(rec, "chNFe", 0), a.Chave());
    EXPECT_EQ(Field(rec, "chNFe", 1), b.Chave());
    EXPECT_EQ(Field(rec, "cStat", 1), "100");
    EXPECT_EQ(Field(rec, "cStat", 2), "100");
    EXPECT_NE(Field(rec, "nProt", 0), Field(rec, "nProt", 1));
}

TEST_F(SimServices, InutilizacaoVoidsTheRangeAndEchoesIt) {
    Inutilizacao inut;
    inut.nIni = 900;
    inut.nFin = 905;
    const std::string ret = sim_->Answer("NFeInutilizacao4", SignAsCompany(inut.Xml(), "infInut"));
    ASSERT_TRUE(SchemaValid(ret, "retInutNFe_v4.00.xsd"));
    // The answer echoes both ends of the range and gives a 15-digit protocol.
    EXPECT_EQ(Field(ret, "cStat"), "102");
    EXPECT_EQ(Field(ret, "nNFIni"), "900");
    EXPECT_EQ(Field(ret, "nNFFin"), "905");
    EXPECT_EQ(Field(ret, "nProt").size(), 15u);
}

TEST_F(SimServices, CorrectionLetterAndCancellationAreRegisteredAndShowInTheQuery) {
    NotaFiscal nf;
    nf.nNF = 301;
    const std::string nProt = sim_->Authorize(nf);

    Evento cce;
    cce.tpEvento = "110110";
    cce.chave = nf.Chave();
    cce.detalhe = CartaCorrecao();
    const std::string retCce =
        sim_->Answer("NFeRecepcaoEvento4", EnvEvento(SignAsCompany(cce.Xml(), "infEvento")));
    // A correction letter's answer is checked against its own schema, not the general event one.
    ASSERT_TRUE(SchemaValid(retCce, "retEnvCCe_v1.00.xsd"));
    EXPECT_EQ(Field(retCce, "cStat"), "128");
    EXPECT_EQ(Field(retCce, "cStat", 1), "135");

    Evento canc;
    canc.chave = nf.Chave();
    canc.detalhe = Cancelamento(nProt);
    const std::string retCanc =
        sim_->Answer("NFeRecepcaoEvento4", EnvEvento(SignAsCompany(canc.Xml(), "infEvento"), "77"));
    ASSERT_TRUE(SchemaValid(retCanc, "retEnvEventoCancNFe_v1.00.xsd"));
    EXPECT_EQ(Field(retCanc, "idLote"), "77");
    EXPECT_EQ(Field(retCanc, "cStat", 1), "135") << retCanc;
    const std::string protCanc = Field(retCanc, "nProt");
    // The cancellation gets a protocol of its own, distinct from the note's.
    EXPECT_NE(protCanc, nProt);

    const std::string sit = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
    ASSERT_TRUE(SchemaValid(sit, "retConsSitNFe_v4.00.xsd"));
    // After cancellation the query reports 101 and carries the registered cancellation event with
    // its protocol.
    EXPECT_EQ(Field(sit, "cStat"), "101");
    EXPECT_NE(sit.find("<procEventoNFe"), std::string::npos);
    EXPECT_NE(sit.find("<nProt>" + protCanc + "</nProt>"), std::string::npos);
}

TEST_F(SimServices, EpecIsRegisteredNationallyAndTheNoteIsAuthorizedLater) {
    NotaFiscal nf;
    nf.nNF = 401;
    nf.tpEmis = "4";
    Evento epec;
    epec.tpEvento = "110140";
    epec.cOrgao = "91";
    epec.chave = nf.Chave();
    epec.detalhe = Epec(nf);
    const std::string ret =
        sim_->Answer("NFeRecepcaoEvento4", EnvEvento(SignAsCompany(epec.Xml(), "infEvento")), true);
    ASSERT_TRUE(SchemaValid(ret, "retEnvEPEC_v1.00.xsd"));
    EXPECT_EQ(Field(ret, "cOrgao"), "91");
    EXPECT_EQ(Field(ret, "cStat", 1), "136");
    EXPECT_EQ(Field(ret, "nProt").substr(0, 3), "891");

    // Registers the note whose EPEC was just recorded, matching its tpEmis 4.
    sim_->Authorize(nf);
}

// SVC-AN and SVC-RS answer at their own addresses, each for notes of its own
// emission type only; what they authorize the state's query knows.
TEST_F(SimServices, ContingencyAuthorizersTakeTheirOwnEmissionType) {
    // Each contingency address accepts only its own type: svc-an takes 6 and svc-rs takes 7. The
    // wrong type, or a contingency type at the state address (empty prefix), gets 570.
    const struct {
        const char* address;
        const char* tpEmis;
        const char* cStat;
    } cases[] = {
        {"/svc-an", "6", "100"}, {"/svc-rs", "7", "100"}, {"/svc-an", "7", "570"},
        {"/svc-rs", "1", "570"}, {"", "6", "570"},        {"", "7", "570"},
    };
    int nNF = 600;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " tpEmis " + c.tpEmis);
        NotaFiscal nf;
        nf.nNF = ++nNF;
        nf.tpEmis = c.tpEmis;
        const std::string path = std::string(c.address) + "/ws/NFeAutorizacao4";
        const HttpResult r =
            Post(sim_->port(), path,
                 SoapEnvelope("NFeAutorizacao4", EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), true)));
        const std::string ret = Result(r.body);
        EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
        EXPECT_EQ(Field(ret, "cStat", 1), c.cStat) << ret;
        const std::string sit = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
        // The state query must know every note a contingency address authorized, and none that was
        // refused.
        EXPECT_EQ(Field(sit, "cStat"), std::string(c.cStat) == "100" ? "100" : "217");
    }
    const HttpResult status = Post(sim_->port(), "/svc-rs/ws/NFeStatusServico4",
                                   SoapEnvelope("NFeStatusServico4", StatusRequest()));
    // The contingency address also answers the status service.
    EXPECT_EQ(Field(Result(status.body), "cStat"), "107");
}

}  // namespace
}  // namespace zunfe::test::sim
