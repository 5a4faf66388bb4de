#include "nfe/nfe_xml_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/engine_error.h"
#include "fixtures/nfe_samples.h"
#include "fixtures/temp_dir.h"
#include "nfe/nfe_xml_reader_campos.h"
#include "nfe/nfe_xml_writer.h"

namespace zunfe {
namespace {

std::string Escrever(TNFe& nfe) {
    return GerarXmlNFe(nfe).xml;
}

TNFe Ler(std::string_view xml) {
    TNFe nfe;
    TNFeXmlReader(&nfe).LerXml(xml);
    return nfe;
}

// Raises EZuDFeException and returns its message ("" when nothing raised).
std::string ErroAoLer(std::string_view xml) {
    try {
        Ler(xml);
    } catch (const EZuDFeException& e) {
        return e.what();
    }
    return "";
}

// A sample with an authorization protocol and a signature, as SEFAZ returns it.
TNFe Autorizada() {
    TNFe nfe = test::NFeSample("venda_normal");
    auto& p = nfe.procNFe;
    p.tpAmb = TZuTipoAmbiente::taProducao;
    p.verAplic = "SP_NFE_PL009_V4";
    p.dhRecbto = {2026, 3, 10, 14, 6, 30};
    p.nProt = "135260000012345";
    p.digVal = "xq7JdGm8FvFh0qA3z1cFYq6n2xA=";
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
    auto& s = nfe.signature;
    s.DigestValue = "xq7JdGm8FvFh0qA3z1cFYq6n2xA=";
    s.SignatureValue = "c2lnbmF0dXJl";
    s.X509Certificate = "Y2VydGlmaWNhZG8=";
    return nfe;
}

// ---- the inverse of the writer ---------------------------------------------------

TEST(TNFeXmlReader, WriteReadWriteGivesTheSameXmlForEverySample) {
    auto nomes = test::NFeSampleNames();
    ASSERT_FALSE(nomes.empty());
    for (const auto& nome : nomes) {
        SCOPED_TRACE(nome);
        TNFe original = test::NFeSample(nome);
        const std::string primeiro = Escrever(original);
        TNFe lido = Ler(primeiro);
        EXPECT_EQ(Escrever(lido), primeiro);
    }
    TNFe grande = test::NFeSampleWithItems(120);
    const std::string primeiro = Escrever(grande);
    TNFe lido = Ler(primeiro);
    EXPECT_EQ(lido.Det.Count(), 120u);
    EXPECT_EQ(Escrever(lido), primeiro);
}

TEST(TNFeXmlReader, ProcessedNoteRoundTripsWithProtocolAndSignature) {
    TNFe original = Autorizada();
    const std::string primeiro = Escrever(original);
    ASSERT_EQ(primeiro.rfind("<nfeProc", 0), 0u);

    TNFe lido = Ler(primeiro);
    EXPECT_EQ(Escrever(lido), primeiro);
    const auto& p = lido.procNFe;
    EXPECT_EQ(p.chDFe, original.infNFe.ID.substr(3));
    EXPECT_EQ(p.dhRecbto, (LocalDateTime{2026, 3, 10, 14, 6, 30}));
    EXPECT_EQ(p.nProt, "135260000012345");
    EXPECT_EQ(p.digVal, "xq7JdGm8FvFh0qA3z1cFYq6n2xA=");
    EXPECT_EQ(p.cStat, 100);
    EXPECT_EQ(p.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(p.verAplic, "SP_NFE_PL009_V4");
    EXPECT_EQ(lido.signature.URI, "#" + original.infNFe.ID);
    EXPECT_EQ(lido.signature.SignatureValue, "c2lnbmF0dXJl");
    EXPECT_EQ(lido.signature.X509Certificate, "Y2VydGlmaWNhZG8=");
}

// Values the round trip cannot show: what the reader itself decides.
TEST(TNFeXmlReader, ReadsHandWrittenDocument) {
    const std::string xml = R"(<NFe xmlns="http://www.portalfiscal.inf.br/nfe">
  <infNFe Id="NFe35260311222333000181550010000010011123456708" versao="4.00">
    <ide><cUF>35</cUF><cNF>00000000</cNF><natOp>VENDA</natOp><mod>55</mod><serie>1</serie><nNF>1001</nNF>
      <dhEmi>2026-03-10T14:05:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG>
      <tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal>
      <indPres>1</indPres><procEmi>0</procEmi><verProc>ZuNFe</verProc></ide>
    <emit><CPF>12345678909</CPF><xNome>FULANO</xNome><CRT>1</CRT></emit>
    <dest><CNPJ>12345678000195</CNPJ><enderDest><xLgr>RUA A</xLgr></enderDest><indIEDest>9</indIEDest></dest>
    <det nItem="5"><prod><cProd>A</cProd><qCom>1.23456</qCom><vUnCom>12.3456789012</vUnCom><vProd>15.24</vProd></prod>
      <imposto><ICMS><ICMSSN102><CSOSN>102</CSOSN></ICMSSN102></ICMS></imposto></det>
    <det nItem="9"><prod><cProd>B</cProd></prod>
      <imposto><ICMS><ICMSPart><orig>0</orig><CST>10</CST></ICMSPart></ICMS></imposto></det>
    <pag><detPag><tPag>03</tPag><vPag>15.24</vPag><card><tpIntegra>2</tpIntegra></card></detPag></pag>
  </infNFe>
</NFe>)";
    TNFe n = Ler(xml);
    EXPECT_EQ(n.infNFe.ID, "NFe35260311222333000181550010000010011123456708");
    EXPECT_DOUBLE_EQ(n.infNFe.Versao, 4.0);
    EXPECT_EQ(n.Ide.cNF, -2);  // a zero code is marked, never replaced by a random one
    EXPECT_EQ(n.Ide.dEmi, (LocalDateTime{2026, 3, 10, 14, 5, 0}));  // the issuer's local time, offset dropped
    EXPECT_EQ(n.Ide.tpAmb, TZuTipoAmbiente::taHomologacao);
    EXPECT_EQ(n.Emit.CNPJCPF, "12345678909");
    EXPECT_EQ(n.Emit.CRT, TCRT::crtSimplesNacional);
    EXPECT_EQ(n.Dest.EnderDest.cPais, 0);  // present group, absent element: empty, not the model's 1058
    EXPECT_EQ(n.Dest.EnderDest.xPais, "");
    EXPECT_EQ(n.Retirada.cPais, 0);  // absent group: construction defaults
    EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);

    ASSERT_EQ(n.Det.Count(), 2u);
    const auto& i1 = n.Det[0];
    const auto& i2 = n.Det[1];
    EXPECT_EQ(i1.Prod.nItem, 1);  // position in the document, not the nItem attribute
    EXPECT_EQ(i2.Prod.nItem, 2);
    EXPECT_EQ(i1.Prod.qCom.Format(4), "1.2346");
    EXPECT_DOUBLE_EQ(i1.Prod.vUnCom, 12.3456789012);
    EXPECT_EQ(i1.Imposto.ICMS.CSOSN, TCSOSNIcms::csosn102);
    EXPECT_EQ(i1.Imposto.ICMS.orig, TOrigemMercadoria::oeVazio);  // omitted by the writer only for oeVazio
    EXPECT_EQ(i2.Imposto.ICMS.CST, TCSTIcms::cstPart10);

    ASSERT_EQ(n.pag.Count(), 1u);
    EXPECT_EQ(n.pag[0].indPag, TIndicadorPagamento::ipNenhum);
    EXPECT_EQ(n.pag[0].tPag, TFormaPagamento::fpCartaoCredito);
    EXPECT_EQ(n.pag[0].tpIntegra, TtpIntegra::tiPagNaoIntegrado);
    EXPECT_EQ(n.pag[0].tBand, kBandeiraNaoInformada);
}

TEST(TNFeXmlReader, ReadingStartsFromAFreshDocument) {
    TNFe n = test::NFeSample("pagamentos");
    const std::string xml = Escrever(n);
    TNFeXmlReader(&n).LerXml(xml);
    TNFeXmlReader(&n).LerXml(xml);
    EXPECT_EQ(n.pag.Count(), test::NFeSample("pagamentos").pag.Count());
    EXPECT_EQ(Escrever(n), xml);
}

// ---- errors --------------------------------------------------------------------------

TEST(TNFeXmlReader, RefusesWhatItCannotRead) {
    const std::string escrito = [] {
        TNFe n = test::NFeSample("venda_normal");
        return Escrever(n);
    }();
    struct Caso {
        std::string nome, xml, mensagem;
    };
    const Caso casos[] = {
        {"vazio", "", "Arquivo xml da Nfe não carregado."},
        {"raiz errada", "<cteProc><CTe/></cteProc>", "Arquivo xml incorreto."},
        {"sem Id", R"(<NFe><infNFe versao="4.00"/></NFe>)", "Não encontrei o atributo: Id"},
        {"sem versao", R"(<NFe><infNFe Id="NFe1"/></NFe>)", "Não encontrei o atributo: versao"},
        {"codigo fora da tabela",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><tpNF>7</tpNF></ide></infNFe></NFe>)",
         "Valor string inválido para TTipoNFe: 7"},
        {"virgula decimal",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><det><prod><vProd>12,50</vProd></prod></det></infNFe></NFe>)",
         "Valor numérico inválido na tag <vProd>: 12,50"},
        {"data impossivel",
         R"(<NFe><infNFe Id="NFe1" versao="4.00"><ide><dhEmi>2026-02-30T10:00:00-03:00</dhEmi></ide></infNFe></NFe>)",
         "Data inválida na tag <dhEmi>: 2026-02-30T10:00:00-03:00"},
    };
    for (const auto& c : casos) EXPECT_EQ(ErroAoLer(c.xml), c.mensagem) << c.nome;

    // Truncated anywhere: the parser's own reason, never a crash or a half-read note.
    for (size_t corte : {escrito.size() / 3, escrito.size() - 1}) {
        std::string m = ErroAoLer(escrito.substr(0, corte));
        EXPECT_EQ(m.rfind("XML inválido: ", 0), 0u) << corte << ": " << m;
    }
    TNFe* semDestino = nullptr;
    EXPECT_THROW(
        {
            try {
                TNFeXmlReader(semDestino).LerXml(escrito);
            } catch (const EZuDFeException& e) {
                EXPECT_STREQ(e.what(), "Destino não informado, informe a classe [TNFe] de destino.");
                throw;
            }
        },
        EZuDFeException);
}

TEST(TNFeXmlReader, NeverLoadsOrExpandsEntities) {
    test::TempDir dir;
    const auto segredo = dir / "segredo.txt";
    test::WriteFile(segredo, "CONTEUDO-SECRETO");
    const std::string corpo =
        R"(<NFe><infNFe Id="NFe1" versao="4.00"><emit><xNome>&e;</xNome></emit></infNFe></NFe>)";
    std::string risos = "<!ENTITY l0 \"rarararararararararara\">";
    for (int i = 1; i < 12; ++i) {
        risos += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) risos += "&l" + std::to_string(i - 1) + ";";
        risos += "\">";
    }
    const std::string textos[] = {
        "<!DOCTYPE NFe [<!ENTITY e SYSTEM \"file://" + segredo.string() + "\">]>" + corpo,
        "<!DOCTYPE NFe [<!ENTITY % p SYSTEM \"file://" + segredo.string() + "\"> %p;]>" + corpo,
        "<!DOCTYPE NFe SYSTEM \"file://" + segredo.string() + "\">" + corpo,
        "<!DOCTYPE NFe [" + risos + "<!ENTITY e \"&l11;\">]>" + corpo,
        corpo,  // no DTD: an undeclared entity is a plain well-formedness error
    };
    for (const auto& t : textos) {
        for (const std::string& xml : {t, std::string(kDeclaracaoXmlUTF8) + t}) {
            const std::string m = ErroAoLer(xml);
            EXPECT_EQ(m.rfind("XML inválido: ", 0), 0u) << xml << "\n-> " << m;
            EXPECT_EQ(m.find("SECRETO"), std::string::npos);
        }
    }
    EXPECT_EQ(ErroAoLer(textos[0]), "XML inválido: declaração DOCTYPE não é aceita");
}

// ---- field kinds -------------------------------------------------------------------

TEST(CamposDoLeitor, DatesAndTimes) {
    struct Caso {
        std::string_view texto;
        std::optional<LocalDateTime> esperado;
    };
    const Caso casos[] = {
        {"2026-03-10T14:05:00-03:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10T14:05:00+01:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10T14:05:00Z", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10 14:05:00", LocalDateTime{2026, 3, 10, 14, 5, 0}},
        {"2026-03-10", LocalDateTime{2026, 3, 10, 0, 0, 0}},
        {"2024-02-29", LocalDateTime{2024, 2, 29, 0, 0, 0}},
        {"2026-03", LocalDateTime{2026, 3, 1, 0, 0, 0}},
        {"202603", LocalDateTime{2026, 3, 1, 0, 0, 0}},
        {"20260310", LocalDateTime{2026, 3, 10, 0, 0, 0}},
        {"0000-00-00", LocalDateTime{}},
        {"", LocalDateTime{}},
        {"2025-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-03-10T24:00:00", std::nullopt},
        {"10/03/2026", std::nullopt},
        {"ontem", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(LerDataHora(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(LerHora("14:05:09"), (LocalDateTime{1899, 12, 30, 14, 5, 9}));
    EXPECT_FALSE(LerHora("14:05:09").value().IsZero());
}

TEST(CamposDoLeitor, Numbers) {
    EXPECT_EQ(LerValor("1234.56785")->Raw(), 12345679);  // rounded half away from zero to money4
    EXPECT_EQ(LerValor("-0.00005")->Raw(), -1);
    EXPECT_EQ(LerValor("")->Raw(), 0);
    EXPECT_EQ(LerValor(".5")->Raw(), 5000);
    for (std::string_view ruim : {"1,5", "1.2.3", "1e3", "abc", "-", "99999999999999999999"})
        EXPECT_FALSE(LerValor(ruim)) << ruim;
    EXPECT_DOUBLE_EQ(*LerDecimal("0.1234567891"), 0.1234567891);
    EXPECT_FALSE(LerDecimal("1e3"));
    EXPECT_EQ(LerInteiro("3550308"), 3550308);
    EXPECT_EQ(LerInteiro("00001234"), 1234);
    EXPECT_EQ(LerInteiro("12a"), 0);
    EXPECT_EQ(LerInteiro(""), 0);
}

// ---- note files ---------------------------------------------------------------------

TEST(TNotasFiscaisXml, ProcessedFileGivesOneSignedNoteWithItsProtocol) {
    test::TempDir dir;
    TNFe nfe = Autorizada();
    const std::string xml = Escrever(nfe);
    const auto arquivo = dir / "proc-nfe.xml";
    test::WriteFile(arquivo, std::string(kDeclaracaoXmlUTF8) + xml);

    TNotasFiscaisXml notas;
    ASSERT_TRUE(notas.LoadFromFile(arquivo.string()));
    ASSERT_EQ(notas.Count(), 1u);
    const auto& nota = notas[0];
    EXPECT_EQ(nota.NomeArq, arquivo.string());
    EXPECT_EQ(nota.XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xml);
    EXPECT_EQ(nota.XMLAssinado, nota.XMLOriginal);
    EXPECT_EQ(nota.NFe.procNFe.cStat, 100);
    EXPECT_EQ(nota.NFe.procNFe.nProt, "135260000012345");
}

TEST(TNotasFiscaisXml, SplitsTextsAndTakesTheirEncoding) {
    TNFe a = test::NFeSample("venda_normal");
    TNFe b = test::NFeSample("devolucao");
    const std::string xa = Escrever(a), xb = Escrever(b);

    TNotasFiscaisXml notas;
    ASSERT_TRUE(notas.LoadFromString(std::string(kDeclaracaoXmlUTF8) + xa + "\r\n" +
                                     std::string(kDeclaracaoXmlUTF8) + xb));
    ASSERT_EQ(notas.Count(), 2u);
    EXPECT_EQ(notas[0].NFe.infNFe.ID, a.infNFe.ID);
    EXPECT_EQ(notas[1].NFe.infNFe.ID, b.infNFe.ID);
    EXPECT_EQ(notas[1].XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xb);  // unsigned: no signed text
    EXPECT_EQ(notas[1].XMLAssinado, "");
    notas.Clear();
    EXPECT_FALSE(notas.LoadFromString("<html>nada</html>"));

    // A file without declaration, and one with a byte-order mark, read as UTF-8;
    // a declared single-byte encoding is converted.
    test::TempDir dir;
    const std::string comAcento = [&] {
        std::string s = xa;
        s.replace(s.find("Pedido 4711"), 11, "Pedido \xC3\xA7");  // "Pedido ç"
        return s;
    }();
    struct Arquivo {
        std::string nome, bytes;
    };
    const Arquivo arquivos[] = {
        {"sem-declaracao.xml", comAcento},
        {"bom.xml", "\xEF\xBB\xBF" + std::string(kDeclaracaoXmlUTF8) + comAcento},
        {"latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                           std::string(xa).replace(xa.find("Pedido 4711"), 11, "Pedido \xE7")},
    };
    for (const auto& arq : arquivos) {
        test::WriteFile(dir / arq.nome, arq.bytes);
        TNotasFiscaisXml lidas;
        ASSERT_TRUE(lidas.LoadFromFile((dir / arq.nome).string())) << arq.nome;
        EXPECT_EQ(lidas[0].NFe.InfAdic.infCpl, "Pedido \xC3\xA7") << arq.nome;
        EXPECT_EQ(lidas[0].XMLOriginal.rfind(kDeclaracaoXmlUTF8, 0), 0u) << arq.nome;
    }

    std::istringstream stream(xa);
    stream.seekg(10);
    TNotasFiscaisXml doStream;
    EXPECT_TRUE(doStream.LoadFromStream(stream));
    EXPECT_EQ(doStream[0].NFe.infNFe.ID, a.infNFe.ID);
}

TEST(TNotasFiscaisXml, FailuresKeepTheNotesReadBefore) {
    TNFe a = test::NFeSample("venda_normal");
    const std::string bom = Escrever(a);
    TNotasFiscaisXml notas;
    EXPECT_THROW(notas.LoadFromString(bom + R"(<NFe><infNFe Id="NFe1"></infNFe></NFe>)"), EZuDFeException);
    ASSERT_EQ(notas.Count(), 1u);
    EXPECT_EQ(notas[0].NFe.infNFe.ID, a.infNFe.ID);

    try {
        notas.LoadFromFile("/nao/existe/nota.xml");
        ADD_FAILURE() << "no error for a missing file";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo: /nao/existe/nota.xml não encontrado.");
    }
}

TEST(TNotasFiscaisXml, RegeneratesWhenAsked) {
    TNFe a = test::NFeSample("venda_normal");
    const std::string xml = Escrever(a);
    TNotasFiscaisXml notas;
    int geradas = 0;
    notas.GerarXml = [&](NotaFiscalXml& nota) {
        ++geradas;
        nota.XMLOriginal = "regerada:" + nota.NFe.infNFe.ID;
    };
    notas.LoadFromString(xml);
    EXPECT_EQ(geradas, 0);
    notas.LoadFromString(xml, true);
    EXPECT_EQ(geradas, 1);
    EXPECT_EQ(notas[1].XMLOriginal, "regerada:" + a.infNFe.ID);

    TNotasFiscaisXml padrao;  // the writer itself
    padrao.LoadFromString(xml, true);
    EXPECT_EQ(padrao[0].XMLOriginal, std::string(kDeclaracaoXmlUTF8) + xml);
}

}  // namespace
}  // namespace zunfe
