// The event and inutilização services against the simulator: the signed
// requests, the answers kept per event, and the processed documents saved,
// each judged by xmllint against the official schema and by xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>

#include "dfe/nfe_eventos.h"
#include "fixtures/services_at_simulator.h"
#include "fixtures/xml_check.h"

namespace zunfe::test::sim {
namespace {

class Eventos : public ServicesAtSimulator {
  protected:
    void SetUp() override {
        ServicesAtSimulator::SetUp();
        conf_.Arquivos.Salvar = true;
        conf_.Arquivos.SalvarEvento = true;
        conf_.Arquivos.PathNFe = (pasta_ / "nfe").string();
        conf_.Arquivos.PathEvento = (pasta_ / "eventos").string();
        conf_.Arquivos.PathInu = (pasta_ / "inu").string();
        conf_.Geral.TimeZone.modo = TZuModoTimeZone::tzTabelaAntiga;
    }

    NotaFiscal Nf(int nNF) const {
        NotaFiscal nf;
        nf.nNF = 5000 + nNF;
        nf.cNF = std::to_string(30000000 + nf.nNF);
        return nf;
    }
    // A note authorized at the simulator and held by the engine with its protocol.
    NotaFiscalXml& NotaAutorizada(int nNF) {
        notas_.LoadFromString(SignAsCompany(Nf(nNF).Xml(), "infNFe"));
        TNFeRecepcao rec(ctx_);
        rec.Lote = std::to_string(nNF);
        rec.Sincrono = true;
        EXPECT_TRUE(rec.Executar()) << rec.Msg();
        return notas_[notas_.Count() - 1];
    }
    static std::string Chave(const NotaFiscalXml& n) { return n.NFe.infNFe.ID.substr(3); }

    TItemEvento Cancelamento(const std::string& chave) const {
        TItemEvento item;
        item.InfEvento.chNFe = chave;
        item.InfEvento.tpEvento = TpcnTpEvento::teCancelamento;
        item.InfEvento.detEvento.xJust = "Cancelamento por erro de digitacao & conferencia";
        return item;
    }
};

TEST_F(Eventos, CancellationIsRegisteredSavedAndRefusedWhenRepeated) {
    const NotaFiscalXml& nota = NotaAutorizada(1);
    const std::string chave = Chave(nota);

    TNFeEnvEvento ev(ctx_);
    ev.Evento.push_back(Cancelamento(chave));
    ASSERT_TRUE(ev.EnviarEvento(7)) << ev.Msg();
    EXPECT_EQ(ev.cStat, 128);
    EXPECT_TRUE(ev.Alertas.empty());
    EXPECT_EQ(ev.DadosMsg().find("<?xml"), std::string::npos);
    EXPECT_EQ(SchemaErrors(ev.DadosMsg(), "envEventoCancNFe_v1.00.xsd"), "");

    const TInfEvento& inf = ev.Evento[0].InfEvento;
    EXPECT_EQ(inf.Id, "ID110111" + chave + "01");
    EXPECT_EQ(inf.CNPJ, "11222333000181");                   // the note's issuer
    EXPECT_EQ(inf.detEvento.nProt, nota.NFe.procNFe.nProt);  // the note's protocol
    const TRetInfEvento& ret = ev.Evento[0].RetInfEvento;
    EXPECT_EQ(ret.cStat, 135);
    EXPECT_FALSE(ret.nProt.empty());
    const fs::path arquivo = pasta_ / "eventos" / ("110111" + chave + "01-procEventoNFe.xml");
    EXPECT_EQ(ret.NomeArquivo, arquivo.string());
    ASSERT_TRUE(fs::exists(arquivo));
    const std::string proc = ReadFile(arquivo);
    EXPECT_EQ(proc, ret.XML);
    EXPECT_EQ(SchemaErrors(proc, "procEventoCancNFe_v1.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(proc, "infEvento"), "");

    // The same event again: the lote is processed, the event refused, nothing saved.
    fs::remove(arquivo);
    TNFeEnvEvento de_novo(ctx_);
    de_novo.Evento.push_back(Cancelamento(chave));
    ASSERT_TRUE(de_novo.EnviarEvento(8));
    EXPECT_EQ(de_novo.Evento[0].RetInfEvento.cStat, 573);
    EXPECT_FALSE(de_novo.Evento[0].RetInfEvento.xMotivo.empty());
    EXPECT_TRUE(de_novo.Evento[0].RetInfEvento.NomeArquivo.empty());
    EXPECT_FALSE(fs::exists(arquivo));
}

TEST_F(Eventos, CancellationWithoutProtocolAsksTheAuthorityByKey) {
    const NotaFiscalXml& autorizada = NotaAutorizada(2);
    const std::string chave = Chave(autorizada), assinada = autorizada.XMLAssinado;
    // The engine holds the signed note without its protocol, as after a lost answer.
    notas_.Clear();
    notas_.LoadFromString(assinada);
    const std::string nProt = sim_->Answer("NFeConsultaProtocolo4", ConsultaRequest(chave));

    TNFeEnvEvento ev(ctx_);
    ev.Evento.push_back(Cancelamento(chave));
    ASSERT_TRUE(ev.EnviarEvento(9));
    EXPECT_EQ(ev.Evento[0].InfEvento.detEvento.nProt, Field(nProt, "nProt"));
    EXPECT_EQ(ev.Evento[0].RetInfEvento.cStat, 135);
}

TEST_F(Eventos, CorrectionLetterAndEpecMakeValidSignedDocuments) {
    const std::string chaveCCe = Chave(NotaAutorizada(3));
    NotaFiscal contingencia = Nf(4);
    contingencia.tpEmis = "4";
    notas_.Clear();

    struct Caso {
        const char* nome;
        TItemEvento item;
        int cStat;
        std::string procSchema;
        std::string loteSchema;
    };
    TItemEvento cce;
    cce.InfEvento.chNFe = chaveCCe;
    cce.InfEvento.CNPJ = "11222333000181";
    cce.InfEvento.tpEvento = TpcnTpEvento::teCCe;
    cce.InfEvento.nSeqEvento = 0;  // sent as 1
    cce.InfEvento.detEvento.xCorrecao = "Endereco de entrega correto: Rua das Flores 100";
    cce.InfEvento.detEvento.xCondUso = Field(CartaCorrecao(), "xCondUso");

    TItemEvento epec;
    TInfEvento& e = epec.InfEvento;
    e.chNFe = contingencia.Chave();
    e.cOrgao = 91;
    e.CNPJ = "11222333000181";
    e.tpEvento = TpcnTpEvento::teEPECNFe;
    e.detEvento.cOrgaoAutor = 35;
    e.detEvento.verAplic = "ZUNFe 8.0";
    e.detEvento.dhEmi = {2026, 12, 13, 10, 0, 0};
    e.detEvento.IE = "111111111111";
    e.detEvento.dest.UF = "SP";
    e.detEvento.dest.CNPJCPF = contingencia.destCnpj;
    e.detEvento.dest.vNF = Money::FromText("100.00");
    e.detEvento.dest.vICMS = Money::FromText("18.00");

    Caso casos[] = {
        {"CC-e", cce, 135, "procCCeNFe_v1.00.xsd", "envCCe_v1.00.xsd"},
        {"EPEC", epec, 136, "procEPEC_v1.00.xsd", "envEPEC_v1.00.xsd"},
    };
    int64_t lote = 20;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFeEnvEvento ev(ctx_);
        ev.Evento.push_back(c.item);
        ASSERT_TRUE(ev.EnviarEvento(++lote)) << ev.Msg();
        EXPECT_EQ(SchemaErrors(ev.DadosMsg(), c.loteSchema), "");
        const TRetInfEvento& ret = ev.Evento[0].RetInfEvento;
        EXPECT_EQ(ret.cStat, c.cStat) << ret.xMotivo;
        EXPECT_EQ(ev.Evento[0].InfEvento.nSeqEvento, 1);
        ASSERT_FALSE(ret.NomeArquivo.empty());
        const std::string proc = ReadFile(ret.NomeArquivo);
        EXPECT_EQ(SchemaErrors(proc, c.procSchema), "");
        EXPECT_EQ(SignatureErrors(proc, "infEvento"), "");
    }
}

TEST_F(Eventos, ListChecksBeforeAnyExchange) {
    NotaFiscalXml& nota = NotaAutorizada(5);
    TNFeEnvEvento ev(ctx_);
    EXPECT_EQ(ErroDe([&] { ev.EnviarEvento(1); }), "ERRO: Nenhum Evento adicionado ao Lote");
    for (int i = 0; i < 21; ++i) ev.Evento.push_back(Cancelamento(Chave(nota)));
    EXPECT_EQ(ErroDe([&] { ev.EnviarEvento(1); }),
              "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21");
    ev.Evento.assign(1, Cancelamento(Nf(99).Chave()));
    EXPECT_EQ(ErroDe([&] { ev.EnviarEvento(1); }),
              "Não existe NFe com a chave [" + Nf(99).Chave() + "] carregada");
    // A justification the schema refuses stops the request before it leaves.
    ev.Evento.assign(1, Cancelamento(Chave(nota)));
    ev.Evento[0].InfEvento.detEvento.xJust = "curta";
    EXPECT_EQ(ErroDe([&] { ev.EnviarEvento(1); }).rfind("Falha na validação da Mensagem do Evento: ", 0), 0u);
    EXPECT_TRUE(ev.RetornoWS().empty());
}

TEST_F(Eventos, InutilizacaoVoidsTheRangeOnceAndKeepsTheRepeat) {
    TNFeInutilizacao inu(ctx_);
    inu.CNPJ = "11.222.333/0001-81";
    inu.Modelo = 55;
    inu.Serie = 1;
    inu.Ano = 2026;
    inu.NumeroInicial = 10;
    inu.NumeroFinal = 12;
    inu.Justificativa = "  Numeracao pulada por falha no sistema  ";
    inu.Inutiliza();
    EXPECT_EQ(inu.ID,
              "ID352611222333000181550010000000100000000"
              "12");
    EXPECT_EQ(Field(inu.DadosMsg(), "ano"), "26");
    EXPECT_EQ(Field(inu.DadosMsg(), "xJust"), "Numeracao pulada por falha no sistema");
    EXPECT_EQ(SchemaErrors(inu.DadosMsg(), "inutNFe_v4.00.xsd"), "");
    EXPECT_EQ(inu.cStat, 102);
    EXPECT_FALSE(inu.Protocolo.empty());
    const fs::path arquivo = pasta_ / "inu" /
                             "352611222333000181550010000000100000000"
                             "12-procInutNFe.xml";
    EXPECT_EQ(inu.NomeArquivo, arquivo.string());
    const std::string proc = ReadFile(arquivo);
    EXPECT_EQ(proc, inu.XML_ProcInutNFe);
    EXPECT_EQ(SchemaErrors(proc, "procInutNFe_v4.00.xsd"), "");
    EXPECT_EQ(SignatureErrors(proc, "infInut"), "");

    // Asked again (an answer that never arrived): 563 raises, and the processed document is there.
    const std::string protocolo = inu.Protocolo;
    fs::remove(arquivo);
    EXPECT_EQ(ErroDe([&] { inu.Inutiliza(); }), inu.xMotivo);
    EXPECT_EQ(inu.cStat, 563);
    EXPECT_EQ(inu.Protocolo, protocolo);
    EXPECT_EQ(SchemaErrors(ReadFile(arquivo), "procInutNFe_v4.00.xsd"), "");
}

TEST_F(Eventos, InutilizacaoChecksBeforeAnyExchange) {
    struct Caso {
        std::string cnpj, just;
        int modelo;
        std::string erro;
    } casos[] = {
        {"11222333000180", "Numeracao pulada por falha", 55, "CNPJ: 11222333000180, inválido."},
        {"11222333000181", "   ", 55,
         "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"},
        {"11222333000181", "Justificativa1", 55,
         "A Justificativa para Inutilização de numeração da Nota Fiscal Eletronica deve ter no minimo 15 "
         "caracteres"},
        {"11222333000181", "Numeracao pulada por falha", 57, "Modelo Inválido: 57"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.erro);
        TNFeInutilizacao inu(ctx_);
        inu.CNPJ = c.cnpj;
        inu.Justificativa = c.just;
        inu.Modelo = c.modelo;
        inu.Ano = 26;
        inu.NumeroInicial = inu.NumeroFinal = 900;
        EXPECT_EQ(ErroDe([&] { inu.Inutiliza(); }), c.erro);
        EXPECT_TRUE(inu.RetornoWS().empty());
    }
}

// Each lost-answer fault strikes after the authority acted. The failed call
// raises; what the next attempt does (query by key, or the same request again)
// finds the act done once, with its protocol.
TEST_F(Eventos, LostAnswersAreFoundAgainNotRepeated) {
    // Only the struck call waits for the short time-out; the calls that follow
    // get a generous one, so a busy machine does not turn them into time-outs.
    const auto struck = [&](const std::function<void()>& call) {
        conf_.WebServices.TimeOut = 1000;
        std::string erro = ErroDe(call);
        conf_.WebServices.TimeOut = 20000;
        return erro;
    };
    int n = 10;
    for (const char* fault : {"after-close", "after-empty", "after-hang"}) {
        SCOPED_TRACE(fault);
        notas_.Clear();
        n += 1;
        notas_.LoadFromString(SignAsCompany(Nf(n).Xml(), "infNFe"));
        NotaFiscalXml& nota = notas_[0];
        const std::string chave = Chave(nota);

        // Authorization: the query by key returns the protocol and completes the note.
        sim_->Set({{"fault", fault}, {"fault-count", "1"}});
        TNFeRecepcao rec(ctx_);
        rec.Lote = std::to_string(n);
        rec.Sincrono = true;
        EXPECT_NE(struck([&] { rec.Executar(); }), "(sem erro)");
        TNFeConsulta cons(ctx_);
        cons.SetNFeChave(chave);
        ASSERT_TRUE(cons.Executar()) << cons.Msg();
        EXPECT_EQ(cons.cStat, 100);
        EXPECT_EQ(nota.NFe.procNFe.nProt, cons.Protocolo);
        EXPECT_EQ(SchemaErrors(nota.XMLOriginal, "procNFe_v4.00.xsd"), "");

        // Cancellation: the repeat is refused as a duplicate; the query shows the first one.
        sim_->Set({{"fault", fault}, {"fault-count", "1"}});
        TNFeEnvEvento ev(ctx_);
        ev.Evento.push_back(Cancelamento(chave));
        // A kept-alive connection closed under a request may be retried by the
        // transport on a fresh one: then the first call already gets the refusal.
        if (struck([&] { ev.EnviarEvento(n); }) != "(sem erro)") {
            ev.Evento.assign(1, Cancelamento(chave));
            ASSERT_TRUE(ev.EnviarEvento(n));
        }
        EXPECT_EQ(ev.Evento[0].RetInfEvento.cStat, 573);
        ASSERT_TRUE(cons.Executar());
        EXPECT_EQ(cons.cStat, 101);
        EXPECT_EQ(cons.Protocolo.size(), 15u);
        EXPECT_NE(cons.Protocolo, nota.NFe.procNFe.nProt);  // the cancellation's, not the authorization's

        // Inutilização: the same range again answers 563 with the first protocol and its document.
        sim_->Set({{"fault", fault}, {"fault-count", "1"}});
        TNFeInutilizacao inu(ctx_);
        inu.CNPJ = "11222333000181";
        inu.Ano = 26;
        inu.NumeroInicial = inu.NumeroFinal = 7000 + n;
        inu.Justificativa = "Numeracao pulada por falha no sistema";
        EXPECT_NE(struck([&] { inu.Inutiliza(); }), "(sem erro)");
        EXPECT_NE(ErroDe([&] { inu.Inutiliza(); }), "(sem erro)");
        EXPECT_EQ(inu.cStat, 563);
        EXPECT_EQ(inu.Protocolo.size(), 15u);
        EXPECT_EQ(SchemaErrors(ReadFile(inu.NomeArquivo), "procInutNFe_v4.00.xsd"), "");
    }
}

}  // namespace
}  // namespace zunfe::test::sim
