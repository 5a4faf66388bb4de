// Each rejection the authority gives comes from a request that deserves it,
// and the answer still satisfies its schema.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "sim_harness.h"

namespace zunfe::test::sim {
namespace {

// One Simulator serves every test of this suite, so whatever one test registers is still there for
// the next. That is why each test takes its note numbers from NextNumber, and why tests that move
// the clock set "clock-offset" back to "0" before they end.
class SimRejections : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sim_ = new Simulator(); }
    // The pointer is set back to null after the delete, so no later use can reach the deleted
    // simulator through it.
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    // Each test takes note numbers of its own from here.
    static int NextNumber() { return ++lastNumber_; }

    // Sends the signed notes as a lote to NFeAutorizacao4, with EnviNFe's flag true (the
    // synchronous form) and false for the national address. When client is given it is handed to
    // Answer; the cases that pass OtherCompany expect cStat 213. The schema check is an EXPECT,
    // not an ASSERT, so a bad answer is recorded but still returned for the caller's own checks.
    static std::string Authorization(const std::string& signedNotes, const ClientCert* client = nullptr) {
        const std::string ret = sim_->Answer("NFeAutorizacao4", EnviNFe(signedNotes, true), false, client);
        EXPECT_TRUE(SchemaValid(ret, "retEnviNFe_v4.00.xsd"));
        return ret;
    }
    // Signs infEvento with the client's key and certificate, or with the shared company pair when
    // client is null. The conditional yields a temporary, and binding it to a const reference
    // keeps it alive to the end of the function. nacional picks the national address and the EPEC
    // answer schema. Every event lote must be received (128); the event's own result is the second
    // cStat, index 1.
    static std::string Event(const Evento& ev, bool nacional = false, const ClientCert* client = nullptr) {
        const ClientCert& signer =
            client ? *client : ClientCert{SharedTestPki().companyCertPem, SharedTestPki().companyKeyPem};
        const std::string ret =
            sim_->Answer("NFeRecepcaoEvento4",
                         EnvEvento(Sign(ev.Xml(), "infEvento", signer.key, signer.cert)), nacional, client);
        EXPECT_TRUE(SchemaValid(ret, nacional ? "retEnvEPEC_v1.00.xsd" : "retEnvEvento_v1.00.xsd"));
        EXPECT_EQ(Field(ret, "cStat"), "128") << ret;
        return ret;
    }
    // Builds a cancellation event. tpEvento, cOrgao and nSeq keep Evento's defaults, and the key
    // is computed from nf, so nf must hold the same fields the authorized note had.
    static Evento Cancel(const NotaFiscal& nf, const std::string& nProt) {
        Evento ev;
        ev.chave = nf.Chave();
        ev.detalhe = Cancelamento(nProt);
        return ev;
    }
    // Builds a correction letter (110110) with the caller's sequence. In
    // CorrectionLetterSequenceAndAuthor, sending a sequence a second time gives 573.
    static Evento Letter(const NotaFiscal& nf, int nSeq) {
        Evento ev;
        ev.tpEvento = "110110";
        ev.chave = nf.Chave();
        ev.nSeq = nSeq;
        ev.detalhe = CartaCorrecao();
        return ev;
    }
    // Builds an EPEC (110140) addressed to organ 91, with details taken from nf. The note sent
    // later must agree with them, or it gets 467.
    static Evento EpecOf(const NotaFiscal& nf) {
        Evento ev;
        ev.tpEvento = "110140";
        ev.cOrgao = "91";
        ev.chave = nf.Chave();
        ev.detalhe = Epec(nf);
        return ev;
    }

    static Simulator* sim_;
    // Starts at 1000, so the first NextNumber returns 1001. The counter is shared by every test of
    // the suite.
    static int lastNumber_;
};
Simulator* SimRejections::sim_ = nullptr;
int SimRejections::lastNumber_ = 1000;

// A note the authority must refuse on its own merits, whatever it holds.
struct NoteCase {
    const char* what;
    // Takes the note by reference, so a case can change tpAmb, cUF, nNF or tpEmis before signing.
    // The caller's nf then holds those changes.
    std::function<std::string(NotaFiscal&)> signedXml;
    // Expected status of the note itself (the second cStat), while the lote must still be
    // processed (104).
    const char* cStat;
    // When true, the lote goes out with OtherCompany as the client.
    bool otherCertificate = false;
};

std::string Signed(const NotaFiscal& nf) {
    return SignAsCompany(nf.Xml(), "infNFe");
}

const NoteCase kNoteCases[] = {
    {"content changed after signing",
     [](NotaFiscal& nf) {
         // The text is changed after signing, with a replacement of the same length:
         // "<xProd>PRODUTO TESTE" is 7 + 13 = 20 characters. The XML stays well formed and only
         // the digest check can fail. If the text is absent, find returns npos and replace throws
         // std::out_of_range.
         std::string x = Signed(nf);
         x.replace(x.find("<xProd>PRODUTO TESTE"), 20, "<xProd>PRODUTO OUTRO");
         return x;
     },
     "297"},
    {"production note sent to homologation",
     [](NotaFiscal& nf) {
         // A production note (tpAmb 1). The status service reports this authority as tpAmb 2.
         nf.tpAmb = "1";
         return Signed(nf);
     },
     "252"},
    {"note of another state",
     [](NotaFiscal& nf) {
         // A note from state 41. The status service reports this authority's cUF as 35.
         nf.cUF = "41";
         return Signed(nf);
     },
     "226"},
    {"sent with another company's certificate", [](NotaFiscal& nf) { return Signed(nf); }, "213", true},
    {"key with a wrong check digit",
     [](NotaFiscal& nf) {
         std::string chave = nf.Chave();
         // Index 43 is the last of the 44 key characters, the check digit. It is bumped by one,
         // and '9' wraps to '0', so it always differs: '7' becomes '8'. The note is then signed
         // properly, so only the digit is wrong.
         chave[43] = chave[43] == '9' ? '0' : chave[43] + 1;
         return SignAsCompany(nf.XmlWithKey(chave), "infNFe");
     },
     "253"},
    {"key that is not made of the note's fields",
     [](NotaFiscal& nf) {
         NotaFiscal other = nf;
         // other differs from nf only in nNF, so other.Chave() names another number. The note
         // keeps its own fields but carries that key.
         other.nNF += 500000;
         return SignAsCompany(nf.XmlWithKey(other.Chave()), "infNFe");
     },
     "502"},
    {"EPEC emission type without an EPEC",
     [](NotaFiscal& nf) {
         // tpEmis 4 is the EPEC emission type, and no EPEC was registered for this key.
         nf.tpEmis = "4";
         return Signed(nf);
     },
     "468"},
};

// Each case gets a fresh number. The lote is processed (104), yet the note is refused with the
// case's status and no protocol is returned.
TEST_F(SimRejections, NotesRefusedOnTheirOwnMerits) {
    for (const auto& c : kNoteCases) {
        SCOPED_TRACE(c.what);
        NotaFiscal nf;
        nf.nNF = NextNumber();
        const std::string ret =
            Authorization(c.signedXml(nf), c.otherCertificate ? &OtherCompany() : nullptr);
        EXPECT_EQ(Field(ret, "cStat"), "104");
        EXPECT_EQ(Field(ret, "cStat", 1), c.cStat) << ret;
        EXPECT_EQ(Field(ret, "nProt"), "");
    }
}

TEST_F(SimRejections, LoteOutsideTheSchemaIsRefusedWithTheValidatorsMessage) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    std::string x = nf.Xml();
    // "</natOp>" is 8 characters, so the length from the start of "<natOp>" to the end of its
    // closing tag removes the whole element. The note is then signed, so only the schema can
    // object.
    x.erase(x.find("<natOp>"), x.find("</natOp>") + 8 - x.find("<natOp>"));
    const std::string ret = Authorization(SignAsCompany(x, "infNFe"));
    EXPECT_EQ(Field(ret, "cStat"), "225");
    EXPECT_NE(Field(ret, "xMotivo").find("mod"), std::string::npos) << ret;  // names the unexpected element
    EXPECT_EQ(ret.find("<protNFe"), std::string::npos);

    // Two notes in one synchronous lote get 452. The asynchronous form accepts the same kind of
    // lote in the services tests.
    NotaFiscal a, b;
    a.nNF = NextNumber();
    b.nNF = NextNumber();
    EXPECT_EQ(Field(Authorization(Signed(a) + Signed(b)), "cStat"), "452");
}

// Three resends of number nNF. The identical note gets 204, naming the first protocol. The same
// key with other content has another digest and gets 539. Another cNF gives another key for the
// same number, and it also gets 539, naming the first key.
TEST_F(SimRejections, DuplicatesGiveTheEarlierProtocolOr539) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    const std::string signedNote = Signed(nf);
    const std::string first = Authorization(signedNote);
    const std::string nProt = Field(first, "nProt");
    // ASSERT rather than EXPECT, because every later step needs the first note to have been
    // authorized.
    ASSERT_EQ(Field(first, "cStat", 1), "100");

    const std::string again = Authorization(signedNote);
    EXPECT_EQ(Field(again, "cStat", 1), "204");
    EXPECT_NE(Field(again, "xMotivo", 1).find("Duplicidade de NF-e [nProt:" + nProt + "]"), std::string::npos)
        << again;

    NotaFiscal changed = nf;  // same key, other content: another digest
    changed.vNF = "150.00";
    EXPECT_EQ(Field(Authorization(Signed(changed)), "cStat", 1), "539");

    NotaFiscal otherKey = nf;  // same number, another numeric code: another key
    otherKey.cNF = "87654321";
    const std::string ret = Authorization(Signed(otherKey));
    EXPECT_EQ(Field(ret, "cStat", 1), "539");
    EXPECT_NE(Field(ret, "xMotivo", 1).find(nf.Chave()), std::string::npos) << ret;
}

TEST_F(SimRejections, VoidedNumbersAndRangesWithNotes) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    // Authorize registers the note directly, without going through the checks that Authorization
    // makes.
    sim_->Authorize(nf);

    // Works like Event for inutilização requests: it signs infInut with the client's pair or with
    // the company pair, and checks the retInutNFe schema.
    auto inutilizar = [](const Inutilizacao& inut, const ClientCert* client = nullptr) {
        const ClientCert& signer =
            client ? *client : ClientCert{SharedTestPki().companyCertPem, SharedTestPki().companyKeyPem};
        const std::string ret = sim_->Answer(
            "NFeInutilizacao4", Sign(inut.Xml(), "infInut", signer.key, signer.cert), false, client);
        EXPECT_TRUE(SchemaValid(ret, "retInutNFe_v4.00.xsd"));
        return ret;
    };
    Inutilizacao withNote;
    // The range nNF-1..nNF+1 contains the note just authorized, so the request must be refused
    // (241).
    withNote.nIni = nf.nNF - 1;
    withNote.nFin = nf.nNF + 1;
    EXPECT_EQ(Field(inutilizar(withNote), "cStat"), "241");

    Inutilizacao free;
    // A fixed range, not from NextNumber, so this test expects a fresh simulator state for
    // 50000–50010 on each run.
    free.nIni = 50000;
    free.nFin = 50010;
    const std::string first = inutilizar(free);
    ASSERT_EQ(Field(first, "cStat"), "102");
    // The same range again gets 563 and repeats the first protocol instead of issuing a new one.
    const std::string repeat = inutilizar(free);
    EXPECT_EQ(Field(repeat, "cStat"), "563");
    EXPECT_EQ(Field(repeat, "nProt"), Field(first, "nProt"));

    Inutilizacao overlap;
    // This range shares 50005–50010 with the range already voided, so it gets 256.
    overlap.nIni = 50005;
    overlap.nFin = 50020;
    EXPECT_EQ(Field(inutilizar(overlap), "cStat"), "256");

    Inutilizacao foreign;  // our CNPJ, another company's certificate
    foreign.nIni = foreign.nFin = 60000;
    EXPECT_EQ(Field(inutilizar(foreign, &OtherCompany()), "cStat"), "213");

    NotaFiscal voided;
    // 50007 lies inside the range voided above, so a note with that number gets 206.
    voided.nNF = 50007;
    EXPECT_EQ(Field(Authorization(Signed(voided)), "cStat", 1), "206");
}

TEST_F(SimRejections, CancellationRules) {
    NotaFiscal unknown;
    unknown.nNF = NextNumber();
    // The protocol number is arbitrary: the note was never authorized, so 494 comes first.
    EXPECT_EQ(Field(Event(Cancel(unknown, "135260000000001")), "cStat", 1), "494");

    NotaFiscal nf;
    nf.nNF = NextNumber();
    const std::string nProt = sim_->Authorize(nf);
    // A protocol other than the one the note received gets 222.
    EXPECT_EQ(Field(Event(Cancel(nf, "135269999999999")), "cStat", 1), "222");

    // The event is signed here and then altered, so it cannot go through Event, which signs last.
    // "Cancelamento por erro" is 21 characters, and the replacement has the same length.
    Evento tampered = Cancel(nf, nProt);
    std::string x =
        Sign(tampered.Xml(), "infEvento", SharedTestPki().companyKeyPem, SharedTestPki().companyCertPem);
    x.replace(x.find("Cancelamento por erro"), 21, "Cancelamento por ERRO");
    const std::string retTampered = sim_->Answer("NFeRecepcaoEvento4", EnvEvento(x));
    EXPECT_EQ(Field(retTampered, "cStat", 1), "297");

    Evento wrongOrgao = Cancel(nf, nProt);
    // cOrgao 41 is not this authority's 35, so the event gets 250.
    wrongOrgao.cOrgao = "41";
    EXPECT_EQ(Field(Event(wrongOrgao), "cStat", 1), "250");

    // The first cancellation is registered (135). The identical event repeated gets 573. A second
    // sequence gets 218 because the note is already cancelled. A correction letter after that gets
    // 580.
    EXPECT_EQ(Field(Event(Cancel(nf, nProt)), "cStat", 1), "135");
    EXPECT_EQ(Field(Event(Cancel(nf, nProt)), "cStat", 1), "573");
    Evento secondSequence = Cancel(nf, nProt);
    secondSequence.nSeq = 2;
    const std::string already = Event(secondSequence);
    EXPECT_EQ(Field(already, "cStat", 1), "218");
    EXPECT_NE(Field(already, "xMotivo", 1).find("ja esta cancelada na base de dados da SEFAZ"),
              std::string::npos);
    EXPECT_EQ(Field(Event(Letter(nf, 1)), "cStat", 1), "580");
}

TEST_F(SimRejections, CancellationAfterTheDeadline) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    const std::string nProt = sim_->Authorize(nf);
    // 24 * 3600 + 60 = 86460 seconds, one minute past a day.
    sim_->Set({{"clock-offset", std::to_string(24 * 3600 + 60)}});
    const std::string late = Event(Cancel(nf, nProt));
    // The clock goes back before the checks, so a failed expectation cannot leave it moved for the
    // next test.
    sim_->Set({{"clock-offset", "0"}});
    EXPECT_EQ(Field(late, "cStat", 1), "501");
    // The late attempt left nothing behind, so a cancellation on the normal clock is still taken.
    EXPECT_EQ(Field(Event(Cancel(nf, nProt)), "cStat", 1), "135");
}

TEST_F(SimRejections, CorrectionLetterSequenceAndAuthor) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    sim_->Authorize(nf);
    EXPECT_EQ(Field(Event(Letter(nf, 1)), "cStat", 1), "135");
    EXPECT_EQ(Field(Event(Letter(nf, 1)), "cStat", 1), "573");
    EXPECT_EQ(Field(Event(Letter(nf, 2)), "cStat", 1), "135");

    Evento foreign = Letter(nf, 3);  // another company writes about our note
    // Another company's CNPJ, signed with that company's own certificate, writing about our note:
    // 574.
    foreign.cnpj = "55666777000181";
    EXPECT_EQ(Field(Event(foreign, false, &OtherCompany()), "cStat", 1), "574");
    // Our CNPJ (Letter's default) signed with another company's certificate: 213.
    Evento claimed = Letter(nf, 3);  // claims to be us with another company's certificate
    EXPECT_EQ(Field(Event(claimed, false, &OtherCompany()), "cStat", 1), "213");
}

TEST_F(SimRejections, EpecRules) {
    NotaFiscal normal;
    normal.nNF = NextNumber();
    // normal keeps the default tpEmis, not 4, so its EPEC is refused (470).
    EXPECT_EQ(Field(Event(EpecOf(normal), true), "cStat", 1), "470");

    NotaFiscal nf;
    nf.nNF = NextNumber();
    nf.tpEmis = "4";
    // EPEC is a national event: the state's address does not take it.
    Evento atState = EpecOf(nf);
    // cOrgao 35, sent to the state address (Answer without the national flag), gets 491. The call
    // bypasses Event, which would expect 128.
    atState.cOrgao = "35";
    EXPECT_EQ(Field(sim_->Answer("NFeRecepcaoEvento4", EnvEvento(SignAsCompany(atState.Xml(), "infEvento"))),
                    "cStat", 1),
              "491");

    EXPECT_EQ(Field(Event(EpecOf(nf), true), "cStat", 1), "136");
    EXPECT_EQ(Field(Event(EpecOf(nf), true), "cStat", 1), "573");

    NotaFiscal differs = nf;  // the note says another value than its EPEC
    // vNF differs from the value the EPEC recorded, so the note gets 467. The unchanged note then
    // gets 100.
    differs.vNF = "999.00";
    EXPECT_EQ(Field(Authorization(Signed(differs)), "cStat", 1), "467");
    EXPECT_EQ(Field(Authorization(Signed(nf)), "cStat", 1), "100");
}

// An EPEC whose note is not authorized in time blocks the emitter's next EPEC
// until that note is authorized.
TEST_F(SimRejections, LateEpecBlocksTheEmittersNextEpec) {
    NotaFiscal late, next;
    late.nNF = NextNumber();
    next.nNF = NextNumber();
    late.tpEmis = next.tpEmis = "4";
    EXPECT_EQ(Field(Event(EpecOf(late), true), "cStat", 1), "136");

    // At 167 hours late's EPEC is still in time, so another EPEC (inTime) is taken. At 169 hours
    // it is not, so the limit lies between the two.
    sim_->Set({{"clock-offset", std::to_string(167 * 3600)}});
    NotaFiscal inTime = next;
    inTime.nNF = NextNumber();
    EXPECT_EQ(Field(Event(EpecOf(inTime), true), "cStat", 1), "136");

    // Both earlier EPECs are now past the limit without their notes, so the next one gets 142 and
    // both keys are listed.
    sim_->Set({{"clock-offset", std::to_string(169 * 3600)}});
    const std::string blocked = Event(EpecOf(next), true);
    EXPECT_EQ(Field(blocked, "cStat", 1), "142");
    // The answer names the keys still waiting for their note.
    for (const NotaFiscal* pending : {&late, &inTime})
        EXPECT_NE(blocked.find("<chNFePend>" + pending->Chave() + "</chNFePend>"), std::string::npos)
            << blocked;
    // The late notes are still accepted (100). Once both are authorized, the same EPEC for next
    // that was blocked is taken.
    EXPECT_EQ(Field(Authorization(Signed(late)), "cStat", 1), "100");
    EXPECT_EQ(Field(Authorization(Signed(inTime)), "cStat", 1), "100");
    EXPECT_EQ(Field(Event(EpecOf(next), true), "cStat", 1), "136");
    EXPECT_EQ(Field(Authorization(Signed(next)), "cStat", 1), "100");
    // No ASSERT comes before this line, so the clock is always set back.
    sim_->Set({{"clock-offset", "0"}});
}

TEST_F(SimRejections, QueriesStatusAndReceipts) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    // The key was never sent, so the query gets 217.
    const std::string unknown = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave()));
    EXPECT_TRUE(SchemaValid(unknown, "retConsSitNFe_v4.00.xsd"));
    EXPECT_EQ(Field(unknown, "cStat"), "217");
    std::string badDigit = nf.Chave();
    // The same check-digit bump as in kNoteCases: a malformed key gets 236 rather than 217.
    badDigit[43] = badDigit[43] == '9' ? '0' : badDigit[43] + 1;
    EXPECT_EQ(Field(sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(badDigit)), "cStat"), "236");

    // StatusRequest's arguments set tpAmb and, in the second call, cUF. Production gets 252 and
    // state 41 gets 226, as in the note cases.
    EXPECT_EQ(Field(sim_->Answer("NFeStatusServico4", StatusRequest("1")), "cStat"), "252");
    EXPECT_EQ(Field(sim_->Answer("NFeStatusServico4", StatusRequest("2", "41")), "cStat"), "226");
    // Without cUF the request breaks the schema (215), and the answer must still satisfy its own
    // schema.
    const std::string badSchema =
        sim_->Answer("NFeStatusServico4",
                     "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2"
                     "</tpAmb><xServ>STATUS</xServ></consStatServ>");
    EXPECT_TRUE(SchemaValid(badSchema, "retConsStatServ_v4.00.xsd"));
    EXPECT_EQ(Field(badSchema, "cStat"), "215");

    // A receipt number this authority never issued gets 106.
    EXPECT_EQ(Field(sim_->Answer("NFeRetAutorizacao4", ReciboRequest("351000000099999")), "cStat"), "106");
    // false asks for the asynchronous form, whose answer carries nRec.
    const std::string lote = sim_->Answer("NFeAutorizacao4", EnviNFe(Signed(nf), false));
    const std::string theirs =
        sim_->Answer("NFeRetAutorizacao4", ReciboRequest(Field(lote, "nRec")), false, &OtherCompany());
    EXPECT_TRUE(SchemaValid(theirs, "retConsReciNFe_v4.00.xsd"));
    EXPECT_EQ(Field(theirs, "cStat"), "223");
}

// dhEmi must fall within the authority's window: at most 30 days old and 5
// minutes ahead of its clock, which --clock-offset moves.
TEST_F(SimRejections, DateOfEmissionAgainstTheAuthoritysClock) {
    using std::chrono::days, std::chrono::hours, std::chrono::minutes, std::chrono::seconds;
    // emitted is the note's dhEmi relative to now. clockOffset moves the authority's clock in
    // seconds. In the fifth case -days(40) + hours(1) = -3456000 + 3600 = -3452400 s, which puts a
    // 40-day-old note one hour in the authority's past. In the last case the note is one hour
    // ahead of an authority clock set two hours back, beyond the 5-minute allowance.
    const struct {
        const char* what;
        seconds emitted;      // from now
        seconds clockOffset;  // of the authority
        const char* cStat;
    } cases[] = {
        {"31 days old", days(-31), {}, "228"},
        {"29 days old", days(-29), {}, "100"},
        {"4 minutes ahead", minutes(4), {}, "100"},
        {"6 minutes ahead", minutes(6), {}, "703"},
        {"40 days old, the clock set back to its day", days(-40), -days(40) + hours(1), "100"},
        {"an hour ago, the clock set back two hours", hours(-1), hours(-2), "703"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim_->Set({{"clock-offset", std::to_string(c.clockOffset.count())}});
        NotaFiscal nf;
        // Every case has its own number; otherwise the accepted cases would turn later ones into
        // duplicates.
        nf.nNF = NextNumber();
        nf.dhEmi = DhSaoPaulo(c.emitted);
        const std::string ret = Authorization(Signed(nf));
        EXPECT_EQ(Field(ret, "cStat", 1), c.cStat) << ret;
    }
    sim_->Set({{"clock-offset", "0"}});
}

// The whole message is refused, in the service's own answer document, when it
// carries edit characters between its tags or is larger than 500 KB.
TEST_F(SimRejections, MessagesWithEditCharactersOrOverTheSize) {
    NotaFiscal nf;
    nf.nNF = NextNumber();
    std::string brokenNote = Signed(nf);
    // Inserts a newline right after "</natOp>" (8 characters) in an already signed note.
    brokenNote.insert(brokenNote.find("</natOp>") + 8, "\n");
    NotaFiscal other;
    other.nNF = NextNumber();
    std::string status = StatusRequest();
    // A status request of exactly `size` bytes: the limit counts the message, not the envelope.
    auto statusOfSize = [](size_t size) {
        const std::string head = StatusRequest().substr(0, StatusRequest().rfind("</consStatServ>")) + "<x>";
        const std::string tail = "</x></consStatServ>";
        return head + std::string(size - head.size() - tail.size(), 'A') + tail;
    };
    // Each case gives the service, the raw message and the answer schema it must meet. 512000 =
    // 500 × 1024: exactly that many bytes passes the size check and then fails the schema (215);
    // one byte more gets 214.
    const struct {
        const char* what;
        const char* service;
        std::string dados;
        const char* answerSchema;
        const char* cStat;
    } cases[] = {
        {"line break inside a signed note", "NFeAutorizacao4", EnviNFe(brokenNote, true),
         "retEnviNFe_v4.00.xsd", "588"},
        {"CR LF before the message", "NFeStatusServico4", "\r\n" + status, "retConsStatServ_v4.00.xsd",
         "588"},
        {"tab between two tags", "NFeStatusServico4",
         std::string(status).replace(status.find("<cUF>"), 0, "\t"), "retConsStatServ_v4.00.xsd", "588"},
        {"blank before an event", "NFeRecepcaoEvento4",
         EnvEvento(" " + SignAsCompany(Cancel(other, "135260000000001").Xml(), "infEvento")),
         "retEnvEvento_v1.00.xsd", "588"},
        {"500 KB exactly", "NFeStatusServico4", statusOfSize(512000), "retConsStatServ_v4.00.xsd", "215"},
        {"one byte over 500 KB", "NFeStatusServico4", statusOfSize(512001), "retConsStatServ_v4.00.xsd",
         "214"},
        {"lote over 500 KB", "NFeAutorizacao4",
         EnviNFe(Signed(nf) + "<x>" + std::string(600000, 'A') + "</x>", true), "retEnviNFe_v4.00.xsd",
         "214"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Answer is called with no client and no national flag, so every case goes to the state
        // address.
        const std::string ret = sim_->Answer(c.service, c.dados);
        EXPECT_TRUE(SchemaValid(ret, c.answerSchema));
        EXPECT_EQ(Field(ret, "cStat"), c.cStat) << ret.substr(0, 500);
        // No case may yield a protocol.
        EXPECT_EQ(ret.find("<nProt>"), std::string::npos);
    }
    // Refused whole: the well-formed note of the oversized lote was not authorized either.
    EXPECT_EQ(Field(sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(nf.Chave())), "cStat"), "217");
}

// Every signed document must be signed with a certificate that chains to the
// authority's trust anchor and is valid on its clock.
TEST_F(SimRejections, SignersCertificateMustChainToTheTrustAnchor) {
    // Static, so the directory and the certificates made in it last to the end of the program.
    static const TempDir dir;
    const auto& pki = SharedTestPki();
    const fs::path d = dir.path();
    // A single shell run with && between steps, so the first failing openssl step stops the chain
    // and rc is nonzero. Output goes to log.txt, which the ASSERT prints.
    const int rc = RunTool(
        // Self-signed, with the company's name and CNPJ.
        "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=EMPRESA TESTE LTDA:11222333000181' "
        "-keyout '" +
            (d / "self.key").string() + "' -out '" + (d / "self.pem").string() + "'" +
            // Issued by a CA the authority does not know.
            " && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=OUTRA AC' -keyout '" +
            (d / "ca.key").string() + "' -out '" + (d / "ca.pem").string() + "'" +
            " && openssl req -new -newkey rsa:2048 -nodes -subj '/CN=EMPRESA TESTE LTDA:11222333000181' "
            "-keyout '" +
            (d / "foreign.key").string() + "' -out '" + (d / "foreign.csr").string() + "'" +
            " && openssl x509 -req -in '" + (d / "foreign.csr").string() + "' -CA '" +
            (d / "ca.pem").string() + "' -CAkey '" + (d / "ca.key").string() +
            "' -set_serial 7 -days 30 -out '" + (d / "foreign.pem").string() + "'" +
            // The company's own expired certificate from the trusted CA.
            " && openssl pkcs12 -in '" + pki.expiredPfx.string() + "' -passin 'pass:" + pki.pfxPassword +
            "' -nocerts -nodes -out '" + (d / "expired.key").string() + "' && openssl pkcs12 -in '" +
            pki.expiredPfx.string() + "' -passin 'pass:" + pki.pfxPassword + "' -clcerts -nokeys -out '" +
            (d / "expired.pem").string() + "'",
        d / "log.txt");
    ASSERT_EQ(rc, 0) << ReadFile(d / "log.txt");

    NotaFiscal authorized;
    authorized.nNF = NextNumber();
    // A note authorized normally, which the signers below each try to cancel.
    const std::string nProt = sim_->Authorize(authorized);
    const struct {
        const char* what;
        ClientCert signer;
        const char* cStat;
    } signers[] = {
        {"self-signed", {d / "self.pem", d / "self.key"}, "293"},
        {"from an unknown CA", {d / "foreign.pem", d / "foreign.key"}, "293"},
        {"expired", {d / "expired.pem", d / "expired.key"}, "291"},
    };
    for (const auto& s : signers) {
        SCOPED_TRACE(s.what);
        NotaFiscal nf;
        nf.nNF = NextNumber();
        const std::string note = Authorization(Sign(nf.Xml(), "infNFe", s.signer.key, s.signer.cert));
        EXPECT_EQ(Field(note, "cStat", 1), s.cStat) << note;

        const std::string event = sim_->Answer(
            "NFeRecepcaoEvento4",
            EnvEvento(Sign(Cancel(authorized, nProt).Xml(), "infEvento", s.signer.key, s.signer.cert)));
        EXPECT_EQ(Field(event, "cStat", 1), s.cStat) << event;

        Inutilizacao inut;
        // A fresh number, so the only thing wrong with the request is its signature.
        inut.nIni = inut.nFin = NextNumber();
        const std::string voided =
            sim_->Answer("NFeInutilizacao4", Sign(inut.Xml(), "infInut", s.signer.key, s.signer.cert));
        EXPECT_TRUE(SchemaValid(voided, "retInutNFe_v4.00.xsd"));
        EXPECT_EQ(Field(voided, "cStat"), s.cStat) << voided;
    }
    // The note stays authorized: none of those cancellations counted.
    EXPECT_EQ(Field(sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(authorized.Chave())), "cStat"),
              "100");
}

// Requests that are not SOAP 1.2 for the address they were sent to get a SOAP
// fault, like the real servers; nothing from inside the document is expanded.
TEST_F(SimRejections, BadEnvelopesGetASoapFault) {
    const std::string status = StatusRequest();
    struct Case {
        const char* what;
        std::string path, body;
        long httpStatus;
    } cases[] = {
        {"SOAP 1.1 envelope", "/ws/NFeStatusServico4",
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><nfeDadosMsg "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\">" +
             status + "</nfeDadosMsg></soap:Body></soap:Envelope>",
         500},
        {"body namespace of another service", "/ws/NFeAutorizacao4",
         SoapEnvelope("NFeStatusServico4", status), 500},
        {"not XML", "/ws/NFeStatusServico4", "<soap12:Envelope", 500},
        {"document with an internal entity", "/ws/NFeStatusServico4",
         "<!DOCTYPE x [<!ENTITY e \"35\">]>" + SoapEnvelope("NFeStatusServico4", StatusRequest("2", "&e;")),
         500},
        {"unknown service", "/ws/NFeCadastro9", SoapEnvelope("NFeCadastro9", status), 404},
        {"body beyond the size limit", "/ws/NFeStatusServico4", std::string(2 * 1024 * 1024, ' '), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpResult r = Post(sim_->port(), c.path, c.body);
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, c.httpStatus) << r.body;
        if (c.httpStatus == 500) {
            EXPECT_NE(r.body.find("<soap:Fault>"), std::string::npos) << r.body;
            EXPECT_EQ(r.body.find("<cStat>"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zunfe::test::sim
