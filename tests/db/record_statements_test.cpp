// The SQL Server and Oracle texts of every record statement, character for
// character as the ERP's servers receive them.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "db/dialect.h"
#include "db/record_statements.h"
#include "db/sql_text.h"

namespace zunfe {
namespace {

// One expected statement: a label, a builder that takes the dialect, and the exact text each
// server should receive. The loop at the first test runs the builder once per dialect.
struct GoldenCase {
    const char* name;
    // The builder receives the Dialect so that statements with server-specific pieces can use it.
    // Most lambdas below ignore it, because their text does not depend on the server.
    std::function<std::string(const Dialect&)> build;
    // The full text expected from the SQL Server dialect. It is compared byte for byte, so leading
    // spaces, doubled spaces and the spacing around commas all count.
    const char* sqlServer;
    // The text expected from the Oracle dialect, or nullptr when it must equal the SQL Server
    // text.
    const char* oracle;
};

// The branch list is passed already parenthesised and is spliced verbatim after "filial in". The
// "without branch" cases pass an empty string instead, and there the whole "filial in ... and"
// clause disappears.
const std::string kList = "( '01', '02' )";

// Each expected text is split across adjacent string literals, which the compiler joins into one.
// A break in the middle of a word or before a space is therefore part of the text, not a layout
// choice. Numeric arguments such as "123" appear unquoted in the result, while text arguments come
// back wrapped in single quotes.
const GoldenCase kCases[] = {
    {"UpdateQueueState with branch",
     [](auto&) { return SqlFor::updateQueueState("2", "1", "123", kList, "S"); },
     " update filanfe set situacaonfe = '2', sitanterior = '1' where filial in ( '01', '02' ) and numord = "
     "123 and "
     "tipoNfe = 'S'",
     nullptr},
    {"UpdateQueueState without branch",
     [](auto&) { return SqlFor::updateQueueState("2", "1", "123", "", "S"); },
     " update filanfe set situacaonfe = '2', sitanterior = '1' where numord = 123 and tipoNfe = 'S'",
     nullptr},
    {"InsertInconsistency", [](auto& d) { return SqlFor::insertInconsistency(d); },
     " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values ( :_numOrd , "
     ":_codMensagem, :_descricao, getdate())",
     " insert into inconsistencianfe (numord, codmensagem, descricao, dataprocessamento) values (:_numOrd , "
     ":_codMensagem, :_descricao, sysdate)"},
    {"InsertHistory", [](auto& d) { return SqlFor::insertHistory(d); },
     " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (getdate(), :_numOrd "
     ", "
     ":_descricao , :_usuario )",
     " insert into historiconfe (dataprocessamento, numord, historico, usuario) values (sysdate, :_numOrd , "
     ":_descricao , :_usuario )"},
    {"DeleteQueueRow with branch", [](auto&) { return SqlFor::deleteQueueRow("123", kList, "E"); },
     " delete from filanfe where filial in ( '01', '02' ) and numord = 123 and tipoNfe = 'E'", nullptr},
    {"DeleteQueueRow without branch", [](auto&) { return SqlFor::deleteQueueRow("123", "", "E"); },
     " delete from filanfe where numord = 123 and tipoNfe = 'E'", nullptr},
    {"UpsertReturnQueue read", [](auto&) { return SqlFor::selectReturnQueue("123", "S"); },
     "select numord from filaretornonfe where numord = 123 and tipoes = 'S'", nullptr},
    {"UpsertReturnQueue update", [](auto&) { return SqlFor::updateReturnQueue("B", "123", "S"); },
     "update filaretornonfe set situacaoNfe = 'B' where numord = 123 and tipoes = 'S'", nullptr},
    {"UpsertReturnQueue insert", [](auto&) { return SqlFor::insertReturnQueue("123", "S", "B"); },
     "insert into filaretornonfe (numord, tipoes, situacaonfe) values (123, 'S', 'B')", nullptr},
    {"UpdateComplementState",
     [](auto&) { return SqlFor::updateComplementState("complementonfsaida", "6", "123"); },
     "update complementonfsaida set situacaonfe = '6' where situacaonfe not in( 'R','S', 'T','V' )and numord "
     "= 123",
     nullptr},
    {"ReadComplementState", [](auto&) { return SqlFor::readComplementState("complementonfentra", "123"); },
     "select situacaonfe from complementonfentra where numord = 123", nullptr},
    {"ReadReceipt", [](auto&) { return SqlFor::readReceipt("complementonfsaida", "123"); },
     "select recibonfe from complementonfsaida where numord = 123", nullptr},
    {"ReadAccessKey", [](auto&) { return SqlFor::readAccessKey("complementonfsaida", "123"); },
     "select chavedeacessonfe from complementonfsaida where numord = 123", nullptr},
    {"UpdateKeyAndProtocol full",
     [](auto& d) {
         // The flag true adds dhprotocolo bound to :_dataOcorrencia. The Oracle dialect wraps that
         // parameter in to_date with a dd/mm/yyyy hh24:mi:ss mask, while SQL Server takes it bare.
         // The lot "12" (two characters) is kept as lotenfe = '12'.
         return SqlFor::updateKeyAndProtocol(d, "complementonfsaida", "3524", "135240000000001",
                                             "351000000000001", "12", true, "123");
     },
     "update complementonfsaida set chavedeacessonfe = '3524' ,numeroprotocolo = 135240000000001 ,recibonfe "
     "= "
     "351000000000001 ,lotenfe = '12' ,dhprotocolo = :_dataOcorrencia where numord = 123",
     "update complementonfsaida set chavedeacessonfe = '3524' ,numeroprotocolo = 135240000000001 ,recibonfe "
     "= "
     "351000000000001 ,lotenfe = '12' ,dhprotocolo = to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where "
     "numord "
     "= 123"},
    {"UpdateKeyAndProtocol key only (one-character values left out)",
     [](auto& d) {
         // The protocol "0" and the lot "1" are one character each, and the receipt "" is empty.
         // All three assignments are dropped, and the false flag drops dhprotocolo, so only
         // chavedeacessonfe is set. With no date piece left, both servers get the same text.
         return SqlFor::updateKeyAndProtocol(d, "complementonfentra", "3524", "0", "", "1", false, "123");
     },
     "update complementonfentra set chavedeacessonfe = '3524' where numord = 123", nullptr},
    {"UpdateEstimatedTime", [](auto&) { return SqlFor::updateEstimatedTime("123", "3"); },
     "update filanfe set tempomedioestimado = 3 where numord = 123", nullptr},
    {"ReadProtocol", [](auto&) { return SqlFor::readProtocol("complementonfsaida", "123"); },
     "select numeroprotocolo from complementonfsaida where numord = 123", nullptr},
    {"ReadDpecReceipt", [](auto&) { return SqlFor::readDpecReceipt("complementonfsaida", "123"); },
     "select recibodpec from complementonfsaida where numord = 123", nullptr},
    {"UpdateCancelProtocol",
     [](auto& d) { return SqlFor::updateCancelProtocol(d, "complementonfsaida", "135", true, "123"); },
     "update complementonfsaida set numeroprotocolocancelamento = 135 ,dhcancelamento = :_dataOcorrencia "
     "where "
     "numord = 123",
     "update complementonfsaida set numeroprotocolocancelamento = 135 ,dhcancelamento = "
     "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 123"},
    {"UpdateCancelProtocol without date",
     [](auto& d) { return SqlFor::updateCancelProtocol(d, "complementonfsaida", "135", false, "123"); },
     "update complementonfsaida set numeroprotocolocancelamento = 135 where numord = 123", nullptr},
    {"UpdateInutProtocol",
     [](auto& d) { return SqlFor::updateInutProtocol(d, "complementonfentra", "135", true, "123"); },
     "update complementonfentra set numeroprotocoloinutilizacao = 135 ,dhinutilizacao = :_dataOcorrencia "
     "where "
     "numord = 123",
     "update complementonfentra set numeroprotocoloinutilizacao = 135 ,dhinutilizacao = "
     "to_date(:_dataOcorrencia,'dd/mm/yyyy hh24:mi:ss') where numord = 123"},
    {"ReadContingencyFlag", [](auto&) { return SqlFor::readContingencyFlag("complementonfsaida", "123"); },
     "select flagemitcontingencia from complementonfsaida where numord = 123", nullptr},
    {"ReadInvoiceNumber", [](auto&) { return SqlFor::readInvoiceNumber("123"); },
     "select nnf from dadosnotanfe where numord = 123", nullptr},
    {"UpdateInutJustification", [](auto&) { return SqlFor::updateInutJustification("it's", "123"); },
     "update dadosnotanfe set justificativainutilizacao = 'it''s' where numord = 123", nullptr},
    {"UpdateDpecReceipt",
     [](auto& d) { return SqlFor::updateDpecReceipt(d, "complementonfsaida", "DPEC1", true, "123"); },
     "update complementonfsaida set recibodpec = 'DPEC1' ,dhrecibodpec = :_dataOcorrencia where numord = 123",
     "update complementonfsaida set recibodpec = 'DPEC1' ,dhrecibodpec = "
     "to_date(:_dataOcorrencia,'dd/mm/yyyy "
     "hh24:mi:ss') where numord = 123"},
    {"LerModoEmissao", [](auto&) { return SqlFor::lerModoEmissao("01"); },
     "select rtipoemissao, xjust, dhcont from DadosModoEmissaoNFe where rfilial in ((select oid from "
     "filialcad where "
     "filial = '01'), 1) order by item desc",
     nullptr},
    {"ReadDanfeLogo", [](auto&) { return SqlFor::readDanfeLogo("123"); },
     "select logodanfe from dadosnotanfe where numord = 123", nullptr},
    {"GravarTpEmis", [](auto&) { return SqlFor::gravarTpEmis("4", "123"); },
     " update dadosnotanfe set tpemis = 4 where numord = 123", nullptr},
    {"GravarJustificativaContingencia",
     [](auto& d) { return SqlFor::gravarJustificativaContingencia(d, "Falha na SEFAZ", "123"); },
     "update dadosnotanfe set xjust = 'Falha na SEFAZ' , dhcont = :_dataOcorrencia where numord = 123 and "
     "(xjust is "
     "null or xjust = '')",
     "update dadosnotanfe set xjust = 'Falha na SEFAZ' , dhcont = to_date(:_dataOcorrencia,'dd/mm/yyyy "
     "hh24:mi:ss') "
     "where numord = 123 and (xjust is null or xjust = '')"},
    {"VerificarReciboEPEC read",
     [](auto&) { return SqlFor::verificarReciboEpecRead("complementonfsaida", "123"); },
     "select recibodpec from complementonfsaida where numord = 123 and ( not recibodpec is null and "
     "recibodpec <> '')",
     nullptr},
    {"VerificarReciboEPEC move", [](auto&) { return SqlFor::verificarReciboEpecMove("123", "S"); },
     "update filanfe set situacaonfe = '5' where numord = 123 and tipoNfe = 'S'", nullptr},
    {"ValidateSpecialRegime", [](auto& d) { return SqlFor::validateSpecialRegime(d, "123"); },
     "select dbo.fValidaRegimeEspecial( 123 ) AS RETORNO",
     "select fValidaRegimeEspecial( 123 ) AS RETORNO FROM DUAL"},
    {"ValidateSalesReturn", [](auto& d) { return SqlFor::validateSalesReturn(d, "123"); },
     "select dbo.fValidaDevolucaoDeVenda( 123 ) AS RETORNO",
     "select fValidaDevolucaoDeVenda( 123 ) AS RETORNO FROM DUAL"},
    {"GravarFlagEmail read", [](auto&) { return SqlFor::gravarFlagEmailRead("123"); },
     "select tpnf from dadosnotanfe where tpnf = 0 and numord = 123", nullptr},
    {"GravarFlagEmail update", [](auto&) { return SqlFor::gravarFlagEmailUpdate("7", "123"); },
     "update dadosnotanfe set femail = 7 where femail <> 9 and numord = 123", nullptr},
    {"ArquivarXml read", [](auto&) { return SqlFor::arquivarXmlRead(); },
     "SELECT EMITIRGNRE FROM DADOSNOTANFE WHERE NUMORD =:_numord", nullptr},
    {"ArquivarXml insert", [](auto& d) { return SqlFor::arquivarXmlInsert(d); },
     "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
     "VALUES(GETDATE(),:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)",
     "INSERT INTO NOTA_ELETRONICA_XML(DATA,NUMORD,TIPO_OPERACAO,TIPOXML,CHAVE_SEF,NOME_ARQUIVO,ARQ_XML) "
     "VALUES(SYSDATE,:_numord,:_tipo_operacao,:_tipo_xml,:_chave_sef,:_nome_arquivo,:_arq_xml)"},
};

// nullptr in the Oracle column: the statement has no dialect piece and is the same text.
TEST(RecordStatements, SqlServerAndOracleTexts) {
    // Both dialects are built once and shared by every case. Each builder is called twice, once
    // per dialect.
    const Dialect sqlServer(DbKind::SqlServer), oracle(DbKind::Oracle);
    for (const GoldenCase& c : kCases) {
        // Streaming c.name labels a failed expectation with the case that produced it, since all
        // cases share this one test.
        EXPECT_EQ(c.build(sqlServer), c.sqlServer) << c.name;
        // A null Oracle entry falls back to the SQL Server text, so identical statements are
        // written once in the table.
        EXPECT_EQ(c.build(oracle), c.oracle ? c.oracle : c.sqlServer) << c.name;
    }
}

// Same shape as GoldenCase, but every probe differs between the servers. The Oracle column is
// never null, and the loop below compares it directly without a fallback.
struct ProbeCase {
    const char* name;
    std::function<std::string(const Dialect&)> build;
    const char* sqlServer;
    const char* oracle;
};

// Probes query the server catalogue: SYSOBJECTS and SYSCOLUMNS on SQL Server, USER_OBJECTS and
// USER_TAB_COLUMNS on Oracle. Names are passed uppercase. The Oracle table and column probes also
// apply UPPER to the catalogue side, and the function probe matches by prefix through LIKE with a
// trailing %.
const ProbeCase kProbes[] = {
    {"function", [](auto& d) { return d.ProbeFunctionSql("FVALIDAREGIMEESPECIAL"); },
     "SELECT NAME FROM SYSOBJECTS WHERE NAME LIKE 'FVALIDAREGIMEESPECIAL%'",
     "SELECT OBJECT_NAME FROM USER_OBJECTS WHERE OBJECT_NAME LIKE 'FVALIDAREGIMEESPECIAL%'"},
    {"table", [](auto& d) { return d.ProbeTableSql("DADOSITEMTRIBUTOS"); },
     "SELECT 1 FROM SYSOBJECTS WHERE xtype='U' AND name='DADOSITEMTRIBUTOS'",
     "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = 'DADOSITEMTRIBUTOS'"},
    {"column", [](auto& d) { return d.ProbeColumnSql("DADOSNOTANFE", "VBCIRRF"); },
     "SELECT 1 FROM SYSCOLUMNS WHERE name = 'VBCIRRF' and syscolumns.id IN (SELECT ID FROM SYSOBJECTS WHERE "
     "xtype='U' AND name='DADOSNOTANFE')",
     "SELECT 1 FROM USER_TAB_COLUMNS WHERE UPPER(table_name) = 'DADOSNOTANFE' and UPPER(column_name) = "
     "'VBCIRRF'"},
};

TEST(Dialect, ProbeTexts) {
    const Dialect sqlServer(DbKind::SqlServer), oracle(DbKind::Oracle);
    for (const ProbeCase& c : kProbes) {
        EXPECT_EQ(c.build(sqlServer), c.sqlServer) << c.name;
        // No null fallback here, unlike the golden loop, because each probe has its own Oracle
        // text.
        EXPECT_EQ(c.build(oracle), c.oracle) << c.name;
    }
}

// Checks the small fragments that the statement builders splice into larger texts.
TEST(Dialect, PiecesOfTheTwoServers) {
    const Dialect s(DbKind::SqlServer), o(DbKind::Oracle);
    EXPECT_EQ(s.Now(), "getdate()");
    EXPECT_EQ(o.Now(), "sysdate");
    // SQL Server takes the rightmost character with right(); Oracle gets the same result from
    // substr with position -1, which counts from the end.
    EXPECT_EQ(s.LastDigit("numord"), "right(numord, 1)");
    EXPECT_EQ(o.LastDigit("numord"), "substr(numord, -1, 1)");
    // Concatenating the two fragments checks both in one expectation. The expected value
    // "LEN(x)LEFT(x, 1)" shows that neither piece adds surrounding spaces.
    EXPECT_EQ(s.Length("x") + s.FirstChar("x"), "LEN(x)LEFT(x, 1)");
    EXPECT_EQ(o.Length("x") + o.FirstChar("x"), "LENGTH(x)SUBSTR(x, 0, 1)");
    EXPECT_EQ(s.MinutesSince("dataprocessamentonfe"), "DateDiff(minute, dataprocessamentonfe, getdate())");
    // Subtracting Oracle dates yields days, so multiplying by 24*60 converts the difference to
    // minutes. For example, 0.5 days gives 720.
    EXPECT_EQ(o.MinutesSince("dataprocessamentonfe"), "((SYSDATE - dataprocessamentonfe) * (24*60))");
    // The Oracle piece starts with a space so it can be appended straight after a select list. An
    // example is "select fValidaRegimeEspecial( 123 ) AS RETORNO FROM DUAL" in the golden cases;
    // on SQL Server nothing is appended.
    EXPECT_EQ(s.FromDual(), "");
    EXPECT_EQ(o.FromDual(), " FROM DUAL");
    // The Oracle session reads and writes "." as the decimal separator from its first statement on.
    EXPECT_TRUE(s.SessionSetUp().empty());
    // ASSERT rather than EXPECT stops the test here if the size is wrong, so the [0] on the next
    // line never reads past an empty vector.
    ASSERT_EQ(o.SessionSetUp().size(), 1u);
    EXPECT_EQ(o.SessionSetUp()[0], "ALTER SESSION SET NLS_NUMERIC_CHARACTERS='.,'");
    // FromTipoBd maps an integer code to a dialect kind. Only the codes 1 (Oracle) and 3 (Sqlite)
    // are pinned down by this test.
    EXPECT_EQ(Dialect::FromTipoBd(1).kind(), DbKind::Oracle);
    EXPECT_EQ(Dialect::FromTipoBd(3).kind(), DbKind::Sqlite);
}

// Quoted is for text values and doubles any embedded single quote. IsDigits and IsDigitList decide
// whether a value may be spliced in without quotes, as the numord values are.
TEST(SqlText, OnlySafeValuesGoInUnquoted) {
    EXPECT_EQ(Quoted("it's"), "'it''s'");
    // An empty value still produces a pair of quotes, never an empty splice.
    EXPECT_EQ(Quoted(""), "''");
    EXPECT_TRUE(IsDigits("0123"));
    // Only a non-empty run of plain digits passes. Leading zeros are accepted, as "0123" shows,
    // but a sign, a decimal point, a space or a letter anywhere rejects the whole value.
    for (const char* bad : {"", "12a", "1 or 1=1", "-1", "1.5", " 1"}) EXPECT_FALSE(IsDigits(bad)) << bad;
    EXPECT_TRUE(IsDigitList("1,3,5"));
    EXPECT_TRUE(IsDigitList("0"));
    // A list is digit runs joined by single commas. An empty item (leading, trailing or doubled
    // comma), a space after a comma, or any other character rejects it.
    for (const char* bad : {"", "1,", ",1", "1,,3", "1, 3", "1);drop table filanfe"})
        EXPECT_FALSE(IsDigitList(bad)) << bad;
    // Both helpers count characters, not bytes. In UTF-8, "ação" is six bytes, because ç and ã
    // take two each. Utf8Left(…, 2) returns the three bytes of "aç", and Utf8Length reports 4.
    EXPECT_EQ(Utf8Left("ação", 2), "aç");
    EXPECT_EQ(Utf8Length("ação"), 4u);
    // A "\r\n" pair and a lone "\n" are removed, but a lone "\r" survives. That is why
    // "a\r\nb\nc\rd" becomes "abc\rd" rather than "abcd".
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\rd"), "abc\rd");
}

}  // namespace
}  // namespace zunfe
