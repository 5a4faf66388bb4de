// The command text parser: what the workers write and what a broken text gives.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_object.h"

namespace zunfe {
namespace {

// Each case gives a command text, the lowercased method the parser must report, and its
// parameters. An empty list means the text had no parenthesis, while "()" yields one empty
// parameter.
struct ParseCase {
    std::string text;
    std::string metodo;
    std::vector<std::string> params;
};

// The cases trace the parser's rules. Tabs, spaces and CR/LF around the object, dot and method are
// dropped, but a parameter keeps the spaces after its comma ("1, 2" gives " 2"). Inside quotes a
// doubled quote is one quote, and commas and ")" are kept. The first unquoted ")" ends the list,
// so "f(1))" gives "f(1" and an empty second parameter, and a missing ")" is accepted.
// "Name:=value" becomes method "set" plus the lowercased name, with the value as its only
// parameter.
const ParseCase kParsed[] = {
    {"NFE.StatusServico", "statusservico", {}},
    {"NFE.StatusServico()", "statusservico", {""}},
    {"nfe . ConsultarNFe(1,2)", "consultarnfe", {"1", "2"}},
    {"\tNFE\r\n.CancelarNFe  (chave,justificativa)", "cancelarnfe", {"chave", "justificativa"}},
    {"NFE.x(a,)", "x", {"a", ""}},
    {"NFE.x(a,b", "x", {"a", "b"}},
    {"NFE.x(1, 2)", "x", {"1", " 2"}},
    {R"(NFE.x("a,b",c))", "x", {"a,b", "c"}},
    {R"(NFE.x("a""b"))", "x", {"a\"b"}},
    {R"(NFE.x("a" , b))", "x", {"a", " b"}},
    {R"(NFE.x(a,"b,c"))", "x", {"a", "b,c"}},
    {R"(NFE.x("",""))", "x", {"", ""}},
    {R"(NFE.x("a)b"))", "x", {"a)b"}},
    {"NFE.x(f(1))", "x", {"f(1", ""}},
    {"NFE.x(a) b", "x", {"a", " b"}},
    {"NFE.x(,,)", "x", {"", "", ""}},
    {"NFE.Ambiente:=2", "setambiente", {"2"}},
    {"NFE.Ambiente := \"a,b\" ", "setambiente", {"a,b"}},
    {"NFE.buscarprotocolonfe(/x/1-nfe.xml,351000000000001,/y/1-nfe.xml)",
     "buscarprotocolonfe",
     {"/x/1-nfe.xml", "351000000000001", "/y/1-nfe.xml"}},
    {"NFE.EnviarEmail(a@b.com.br;c@d.com,/x/ação.xml,1,C,)",
     "enviaremail",
     {"a@b.com.br;c@d.com", "/x/ação.xml", "1", "C", ""}},
};

// A fresh object per case. Comando must return the text exactly as given, while the object name is
// always reported uppercased as "NFE".
TEST(TZuNFeCmd, ParsesObjectMethodAndParameters) {
    for (const ParseCase& c : kParsed) {
        TZuNFeCmd cmd;
        cmd.SetComando(c.text);
        EXPECT_EQ(cmd.Comando(), c.text);
        EXPECT_EQ(cmd.Objeto(), "NFE") << c.text;
        EXPECT_EQ(cmd.Metodo(), c.metodo) << c.text;
        std::vector<std::string> params;
        // ParamCount is unsigned but Params takes an int index, hence the cast.
        for (std::size_t i = 0; i < cmd.ParamCount(); ++i) params.push_back(cmd.Params(static_cast<int>(i)));
        EXPECT_EQ(params, c.params) << c.text;
    }
}

struct BrokenCase {
    std::string text;
    std::string message;
    std::string objeto;               // what the object keeps after the failure
    std::vector<std::string> params;  // the parameters parsed before it
};

// The object is trimmed and uppercased before it is compared, so " nfex " is reported as NFEX. A
// text with no dot fails before any object is kept. The last column lists the parameters parsed
// before an unterminated quote: in "a,b,\"c\"\"" the first two survive.
const BrokenCase kBroken[] = {
    {"StatusServico", "Objeto nao definido", "", {}},
    {"XYZ.metodo(1)", "Objeto inválido: XYZ\r\n Permitidos: \"NFE\"", "XYZ", {}},
    {" nfex .metodo", "Objeto inválido: NFEX\r\n Permitidos: \"NFE\"", "NFEX", {}},
    {"NF.metodo", "Objeto inválido: NF\r\n Permitidos: \"NFE\"", "NF", {}},
    {".metodo", "Objeto inválido: \r\n Permitidos: \"NFE\"", "", {}},
    {"NFE.(1)", "Metodo não informado", "NFE", {}},
    {"NFE.   ", "Metodo não informado", "NFE", {}},
    // A quote before the first comma makes the parameter a quoted one.
    {R"(NFE.x(a""b,c))", "Parametro Inválido. String não terminada", "NFE", {}},
    {R"(NFE.x("abc))", "Parametro Inválido. String não terminada", "NFE", {}},
    {R"(NFE.x(a,b,"c""))", "Parametro Inválido. String não terminada", "NFE", {"a", "b"}},
    {R"(NFE.x("a""b))", "Parametro Inválido. String não terminada", "NFE", {}},
};

// Each case first loads a valid command and a response, so the checks below show what a failing
// SetComando leaves behind. The text is replaced, the response is cleared, and the object and
// parameters are kept as far as parsing got.
TEST(TZuNFeCmd, BrokenTextsRaiseTheirMessages) {
    for (const BrokenCase& c : kBroken) {
        TZuNFeCmd cmd;
        cmd.SetComando("NFE.anterior(1)");
        cmd.SetResposta("[STATUS]\r\n");
        try {
            cmd.SetComando(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
        }
        // Comando holds the new text even though parsing threw.
        EXPECT_EQ(cmd.Comando(), c.text);
        EXPECT_EQ(cmd.Objeto(), c.objeto) << c.text;
        EXPECT_EQ(cmd.Resposta(), "") << c.text;
        EXPECT_EQ(cmd.ParamCount(), c.params.size()) << c.text;
        for (std::size_t i = 0; i < c.params.size(); ++i)
            EXPECT_EQ(cmd.Params(static_cast<int>(i)), c.params[i]);
    }
}

// Reading past ParamCount returns an empty string rather than throwing; only a negative index
// throws out_of_range.
TEST(TZuNFeCmd, ParamsPastTheEndAreEmptyAndANewTextStartsClean) {
    TZuNFeCmd cmd;
    cmd.SetComando("NFE.consultarnfe(chave,99)");
    EXPECT_EQ(cmd.Params(1), "99");
    for (int i : {2, 3, 100}) EXPECT_EQ(cmd.Params(i), "") << i;
    EXPECT_THROW(cmd.Params(-1), std::out_of_range);

    cmd.SetResposta("[CONSULTA]\r\nCStat=100\r\n");
    // A new SetComando drops the previous response and parameters, so Params(0) of a command
    // without parentheses is empty.
    cmd.SetComando("NFE.StatusServico");
    EXPECT_EQ(cmd.Resposta(), "");
    EXPECT_EQ(cmd.ParamCount(), 0u);
    EXPECT_EQ(cmd.Params(0), "");
}

}  // namespace
}  // namespace zunfe
