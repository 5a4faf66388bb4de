// Every kind of invoice of the ERP test data, assembled from the database,
// written, signed with xmlsec1 and checked against the rows and the schema.
#include <gtest/gtest.h>

#include <string>

#include "assembly/assembly_text.h"
#include "assembly_fixture.h"
#include "fixtures/xml_check.h"

namespace zunfe::test {
namespace {

const std::string kEmissao = "2026-12-10 09:30:00";

// Each kind gets its own order number by adding its enum value to 7001, so every kind can sit in
// one database without clashing. For example, the enumerator with value 3 becomes "7004". This
// relies on the enumerators having distinct values.
std::string NumordOf(ErpInvoiceKind kind) {
    return std::to_string(7001 + static_cast<int>(kind));
}

// All tests of the suite share one database that holds one invoice per kind. The SQLite tests and
// the PostgreSQL comparison both assemble from these same rows.
class ErpKinds : public ::testing::Test {
  protected:
    // Runs once before the first test. It inserts every kind in kAllErpInvoiceKinds under its
    // NumordOf number, all with the same issue date kEmissao.
    static void SetUpTestSuite() {
        db_ = new ErpDb();
        ErpInvoiceOptions o;
        o.dataEmissao = kEmissao;
        for (ErpInvoiceKind kind : kAllErpInvoiceKinds) db_->Insert(kind, NumordOf(kind), o);
    }
    // Nulls the pointer after freeing it, so nothing after the suite reaches a freed database.
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite.
    static ErpDb* db_;
};
ErpDb* ErpKinds::db_ = nullptr;

// Equal as four-decimal values ("459" from the database, "459.00" in the XML).
// Values compare as four-decimal amounts when both read as numbers ("459"
// from the database, "459.00" in the XML), else as texts without accents
// (the writer takes them out).
bool SameValue(const std::string& db, const std::string& xml) {
    // The numeric path needs both texts to parse. For example, database "459" and XML "459.00"
    // both parse and compare equal. A 44-digit key fails the size test and is compared as text
    // instead.
    Money a, b;
    // keys and other long digit strings are texts
    if (db.size() < 16 && xml.size() < 16 && Money::TryParse(db, a) && Money::TryParse(xml, b)) return a == b;
    // On the text path, FoldUpper removes the differences in case and accents on both sides, so
    // "Água Branca" and "AGUA BRANCA" meet as "AGUA BRANCA".
    return FoldUpper(db) == FoldUpper(xml);
}

::testing::AssertionResult SameValues(const std::vector<std::string>& db,
                                      const std::vector<std::string>& xml) {
    // Lists of different lengths fail at once. Otherwise the values are compared pairwise in
    // order, stopping at the first mismatch. Row order from the SQL's "order by" must therefore
    // follow document order. Two empty lists count as equal.
    bool same = db.size() == xml.size();
    for (std::size_t i = 0; same && i < db.size(); ++i) same = SameValue(db[i], xml[i]);
    if (same) return ::testing::AssertionSuccess();
    // Each value is printed in brackets, so empty values and stray blanks stay visible in the
    // failure text, as in "[459][]".
    auto show = [](const std::vector<std::string>& v) {
        std::string out;
        for (const auto& s : v) out += "[" + s + "]";
        return out;
    };
    return ::testing::AssertionFailure() << "database " << show(db) << " vs XML " << show(xml);
}

// xpath selects the nodes of the written document. sql yields the database column they must equal,
// value for value and in the same order.
struct Check {
    const char* xpath;
    const char* sql;  // "{N}" is the invoice's numord
};

// What every kind carries.
const Check kCommon[] = {
    {"//n:ide/n:nNF", "select nnf from dadosnotanfe where numord = {N}"},
    {"//n:ide/n:natOp", "select natop from dadosnotanfe where numord = {N}"},
    {"//n:ide/n:tpNF", "select tpnf from dadosnotanfe where numord = {N}"},
    {"//n:ide/n:idDest", "select iddest from dadosnotanfe where numord = {N}"},
    {"//n:ide/n:finNFe", "select finnfe from dadosnotanfe where numord = {N}"},
    {"//n:ide/n:cMunFG", "select cmunfg from dadosnotanfe where numord = {N}"},
    {"//n:emit/n:CNPJ", "select cnpj from dadosnotanfe where numord = {N}"},
    {"//n:emit/n:IE", "select ie from dadosnotanfe where numord = {N}"},
    {"//n:emit/n:xNome", "select xnome from dadosnotanfe where numord = {N}"},
    {"//n:emit/n:CRT", "select crt from dadosnotanfe where numord = {N}"},
    {"//n:enderEmit/n:cMun", "select cmun from dadosnotanfe where numord = {N}"},
    {"//n:dest/n:xNome", "select xnomed from dadosnotanfe where numord = {N}"},
    {"//n:dest/n:CNPJ | //n:dest/n:CPF", "select cnpjd from dadosnotanfe where numord = {N} and cnpjd <> ''"},
    {"//n:dest/n:indIEDest", "select indiedest from dadosnotanfe where numord = {N}"},
    {"//n:enderDest/n:xMun", "select xmund from dadosnotanfe where numord = {N}"},
    {"//n:enderDest/n:UF", "select ufd from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vBC", "select vbc from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vICMS", "select vicms from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vBCST", "select vbcst from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vST", "select vst from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vProd", "select vprod from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vII", "select vii from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vIPI", "select vipi from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vPIS", "select vpis from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vCOFINS", "select vcofins from dadosnotanfe where numord = {N}"},
    {"//n:ICMSTot/n:vNF", "select vnf from dadosnotanfe where numord = {N}"},
    {"//n:det/@nItem", "select nitem from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:cProd", "select cprod from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:NCM", "select NCM from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:CFOP", "select cfop from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:qCom", "select qcom from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:vUnCom", "select vuncom from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:prod/n:vProd", "select vprod from dadositemnfe where numord = {N} order by nitem"},
    {"//n:det/n:imposto/n:ICMS/*/n:vICMS",
     "select vicms from dadositemnfe where numord = {N} and vicms is not null order by nitem"},
    {"//n:det/n:imposto/n:PIS/*/n:vPIS",
     "select vpis from dadositemnfe where numord = {N} and vpis is not null order by nitem"},
    {"//n:det/n:imposto/n:COFINS/*/n:vCOFINS",
     "select vcofins from dadositemnfe where numord = {N} and vcofins is not null order by nitem"},
    {"//n:detPag/n:tPag", "select tpag from dadospagamentonfe where numord = {N}"},
    {"//n:detPag/n:vPag", "select vPag from dadospagamentonfe where numord = {N}"},
    {"//n:vol/n:qVol", "select qVol from dadostransportenfe where numord = {N}"},
    {"//n:cobr/n:dup/n:vDup",
     "select vliq from dadoscobrancanfe where numord = {N} and bloqueiaimpfatdup <> 1 order by dvenc"},
    {"//n:autXML/n:CNPJ", "select cpf_cnpj from dadosautorizacaoxml where numord = {N}"},
    {"//n:obsCont/@xCampo", "select xcampo from dadosobservacao where numord = {N}"},
    {"//n:obsCont/n:xTexto", "select trim(xtexto) from dadosobservacao where numord = {N}"},
};

// What only some kinds carry.
const std::vector<std::pair<ErpInvoiceKind, std::vector<Check>>> kByKind = {
    {ErpInvoiceKind::VendaIcms,
     {{"//n:infCpl", "select replace(infcpl, '#-#', '; ') from dadosnotanfe where numord = {N}"},
      {"//n:enderDest/n:cMun", "select '3509502'"}}},
    {ErpInvoiceKind::SimplesNacional,
     {{"//n:ICMSSN101/n:vCredICMSSN",
       "select vcredicmssn from dadositemnfe where numord = {N} and CSOSN = 101"},
      {"//n:ICMSSN102/n:CSOSN", "select CSOSN from dadositemnfe where numord = {N} and nitem = 2"}}},
    {ErpInvoiceKind::SubstituicaoTributaria,
     {{"//n:ICMS10/n:vBCST", "select vbcst from dadositemnfe where numord = {N} and CST = 10"},
      {"//n:ICMS10/n:vICMSST", "select vicmsst from dadositemnfe where numord = {N} and CST = 10"},
      {"//n:ICMS60/n:vICMSSTRet", "select vicmsstret from dadositemnfe where numord = {N} and CST = 60"}}},
    {ErpInvoiceKind::Ipi,
     {{"//n:IPITrib/n:vIPI", "select vipi from dadositemnfe where numord = {N}"},
      {"//n:IPITrib/n:CST", "select cstipi from dadositemnfe where numord = {N}"}}},
    {ErpInvoiceKind::Devolucao,
     {{"//n:NFref/n:refNFe", "select chavedeacessonfe from complementonfsaida where numord = 9{N}"},
      {"//n:impostoDevol/n:pDevol", "select pdevol from dadositemnfe where numord = {N}"}}},
    {ErpInvoiceKind::Importacao,
     {{"//n:DI/n:nDI", "select ndi from dadositemnfe where numord = {N}"},
      {"//n:DI/n:adi/n:cFabricante", "select cfabricante from dadositemnfe where numord = {N}"},
      {"//n:II/n:vII", "select vii from dadositemnfe where numord = {N}"},
      {"//n:IPITrib/n:vIPI", "select vipi from dadositemnfe where numord = {N}"}}},
    {ErpInvoiceKind::Exportacao,
     {{"//n:exporta/n:UFSaidaPais", "select ufembarq from dadosnotanfe where numord = {N}"},
      {"//n:exporta/n:xLocExporta", "select xlocembarq from dadosnotanfe where numord = {N}"},
      {"//n:dest/n:idEstrangeiro", "select idestrangeiro from dadosnotanfe where numord = {N}"},
      {"//n:enderDest/n:cPais", "select cpaisd from dadosnotanfe where numord = {N}"}}},
    {ErpInvoiceKind::VariosPagamentos,
     {{"//n:detPag/n:xPag", "select xpag from dadospagamentonfe where numord = {N} and tpag = '99'"},
      {"//n:detPag/n:card/n:tBand", "select tband from dadospagamentonfe where numord = {N} and tpag = '03'"},
      {"//n:detPag/n:card/n:CNPJ", "select cnpj from dadospagamentonfe where numord = {N} and tpag = '03'"}}},
    {ErpInvoiceKind::TransportadoraVolumes,
     {{"//n:transporta/n:CNPJ", "select cnpj from dadostransportenfe where numord = {N} and nVol = '1'"},
      {"//n:veicTransp/n:placa",
       "select upper(placa) from dadostransportenfe where numord = {N} and nVol = '1'"},
      {"//n:vol/n:pesoB", "select pesob from dadostransportenfe where numord = {N}"},
      {"//n:vol/n:lacres/n:nLacre", "select nlacre from dadostransportenfe where numord = {N}"}}},
    {ErpInvoiceKind::CobrancaDuplicatas,
     {{"//n:fat/n:nFat", "select nnf from dadosnotanfe where numord = {N}"},
      {"//n:fat/n:vOrig", "select vnf from dadosnotanfe where numord = {N}"},
      {"//n:cobr/n:dup/n:nDup",
       "select ndup from dadoscobrancanfe where numord = {N} and bloqueiaimpfatdup <> 1 order by dvenc"}}},
};

// Each search starts again from the beginning, which ends because a numord never contains "{N}". A
// prefixed placeholder keeps its prefix: "9{N}" with numord "7004" becomes "97004".
std::string WithNumord(std::string sql, const std::string& numord) {
    for (std::size_t at; (at = sql.find("{N}")) != std::string::npos;) sql.replace(at, 3, numord);
    return sql;
}

// Every kind is assembled, written and signed with xmlsec1, and must have no schema or signature
// errors. When assembly fails, the last pane line is printed as the reason.
TEST_F(ErpKinds, EveryKindSignsAndValidatesAgainstTheSchema) {
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) {
        SCOPED_TRACE(std::string(ErpInvoiceKindName(kind)));
        auto m = Montar(*db_, NumordOf(kind));
        // ASSERT ends the whole test at the first kind that fails, so the kinds after it go
        // unchecked.
        ASSERT_TRUE(m->ok) << (m->pane.lines.empty() ? "" : m->pane.lines.back());
        const std::string xml = XmlDe(m->nota);
        // Signing happens before the schema check, so the schema also covers the signature element
        // that xmlsec1 adds.
        const std::string assinado = SignNFeWithXmlsec(xml);
        EXPECT_EQ(SchemaErrors(assinado), "") << xml;
        EXPECT_EQ(SignatureErrors(assinado), "");
    }
}

TEST_F(ErpKinds, XmlValuesMatchTheDatabaseRows) {
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) {
        SCOPED_TRACE(std::string(ErpInvoiceKindName(kind)));
        // The same numord is used both to assemble and to fill the "{N}" of every query.
        const std::string n = NumordOf(kind);
        // production: homologation replaces the recipient's name
        auto m = Montar(*db_, n, "criarenviarnfe", OpcoesDeTeste(), 1);
        ASSERT_TRUE(m->ok);
        const XmlView x(XmlDe(m->nota));
        // The checks are copied into a vector so the kind's extra checks from kByKind can be
        // appended. A kind that is absent from kByKind is checked only against kCommon.
        std::vector<Check> checks(std::begin(kCommon), std::end(kCommon));
        for (const auto& [k, extra] : kByKind)
            if (k == kind) checks.insert(checks.end(), extra.begin(), extra.end());
        // A query that returns no rows must face an xpath that selects nothing. Optional groups
        // that are missing on both sides, such as obsCont or autXML, therefore pass.
        for (const Check& c : checks)
            EXPECT_TRUE(SameValues(db_->Column(WithNumord(c.sql, n)), x.All(c.xpath))) << c.xpath;
    }
}

// The same rows in PostgreSQL give the same documents: the statements (the
// references union included) and the column reading hold on both dialects.
TEST_F(ErpKinds, PostgresAssemblesTheSameDocumentsAsSqlite) {
    // A second store, built with the PostgreSQL flag and filled with the same kinds, numbers and
    // issue date as the shared SQLite store.
    ErpDb pg(true);
    ErpInvoiceOptions o;
    o.dataEmissao = kEmissao;
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) pg.Insert(kind, NumordOf(kind), o);
    for (ErpInvoiceKind kind : kAllErpInvoiceKinds) {
        SCOPED_TRACE(std::string(ErpInvoiceKindName(kind)));
        auto doPg = Montar(pg, NumordOf(kind));
        ASSERT_TRUE(doPg->ok) << (doPg->pane.lines.empty() ? "" : doPg->pane.lines.back());
        // The SQLite document is assembled again here, so both sides come from the same test
        // options.
        auto doSqlite = Montar(*db_, NumordOf(kind));
        ASSERT_TRUE(doSqlite->ok);
        // The whole XML text is compared, so any difference in how a dialect reads a column shows
        // up in the output.
        EXPECT_EQ(XmlDe(doPg->nota), XmlDe(doSqlite->nota));
    }
    // A failure is recorded on PostgreSQL as well.
    pg.Exec("UPDATE dadosnotanfe SET indiedest = 3 WHERE numord = " + NumordOf(ErpInvoiceKind::VendaIcms));
    // indiedest 3 is not a TindIEDest value, as the failure table of the rules test also shows.
    // Assembly fails, and the N03 inconsistency row must be written in PostgreSQL as well.
    auto falha = Montar(pg, NumordOf(ErpInvoiceKind::VendaIcms));
    EXPECT_FALSE(falha->ok);
    EXPECT_EQ(pg.Scalar("select codmensagem from inconsistencianfe where numord = " +
                        NumordOf(ErpInvoiceKind::VendaIcms)),
              "N03");
}

}  // namespace
}  // namespace zunfe::test
