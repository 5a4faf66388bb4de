/*
 * Drives GerarXmlNFe over named sample notes and checks the exact XML text it returns. Each test
 * loads a fresh sample through Write, may edit the TNFe in a callback, passes
 * TNFeXmlWriterOptions, and then searches the output for literal fragments, so spacing, element
 * order and decimal places all count. Written keeps the writer's text, its alert lines and the
 * TNFe after generation, so tests can also check values the writer stores back into the document.
 * Element cuts one element out of the text to keep a check inside it. A few tests check against
 * external tools: openssl for the hash and a signer plus schema check for the layout.
 */
#include "nfe/nfe_xml_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures/nfe_samples.h"
#include "fixtures/temp_dir.h"
#include "fixtures/xml_check.h"

namespace zunfe {
namespace {

// Result of one Write call; nfe is the very object the writer received, so values the writer fills
// in (SEM GTIN, cEnq, homologation texts) are visible here.
struct Written {
    std::string xml;
    std::vector<std::string> alertas;
    TNFe nfe;
    // A plain substring search: a fragment may span several adjacent elements, and it must match
    // the writer's formatting byte for byte.
    bool Has(const std::string& fragment) const { return xml.find(fragment) != std::string::npos; }
    // Matches only an alert equal to the whole line; a partial text never counts.
    bool Alert(const std::string& line) const {
        for (const auto& a : alertas)
            if (a == line) return true;
        return false;
    }
    // Joins alerts one per line for failure messages; with no alerts it gives an empty string.
    std::string Alerts() const {
        std::string s;
        for (const auto& a : alertas) s += a + "\n";
        return s;
    }
};

// An empty change skips the edit, and default options give the writer's defaults, so Write("x") is
// the untouched sample.
Written Write(const std::string& sample, const std::function<void(TNFe&)>& change = {},
              TNFeXmlWriterOptions options = {}) {
    // The sample sits in w before the writer runs because GerarXmlNFe gets w.nfe itself, so
    // anything it writes back stays in the result.
    Written w{{}, {}, test::NFeSample(sample)};
    if (change) change(w.nfe);
    auto out = GerarXmlNFe(w.nfe, options);
    w.xml = out.xml;
    w.alertas = out.alertas;
    return w;
}

// The text between <tag> and the matching </tag> of the first occurrence.
std::string Element(const std::string& xml, const std::string& tag) {
    // "<tag>" alone would miss an element with attributes such as infNFe Id=..., hence the second
    // try with a trailing space; neither form matches a longer name that shares the prefix.
    auto b = xml.find("<" + tag + ">");
    if (b == std::string::npos) b = xml.find("<" + tag + " ");
    // The "(absent)" text lets a table of expected results state that the element must not appear.
    if (b == std::string::npos) return "(absent)";
    // The first closing tag after the start ends the result, so the element must not contain a
    // nested element of the same name.
    auto e = xml.find("</" + tag + ">", b);
    // The closing tag is the name plus three characters for "</" and ">"; for "prod" that is 4 + 3
    // = 7.
    return xml.substr(b, e + tag.size() + 3 - b);
}

TEST(NFeXmlWriter, DocumentShape) {
    auto w = Write("venda_normal");
    // rfind with position 0 only tries offset 0, so a result of 0 is a starts-with test.
    EXPECT_EQ(w.xml.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe", 0), 0u);
    EXPECT_EQ(w.xml.find("<?xml"), std::string::npos);
    EXPECT_EQ(w.xml.find("/>"), std::string::npos);          // never self-closing
    EXPECT_EQ(w.xml.find('\n'), std::string::npos);          // not indented
    EXPECT_EQ(w.xml.find("<Signature"), std::string::npos);  // unsigned document: no signature
}

// Integer codes are zero-padded to fixed widths and each decimal field has its own scale: cNF 1234
// becomes "00001234", CEP 1310100 becomes "01310100", qCom has 4 places, vUnCom 10, money values
// 2, pICMS 4, qLote and pesoL 3, while qVol is a bare integer.
TEST(NFeXmlWriter, ValueFormats) {
    auto w = Write("venda_normal", [](TNFe& n) {
        n.Ide.cNF = 1234;
        n.Emit.EnderEmit.CEP = 1310100;
        n.Det[0].Prod.vFrete = 0;
        n.Det[0].Imposto.ICMS.vICMS = 0;
    });
    EXPECT_TRUE(w.Has("<cNF>00001234</cNF>"));
    EXPECT_TRUE(w.Has("<cUF>35</cUF>"));
    EXPECT_TRUE(w.Has("<cMunFG>3550308</cMunFG>"));
    EXPECT_TRUE(w.Has("<CEP>01310100</CEP>"));
    // vFrete set to 0 on item 0 must not appear at the end of prod; the next check searches the
    // whole prod element, so it does not depend on position.
    EXPECT_FALSE(w.Has("<vFrete>0.00</vFrete></prod>"));
    EXPECT_EQ(Element(w.xml, "prod").find("vFrete"), std::string::npos);  // optional zero: left out
    EXPECT_TRUE(w.Has("<vICMS>0.00</vICMS>"));                            // required zero: written
    // The sample's line gives a worked check: qCom 2 × vUnCom 49.9 = vProd 99.80.
    EXPECT_TRUE(w.Has("<qCom>2.0000</qCom><vUnCom>49.9000000000</vUnCom><vProd>99.80</vProd>"));
    EXPECT_TRUE(w.Has("<pICMS>18.0000</pICMS>"));
    EXPECT_TRUE(w.Has("<qLote>2.000</qLote>"));
    EXPECT_TRUE(w.Has("<pesoL>10.500</pesoL>"));
    EXPECT_TRUE(w.Has("<vol><qVol>0</qVol><esp>ENVELOPE</esp></vol>"));
    EXPECT_TRUE(w.Has("<IE>ISENTO</IE>"));
    EXPECT_TRUE(w.Has("<IE>244070725110</IE>"));  // digits only
    EXPECT_TRUE(w.Has("<fone>1133334444</fone>"));
}

// ICMSTot carries every value of layout 4.00; only the monophasic ones and
// vTotTrib are left out when zero.
TEST(NFeXmlWriter, IcmsTotalsWriteTheInterstateShareEvenWhenZero) {
    auto w = Write("venda_normal");
    const std::string tot = Element(w.xml, "ICMSTot");
    // One literal sequence pins both the presence of the three zero interstate values and their
    // place between vICMSDeson and vFCP.
    EXPECT_NE(tot.find("</vICMSDeson><vFCPUFDest>0.00</vFCPUFDest><vICMSUFDest>0.00</vICMSUFDest>"
                       "<vICMSUFRemet>0.00</vICMSUFRemet><vFCP>"),
              std::string::npos)
        << tot;
    // The sample has no monophasic values, so the zero qBCMono is dropped from the totals.
    EXPECT_EQ(tot.find("<qBCMono>"), std::string::npos) << tot;
}

// dhSaiEnt is dSaiEnt with the zone offset; the separate hour field never moves it.
TEST(NFeXmlWriter, ExitDateTimeComesFromDSaiEntAlone) {
    struct Caso {
        LocalDateTime dSaiEnt, hSaiEnt;
        std::string dhSaiEnt;
    };
    // hora carries only a time of day; every case shows it never reaches dhSaiEnt.
    const LocalDateTime hora{1899, 12, 30, 15, 30, 0};
    // The first case keeps T00:00:00 although hora holds 15:30, and the last case drops the
    // element when dSaiEnt is empty, even with an hour set.
    const Caso casos[] = {
        {{2026, 3, 10, 0, 0, 0}, hora, "<dhSaiEnt>2026-03-10T00:00:00-03:00</dhSaiEnt>"},
        {{2026, 3, 10, 16, 0, 0}, hora, "<dhSaiEnt>2026-03-10T16:00:00-03:00</dhSaiEnt>"},
        {{2026, 3, 11, 0, 0, 0}, {}, "<dhSaiEnt>2026-03-11T00:00:00-03:00</dhSaiEnt>"},
        {{}, hora, "(absent)"},
    };
    TNFeXmlWriterOptions manual;
    // A manual offset makes the expected text independent of the machine's zone and of the state
    // table.
    manual.TimeZone = {TZuModoTimeZone::tzManual, "-03:00"};
    for (const auto& c : casos) {
        auto w = Write(
            "venda_normal",
            [&](TNFe& n) {
                n.Ide.dSaiEnt = c.dSaiEnt;
                n.Ide.hSaiEnt = c.hSaiEnt;
            },
            manual);
        EXPECT_EQ(Element(w.xml, "dhSaiEnt"), c.dhSaiEnt);
    }
}

// The defaults turn each line break into ';', strip accents, collapse runs of spaces and trim the
// ends, and XML-escape &, < and >.
TEST(NFeXmlWriter, TextCleaning) {
    auto w = Write("venda_normal", [](TNFe& n) {
        n.InfAdic.infCpl = "A\r\nB\rC\nD";
        n.Det[0].Prod.xProd = "  CONSTRUÇÃO   CIVIL  ";
        n.Det[1].Prod.xProd = "Ñandú ÆØ ß × ÷";
        n.Dest.xNome = "AÇOS & <LIGAS>";
    });
    // "\r\n" yields a single ';', so a Windows line break counts as one break, not two.
    EXPECT_TRUE(w.Has("<infCpl>A;B;C;D</infCpl>"));
    EXPECT_TRUE(w.Has("<xProd>CONSTRUCAO CIVIL</xProd>"));
    // The expected mapping shows special letters and signs each replaced by one character (Ø to 0,
    // ß to B, × to x, ÷ to /), while Æ is kept.
    EXPECT_TRUE(w.Has("<xProd>Nandu Æ0 B x /</xProd>"));
    EXPECT_TRUE(w.Has("<xNome>ACOS &amp; &lt;LIGAS&gt;</xNome>"));

    // With both cleanings off and QuebraLinha set to "\n", accents and repeated spaces survive and
    // the CRLF becomes a single "\n".
    TNFeXmlWriterOptions keep;
    keep.RetirarAcentos = false;
    keep.RetirarEspacos = false;
    keep.QuebraLinha = "\n";
    auto k = Write(
        "venda_normal", [](TNFe& n) { n.InfAdic.infCpl = "AÇÃO   X\r\nY"; }, keep);
    EXPECT_TRUE(k.Has("<infCpl>AÇÃO   X\nY</infCpl>"));
}

// The QR code is written in one of two ways: the first URL form goes inside CDATA, and the second,
// pipe-separated form is written as plain text. In both, urlChave follows qrCode inside
// infNFeSupl.
TEST(NFeXmlWriter, QrCodeOfNfce) {
    const std::string old =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?chNFe=1&nVersao=100&tpAmb=2&x=1";
    auto a = Write("venda_normal", [&](TNFe& n) {
        n.infNFeSupl.qrCode = old;
        n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
    });
    EXPECT_TRUE(a.Has("<infNFeSupl><qrCode><![CDATA[" + old + "]]></qrCode><urlChave>"));
    const std::string v2 =
        "https://www.homologacao.nfce.fazenda.sp.gov.br/"
        "qrcode?p=35260311222333000181650010000010011123456708|2|2|1|ABC";
    auto b = Write("venda_normal", [&](TNFe& n) {
        n.infNFeSupl.qrCode = v2;
        n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
    });
    EXPECT_TRUE(b.Has("<qrCode>" + v2 + "</qrCode>"));
}

// A blank cEAN or cEANTrib becomes "SEM GTIN" only when dEmi is later than 2018-12-01 23:59:59.
// The change is made both in the XML and in the TNFe.
TEST(NFeXmlWriter, SemGtinFromDecember2018) {
    auto clear = [](LocalDateTime when) {
        return [when](TNFe& n) {
            n.Ide.dEmi = when;
            // dSaiEnt is emptied so that each case carries only its dEmi.
            n.Ide.dSaiEnt = {};
            // A single space counts as blank, the same as an empty string.
            n.Det[0].Prod.cEAN = " ";
            n.Det[0].Prod.cEANTrib = "";
        };
    };
    auto after = Write("venda_normal", clear({2018, 12, 2, 0, 0, 0}));
    EXPECT_TRUE(after.Has("<cEAN>SEM GTIN</cEAN>"));
    EXPECT_EQ(after.nfe.Det[0].Prod.cEAN, "SEM GTIN");  // written back into the document
    EXPECT_EQ(after.nfe.Det[0].Prod.cEANTrib, "SEM GTIN");
    auto on = Write("venda_normal", clear({2018, 12, 1, 23, 59, 59}));
    // At 23:59:59 on 1 December the cut-off has not been reached, so the element stays empty and
    // no alert is raised.
    EXPECT_TRUE(on.Has("<cEAN></cEAN>"));
    EXPECT_TRUE(on.alertas.empty()) << on.Alerts();
}

TEST(NFeXmlWriter, LpgPercentages) {
    auto w = Write("combustivel", [](TNFe& n) {
        n.Det[0].Prod.comb.pGNn = 99.5;
        n.Det[0].Prod.comb.pGNi = 0;
    });
    // pGLP has 2 places and pGNn and pGNi have 4; a zero pGNi is still written.
    EXPECT_TRUE(w.Has("<pGLP>100.00</pGLP><pGNn>99.5000</pGNn><pGNi>0.0000</pGNi>"));
}

TEST(NFeXmlWriter, IcmsGroupsAndRateDecimals) {
    // Every item gets pMVAST 40, so each ST block that writes it shows the field's scale for that
    // group.
    auto withMva = [](TNFe& n) {
        for (auto& d : n.Det) d.Imposto.ICMS.pMVAST = 40;
    };
    auto w = Write("icms_diversos", withMva);
    // Cuts the text at the first CST 10 ICMSPart so the prefix test below covers that group only.
    // If the group is missing, substr throws std::out_of_range and the test errors.
    const std::string part10 = w.xml.substr(w.xml.find("<ICMSPart><orig>2</orig><CST>10</CST>"));
    EXPECT_EQ(
        part10.rfind("<ICMSPart><orig>2</orig><CST>10</CST><modBC>3</modBC><vBC>100.00</vBC>"
                     "<pRedBC>10.00</pRedBC><pICMS>12.0000</pICMS><vICMS>12.00</vICMS><modBCST>4</modBCST>"
                     "<pMVAST>40.0000</pMVAST><vBCST>150.00</vBCST>",
                     0),
        0u)
        << part10.substr(0, 400);
    EXPECT_TRUE(w.Has("<pBCOp>50.0000</pBCOp><UFST>MG</UFST></ICMSPart>"));
    // The same fields get different scales by group: ICMSPart writes pRedBC with 2 places and
    // pMVAST with 4, while ICMS90 writes pRedBC with 4 and pMVAST with 2.
    EXPECT_TRUE(
        w.Has("<CST>90</CST><modBC>3</modBC><vBC>100.00</vBC><pRedBC>10.0000</pRedBC><pICMS>12.0000</pICMS>"
              "<vICMS>12.00</vICMS><modBCST>4</modBCST><pMVAST>40.00</pMVAST>"));
    // ICMS90 without ST values: only the own-operation block.
    EXPECT_TRUE(
        w.Has("<ICMS90><orig>2</orig><CST>90</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>7.0000</pICMS>"
              "<vICMS>7.00</vICMS></ICMS90>"));
    // CST 41 appears twice: in ICMSST with retained and destination values, and in ICMS40 with
    // nothing after CST.
    EXPECT_TRUE(
        w.Has("<ICMSST><orig>2</orig><CST>41</CST><vBCSTRet>100.00</vBCSTRet><vICMSSTRet>18.00</vICMSSTRet>"
              "<vBCSTDest>100.00</vBCSTDest><vICMSSTDest>12.00</vICMSSTDest></ICMSST>"));
    EXPECT_TRUE(w.Has("<ICMS40><orig>2</orig><CST>41</CST></ICMS40>"));
    EXPECT_TRUE(
        w.Has("<ICMS40><orig>2</orig><CST>40</CST><vICMSDeson>18.00</vICMSDeson><motDesICMS>3</motDesICMS></"
              "ICMS40>"));
    // pDif 33.3333 keeps 4 places, so a third is cut at the fourth place.
    EXPECT_TRUE(w.Has("<pDif>33.3333</pDif><vICMSMonoDif>41.90</vICMSMonoDif>"));

    // ICMS51: SP, RJ and PR require every deferral field, zeros included.
    EXPECT_TRUE(
        w.Has("<ICMS51><orig>2</orig><CST>51</CST><modBC>3</modBC><pRedBC>0.0000</pRedBC><vBC>100.00</vBC>"
              "<pICMS>18.0000</pICMS><vICMSOp>18.00</vICMSOp><pDif>100.0000</pDif><vICMSDif>18.00</vICMSDif>"
              "<vICMS>0.00</vICMS></ICMS51>"));
    // Moving the issuer to code 31 drops the zero pRedBC and vICMS from ICMS51, so the full field
    // set is written only for the states in the comment above.
    auto mg = Write("icms_diversos", [](TNFe& n) {
        n.Ide.cUF = 31;
        n.Ide.cMunFG = 3106200;
    });
    EXPECT_TRUE(
        mg.Has("<ICMS51><orig>2</orig><CST>51</CST><modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS>"
               "<vICMSOp>18.00</vICMSOp><pDif>100.0000</pDif><vICMSDif>18.00</vICMSDif></ICMS51>"));

    // Monophasic CSTs keep their groups for a Simples Nacional issuer; the
    // others go to the CSOSN groups.
    auto sn = Write("icms_diversos", [](TNFe& n) {
        // Every item gets CSOSN 102 under the Simples Nacional regime, which decides whether each
        // item ends up in a CST group or a CSOSN group.
        n.Emit.CRT = TCRT::crtSimplesNacional;
        for (auto& d : n.Det) d.Imposto.ICMS.CSOSN = TCSOSNIcms::csosn102;
    });
    EXPECT_TRUE(sn.Has(
        "<ICMS02><orig>2</orig><CST>02</CST><qBCMono>100.0000</qBCMono><adRemICMS>1.2571</adRemICMS>"));
    EXPECT_TRUE(sn.Has("<ICMSSN102><orig>2</orig><CSOSN>102</CSOSN></ICMSSN102>"));
    // The CST 20 item no longer has an ICMS20 group once the issuer is under Simples Nacional.
    EXPECT_FALSE(sn.Has("<ICMS20>"));
    auto simples = Write("simples_nacional");
    EXPECT_TRUE(simples.Has("<ICMSSN102><CSOSN>102</CSOSN></ICMSSN102>"));  // orig left out when empty
    EXPECT_TRUE(simples.Has("<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.5600</pCredSN>"));
    EXPECT_TRUE(
        simples.Has("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><modBC>3</modBC><vBC>100.00</vBC>"
                    "<pICMS>12.0000</pICMS><vICMS>12.00</vICMS><pCredSN>1.2500</pCredSN>"));
}

// With CamposFatObrigatorios off, a zero vDesc is left out of fat. With the default, vDesc 0.00 is
// written before vLiq.
TEST(NFeXmlWriter, BillingDiscountFollowsCamposFatObrigatorios) {
    TNFeXmlWriterOptions desc;
    desc.CamposFatObrigatorios = false;  // naoMostrarFatDesc on
    EXPECT_TRUE(Write("venda_normal", {}, desc)
                    .Has("<fat><nFat>1001</nFat><vOrig>272.75</vOrig><vLiq>272.75</vLiq></fat>"));
    EXPECT_TRUE(Write("venda_normal").Has("<vDesc>0.00</vDesc><vLiq>272.75</vLiq></fat>"));
}

TEST(NFeXmlWriter, RetainedStForcedByRejection938) {
    auto zeros = [](TNFe& n) {
        auto& i = n.Det[2].Imposto.ICMS;  // the ICMS60 item
        i.vBCSTRet = i.pST = i.vICMSSubstituto = i.vICMSSTRet = 0;
        i.pRedBCEfet = i.vBCEfet = i.pICMSEfet = i.vICMSEfet = 0;
    };
    // The ICMS60 item carries only zero retained and effective values, so any such field in the
    // output comes from the option alone.
    TNFeXmlWriterOptions forced;
    forced.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre;
    EXPECT_TRUE(Write("substituicao", zeros, forced)
                    .Has("<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST>"
                         "<vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet></ICMS60>"));
    // Without the option, the zero fields are dropped and ICMS60 ends right after CST.
    EXPECT_TRUE(Write("substituicao", zeros).Has("<ICMS60><orig>0</orig><CST>60</CST></ICMS60>"));
    forced.ForcarGerarTagRejeicao938 =
        TForcarGeracaoTag::fgtSomenteHomologacao;  // production note: not forced
    EXPECT_TRUE(Write("substituicao", zeros, forced).Has("<CST>60</CST></ICMS60>"));

    // The 906 option is checked with indFinal set to final consumer, and it writes the zero
    // effective-value fields after CST.
    TNFeXmlWriterOptions f906;
    f906.ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtSempre;
    auto consumer = [&](TNFe& n) {
        zeros(n);
        n.Ide.indFinal = TConsumidorFinal::cfConsumidorFinal;
    };
    EXPECT_TRUE(Write("substituicao", consumer, f906)
                    .Has("<CST>60</CST><pRedBCEfet>0.0000</pRedBCEfet><vBCEfet>0.00</vBCEfet>"));
}

// For a foreign recipient, the writer emits an empty idEstrangeiro and fixed placeholder address
// values. A domestic recipient is identified by CNPJ instead.
TEST(NFeXmlWriter, ForeignRecipient) {
    auto w = Write("importacao");
    EXPECT_TRUE(w.Has("<dest><idEstrangeiro></idEstrangeiro><xNome>GLOBAL SUPPLIER INC</xNome>"));
    EXPECT_TRUE(w.Has("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF><cPais>249</cPais>"));
    auto br = Write("venda_normal");
    EXPECT_TRUE(br.Has("<dest><CNPJ>12345678000195</CNPJ>"));
}

TEST(NFeXmlWriter, HomologationTexts) {
    auto w = Write("homologacao");
    // The recipient name is replaced in homologation, both in the XML and in the TNFe.
    EXPECT_TRUE(w.Has("<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"));
    EXPECT_EQ(w.nfe.Dest.xNome, "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(w.nfe.Det[0].Prod.xProd, "CAMISETA ALGODAO");  // tpImp retrato keeps the product
    // With this print type, the first item's xProd is also replaced; the line after shows the
    // second item is left as it was.
    auto s = Write("homologacao", [](TNFe& n) { n.Ide.tpImp = TZuTipoImpressao::tiSimplificadoTipo2; });
    EXPECT_EQ(s.nfe.Det[0].Prod.xProd, "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
    EXPECT_EQ(s.nfe.Det[1].Prod.xProd, "CAMISETA ALGODAO");  // only the first item
}

TEST(NFeXmlWriter, References) {
    // New() appends one more reference, with only CNPJCPF set, to the sample's references.
    auto w = Write("devolucao", [](TNFe& n) { n.Ide.NFref.New().RefNFP.CNPJCPF = "12345678909"; });
    EXPECT_TRUE(w.Has("<NFref><refNFe>35260212345678000195550010000004561000004563</refNFe></NFref>"));
    EXPECT_TRUE(w.Has("<refNF><cUF>35</cUF><AAMM>2601</AAMM><CNPJ>12345678000195</CNPJ><mod>01</mod>"));
    EXPECT_TRUE(
        w.Has("<refNFP><cUF>35</cUF><AAMM>2512</AAMM><CPF>12345678909</CPF><IE>ISENTO</IE><mod>04</mod>"));
    EXPECT_TRUE(w.Has("<NFref></NFref>"));  // a producer-note marker without number
    EXPECT_TRUE(
        w.Has("<impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>6.00</vIPIDevol></IPI></impostoDevol>"));
    // cEnq 999 is written in the XML and also stored back into the item's IPI.
    EXPECT_TRUE(w.Has("<IPI><cEnq>999</cEnq>"));
    EXPECT_EQ(w.nfe.Det[0].Imposto.IPI.cEnq, "999");
}

// When only pICMSInterPart is set, the whole ICMSUFDest group is still written with zeros.
// pICMSInter uses 2 places, while the other rates use 4. When pICMSInterPart is zero, the group
// disappears even if the rest of it is filled, as in the difal sample.
TEST(NFeXmlWriter, InterstateShareOnlyWithItsPercentage) {
    auto only = Write("venda_normal", [](TNFe& n) {
        n.Det[0].Imposto.ICMSUFDest = {};
        n.Det[0].Imposto.ICMSUFDest.pICMSInterPart = 40;
    });
    EXPECT_TRUE(only.Has(
        "<ICMSUFDest><vBCUFDest>0.00</vBCUFDest><vBCFCPUFDest>0.00</vBCFCPUFDest>"
        "<pFCPUFDest>0.0000</pFCPUFDest><pICMSUFDest>0.0000</pICMSUFDest><pICMSInter>0.00</pICMSInter>"
        "<pICMSInterPart>40.0000</pICMSInterPart><vFCPUFDest>0.00</vFCPUFDest>"
        "<vICMSUFDest>0.00</vICMSUFDest><vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>"));
    auto none = Write("difal", [](TNFe& n) { n.Det[0].Imposto.ICMSUFDest.pICMSInterPart = 0; });
    EXPECT_FALSE(none.Has("<ICMSUFDest>"));
}

TEST(NFeXmlWriter, CreditNoteTaxes) {
    // Giving the item an IS group makes imposto start with vTotTrib and IS, with no ICMS or PIS
    // but with IBSCBS.
    auto multa = Write("nota_credito",
                       [](TNFe& n) { n.Det[0].Imposto.ISel = {"000", "000001", 50, 1, 0, "", 0, 0.5}; });
    const std::string imposto = Element(multa.xml, "imposto");
    EXPECT_EQ(imposto.rfind("<imposto><vTotTrib>15.00</vTotTrib><IS>", 0), 0u) << imposto;
    EXPECT_EQ(imposto.find("<ICMS>"), std::string::npos);
    EXPECT_EQ(imposto.find("<PIS>"), std::string::npos);
    EXPECT_NE(imposto.find("<IBSCBS>"), std::string::npos);

    // With tcRetorno, tpNFCredito is written as "03" and the item keeps its ICMS and PIS groups.
    auto retorno = Write("nota_credito", [](TNFe& n) { n.Ide.tpNFCredito = TtpNFCredito::tcRetorno; });
    EXPECT_TRUE(retorno.Has("<tpNFCredito>03</tpNFCredito>"));
    EXPECT_TRUE(retorno.Has("<ICMS><ICMS00>"));
    EXPECT_TRUE(retorno.Has("<PIS><PISAliq>"));
}

TEST(NFeXmlWriter, PaymentsAndCards) {
    auto w = Write("pagamentos");
    // For tpIntegra 1 the card group carries the CNPJ, tBand and cAut. For tpIntegra 2 it carries
    // tpIntegra alone, and vTroco follows the last detPag.
    EXPECT_TRUE(
        w.Has("<card><tpIntegra>1</tpIntegra><CNPJ>55566677000183</CNPJ><tBand>02</tBand><cAut>AUT123456</"
              "cAut></card>"));
    EXPECT_TRUE(
        w.Has("<detPag><tPag>17</tPag><vPag>100.00</vPag><dPag>2026-03-10</dPag><card><tpIntegra>2</"
              "tpIntegra></card>"));
    EXPECT_TRUE(w.Has("<xPag>VALE DA CASA</xPag>"));
    EXPECT_TRUE(w.Has("</detPag><vTroco>20.00</vTroco></pag>"));
    // Setting tiNaoInformado on the first payment removes its card details entirely.
    auto noCard = Write("pagamentos", [](TNFe& n) { n.pag[0].tpIntegra = TtpIntegra::tiNaoInformado; });
    EXPECT_FALSE(noCard.Has("<tBand>"));
    EXPECT_FALSE(noCard.Has("AUT123456"));
}

TEST(NFeXmlWriter, TaxReformGroups) {
    auto w = Write("reforma_tributaria");
    EXPECT_TRUE(w.Has("<cMunFGIBS>3550308</cMunFGIBS>"));
    EXPECT_TRUE(
        w.Has("<gCompraGov><tpEnteGov>4</tpEnteGov><pRedutor>10.0000</pRedutor><tpOperGov>1</tpOperGov></"
              "gCompraGov>"));
    // The reduced rate gives a worked check: pAliqEfet = 0.1 × (1 − 10/100) = 0.09, and vIBSUF =
    // 1000 × 0.09% = 0.90.
    EXPECT_TRUE(
        w.Has("<IBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib><gIBSCBS><vBC>1000.00</vBC>"
              "<gIBSUF><pIBSUF>0.1000</pIBSUF><gRed><pRedAliq>10.0000</pRedAliq><pAliqEfet>0.0900</"
              "pAliqEfet></gRed>"
              "<vIBSUF>0.90</vIBSUF></gIBSUF>"));
    // pRedutor of the government purchase forces gRed even without a reduction of the item.
    EXPECT_TRUE(w.Has(
        "<gIBSMun><pIBSMun>0.0000</pIBSMun><gDif><pDif>50.0000</pDif><vDif>0.00</vDif></gDif>"
        "<gRed><pRedAliq>0.0000</pRedAliq><pAliqEfet>0.0000</pAliqEfet></gRed><vIBSMun>0.00</vIBSMun>"));
    EXPECT_TRUE(w.Has("<gTribRegular><CSTReg>000</CSTReg>"));
    EXPECT_TRUE(w.Has("<gTribCompraGov><pAliqIBSUF>0.1000</pAliqIBSUF>"));
    EXPECT_TRUE(
        w.Has("<gEstornoCred><vIBSEstCred>1.50</vIBSEstCred><vCBSEstCred>2.50</vCBSEstCred></gEstornoCred></"
              "IBSCBS>"));
    EXPECT_TRUE(
        w.Has("<IS><CSTIS>000</CSTIS><cClassTribIS>000001</cClassTribIS><vBCIS>1000.00</vBCIS><pIS>1.0000</"
              "pIS><vIS>10.00</vIS></IS>"));
    // Monophasic values follow from the quantity: 100 × 0.1 = 10.00 for IBS and 100 × 0.9 = 90.00
    // for CBS, repeated in the item totals and in gMono.
    EXPECT_TRUE(w.Has(
        "<gIBSCBSMono><gMonoPadrao><qBCMono>100.0000</qBCMono><adRemIBS>0.1000</adRemIBS>"
        "<adRemCBS>0.9000</adRemCBS><vIBSMono>10.00</vIBSMono><vCBSMono>90.00</vCBSMono></gMonoPadrao>"
        "<vTotIBSMonoItem>10.00</vTotIBSMonoItem><vTotCBSMonoItem>90.00</vTotCBSMonoItem></gIBSCBSMono>"));
    EXPECT_TRUE(w.Has("<gTransfCred><vIBS>3.50</vIBS><vCBS>4.50</vCBS></gTransfCred>"));
    EXPECT_TRUE(
        w.Has("<gCredPresOper><vBCCredPres>10.00</vBCCredPres><cCredPres>01</cCredPres>"
              "<gIBSCredPres><pCredPres>1.0000</pCredPres><vCredPres>0.10</vCredPres></gIBSCredPres>"
              "<gCBSCredPres><pCredPres>2.0000</pCredPres><vCredPresCondSus>0.20</vCredPresCondSus></"
              "gCBSCredPres>"));
    EXPECT_TRUE(w.Has("<ISTot><vIS>10.00</vIS></ISTot><IBSCBSTot><vBCIBSCBS>1000.00</vBCIBSCBS><gIBS>"));
    EXPECT_TRUE(w.Has(
        "<gMono><vIBSMono>10.00</vIBSMono><vCBSMono>90.00</vCBSMono><vIBSMonoReten>0.00</vIBSMonoReten>"));

    // No item with an IBSCBS group: no reform totals, whatever the document holds.
    auto none = Write("reforma_tributaria", [](TNFe& n) {
        // CST cstNenhum on every item removes every IBSCBS group, and the next line shows that a
        // stray reversal value is then not written either.
        for (auto& d : n.Det) d.Imposto.IBSCBS.CST = TCSTIBSCBS::cstNenhum;
        n.Det[0].Imposto.IBSCBS.gEstornoCred.vIBSEstCred = 5;
    });
    EXPECT_FALSE(none.Has("<IBSCBSTot>"));
    EXPECT_FALSE(none.Has("<IBSCBS>"));
    EXPECT_FALSE(none.Has("gEstornoCred"));
    // An empty cClassTrib on every item also drops the groups and the totals, just as cstNenhum
    // does.
    auto noClass = Write("reforma_tributaria", [](TNFe& n) {
        for (auto& d : n.Det) d.Imposto.IBSCBS.cClassTrib = "";
    });
    EXPECT_FALSE(noClass.Has("<IBSCBS>"));
    EXPECT_FALSE(noClass.Has("<IBSCBSTot>"));

    auto ajuste = Write("reforma_tributaria", [](TNFe& n) {
        auto& b = n.Det[2].Imposto.IBSCBS;
        b.CST = TCSTIBSCBS::cst811;
        // competApur is written as year-month only, dropping the day, and vCBS 2.5 becomes 2.50.
        b.gAjusteCompet = {{2026, 3, 1}, 1.25, 2.5};
    });
    EXPECT_TRUE(ajuste.Has(
        "<gAjusteCompet><competApur>2026-03</competApur><vIBS>1.25</vIBS><vCBS>2.50</vCBS></gAjusteCompet>"));
}

TEST(NFeXmlWriter, ConsumerNoteRules) {
    // This turns the sample into a model 65 note in homologation with no recipient, and with PIS
    // and COFINS set to CST 07 and no values.
    auto nfce = [](TNFe& n) {
        n.Ide.modelo = 65;
        n.Ide.tpAmb = TZuTipoAmbiente::taHomologacao;
        n.Ide.tpImp = TZuTipoImpressao::tiNFCe;
        n.Dest = TDest{};
        for (auto& d : n.Det) {
            d.Imposto.PIS = TPIS{};
            d.Imposto.PIS.CST = TCSTPis::pis07;
            d.Imposto.COFINS = TCOFINS{};
            d.Imposto.COFINS.CST = TCSTCofins::cof07;
        }
    };
    auto w = Write("venda_normal", nfce);
    EXPECT_FALSE(w.Has("<dest>"));      // no recipient identified
    EXPECT_FALSE(w.Has("<dhSaiEnt>"));  // model 55 only
    EXPECT_FALSE(w.Has("<IPI>"));       // model 55 only
    EXPECT_FALSE(w.Has("<PIS>"));       // all zero on a consumer note
    EXPECT_TRUE(w.Has("<mod>65</mod>"));
    // The homologation text replaces the first item's xProd on model 65 as well.
    EXPECT_EQ(w.nfe.Det[0].Prod.xProd, "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

    auto cpf = Write("venda_normal", [&](TNFe& n) {
        nfce(n);
        // A CPF alone yields a dest with only the CPF and indIEDest 1.
        n.Dest.CNPJCPF = "12345678909";
    });
    EXPECT_TRUE(
        cpf.Has("<dest><CPF>12345678909</CPF><indIEDest>1</indIEDest></dest>"));  // no address, no name
}

// hashCSRT is the base64 of the SHA-1 digest of the token followed directly by the access key.
// openssl computes the expected value on its own, so the check does not depend on this code's
// hashing.
TEST(NFeXmlWriter, TechnicalResponsibleHash) {
    TNFe nfe = test::NFeSample("venda_normal");
    const std::string token = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto out = GerarXmlNFe(nfe, {}, 1, token);
    // The digest computed by openssl's command line, not by our code.
    test::TempDir tmp;
    // The token and the key are joined with no separator, in that order.
    test::WriteFile(tmp / "in.txt", token + out.chave);
    auto digest = test::RunCommand(
        {"openssl", "dgst", "-sha1", "-binary", "-out", (tmp / "d.bin").string(), (tmp / "in.txt").string()});
    ASSERT_EQ(digest.exitCode, 0) << digest.output;
    auto b64 = test::RunCommand({"openssl", "base64", "-A", "-in", (tmp / "d.bin").string()});
    ASSERT_EQ(b64.exitCode, 0);
    EXPECT_NE(out.xml.find("<idCSRT>01</idCSRT><hashCSRT>" + b64.output + "</hashCSRT></infRespTec>"),
              std::string::npos)
        << out.xml.substr(out.xml.find("<infRespTec>"));
    // Called without a token, the writer emits no hashCSRT at all.
    EXPECT_EQ(GerarXmlNFe(nfe).xml.find("hashCSRT"), std::string::npos);  // no token, no hash
}

TEST(NFeXmlWriter, AuthorizedNoteWithProtocol) {
    TNFe nfe = test::NFeSample("venda_normal");
    auto& p = nfe.procNFe;
    // Filling procNFe makes the root nfeProc with versao, puts NFe inside without its own xmlns,
    // and places protNFe after it.
    p.tpAmb = TZuTipoAmbiente::taProducao;
    p.verAplic = "SP_NFE_PL009_V4";
    p.dhRecbto = {2026, 3, 10, 14, 6, 30};
    p.nProt = "135260000012345";
    p.digVal = "T2hI8U3dYdJ3Xn1P1iGgK5gk9nM=";
    p.cStat = 100;
    p.xMotivo = "Autorizado o uso da NF-e";
    TNFeXmlWriterOptions o;
    // This uses the per-state table, which gives -03:00 for the 2026 receipt time.
    o.TimeZone = {TZuModoTimeZone::tzTabelaAntiga, ""};
    auto out = GerarXmlNFe(nfe, o);
    EXPECT_EQ(out.xml.rfind(
                  "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe", 0),
              0u);
    EXPECT_NE(
        out.xml.find(
            "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
            "<chNFe>" +
            out.chave +
            "</chNFe><dhRecbto>2026-03-10T14:06:30-03:00</dhRecbto>"
            "<nProt>135260000012345</nProt>"),
        std::string::npos);
    // The result is signed and then checked against the procNFe schema; an empty string means no
    // schema errors.
    EXPECT_EQ(test::SchemaErrors(test::SignNFeWithXmlsec(out.xml), "procNFe_v4.00.xsd"), "");
}

TEST(NFeXmlWriter, SignatureElementWhenTheDocumentIsSigned) {
    TNFe nfe = test::NFeSample("venda_normal");
    // With all three signature values set, the writer emits a Signature element and stores the
    // Reference URI "#" + infNFe ID back into nfe.signature.
    nfe.signature.DigestValue = "ZGlnZXN0";
    nfe.signature.SignatureValue = "c2lnbmF0dXJl";
    nfe.signature.X509Certificate = "Y2VydA==";
    auto out = GerarXmlNFe(nfe);
    EXPECT_EQ(nfe.signature.URI, "#" + nfe.infNFe.ID);
    EXPECT_NE(out.xml.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"),
              std::string::npos);
    EXPECT_NE(out.xml.find("<Reference URI=\"#" + nfe.infNFe.ID + "\">"), std::string::npos);
    EXPECT_NE(
        out.xml.find("<X509Certificate>Y2VydA==</X509Certificate></X509Data></KeyInfo></Signature></NFe>"),
        std::string::npos);
    EXPECT_EQ(test::SchemaErrors(out.xml), "");  // the element has the layout's shape
}

}  // namespace
}  // namespace zunfe
