/*
 * Builds what the simulator tests share: a Simulator that runs the server in this process over a
 * database in its own temporary folder, and a SimProcess that runs the built simulator program and
 * learns its port from the program's first output line. Request documents are put together as
 * plain strings (notes, events, number voids, queries). They are signed by running xmlsec1 through
 * RunTool, wrapped by SoapEnvelope and sent by Post over mutual TLS with libcurl, using files from
 * SharedTestPki. Result cuts the answer document out of the raw body, and Field reads single
 * element texts from it. A typical test builds a NotaFiscal, signs it with SignAsCompany, wraps it
 * in EnviNFe and hands it to Simulator::Answer or Authorize.
 */
#pragma once
// What every simulator test needs: a simulator on a free loopback port with
// the test PKI, a libcurl client with the company certificate, signed request
// documents made with the xmlsec1 command line, and xmllint as the judge of
// the answers.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/temp_dir.h"
#include "fixtures/test_pki.h"
#include "sim/sim_server.h"
#include "sim/sim_text.h"

// The process environment, handed unchanged to posix_spawn so the spawned simulator inherits it.
extern char** environ;

namespace zunfe::test::sim {

namespace fs = std::filesystem;
using zunfe::sim::SimServer;

// Folder of XSD files under the build tree; the simulator gets it as its schema set and
// SchemaValid validates against it.
inline fs::path SchemaDir() {
    return fs::path(ZUNFE_BIN_DIR) / "Schemas";
}

// --- shell-free runs of the command-line tools --------------------------------

// Runs `command` (already quoted) and returns its exit code; output goes to `log`.
inline int RunTool(const std::string& command, const fs::path& log) {
    // The braces group the whole command, including any && chain, so stdout and stderr of every
    // part land in the single-quoted log file. The shell interprets the command, so callers must
    // quote paths themselves.
    const std::string line = "{ " + command + "; } >'" + log.string() + "' 2>&1";
    // std::system returns a wait status, not an exit code; a command ended by a signal is reported
    // as -1.
    const int rc = std::system(line.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// xmllint --schema on a document; the tool's message when it fails.
inline ::testing::AssertionResult SchemaValid(const std::string& xml, const std::string& schemaFile) {
    // Each call gets its own folder, so concurrent checks never share doc.xml or log.txt.
    TempDir dir;
    WriteFile(dir / "doc.xml", xml);
    // --nonet stops xmllint from fetching anything over the network while it resolves the schema.
    const int rc = RunTool("xmllint --noout --nonet --schema '" + (SchemaDir() / schemaFile).string() +
                               "' '" + (dir / "doc.xml").string() + "'",
                           dir / "log.txt");
    if (rc == 0) return ::testing::AssertionSuccess();
    // The failure message carries the schema name, xmllint's complaint and the whole document, so
    // a failed EXPECT_TRUE shows everything needed.
    return ::testing::AssertionFailure() << schemaFile << ": " << ReadFile(dir / "log.txt") << "\n" << xml;
}

// Enveloped signature over the element whose Id is `id`: Reference URI "#id" points at it, and the
// enveloped transform leaves the Signature out of its own digest. DigestValue, SignatureValue and
// X509Certificate start empty for xmlsec1 to fill.
inline std::string SignatureTemplate(const std::string& id) {
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
           "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /><SignatureMethod "
           "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" /><Reference URI=\"#" +
           id +
           "\"><Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" "
           "/><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" "
           "/></Transforms><DigestMethod "
           "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" "
           "/><DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></"
           "SignatureValue><KeyInfo><X509Data>"
           "<X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";
}

// A signed document as the client sends it: no declaration, no line breaks.
inline std::string OneLine(std::string xml) {
    // The declaration is removed only when it opens the text; everything up to and including the
    // first "?>" goes.
    if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
    std::string clean;
    // Every CR and LF is dropped, also inside text content, not only between tags.
    for (char c : xml)
        if (c != '\n' && c != '\r') clean += c;
    return clean;
}

// Signs a document whose root ends with an empty signature template, the way
// the client does: xmlsec1 over `infElement`, declaration and line breaks removed.
inline std::string Sign(const std::string& xml, const std::string& infElement, const fs::path& key,
                        const fs::path& cert) {
    TempDir dir;
    WriteFile(dir / "in.xml", xml);
    // --id-attr:Id tells xmlsec1 that the Id attribute of `infElement` is an XML ID, so the
    // template's "#Id" reference resolves. Key and certificate are passed together, which is how
    // the certificate comes to be embedded in X509Certificate.
    const int rc = RunTool("xmlsec1 --sign --privkey-pem '" + key.string() + "," + cert.string() +
                               "' --id-attr:Id " + infElement + " --output '" + (dir / "out.xml").string() +
                               "' '" + (dir / "in.xml").string() + "'",
                           dir / "log.txt");
    // A failed signing throws with xmlsec1's log instead of returning an unsigned document.
    if (rc != 0) throw std::runtime_error("xmlsec1 --sign: " + ReadFile(dir / "log.txt"));
    return OneLine(ReadFile(dir / "out.xml"));
}

// Signs with the test PKI's company key and certificate, e.g. SignAsCompany(nf.Xml(), "infNFe").
inline std::string SignAsCompany(const std::string& xml, const std::string& infElement) {
    const auto& pki = SharedTestPki();
    return Sign(xml, infElement, pki.companyKeyPem, pki.companyCertPem);
}

// --- request documents --------------------------------------------------------

inline std::string SoapEnvelope(const std::string& service, const std::string& dados) {
    // SOAP 1.2 envelope; the nfeDadosMsg namespace ends in the service name, e.g. service
    // "NFeStatusServico4" gives the namespace ending in /wsdl/NFeStatusServico4.
    return "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body><nfeDadosMsg "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
           service + "\">" + dados + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

inline std::string Pad(const std::string& v, size_t n) {
    // Left zero-pad to width n; longer values come back untouched. Pad("7", 3) is "007",
    // Pad("1234", 3) stays "1234".
    return v.size() >= n ? v : std::string(n - v.size(), '0') + v;
}

// A date-time in São Paulo time, this far from now: notes are dated near the
// simulator's clock, which refuses them 30 days old or 5 minutes ahead.
inline std::string DhSaoPaulo(std::chrono::seconds fromNow) {
    return zunfe::sim::DataHoraUF(zunfe::sim::SimClock::now() + fromNow, -180);
}

// A model-55 note whose default fields are consistent with each other. dhEmi is taken once, at
// construction, one hour before the simulator clock, and Chave reads its year and month, so
// changing dhEmi later changes the key.
struct NotaFiscal {
    std::string cUF = "35";
    std::string cnpj = "11222333000181";
    int serie = 1;
    int nNF = 1;
    std::string tpEmis = "1";
    std::string tpAmb = "2";
    std::string cNF = "12345678";
    std::string destCnpj = "99888777000100";
    std::string vNF = "100.00";
    std::string dhEmi = DhSaoPaulo(-std::chrono::hours(1));

    // Builds the 43 leading digits: cUF (2), two-digit year from dhEmi positions 2-3 and month
    // from 5-6 (2 + 2), CNPJ (14), "55" (2), series padded to 3, number padded to 9, tpEmis (1)
    // and cNF (8). With the defaults the series gives "001" and the number "000000001".
    // DigitoChave appends the 44th digit.
    std::string Chave() const {
        const std::string first43 = cUF + dhEmi.substr(2, 2) + dhEmi.substr(5, 2) + cnpj + "55" +
                                    Pad(std::to_string(serie), 3) + Pad(std::to_string(nNF), 9) + tpEmis +
                                    cNF;
        return first43 + std::to_string(zunfe::sim::DigitoChave(first43));
    }
    // The note with an empty signature template, all fields consistent with its key.
    std::string Xml() const { return XmlWithKey(Chave()); }
    // Writes the given key into the Id and takes cDV from its 44th character, so a key with fewer
    // than 44 characters leaves cDV empty, and one shorter than 43 throws std::out_of_range. Every
    // money field is vNF, while vICMS stays 18.00 whatever vNF is; that equals 18% of the default
    // 100.00. Any tpEmis other than "1" adds dhCont and xJust to ide.
    std::string XmlWithKey(const std::string& chave) const {
        const std::string v = vNF;
        return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" + chave +
               "\"><ide><cUF>" + cUF + "</cUF><cNF>" + cNF +
               "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>" + std::to_string(serie) +
               "</serie><nNF>" + std::to_string(nNF) + "</nNF><dhEmi>" + dhEmi +
               "</dhEmi><tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>" +
               tpEmis + "</tpEmis><cDV>" + chave.substr(43) + "</cDV><tpAmb>" + tpAmb +
               "</tpAmb><finNFe>1</finNFe><indFinal>0</indFinal><indPres>1</indPres><procEmi>0</"
               "procEmi><verProc>"
               "ZUNFe 8.0</verProc>" +
               (tpEmis != "1"
                    ? "<dhCont>" + dhEmi + "</dhCont><xJust>SEFAZ FORA DO AR NO MOMENTO DA EMISSAO</xJust>"
                    : "") +
               "</ide><emit><CNPJ>" + cnpj +
               "</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit><xLgr>RUA DAS "
               "FLORES</xLgr><nro>100</nro><xBairro>"
               "CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO "
               "PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit>"
               "<IE>111111111111</IE><CRT>3</CRT></emit><dest><CNPJ>" +
               destCnpj +
               "</CNPJ><xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR "
               "FISCAL</xNome><enderDest><xLgr>"
               "AVENIDA BRASIL</xLgr><nro>200</nro><xBairro>JARDIM</xBairro><cMun>3550308</cMun><xMun>SAO "
               "PAULO</xMun>"
               "<UF>SP</UF><CEP>01002000</CEP></enderDest><indIEDest>9</indIEDest></dest><det "
               "nItem=\"1\"><prod>"
               "<cProd>001</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO "
               "TESTE</xProd><NCM>61091000</NCM><CFOP>5102</CFOP>"
               "<uCom>UN</uCom><qCom>1.0000</qCom><vUnCom>" +
               v + "</vUnCom><vProd>" + v +
               "</vProd><cEANTrib>SEM GTIN</cEANTrib><uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>" + v +
               "</vUnTrib><indTot>1</indTot></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</"
               "CST><modBC>3</modBC>"
               "<vBC>" +
               v +
               "</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS></ICMS00></ICMS><PIS><PISNT><CST>07</CST></"
               "PISNT></PIS>"
               "<COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det><total><ICMSTot><vBC>" +
               v +
               "</vBC><vICMS>18.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP><vBCST>0.00</"
               "vBCST><vST>0.00"
               "</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><vProd>" +
               v +
               "</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</"
               "vIPI>"
               "<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</"
               "vOutro><vNF>" +
               v +
               "</vNF></ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag><tPag>01</"
               "tPag><vPag>" +
               v + "</vPag></detPag></pag></infNFe>" + SignatureTemplate("NFe" + chave) + "</NFe>";
    }
};

// indSinc is 1 for a synchronous batch and 0 otherwise; signedNotes may hold several signed notes
// one after another.
inline std::string EnviNFe(const std::string& signedNotes, bool sincrono, const std::string& idLote = "1") {
    return "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><idLote>" + idLote +
           "</idLote><indSinc>" + (sincrono ? "1" : "0") + "</indSinc>" + signedNotes + "</enviNFe>";
}

// An event on a note. detalhe must hold whatever follows descEvento, as built by Cancelamento,
// CartaCorrecao or Epec.
struct Evento {
    std::string tpEvento = "110111";
    std::string chave;
    int nSeq = 1;
    std::string cOrgao = "35";
    std::string tpAmb = "2";
    std::string cnpj = "11222333000181";
    std::string detalhe;  // content of detEvento after descEvento

    // "ID" + tpEvento (6) + key (44) + sequence padded to 2; nSeq 1 gives the ending "01". The
    // signature template references this Id.
    std::string Id() const { return "ID" + tpEvento + chave + Pad(std::to_string(nSeq), 2); }
    std::string Xml() const {
        // 110111 and 110110 get their own description; any other tpEvento is described as EPEC.
        const std::string desc = tpEvento == "110111"   ? "Cancelamento"
                                 : tpEvento == "110110" ? "Carta de Correcao"
                                                        : "EPEC";
        // dhEvento is a fixed literal, not tied to SimClock, unlike the note's dhEmi.
        return "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"" +
               Id() + "\"><cOrgao>" + cOrgao + "</cOrgao><tpAmb>" + tpAmb + "</tpAmb><CNPJ>" + cnpj +
               "</CNPJ><chNFe>" + chave + "</chNFe><dhEvento>2026-12-13T11:00:00-03:00</dhEvento><tpEvento>" +
               tpEvento + "</tpEvento><nSeqEvento>" + std::to_string(nSeq) +
               "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>" + desc +
               "</descEvento>" + detalhe + "</detEvento></infEvento>" + SignatureTemplate(Id()) + "</evento>";
    }
};

// Cancellation detail; nProt must be the protocol the note received, e.g. from
// Simulator::Authorize.
inline std::string Cancelamento(const std::string& nProt) {
    return "<nProt>" + nProt + "</nProt><xJust>Cancelamento por erro de digitacao</xJust>";
}
inline std::string CartaCorrecao() {
    return "<xCorrecao>Endereco de entrega correto: Rua das Flores 100</xCorrecao><xCondUso>A Carta de "
           "Correcao e "
           "disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e pode "
           "ser "
           "utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o erro "
           "nao "
           "esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
           "calculo, "
           "aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
           "dados "
           "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
           "saida.</xCondUso>";
}
// EPEC detail built from the note's own dhEmi, destCnpj and vNF, so it agrees with a note that was
// never authorized.
inline std::string Epec(const NotaFiscal& nf) {
    return "<cOrgaoAutor>35</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>ZUNFe 8.0</verAplic><dhEmi>" +
           nf.dhEmi + "</dhEmi><tpNF>1</tpNF><IE>111111111111</IE><dest><UF>SP</UF><CNPJ>" + nf.destCnpj +
           "</CNPJ><vNF>" + nf.vNF + "</vNF><vICMS>18.00</vICMS><vST>0.00</vST></dest>";
}

inline std::string EnvEvento(const std::string& signedEvents, const std::string& idLote = "1") {
    return "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>" + idLote +
           "</idLote>" + signedEvents + "</envEvento>";
}

struct Inutilizacao {
    std::string cnpj = "11222333000181";
    int serie = 1, nIni = 10, nFin = 12;
    std::string ano = "26";
    std::string Xml() const {
        // Id is "ID35" + ano + CNPJ + "55" + series (3) + first (9) + last number (9); the
        // defaults give series "001" and the range "000000010" to "000000012". UF 35 is fixed both
        // here and in the body.
        const std::string id = "ID35" + ano + cnpj + "55" + Pad(std::to_string(serie), 3) +
                               Pad(std::to_string(nIni), 9) + Pad(std::to_string(nFin), 9);
        return "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"" + id +
               "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>" + ano + "</ano><CNPJ>" +
               cnpj + "</CNPJ><mod>55</mod><serie>" + std::to_string(serie) + "</serie><nNFIni>" +
               std::to_string(nIni) + "</nNFIni><nNFFin>" + std::to_string(nFin) +
               "</nNFFin><xJust>Numeracao pulada por falha no sistema</xJust></infInut>" +
               SignatureTemplate(id) + "</inutNFe>";
    }
};

// Status-service query; the defaults ask about homologation in UF 35.
inline std::string StatusRequest(const std::string& tpAmb = "2", const std::string& cUF = "35") {
    return "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>" + tpAmb +
           "</tpAmb><cUF>" + cUF + "</cUF><xServ>STATUS</xServ></consStatServ>";
}
inline std::string ReciboRequest(const std::string& nRec) {
    return "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" +
           nRec + "</nRec></consReciNFe>";
}
inline std::string ConsultaRequest(const std::string& chave) {
    return "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR"
           "</xServ><chNFe>" +
           chave + "</chNFe></consSitNFe>";
}

// --- reading answers ----------------------------------------------------------

// The service's answer document inside nfeResultMsg.
inline std::string Result(const std::string& body) {
    // The search for '>' skips any attributes on the opening nfeResultMsg tag.
    const size_t open = body.find("<nfeResultMsg");
    const size_t start = open == std::string::npos ? open : body.find('>', open);
    const size_t end = body.find("</nfeResultMsg>");
    // No nfeResultMsg, or one never closed, yields an empty string rather than a partial body.
    if (start == std::string::npos || end == std::string::npos) return {};
    return body.substr(start + 1, end - start - 1);
}

// Text of the first element with this name, or of the n-th one.
inline std::string Field(const std::string& xml, const std::string& tag, size_t nth = 0) {
    // Only the exact "<tag>" form is found, so an element carrying attributes is never matched.
    size_t pos = 0;
    for (size_t i = 0;; ++i) {
        pos = xml.find("<" + tag + ">", pos);
        if (pos == std::string::npos) return {};
        if (i == nth) break;
        // The next search starts past the tag just found, so nth counts occurrences in document
        // order: Field(ret, "cStat", 1) takes the second cStat.
        pos += tag.size() + 2;
    }
    const size_t start = pos + tag.size() + 2;
    // Without a closing tag, find gives npos and substr returns everything to the end of the text.
    return xml.substr(start, xml.find("</" + tag + ">", start) - start);
}

// --- HTTP client --------------------------------------------------------------

struct ClientCert {
    fs::path cert, key;
};

// code is libcurl's transport result; status stays 0 when no HTTP response arrived, as on a
// refused handshake.
struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Returning the full byte count tells libcurl all data was taken; any other count would abort the
// transfer.
inline size_t CurlWrite(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct PostOptions {
    // With client null, Post uses the PKI's clientCertPem and clientKeyPem. withCert false sends
    // no certificate at all, whatever client is. contentType is only a pointer, so it must outlive
    // the call.
    const ClientCert* client = nullptr;  // null: the company certificate
    bool withCert = true;
    long timeoutMs = 20000;
    const char* contentType = "application/soap+xml; charset=utf-8";
};

inline HttpResult Post(int port, const std::string& path, const std::string& body, const PostOptions& o) {
    const auto& pki = SharedTestPki();
    CurlPtr curl{curl_easy_init(), &curl_easy_cleanup};
    CurlList headers{curl_slist_append(nullptr, (std::string("Content-Type: ") + o.contentType).c_str()),
                     &curl_slist_free_all};
    HttpResult r;
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + path;
    // These strings and url are locals because libcurl keeps only the char pointers given to
    // setopt; they must live until curl_easy_perform returns.
    const std::string cert = o.client ? o.client->cert.string() : pki.clientCertPem.string();
    const std::string key = o.client ? o.client->key.string() : pki.clientKeyPem.string();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, pki.caCert.c_str());
    if (o.withCert) {
        curl_easy_setopt(curl.get(), CURLOPT_SSLCERT, cert.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_SSLKEY, key.c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    // CURLOPT_POSTFIELDS does not copy the body; body is a caller reference that outlives the
    // transfer.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    // An explicit size means libcurl does not use strlen on the body.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, o.timeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &CurlWrite);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &r.body);
    r.code = curl_easy_perform(curl.get());
    // The response code is read even after a failure; it is 0 when the server never answered.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

inline HttpResult Post(int port, const std::string& path, const std::string& body) {
    return Post(port, path, body, PostOptions{});
}

// A second company's certificate from the test CA (CNPJ 55666777000181): a
// client the authority trusts but who is not the issuer of the notes.
inline const ClientCert& OtherCompany() {
    // The folder is a function static, so the key and certificate files stay on disk until the
    // process exits, as long as any caller may still use the returned paths.
    static const TempDir dir;
    // The lambda runs once per process, on the first call. If openssl fails, the exception leaves
    // the static uninitialised and the next call tries again.
    static const ClientCert cert = [] {
        const auto& pki = SharedTestPki();
        const fs::path key = dir / "other.key", csr = dir / "other.csr", pem = dir / "other.pem";
        const int rc = RunTool("openssl req -new -newkey rsa:2048 -nodes -keyout '" + key.string() +
                                   "' -subj '/C=BR/O=ICP-Brasil/"
                                   "CN=OUTRA EMPRESA SA:55666777000181' -out '" +
                                   csr.string() + "' && openssl x509 -req -in '" + csr.string() + "' -CA '" +
                                   pki.caCert.string() + "' -CAkey '" + pki.caKey.string() +
                                   "' -set_serial 0x5a5a01 -days 30 -out '" + pem.string() + "'",
                               dir / "log.txt");
        // The throw carries openssl's log so a broken setup shows why.
        if (rc != 0) throw std::runtime_error("openssl: " + ReadFile(dir / "log.txt"));
        return ClientCert{pem, key};
    }();
    return cert;
}

// --- the simulator ------------------------------------------------------------

// A simulator of UF SP, homologation, over a database in its own folder; it
// can be stopped and started again on the same database.
class Simulator {
  public:
    // dir_ is declared before server_, so the folder exists before Start puts the database in it.
    explicit Simulator(zunfe::sim::Behaviour behaviour = {}) : behaviour_(behaviour) { Start(); }

    void Start() {
        const auto& pki = SharedTestPki();
        zunfe::sim::SimConfig cfg;
        cfg.cert = pki.serverCertPem;
        cfg.key = pki.serverKeyPem;
        cfg.clientCa = pki.caCert;
        // The database path depends only on dir_, so Restart reopens the same store.
        cfg.db = dir_ / "sefaz.db";
        cfg.sefaz.schemas = SchemaDir();
        cfg.behaviour = behaviour_;
        server_ = std::make_unique<SimServer>(cfg);
        // Port 0 lets the server pick a free port; the value it returns is what port() reports.
        port_ = server_->Start(0);
    }
    void Restart() {
        // The old server is destroyed before the new one opens the same database. The new one is
        // built from the Behaviour given to the constructor, and it may get a different port, so
        // tests must read port() again after a restart.
        server_.reset();
        Start();
    }

    int port() const { return port_; }
    // The simulator's store, for tests that check what the authority did.
    fs::path dbFile() const { return dir_ / "sefaz.db"; }
    // Live behaviour of the running server; this handle belongs to the current server_ and does
    // not survive Restart.
    zunfe::sim::BehaviourState& behaviour() { return server_->behaviour(); }
    void Set(const std::map<std::string, std::string>& settings) {
        // Apply reports a rejected setting as a non-empty message, which is thrown so a typo in a
        // test setting cannot pass silently.
        const std::string erro = server_->behaviour().Apply(settings);
        if (!erro.empty()) throw std::runtime_error(erro);
    }

    // POSTs `dados` in the SOAP envelope of `service`; the answer document.
    HttpResult Call(const std::string& service, const std::string& dados, bool nacional = false,
                    const ClientCert* client = nullptr) {
        // nacional picks the "/an/ws/" path prefix instead of "/ws/"; every other option keeps its
        // default.
        return Post(port_, (nacional ? "/an/ws/" : "/ws/") + service, SoapEnvelope(service, dados),
                    PostOptions{.client = client});
    }
    std::string Answer(const std::string& service, const std::string& dados, bool nacional = false,
                       const ClientCert* client = nullptr) {
        const HttpResult r = Call(service, dados, nacional, client);
        // EXPECT rather than ASSERT, so the caller still gets Result's empty string and the test
        // goes on to report its own checks.
        EXPECT_EQ(r.code, CURLE_OK);
        EXPECT_EQ(r.status, 200) << r.body;
        return Result(r.body);
    }

    // Authorizes a note synchronously and returns its protocol number.
    std::string Authorize(const NotaFiscal& nf) {
        // Signs over infNFe and sends a batch with this single note, synchronously.
        const std::string ret = Answer("NFeAutorizacao4", EnviNFe(SignAsCompany(nf.Xml(), "infNFe"), true));
        // The first cStat belongs to the batch answer and the second to the note's protocol, which
        // must be 100 for an authorized note.
        EXPECT_EQ(Field(ret, "cStat", 1), "100") << ret;
        return Field(ret, "nProt");
    }

  private:
    // Members are destroyed in reverse order, so the server closes the database before the folder
    // holding it is removed.
    TempDir dir_;
    zunfe::sim::Behaviour behaviour_;
    std::unique_ptr<SimServer> server_;
    int port_ = 0;
};

// Full path of the built program; posix_spawn does not search PATH, so it must be complete.
inline const std::string kProgram = std::string(ZUNFE_BIN_DIR) + "/zunfe-sefaz-sim";

// The simulator program on a free port, told by its first line of output.
class SimProcess {
  public:
    // Spawns the program with --port 0 and reads its first stdout line to learn the chosen port,
    // then throws if no positive port could be read.
    explicit SimProcess(const fs::path& db) {
        const auto& pki = SharedTestPki();
        const std::vector<std::string> args = {kProgram,
                                               "--port",
                                               "0",
                                               "--cert",
                                               pki.serverCertPem.string(),
                                               "--key",
                                               pki.serverKeyPem.string(),
                                               "--client-ca",
                                               pki.caCert.string(),
                                               "--db",
                                               db.string()};
        // out[0] is the read end and out[1] the write end of the child's stdout.
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child does not keep the read end open.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so read reports end of file if the child exits before
        // printing a newline instead of blocking for ever.
        close(out[1]);
        if (rc != 0) throw std::runtime_error("posix_spawn " + kProgram);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const size_t colon = line.rfind(':');
        // atoi yields 0 for missing or non-numeric text, and that case is rejected just below.
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        if (port_ <= 0) throw std::runtime_error("the simulator did not start: " + line);
    }
    // A process already stopped (pid_ -1) is not signalled again.
    ~SimProcess() {
        if (pid_ > 0) Stop();
    }
    // SIGTERM, then its exit status.
    int Stop() {
        // SIGTERM asks the simulator to shut down, and waitpid blocks until it has exited.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Marking pid_ -1 keeps the destructor from signalling a reaped process.
        pid_ = -1;
        // Exit code after a normal exit; -1 when the process ended on a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace zunfe::test::sim
