// The NF-e services against the simulator: what each sends, what it keeps of
// the answer, what it decides and what it does to the engine's notes.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/services_at_simulator.h"

namespace zunfe::test::sim {
namespace {

// Lists every regular file under pasta as paths relative to it, sorted so the result does not
// depend on directory iteration order. A missing folder gives an empty list.
std::vector<std::string> Arquivos(const fs::path& pasta) {
    std::vector<std::string> nomes;
    if (!fs::exists(pasta)) return nomes;
    for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.is_regular_file()) nomes.push_back(fs::relative(e.path(), pasta).string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

class Servicos : public ServicesAtSimulator {
  protected:
    void SetUp() override {
        ServicesAtSimulator::SetUp();
        conf_.WebServices.TimeOut = 20000;  // the simulator under the sanitizers on a busy machine
        // Replaces the engine's wait with a recorder. No time passes, and each wait in
        // milliseconds is appended to esperas_, so tests can check the retry schedule exactly.
        ctx_.Esperar = [this](std::chrono::milliseconds ms) {
            esperas_.push_back(static_cast<int>(ms.count()));
        };
    }

    // A note signed by the company, held by the engine.
    NotaFiscalXml& Nota(int nNF) {
        NotaFiscal nf;
        // Example: with base_ at 200, Nota(1) gives nNF 201 and cNF "20000201".
        nf.nNF = base_ + nNF;
        nf.cNF = std::to_string(20000000 + nf.nNF);
        notas_.LoadFromString(SignAsCompany(nf.Xml(), "infNFe"));
        // The note just loaded is the last one held, at Count() - 1.
        return notas_[notas_.Count() - 1];
    }
    // Drops the three-character prefix of the ID attribute, leaving the key used in file names and
    // queries.
    std::string Chave(const NotaFiscalXml& n) const { return n.NFe.infNFe.ID.substr(3); }

    // Each test's notes get numbers of their own: the simulator remembers every number.
    static inline int base_ = 0;
    // Filled only by the Esperar hook set in SetUp; each test starts with it empty.
    std::vector<int> esperas_;
};

TEST_F(Servicos, StatusAnswersAndSavesTheFourFiles) {
    conf_.Geral.Salvar = true;
    conf_.Geral.PathSalvar = (pasta_ / "ws").string();
    conf_.WebServices.Salvar = true;
    // With this flag the status call overwrites AguardarConsultaRet from the answer's TMed, as
    // checked below.
    conf_.WebServices.AjustaAguardaConsultaRet = true;
    std::vector<std::string> log;
    ctx_.FazerLog = [&](const std::string& l) { log.push_back(l); };
    // A fixed clock, so the timestamp that begins each saved file name is known in advance.
    ctx_.Agora = [] { return Clock::from_time_t(1797163200); };  // fixes the file prefix

    TNFeStatusServico status(ctx_);
    ASSERT_TRUE(status.Executar());
    EXPECT_EQ(status.cStat, 107);
    EXPECT_EQ(status.tpAmb, TZuTipoAmbiente::taHomologacao);
    EXPECT_EQ(status.cUF, 35);
    EXPECT_EQ(status.Msg(), status.xMotivo + "\r\n" + status.xObs);
    // TMed is in seconds and the setting in milliseconds; for example, TMed 1 gives 1000.
    EXPECT_EQ(conf_.WebServices.AguardarConsultaRet, status.TMed * 1000);
    EXPECT_EQ(ctx_.Status, TStatusZuNFe::stIdle);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Inicio TNFeStatusServico");

    EXPECT_EQ(
        status.EnvelopeSoap(),
        "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\"><consStatServ "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
        "versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ></nfeDadosMsg></"
        "soap12:Body></soap12:Envelope>");
    // Builds the expected prefix with localtime_r in the same 14-digit format, so the test expects
    // the engine to name files in local time.
    const std::string prefixo = [] {
        const std::time_t t = 1797163200;
        std::tm tm{};
        localtime_r(&t, &tm);
        char b[16];
        std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
        return std::string(b);
    }();
    const fs::path ws = pasta_ / "ws";
    // One request and one answer, each saved bare and inside its SOAP envelope.
    EXPECT_EQ(Arquivos(ws), (std::vector<std::string>{prefixo + "-ped-sta-soap.xml", prefixo + "-ped-sta.xml",
                                                      prefixo + "-sta-soap.xml", prefixo + "-sta.xml"}));
    EXPECT_EQ(ReadFile(ws / (prefixo + "-ped-sta.xml")), status.DadosMsg());
    EXPECT_EQ(ReadFile(ws / (prefixo + "-sta.xml")), status.RetWS());
    EXPECT_EQ(ReadFile(ws / (prefixo + "-sta-soap.xml")), status.RetornoWS());
    EXPECT_TRUE(SchemaValid(status.DadosMsg(), "consStatServ_v4.00.xsd"));
    EXPECT_TRUE(SchemaValid(status.RetWS(), "retConsStatServ_v4.00.xsd"));
}

TEST_F(Servicos, StatusFailuresGiveThePartsTexts) {
    struct Caso {
        const char* fault;
        std::string inicio;  // how the error text starts
        std::string contem;
    } casos[] = {
        {"http500", "Erro Interno: 0\r\nErro HTTP: 500\r\n", "Retorno diferente de 200-202"},
        {"http503", "Erro Interno: 0\r\nErro HTTP: 503\r\n", "Retorno diferente de 200-202"},
        {"close", "Erro Interno: 1203", "Erro HTTP: 0\r\n"},
        {"hang", "Erro Interno: 12002\r\nErro HTTP: 0\r\n", "TimeOut de Requisição"},
        {"empty", "Erro ao obter resposta do webservice.", ""},
        {"malformed", "Erro ao obter resposta do webservice.\r\n<?xml", ""},
        {"no-result", "Erro ao obter resposta do webservice.\r\n<?xml", "<soap:Body></soap:Body>"},
    };
    // One object is reused across all faults, so each case also shows that the previous failure
    // left cStat at 0 and the status idle.
    TNFeStatusServico status(ctx_);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fault);
        // A short time-out only where the server never answers: a loaded machine may be slow.
        const bool pendura = std::string(c.fault) == "hang";
        conf_.WebServices.TimeOut = pendura ? 1000 : 20000;
        sim_->Set({{"fault", c.fault}});
        const std::string erro = ErroDe([&] { status.Executar(); });
        // rfind with position 0 tests "starts with".
        EXPECT_EQ(erro.rfind(c.inicio, 0), 0u) << erro;
        EXPECT_NE(erro.find(c.contem), std::string::npos) << erro;
        if (std::string(c.fault) == "empty") {
            // For "empty" the whole text is the start, with nothing appended.
            EXPECT_EQ(erro, c.inicio);
        }
        EXPECT_EQ(status.cStat, 0);
        EXPECT_EQ(ctx_.Status, TStatusZuNFe::stIdle);
        // Clears the fault before the next case.
        sim_->Set({{"reset", "1"}});
    }
    // A well-formed answer with cStat 109 makes Executar return false instead of raising, unlike
    // the transport faults above.
    sim_->Set({{"fault", "paralysed-109"}});
    EXPECT_FALSE(status.Executar());
    EXPECT_EQ(status.cStat, 109);
    EXPECT_EQ(status.Msg(), status.xMotivo + "\r\n" + status.xObs);
}

TEST_F(Servicos, SynchronousAuthorizationMakesTheNfeProc) {
    base_ += 100;
    conf_.Arquivos.Salvar = true;
    conf_.Arquivos.PathNFe = (pasta_ / "nfe").string();
    NotaFiscalXml& nota = Nota(1);
    TNFeRecepcao rec(ctx_);
    rec.Lote = "42";
    rec.Sincrono = true;
    ASSERT_TRUE(rec.Executar()) << rec.Msg();
    EXPECT_EQ(rec.cStat, 100);
    // cStatLote is the batch's result and cStat the note's.
    EXPECT_EQ(rec.cStatLote, 104);
    EXPECT_FALSE(rec.Protocolo.empty());
    EXPECT_EQ(rec.DadosMsg().find("<?xml"), std::string::npos);
    EXPECT_EQ(rec.EnvelopeSoap().find("<?xml"), std::string::npos);
    EXPECT_TRUE(SchemaValid(rec.DadosMsg(), "enviNFe_v4.00.xsd"));

    EXPECT_EQ(nota.NFe.procNFe.nProt, rec.Protocolo);
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100);
    // After authorization XMLOriginal is rewritten as an nfeProc wrapping the NFe, and that same
    // text is saved as "<chave>-nfe.xml".
    EXPECT_NE(
        nota.XMLOriginal.find("<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe"),
        std::string::npos);
    EXPECT_TRUE(SchemaValid(nota.XMLOriginal, "procNFe_v4.00.xsd"));
    EXPECT_EQ(ReadFile(pasta_ / "nfe" / (Chave(nota) + "-nfe.xml")), nota.XMLOriginal);
}

TEST_F(Servicos, AsynchronousAuthorizationFollowsTheReceipt) {
    base_ += 100;
    sim_->Set({{"processing", "3"}});
    conf_.WebServices.AguardarConsultaRet = 2500;
    // Interval 0 here and 500 in the test below both record waits of 1000, so shorter intervals
    // are raised to that value.
    conf_.WebServices.SetTentativas(5);
    conf_.WebServices.SetIntervaloTentativas(0);
    NotaFiscalXml& nota = Nota(1);
    TNFeRecepcao rec(ctx_);
    rec.Lote = "43";
    ASSERT_TRUE(rec.Executar()) << rec.Msg();
    // 103 means the batch was received and a receipt given; the note's result comes from
    // TNFeRetRecepcao.
    EXPECT_EQ(rec.cStat, 103);
    ASSERT_FALSE(rec.Recibo.empty());

    TNFeRetRecepcao ret(ctx_);
    ret.Recibo = rec.Recibo;
    ASSERT_TRUE(ret.Executar()) << ret.Msg();
    // The first wait, then three answers 105 each followed by one interval.
    EXPECT_EQ(esperas_, (std::vector<int>{2500, 1000, 1000, 1000}));
    EXPECT_EQ(ret.cStat, 100);
    EXPECT_EQ(ret.ChaveNFe, Chave(nota));
    EXPECT_EQ(ret.Protocolo, nota.NFe.procNFe.nProt);
    EXPECT_TRUE(SchemaValid(nota.XMLOriginal, "procNFe_v4.00.xsd"));
}

TEST_F(Servicos, ReceiptListsTheNotesNotConfirmed) {
    base_ += 100;
    NotaFiscal nova, repetida;
    nova.nNF = base_ + 1;
    repetida.nNF = base_ + 2;
    nova.cNF = std::to_string(20000000 + nova.nNF);
    repetida.cNF = std::to_string(20000000 + repetida.nNF);
    const std::string xmlNova = SignAsCompany(nova.Xml(), "infNFe");
    const std::string xmlRepetida = SignAsCompany(repetida.Xml(), "infNFe");
    // The simulator already holds this number, so sending it again gets 204 while the new note
    // gets 100.
    sim_->Authorize(repetida);

    notas_.LoadFromString(xmlNova);
    notas_.LoadFromString(xmlRepetida);
    TNFeRecepcao rec(ctx_);
    rec.Lote = "46";
    ASSERT_TRUE(rec.Executar()) << rec.Msg();
    TNFeRetRecepcao ret(ctx_);
    ret.Recibo = rec.Recibo;
    ASSERT_TRUE(ret.Executar()) << ret.Msg();
    ASSERT_EQ(ret.ProtDFe.size(), 2u);
    EXPECT_EQ(notas_[0].NFe.procNFe.cStat, 100);
    EXPECT_EQ(notas_[1].NFe.procNFe.cStat, 204);
    // Msg lists only the notes not confirmed, one "nNF->cStat-xMotivo" line each, ending in CRLF.
    EXPECT_EQ(ret.Msg(), "Nota(s) não confirmadas:\r\n" + std::to_string(repetida.nNF) + "->204-" +
                             notas_[1].NFe.procNFe.xMotivo + "\r\n");
    // The object's own cStat and key come from the first protocol in the list.
    EXPECT_EQ(ret.cStat, ret.ProtDFe.front().cStat);
    EXPECT_EQ(ret.ChaveNFe, ret.ProtDFe.front().chDFe);
}

TEST_F(Servicos, ReceiptStillInProcessingAfterTheLastAttempt) {
    base_ += 100;
    // Ten processing answers outlast two attempts. The waits are the initial 3000 and then 1000
    // twice, and Executar ends false with cStat still 105.
    sim_->Set({{"processing", "10"}});
    conf_.WebServices.AguardarConsultaRet = 3000;
    conf_.WebServices.SetTentativas(2);
    conf_.WebServices.SetIntervaloTentativas(500);
    Nota(1);
    TNFeRecepcao rec(ctx_);
    rec.Lote = "44";
    ASSERT_TRUE(rec.Executar());
    TNFeRetRecepcao ret(ctx_);
    ret.Recibo = rec.Recibo;
    EXPECT_FALSE(ret.Executar());
    EXPECT_EQ(esperas_, (std::vector<int>{3000, 1000, 1000}));
    EXPECT_EQ(ret.cStat, 105);
    EXPECT_EQ(ctx_.Status, TStatusZuNFe::stIdle);
}

TEST_F(Servicos, QueryByKeyReportsAuthorizationAndCancellation) {
    base_ += 100;
    NotaFiscalXml& nota = Nota(1);
    TNFeRecepcao rec(ctx_);
    rec.Lote = "45";
    rec.Sincrono = true;
    ASSERT_TRUE(rec.Executar());
    const std::string chave = Chave(nota);

    TNFeConsulta cons(ctx_);
    // A key typed with a blank is accepted, so the blanks are dropped before the key is checked.
    cons.SetNFeChave(chave.substr(0, 4) + " " + chave.substr(4));
    ASSERT_TRUE(cons.Executar()) << cons.Msg();
    EXPECT_EQ(cons.cStat, 100);
    EXPECT_EQ(cons.Protocolo, rec.Protocolo);
    EXPECT_TRUE(SchemaValid(cons.DadosMsg(), "consSitNFe_v4.00.xsd"));

    Evento ev;
    ev.chave = chave;
    ev.detalhe = Cancelamento(rec.Protocolo);
    // The cancellation is made at the simulator directly, so only the query can tell the engine
    // about it.
    const std::string retEv =
        sim_->Answer("NFeRecepcaoEvento4", EnvEvento(SignAsCompany(ev.Xml(), "infEvento")));
    const std::string protCanc = Field(retEv, "nProt");
    ASSERT_FALSE(protCanc.empty()) << retEv;
    ASSERT_TRUE(cons.Executar()) << cons.Msg();
    EXPECT_EQ(cons.cStat, 101);
    EXPECT_EQ(cons.Protocolo, protCanc);
}

// An answer whose protocol names another key or carries a number that is not
// the SEFAZ's (15 digits) gives the note no protocol and writes no nfeProc.
TEST_F(Servicos, ProtocolsOfAnotherKeyOrOfAnotherFormGiveTheNoteNothing) {
    base_ += 100;
    conf_.Arquivos.Salvar = true;
    conf_.Arquivos.PathNFe = (pasta_ / "nfe").string();
    const struct {
        const char* fault;
        bool consulta;  // the query by key is the answer rewritten; the authorization is sound
    } cases[] = {
        {"answer-long-protocol", false},
        {"answer-quote-protocol", false},
        {"answer-other-key", true},
        {"answer-long-protocol", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.consulta ? " on the query" : " on the authorization"));
        notas_.Clear();
        const std::string assinada = Nota(++n).XMLOriginal;
        const std::string chave = Chave(notas_[0]);
        // fault-count 1 makes the fault strike once, only on the named service.
        sim_->Set({{"fault", c.fault},
                   {"fault-service", c.consulta ? "NFeConsultaProtocolo4" : "NFeAutorizacao4"},
                   {"fault-count", "1"}});
        TNFeRecepcao rec(ctx_);
        rec.Lote = "47";
        rec.Sincrono = true;
        // A bad protocol in the authorization answer makes Executar false. When the fault targets
        // the query, the authorization itself succeeds.
        EXPECT_EQ(rec.Executar(), c.consulta);
        if (c.consulta) {
            // The same note held again, as signed, and asked about by its key.
            notas_.Clear();
            notas_.LoadFromString(assinada);
            TNFeConsulta cons(ctx_);
            cons.SetNFeChave(chave);
            // The return value is ignored; only the state of the note is checked.
            cons.Executar();
        } else {
            EXPECT_FALSE(fs::exists(pasta_ / "nfe" / (chave + "-nfe.xml")));
        }
        const NotaFiscalXml& nota = notas_[0];
        EXPECT_EQ(nota.NFe.procNFe.nProt, "");
        EXPECT_EQ(nota.XMLOriginal.find("<nfeProc"), std::string::npos);
    }
}

TEST_F(Servicos, ChecksBeforeAnyExchange) {
    base_ += 100;
    TNFeConsulta cons(ctx_);
    // A key that is too short is refused before any exchange, and the error quotes it as typed.
    cons.SetNFeChave("3526 1211");
    EXPECT_EQ(ErroDe([&] { cons.Executar(); }), "Chave \"3526 1211\" inválida.");

    const NotaFiscalXml& nota = Nota(1);
    conf_.WebServices.Ambiente = TZuTipoAmbiente::taProducao;
    TNFeRecepcao rec(ctx_);
    EXPECT_EQ(ErroDe([&] { rec.Executar(); }),
              "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
              "(Configuracoes.WebServices.Ambiente)");
    conf_.WebServices.Ambiente = TZuTipoAmbiente::taHomologacao;
    const std::string xml = nota.XMLOriginal;
    // These 50 copies plus the note from Nota(1) make 51, one over the limit.
    for (int i = 0; i < 50; ++i) notas_.LoadFromString(xml);
    EXPECT_EQ(ErroDe([&] { rec.Executar(); }),
              "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51");
    // An empty RetornoWS shows that nothing was sent.
    EXPECT_TRUE(rec.RetornoWS().empty());
}

}  // namespace
}  // namespace zunfe::test::sim
