// The correction-letter statements on SQL Server and Oracle, character for
// character as the ERP's own; PostgreSQL and SQLite run them for real in the
// worker's tests against the simulator.
#include <gtest/gtest.h>

#include <functional>

#include "db/record_operations.h"
#include "workers/cce_worker.h"

namespace zunfe {
namespace {

// The expected texts are built through these two dialects only; PostgreSQL and SQLite are not
// compared here.
const Dialect kSqlServer(DbKind::SqlServer);
const Dialect kOracle(DbKind::Oracle);

// One statement to check: a label for failure messages, a builder run inside the loop, and the
// exact text the builder must return.
struct SqlCase {
    const char* name;
    // A lambda rather than a stored string, so each statement is built in the loop where a
    // mismatch can be reported under its case name.
    std::function<std::string()> build;
    // Compared character for character, so doubled spaces, spaces before commas and missing spaces
    // such as "')ORDER BY" are part of what must come out.
    std::string expected;
};

// With an empty branch argument no "S.FILIAL in (...)" clause is added, and with "01" it is
// appended to each half of the UNION. SQL Server orders by column names and Oracle by position:
// "ORDER BY 6,2" picks C.NOME and C.CODIGO, the same two columns.
TEST(CartaCorrecaoSql, ErpTextsOnSqlServerAndOracle) {
    // Clears any branch list cached earlier in the process, so the branch clauses depend only on
    // the arguments given below.
    ClearBranchListCache();
    // In the sequence cases, SQL Server left-pads CODIGO with fifteen zeros and keeps the right
    // fifteen characters before MAX. For example, "9" becomes fourteen zeros and 9, and "10"
    // becomes thirteen zeros and 10, so the text maximum is the numeric one. In the item cases, a
    // blank code drops CODIGO from the SET list and an observation is set instead, with its quote
    // doubled: "d'x" becomes "d''x".
    const std::vector<SqlCase> cases = {
        {"pending letters, SQL Server, one branch",
         [] { return CartaCorrecaoSql::cartasPendentes(kSqlServer, "01"); },
         "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM "
         "CARTACORRECAO_R "
         "C, NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL "
         "NOT "
         "IN(SELECT FILIAL FROM STATUSFILANFE)  AND S.FILIAL in ( '01' ) UNION ALL SELECT C.OID, C.CODIGO, "
         "C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'E' AS TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S "
         "WHERE "
         "C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL "
         "FROM "
         "STATUSFILANFE) AND LEFT(S.TPO , 1) <> '9' AND S.FILIAL in ( '01' ) ORDER BY C.NOME, C.CODIGO "},
        {"pending letters, Oracle, every branch",
         [] { return CartaCorrecaoSql::cartasPendentes(kOracle, ""); },
         "SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, C.TWNUMORDNFS, C.NOME, 'S' AS TIPO FROM "
         "CARTACORRECAO_R "
         "C, NFSAIDACAD S WHERE C.OID > 7 AND C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD AND S.FILIAL "
         "NOT "
         "IN(SELECT FILIAL FROM STATUSFILANFE)  UNION ALL SELECT C.OID, C.CODIGO, C.CORRECAO, C.CHAVENFE, "
         "C.TWNUMORDNFS, C.NOME, 'E' AS TIPO  FROM CARTACORRECAO_R C, NFENTRACAD S WHERE C.OID > 7 AND "
         "C.RSITUACAO = 35911 AND C.TWNUMORDNFS = S.NUMORD  AND S.FILIAL NOT IN(SELECT FILIAL FROM "
         "STATUSFILANFE) "
         "AND SUBSTR(S.TPO ,0, 1) <> '9' ORDER BY 6,2"},
        {"sequence, SQL Server", [] { return CartaCorrecaoSql::sequencia(kSqlServer, "301"); },
         "SELECT ISNULL(MAX(ISNULL(RIGHT('000000000000000'+CODIGO, 15), '0')),'0') AS SEQ FROM "
         "CARTACORRECAO_R C "
         "WHERE C.OID > 7 AND LEN( C.PROTOCOLO ) > 0 AND TWNUMORDNFS = 301"},
        {"sequence, Oracle", [] { return CartaCorrecaoSql::sequencia(kOracle, "301"); },
         "SELECT NVL(MAX(NVL(SubStr('000000000000000'||CODIGO, (1+LENGTH('000000000000000  '||CODIGO)-15 )), "
         "'0')),'0') AS SEQ FROM CARTACORRECAO_R C WHERE C.OID > 7 AND LENGTH( C.PROTOCOLO ) > 0 AND "
         "TWNUMORDNFS "
         "= 301"},
        {"item stamp, Oracle", [] { return CartaCorrecaoSql::atualizarItem(kOracle, "12", "3", ""); },
         "UPDATE ITEM SET ATUALIZADOEM =   SYSDATE , CODIGO = '3' WHERE OID = 12"},
        {"item stamp, SQL Server",
         [] { return CartaCorrecaoSql::atualizarItem(kSqlServer, "12", " ", "573-Rejeição: d'x"); },
         "UPDATE ITEM SET ATUALIZADOEM =  GETDATE() , OBSERVACAO = '573-Rejeição: d''x' WHERE OID = 12"},
        {"protocol, SQL Server",
         [] { return CartaCorrecaoSql::gravarProtocolo(kSqlServer, "135260000000001", 35914, "12"); },
         "UPDATE CARTACORRECAO SET PROTOCOLO = '135260000000001', RSITUACAO = 35914, DATAPROTOCOLO = "
         ":_sDataProtocolo  WHERE OID = 12 AND RSITUACAO = 35912 "},
        {"protocol, Oracle", [] { return CartaCorrecaoSql::gravarProtocolo(kOracle, "", 35915, "12"); },
         "UPDATE CARTACORRECAO SET PROTOCOLO = '', RSITUACAO = 35915, DATAPROTOCOLO = "
         "to_date(:_sDataProtocolo,'dd/mm/yyyy hh24:mi:ss') WHERE OID = 12 AND RSITUACAO = 35912 "},
        {"letters to mail, SQL Server, one branch",
         [] { return CartaCorrecaoSql::cartasParaEmail(kSqlServer, "01"); },
         "SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
         "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND "
         "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
         "STATUSFILANFE) AND NF.FILIAL in ( '01' ) UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, "
         "C.CODIGO, "
         "NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO FROM CARTACORRECAO_R C, "
         "NFENTRACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND C.RSITUACAO = 35914    AND C.TWNUMORDNFS = "
         "NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM STATUSFILANFE) AND NF.FILIAL in ( '01' "
         ")ORDER BY "
         "C.DATAPROTOCOLO"},
        {"letters to mail, Oracle, every branch",
         [] { return CartaCorrecaoSql::cartasParaEmail(kOracle, ""); },
         "SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
         "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND "
         "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
         "STATUSFILANFE) UNION ALL SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, "
         "C.PROTOCOLO, C.DATAPROTOCOLO, C.CORRECAO, 2 AS TIPO FROM CARTACORRECAO_R C, NFENTRACAD NF WHERE "
         "C.OID > "
         "7 AND C.EMAIL = 0    AND C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL "
         "NOT "
         "IN(SELECT FILIAL FROM STATUSFILANFE)ORDER BY 7"},
        {"mailed", [] { return CartaCorrecaoSql::gravarEmail(2, "12"); },
         "UPDATE CARTACORRECAO SET EMAIL = 2 WHERE OID > 7 AND OID = 12"},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every mismatching case is reported in one run, each
    // labelled by its name.
    for (const SqlCase& c : cases) EXPECT_EQ(c.build(), c.expected) << c.name;
}

}  // namespace
}  // namespace zunfe
