// Signing, signature verification and schema validation, checked against the
// independent xmlsec1 and xmllint command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/engine_error.h"
#include "dfe/dfe_ssl.h"
#include "dfe_samples.h"
#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"

namespace zunfe {
namespace {

using test::Quoted;
using test::RunCommand;
using test::SharedTestPki;

// The NF-e layout namespace, as libxml2 prints it in braces inside schema error messages.
constexpr const char* kNFeNs = "http://www.portalfiscal.inf.br/nfe";

// One signable document kind: a name for the trace, the sample text, the root and signed-element
// names passed to Assinar, and the schema the signed result must pass.
struct DocCase {
    const char* nome;
    const char* xml;
    TArgsAssinatura args;
    const char* schema;
};

// The first entry, the NF-e, also supplies the signing arguments for every single-note test below.
const DocCase kDocs[] = {
    {"NF-e", test::kNFeSample, {.docElement = "NFe", .infElement = "infNFe"}, "nfe_v4.00.xsd"},
    {"evento",
     test::kEventoSample,
     {.docElement = "evento", .infElement = "infEvento"},
     "envEventoCancNFe_v1.00.xsd"},
    {"inutilização",
     test::kInutSample,
     {.docElement = "inutNFe", .infElement = "infInut"},
     "inutNFe_v4.00.xsd"},
};

class Assinatura : public ::testing::Test {
  protected:
    // One TDFeSSL loaded with the test company's PFX and one temporary folder are shared by all
    // tests in the suite. Both are created once here and freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        ssl_ = new TDFeSSL;
        ssl_->SetSSLLib(TSSLLib::libOpenSSL);
        ssl_->SetArquivoPFX(SharedTestPki().companyPfx.string());
        ssl_->SetSenha(SharedTestPki().pfxPassword);
        dir_ = new test::TempDir;
    }
    static void TearDownTestSuite() {
        delete ssl_;
        delete dir_;
    }

    // xmlsec1 checks the signature and the certificate's chain to the test CA.
    static test::CommandOutput VerifyWithXmlsec1(const std::string& xml, const std::string& infElement) {
        // Each call overwrites the same file in the shared folder, so a later call replaces the
        // text an earlier call wrote.
        const auto file = *dir_ / "verify.xml";
        test::WriteFile(file, xml);
        // --id-attr:Id tells xmlsec1 which element's Id attribute the Reference URI points at, and
        // --trusted-pem makes the test CA a trusted root for the certificate chain.
        return RunCommand("xmlsec1 --verify --trusted-pem " + Quoted(SharedTestPki().caCert) +
                          " --id-attr:Id " + infElement + " " + Quoted(file));
    }
    static test::CommandOutput ValidateWithXmllint(const std::string& xml, const std::string& schema) {
        const auto file = *dir_ / "validate.xml";
        test::WriteFile(file, xml);
        // --nonet stops xmllint from fetching anything over the network while it loads the schema
        // and its includes.
        return RunCommand("xmllint --noout --nonet --schema " + Quoted(test::SchemasDir() / schema) + " " +
                          Quoted(file));
    }
    // Returns the exception text when signing fails, or the marker "(assinou)" when it succeeds,
    // so an expected error compared against it fails with a readable value.
    static std::string SignError(TDFeSSL& ssl, std::string_view xml, const TArgsAssinatura& args) {
        try {
            ssl.Assinar(xml, args);
        } catch (const EZuDFeException& e) {
            return e.what();
        }
        return "(assinou)";
    }

    static TDFeSSL* ssl_;
    static test::TempDir* dir_;
};

TDFeSSL* Assinatura::ssl_ = nullptr;
test::TempDir* Assinatura::dir_ = nullptr;

TEST_F(Assinatura, SignedDocumentsVerifyAndValidateIndependently) {
    for (const DocCase& doc : kDocs) {
        SCOPED_TRACE(doc.nome);
        const std::string original = doc.xml;
        // The signed text is compared byte for byte with the original below, so Assinar may only
        // insert the Signature element and must change nothing else.
        const std::string signed_ = ssl_->Assinar(original, doc.args);

        // Each signed document is checked four ways: by xmlsec1 and xmllint as independent tools,
        // then by the class's own verifier and validator on the same text.
        const test::CommandOutput verified = VerifyWithXmlsec1(signed_, doc.args.infElement);
        EXPECT_EQ(verified.status, 0) << verified.text;
        const test::CommandOutput valid = ValidateWithXmllint(signed_, doc.schema);
        EXPECT_EQ(valid.status, 0) << valid.text;

        std::string msg;
        EXPECT_TRUE(ssl_->VerificarAssinatura(signed_, msg)) << msg;
        EXPECT_TRUE(ssl_->Validar(signed_, (test::SchemasDir() / doc.schema).string(), msg)) << msg;

        // Nothing outside the Signature element changes, and it sits right before the end tag.
        const size_t start = signed_.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">");
        const size_t end = signed_.find("</Signature>");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        // 12 is the length of "</Signature>". Cutting the signature out must leave exactly the
        // original.
        const std::string outside = signed_.substr(0, start) + signed_.substr(end + 12);
        EXPECT_EQ(outside, original);
        const std::string endTag = "</" + doc.args.docElement + ">";
        // The text right after the signature must be the document's own end tag, for example
        // </NFe> for the note.
        EXPECT_EQ(signed_.compare(end + 12, endTag.size(), endTag), 0);

        // The output stays on one line, with no CR or LF anywhere.
        EXPECT_EQ(signed_.find_first_of("\r\n"), std::string::npos);
        // The 14 start tags plus end tags for the 9 elements that are not self-closing give 23 new
        // '<' characters.
        EXPECT_EQ(std::count(signed_.begin(), signed_.end(), '<') -
                      std::count(original.begin(), original.end(), '<'),
                  23);  // the template's 14 elements (5 self-closing), and nothing else
        // There must be exactly one certificate. 17 is the length of "<X509Certificate>", and the
        // text after it must be the loaded certificate's DER in Base64.
        const size_t cert = signed_.find("<X509Certificate>");
        EXPECT_EQ(signed_.find("<X509Certificate>", cert + 1), std::string::npos);
        EXPECT_EQ(signed_.substr(cert + 17, signed_.find("</X509Certificate>") - cert - 17),
                  ssl_->DadosCertificado().DERBase64);
    }
}

TEST_F(Assinatura, TemplateMatchesTheLayout) {
    // With default settings, inclusive C14N and SHA-1 are used for both digest and signature, and
    // the Reference URI is '#' followed by the infNFe Id.
    const std::string signed_ = ssl_->Assinar(test::kNFeSample, kDocs[0].args);
    const std::string expectedHead =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /><SignatureMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" /><Reference "
        "URI=\"#NFe35261211222333000181550010000000011123456788\"><Transforms><Transform "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" /><Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /></Transforms><DigestMethod "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" /><DigestValue>";
    // Only the head up to DigestValue is fixed; the digest and signature values that follow are
    // left unchecked here.
    EXPECT_NE(signed_.find(expectedHead), std::string::npos) << signed_.substr(signed_.find("<Signature"));

    // SHA-256 with exclusive canonicalization is what xmlsec1 also accepts.
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.SetArquivoPFX(SharedTestPki().companyPfx.string());
    ssl.SetSenha(SharedTestPki().pfxPassword);
    // Digest and canonicalization are switched by setting these public fields before calling
    // Assinar.
    ssl.SSLDgst = TSSLDgst::dgstSHA256;
    ssl.SSLC14NMode = TSSLC14NMode::cmC14N_EXCLUSIVE;
    const std::string sha256 = ssl.Assinar(test::kNFeSample, kDocs[0].args);
    EXPECT_NE(sha256.find("xmldsig-more#rsa-sha256\" />"), std::string::npos);
    EXPECT_NE(sha256.find("<Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\" />"),
              std::string::npos);
    const test::CommandOutput verified = VerifyWithXmlsec1(sha256, "infNFe");
    EXPECT_EQ(verified.status, 0) << verified.text;
}

TEST_F(Assinatura, DeclarationEndTagAndResigning) {
    const std::string utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::string signed_ = ssl_->Assinar(utf8Decl + test::kNFeSample, kDocs[0].args);
    // rfind at position 0 acts as a starts-with test: a UTF-8 declaration is kept right in front
    // of the root element.
    EXPECT_EQ(signed_.rfind(utf8Decl + "<NFe ", 0), 0u);
    std::string msg;
    EXPECT_TRUE(ssl_->VerificarAssinatura(signed_, msg)) << msg;

    // Internal text is UTF-8: a declaration of another code page is not carried over.
    signed_ = ssl_->Assinar("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + std::string(test::kNFeSample),
                            kDocs[0].args);
    // The ISO-8859-1 declaration is dropped and the output begins at the root element, since the
    // text written is UTF-8.
    EXPECT_EQ(signed_.rfind("<NFe ", 0), 0u);
    EXPECT_TRUE(ssl_->VerificarAssinatura(signed_, msg)) << msg;

    // Signing again replaces the old signature.
    const std::string twice = ssl_->Assinar(signed_, kDocs[0].args);
    // When the first and last match fall at the same place, only one Signature element remains,
    // and xmlsec1 must still accept it.
    EXPECT_EQ(twice.find("<Signature "), twice.rfind("<Signature "));
    EXPECT_EQ(VerifyWithXmlsec1(twice, "infNFe").status, 0);

    // With the end tag twice, the signature goes before the last one.
    const std::string lote = std::string("<lote>") + test::kNFeSample + test::kNFeSample + "</lote>";
    // Two NFe elements inside <lote>: the signature goes before the last </NFe>. 25 is the length
    // of "</Signature></NFe></lote>", so that text must end the output.
    const std::string both = ssl_->Assinar(lote, kDocs[0].args);
    EXPECT_EQ(both.find("</Signature></NFe></lote>"), both.size() - 25);
    // Only one Signature is added for the whole lote.
    EXPECT_EQ(both.find("<Signature "), both.rfind("<Signature "));

    // With no </NFe> end tag there is nowhere to place the signature, and the error says so.
    EXPECT_EQ(SignError(*ssl_, "<nfeProc><infNFe Id=\"NFe1\"/></nfeProc>", kDocs[0].args),
              "Não encontrei final do elemento: </NFe>");
    // An unclosed document fails in xmlParseDoc. Only the message prefix is fixed, and the
    // parser's own detail follows it.
    EXPECT_EQ(SignError(*ssl_, "<NFe><infNFe Id=\"NFe1\"/>", kDocs[0].args)
                  .rfind("Erro: Falha ao interpretar o XML \"xmlParseDoc\": ", 0),
              0u);
}

// What the parser reads is what gets signed, whatever the quoting; the output
// is written as canonical XML writes it, so a peer that re-escapes or
// re-canonicalizes the text finds the same bytes.
TEST_F(Assinatura, AnyWellFormedNoteIsReadByTheParser) {
    // Applies each replacement to the first match in the sample. A missing match fails the test,
    // so a change to the sample gets noticed.
    auto trocado = [](std::vector<std::pair<std::string, std::string>> trocas) {
        std::string xml = test::kNFeSample;
        for (const auto& [de, para] : trocas) {
            const size_t at = xml.find(de);
            EXPECT_NE(at, std::string::npos) << de;
            if (at != std::string::npos) xml.replace(at, de.size(), para);
        }
        return xml;
    };
    // The Id of the sample's infNFe. The Reference URI must carry it whatever quoting the input
    // used.
    const std::string id = "NFe35261211222333000181550010000000011123456788";
    struct Caso {
        const char* nome;
        std::string entrada;
    };
    // Each variant writes the same content differently, or carries a stale signature that must be
    // replaced.
    const Caso casos[] = {
        {"single quotes", trocado({{"versao=\"4.00\" Id=\"" + id + "\"", "versao='4.00' Id='" + id + "'"}})},
        {"blanks around =", trocado({{"Id=\"", "Id = \""}})},
        {"character references", trocado({{"VENDA DE MERCADORIA", "&#86;ENDA DE &#x4D;ERCADORIA"},
                                          {"ção, é", "&#231;&#xE3;o, &#233;"}})},
        {"references in an attribute", trocado({{"<det nItem=\"1\">", "<det nItem=\"&#49;\">"}})},
        {"an old signature by another tool",
         trocado({{"</infNFe></NFe>",
                   "</infNFe><Signature xmlns='http://www.w3.org/2000/09/xmldsig#'><SignedInfo/>"
                   "</Signature></NFe>"}})},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string signed_ = ssl_->Assinar(c.entrada, kDocs[0].args);
        const size_t start = signed_.find("<Signature ");
        const size_t end = signed_.find("</Signature>");
        ASSERT_NE(start, std::string::npos) << signed_;
        ASSERT_NE(end, std::string::npos);
        // Every variant must come out as the exact sample text: quotes become double, blanks
        // around = disappear, character references are written as characters, and the old
        // signature is gone.
        EXPECT_EQ(signed_.substr(0, start) + signed_.substr(end + 12), test::kNFeSample);
        EXPECT_NE(signed_.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
        const test::CommandOutput verified = VerifyWithXmlsec1(signed_, "infNFe");
        EXPECT_EQ(verified.status, 0) << verified.text;
        const test::CommandOutput valid = ValidateWithXmllint(signed_, "nfe_v4.00.xsd");
        EXPECT_EQ(valid.status, 0) << valid.text;
    }

    // Text that must stay escaped is written as canonical XML has it.
    const std::string escapes =
        trocado({{"PRODUTO DE TESTE &amp; CIA", "PRODUTO &lt;A&gt; &amp; &apos;B&apos;"}});
    // &apos; in text is written as a plain quote, while &lt;, &gt; and &amp; stay escaped, as
    // canonical XML writes text.
    const std::string signed_ = ssl_->Assinar(escapes, kDocs[0].args);
    EXPECT_NE(signed_.find("<xProd>PRODUTO &lt;A&gt; &amp; 'B'</xProd>"), std::string::npos);
    EXPECT_EQ(VerifyWithXmlsec1(signed_, "infNFe").status, 0);

    // A prefix is refused by the authorities: said plainly, before signing.
    std::string prefixado =
        "<nfe:NFe xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\">" +
        std::string(test::kNFeSample).substr(std::string(test::kNFeSample).find("<infNFe"));
    // 6 is the length of "</NFe>". The last one becomes the prefixed end tag, so the document
    // stays well formed.
    prefixado.replace(prefixado.rfind("</NFe>"), 6, "</nfe:NFe>");
    // The prefix is reported by Assinar itself, naming the prefixed root element.
    EXPECT_EQ(SignError(*ssl_, prefixado, kDocs[0].args),
              "A SEFAZ não aceita prefixo de namespace nos elementos do documento: <nfe:NFe>");
}

// The sample as a person lays it out: a line per element, indented, with a
// line break inside the start tag of infNFe and inside a text.
std::string Indentado(const std::string& eol) {
    std::string xml = test::kNFeSample;
    // Each "><" becomes ">" + eol + two blanks + "<", and the search restarts at that '<',
    // eol.size() + 3 past the old match, so inserted text is never matched again. With LF a 2-byte
    // match grows to 5 bytes and the search resumes 4 bytes on.
    for (size_t at = xml.find("><"); at != std::string::npos; at = xml.find("><", at + eol.size() + 3))
        xml.replace(at, 2, ">" + eol + "  <");
    // Moves the Id attribute of infNFe onto its own indented line inside the start tag.
    xml.replace(xml.find(" Id=\"NFe"), 1, eol + "    ");
    // 7 is the length of "teste; ", and a line break follows it inside the text. The layout test
    // still expects the unchanged one-line sample back, so this break must be removed too.
    xml.replace(xml.find("teste; acentuação"), 7, "teste; " + eol);
    return xml;
}

// UTF-8 to ISO-8859-1 for the two-byte Latin letters of the sample.
std::string Latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // 0xC2 and 0xC3 lead the UTF-8 forms of U+0080 to U+00FF. The next byte's low six bits
        // plus 0x80 or 0xC0 give the Latin-1 byte, so C3 A7 becomes E7. Every other byte is copied
        // unchanged, three-byte sequences included.
        if (c == 0xC2 || c == 0xC3)
            out +=
                static_cast<char>((static_cast<unsigned char>(utf8[++i]) & 0x3F) | (c == 0xC3 ? 0xC0 : 0x80));
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Whatever the layout of the input, the SEFAZ gets one line with no blanks
// between tags, and the signature covers exactly that line.
TEST_F(Assinatura, LayoutAndEncodingAreNormalisedBeforeTheDigest) {
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    struct Caso {
        const char* nome;
        std::string entrada;
        std::string declaracao;  // expected in front of the one-line sample
    };
    // Expected results: a UTF-8 declaration survives, a BOM is dropped while its declaration
    // stays, and no declaration is written back for ISO-8859-1, for windows-1252, or for input
    // that had none.
    const Caso casos[] = {
        {"LF", utf8 + "\n" + Indentado("\n") + "\n", utf8},
        {"CR LF", Indentado("\r\n") + "\r\n", ""},
        {"blanks and tabs between tags",
         [] {
             std::string xml = test::kNFeSample;
             // Each "><" becomes "> \t<", and the search resumes past those 4 bytes.
             for (size_t at = xml.find("><"); at != std::string::npos; at = xml.find("><", at + 4))
                 xml.replace(at, 2, "> \t<");
             return xml;
         }(),
         ""},
        {"byte-order mark", "\xEF\xBB\xBF" + utf8 + test::kNFeSample, utf8},
        {"ISO-8859-1", Latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Indentado("\n")), ""},
        {"windows-1252 with single quotes",
         Latin1("<?xml version='1.0' encoding='windows-1252'?>\r\n" + Indentado("\r\n")), ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string signed_ = ssl_->Assinar(c.entrada, kDocs[0].args);
        EXPECT_EQ(signed_.find_first_of("\r\n"), std::string::npos);
        const size_t start = signed_.find("<Signature ");
        const size_t end = signed_.find("</Signature>");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        // Everything outside the signature must equal the one-line sample, with only the expected
        // declaration in front.
        EXPECT_EQ(signed_.substr(0, start) + signed_.substr(end + 12), c.declaracao + test::kNFeSample);

        const test::CommandOutput verified = VerifyWithXmlsec1(signed_, "infNFe");
        EXPECT_EQ(verified.status, 0) << verified.text;
        const test::CommandOutput valid = ValidateWithXmllint(signed_, "nfe_v4.00.xsd");
        EXPECT_EQ(valid.status, 0) << valid.text;
    }

    // An encoding the converter does not know is named in the error.
    EXPECT_EQ(
        SignError(*ssl_, "<?xml version=\"1.0\" encoding=\"X-NENHUMA\"?>" + std::string(test::kNFeSample),
                  kDocs[0].args),
        "Erro ao converter o XML de X-NENHUMA para UTF-8: codificação desconhecida");
    // The declaration names a known encoding, but the Latin-1 bytes are not valid US-ASCII, so
    // conversion fails with the shorter message.
    EXPECT_EQ(SignError(*ssl_, "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + Latin1(test::kNFeSample),
                        kDocs[0].args),
              "Erro ao converter o XML de US-ASCII para UTF-8");
}

TEST_F(Assinatura, LegacyPfxSigns) {
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    // Same signing with the company certificate from its legacy PFX file; xmlsec1 must accept the
    // result.
    ssl.SetArquivoPFX(SharedTestPki().companyLegacyPfx.string());
    ssl.SetSenha(SharedTestPki().pfxPassword);
    const std::string signed_ = ssl.Assinar(test::kNFeSample, kDocs[0].args);
    const test::CommandOutput verified = VerifyWithXmlsec1(signed_, "infNFe");
    EXPECT_EQ(verified.status, 0) << verified.text;
}

TEST_F(Assinatura, XmlsecSignedDocumentVerifiesAndAChangedByteFails) {
    const auto& pki = SharedTestPki();
    // The template without values, signed by xmlsec1 itself.
    TTemplateAssinatura t;
    t.uri = "#NFe35261211222333000181550010000000011123456788";
    std::string tmpl = test::kNFeSample;
    // An empty template from MontarTemplateAssinatura, inserted before the last </NFe>, lets
    // xmlsec1 fill in the digest and signature itself.
    tmpl.insert(tmpl.rfind("</NFe>"), MontarTemplateAssinatura(t));
    test::WriteFile(*dir_ / "tmpl.xml", tmpl);
    // xmlsec1 takes the private key and certificate as a comma-separated pair of PEM files.
    const test::CommandOutput signedByXmlsec = RunCommand(
        "xmlsec1 --sign --privkey-pem " + Quoted(pki.companyKeyPem) + "," + Quoted(pki.companyCertPem) +
        " --id-attr:Id infNFe --output " + Quoted(*dir_ / "xmlsec.xml") + " " + Quoted(*dir_ / "tmpl.xml"));
    ASSERT_EQ(signedByXmlsec.status, 0) << signedByXmlsec.text;
    const std::string signed_ = test::ReadFile(*dir_ / "xmlsec.xml");

    std::string msg;
    // The class must verify a signature it did not produce.
    EXPECT_TRUE(ssl_->VerificarAssinatura(signed_, msg)) << msg;

    std::string content = signed_;
    // 17 is the length of the vNF element. Changing one digit keeps the signature intact, but the
    // digest of infNFe no longer matches.
    content.replace(content.find("<vNF>100.00</vNF>"), 17, "<vNF>100.01</vNF>");
    EXPECT_FALSE(ssl_->VerificarAssinatura(content, msg));
    EXPECT_EQ(msg,
              "Erro ao verificar assinatura do arquivo: DigestValue não confere com o conteúdo assinado");

    std::string value = signed_;
    const size_t sv = value.find("<SignatureValue>") + 16;
    // Swapping the first Base64 character between A and B always changes it, so the digest still
    // matches while the signature value does not.
    value[sv] = value[sv] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(ssl_->VerificarAssinatura(value, msg));
    EXPECT_EQ(msg, "Erro ao verificar assinatura do arquivo: SignatureValue não confere com o certificado");
}

TEST_F(Assinatura, VerificationMessages) {
    const std::string signed_ = ssl_->Assinar(test::kNFeSample, kDocs[0].args);
    // Returns the signed text with its first match replaced, or unchanged if nothing matches.
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string s = signed_;
        const size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const size_t certStart = signed_.find("<KeyInfo>");
    // 10 is the length of "</KeyInfo>", so the cut removes the whole KeyInfo along with its
    // certificate.
    const size_t certEnd = signed_.find("</KeyInfo>") + 10;
    struct Case {
        std::string xml;
        std::string msg;
    };
    // Each case breaks one stage of verification: loading, finding the Signature node, the
    // algorithm name, the algorithm attribute, the X509Data element and the certificate's content.
    const Case cases[] = {
        {"<NFe><infNFe>", "Não foi possível carregar o arquivo."},
        {test::kNFeSample, "Não foi possível ler o nó de Assinatura (.//ds:Signature)"},
        {changed("xmldsig#rsa-sha1", "xmldsig#rsa-md5"), "Digest Algorithm, \"rsa-md5\" não suportado"},
        {changed("<SignatureMethod Algorithm=", "<SignatureMethod Algoritmo="),
         "Não foi possivel recuperar o \"Digest Algorithm\" do XML"},
        {signed_.substr(0, certStart) + signed_.substr(certEnd), "Erro ao ler <X509Data> da Assinatura"},
        {changed("<X509Certificate>", "<X509Certificate>AAAA"),
         "Erro obter a Chave Publica de <X509Certificate>"},
    };
    for (const Case& c : cases) {
        std::string msg;
        EXPECT_FALSE(ssl_->VerificarAssinatura(c.xml, msg));
        EXPECT_EQ(msg, c.msg);
    }
}

TEST_F(Assinatura, ValidationMessages) {
    const std::string nfeXsd = (test::SchemasDir() / "nfe_v4.00.xsd").string();
    std::string msg;
    try {
        // An empty schema path and a missing schema file throw, while an invalid document only
        // returns false with the reason in msg.
        ssl_->Validar(test::kNFeSample, "", msg);
        ADD_FAILURE() << "sem schema";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo de Schema não especificado");
    }
    try {
        ssl_->Validar(test::kNFeSample, "/nao/existe.xsd", msg);
        ADD_FAILURE() << "schema inexistente";
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo \r\n/nao/existe.xsd\r\nNão encontrado");
    }

    // Unsigned: the layout requires the signature.
    EXPECT_FALSE(ssl_->Validar(test::kNFeSample, nfeXsd, msg));
    // The schema message starts at the namespaced NFe element, whose Signature child is missing.
    EXPECT_EQ(msg.rfind("Element '{" + std::string(kNFeNs) + "}NFe': Missing child element(s).", 0), 0u)
        << msg;

    std::string signed_ = ssl_->Assinar(test::kNFeSample, kDocs[0].args);
    // 13 is the length of "<cUF>35</cUF>". The value 99 falls outside the schema's enumeration, so
    // validation fails even though the note is signed.
    signed_.replace(signed_.find("<cUF>35</cUF>"), 13, "<cUF>99</cUF>");
    EXPECT_FALSE(ssl_->Validar(signed_, nfeXsd, msg));
    EXPECT_NE(msg.find("Element '{" + std::string(kNFeNs) + "}cUF': [facet 'enumeration'] The value '99'"),
              std::string::npos)
        << msg;

    EXPECT_FALSE(ssl_->Validar("<NFe><infNFe></NFe>", nfeXsd, msg));
    // A truncated document fails to load, and the message gives the parser's error code, line and
    // position.
    EXPECT_EQ(msg.rfind("Não foi possível carregar o arquivo.\r\nErr: 76, Lin: 1, Pos: ", 0), 0u) << msg;

    // An element with more attributes than any note has is refused before the
    // parser compares them all with each other (what took minutes).
    std::string atributos;
    // i runs from 0 to kMaxAtributosPorElemento, which is one attribute more than the limit.
    for (int i = 0; i <= kMaxAtributosPorElemento; ++i) atributos += " a" + std::to_string(i) + "='1'";
    std::string largo = test::kNFeSample;
    // Replaces the 4-character "<det", so the extra attributes come before nItem.
    largo.replace(largo.find("<det nItem=\"1\""), 4, "<det" + atributos);
    EXPECT_FALSE(ssl_->Validar(largo, nfeXsd, msg));
    EXPECT_EQ(msg, "Não foi possível carregar o arquivo.\r\nErr: 0, Lin: 1, Pos: 0 - elemento com mais de " +
                       std::to_string(kMaxAtributosPorElemento) + " atributos");
    // Assinar applies the same limit, and its message also carries the line.
    EXPECT_EQ(SignError(*ssl_, largo, kDocs[0].args),
              "Erro: Falha ao interpretar o XML \"xmlParseDoc\": elemento com mais de " +
                  std::to_string(kMaxAtributosPorElemento) + " atributos (linha 1)");
}

TEST_F(Assinatura, DocumentsWithADoctypeAreRefusedAndEntitiesNeverRead) {
    // A file holding a marker text. The DOCTYPE below declares an external entity naming it, and
    // the entity reference takes the place of "VENDA DE MERCADORIA", 19 characters.
    test::WriteFile(*dir_ / "segredo.txt", "SEGREDO-DO-SERVIDOR");
    const std::string doctype =
        "<!DOCTYPE NFe [<!ENTITY x SYSTEM \"file://" + (*dir_ / "segredo.txt").string() + "\">]>";
    std::string xml = doctype + test::kNFeSample;
    xml.replace(xml.find("VENDA DE MERCADORIA"), 19, "&x;");
    std::string msg;
    EXPECT_FALSE(ssl_->Validar(xml, (test::SchemasDir() / "nfe_v4.00.xsd").string(), msg));
    // Validar refuses the DOCTYPE itself and reads no entity.
    EXPECT_EQ(msg, "Não foi possível carregar o arquivo.\r\nErr: 0, Lin: 0, Pos: 0 - DOCTYPE não permitido");
    EXPECT_EQ(SignError(*ssl_, xml, kDocs[0].args),
              "Erro: Falha ao interpretar o XML \"xmlParseDoc\": declaração DOCTYPE não é aceita");
    EXPECT_FALSE(ssl_->VerificarAssinatura(xml, msg));
    // Even when verification fails, the file's content must never reach the message.
    EXPECT_EQ(msg.find("SEGREDO"), std::string::npos);
}

TEST(TDFeSSLXmlSign, BackEndChoicesThatCannotSign) {
    // libNone provides no XML signer, so Assinar throws.
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libNone);
    TArgsAssinatura args{.docElement = "NFe", .infElement = "infNFe"};
    std::string msg;
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                ssl.Assinar(test::kNFeSample, args);
            } catch (const EZuDFeException& e) {
                EXPECT_STREQ(e.what(), "TDFeSSLXmlSignClass.Assinar, não implementado");
                throw;
            }
        },
        EZuDFeException);
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    // With OpenSSL as the crypto library, choosing the Capicom signer is a configuration error.
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom);
    try {
        ssl.Assinar(test::kNFeSample, args);
        ADD_FAILURE();
    } catch (const EZuDFeException& e) {
        EXPECT_STREQ(e.what(), "Erro de configuração. SSLCryptClass não é TDFeCapicom");
    }
}

}  // namespace
}  // namespace zunfe
