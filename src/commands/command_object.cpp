/*
 * Parses one command text into an object name, a method name and a parameter list, which TZuNFeCmd
 * keeps. SetComando first clears every earlier result and keeps the raw text. It then accepts only
 * object names found in kObjetosPermitidos and rewrites a property assignment into a Set call.
 * Last, it splits the parameters, honouring quoted strings with doubled quotes. Params reads the
 * list by index afterwards, and Resposta starts empty for the handler to fill.
 */
#include "commands/command_object.h"

#include <stdexcept>

namespace zunfe {

namespace {

// Each allowed name is wrapped in quotes, so looking up the quoted object matches whole names
// only: "NF" is searched as "\"NF\"" and is not found inside "\"NFE\"".
constexpr std::string_view kObjetosPermitidos = "\"NFE\"";

bool IsBlank(char c) {
    // Any byte up to space counts as blank, so tabs, CR and LF are trimmed too; the unsigned cast
    // keeps bytes above 127 from comparing as negative and being trimmed.
    return static_cast<unsigned char>(c) <= ' ';
}

// Blanks and control characters off both ends.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UndoubleQuotes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // A doubled quote collapses to one: the first is kept and the second skipped, so a""b
        // yields a"b, while a lone quote is kept as it is.
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
    return out;
}

// The first character after `at` that is not a blank; '\0' when only blanks follow.
char LookAhead(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i)
        if (!IsBlank(text[i])) return text[i];
    return '\0';
}

}  // namespace

void TZuNFeCmd::SetComando(std::string_view text) {
    fsMetodo.clear();
    fsObjeto.clear();
    fsResposta.clear();
    fsParams.clear();
    fsComando = std::string(text);
    std::string work = fsComando;

    // The object is everything before the first dot, trimmed and upper-cased, so " nfe .Criar(1)"
    // gives "NFE".
    const std::size_t dot = work.find('.');
    if (dot == std::string::npos) throw std::runtime_error("Objeto nao definido");
    fsObjeto = Upper(TrimBlanks(std::string_view(work).substr(0, dot)));
    if (kObjetosPermitidos.find("\"" + fsObjeto + "\"") == std::string_view::npos)
        throw std::runtime_error("Objeto inválido: " + fsObjeto +
                                 "\r\n Permitidos: " + std::string(kObjetosPermitidos));
    work.erase(0, dot + 1);

    std::size_t paren = work.find('(');
    if (paren == std::string::npos) {
        // The := form is tried only when no parenthesis exists, so "NFE.Path := x" becomes
        // "SetPath(x)" and then parses as a one-parameter call.
        const std::size_t assign = work.find(":=");
        if (assign != std::string::npos) {
            const std::string_view w(work);
            work = "Set" + std::string(TrimBlanks(w.substr(0, assign))) + "(" +
                   std::string(TrimBlanks(w.substr(assign + 2))) + ")";
            paren = work.find('(');
        }
    }
    // With no parenthesis the whole rest is the method, so "NFE.Sair" gives method "sair" and no
    // parameters.
    fsMetodo = Lower(TrimBlanks(std::string_view(work).substr(0, paren)));
    if (fsMetodo.empty()) throw std::runtime_error("Metodo não informado");
    work = paren == std::string::npos ? std::string() : work.substr(paren + 1);

    while (!work.empty()) {
        const std::size_t quote = work.find('"');
        // The end is the first comma, else the first ')', else the end of the text, so the closing
        // parenthesis is cut off only with the last parameter.
        std::size_t end = work.find(',');
        if (end == std::string::npos) end = work.find(')');
        if (end == std::string::npos) end = work.size();

        std::string_view param;
        if (quote != std::string::npos && quote < end) {
            std::size_t at = quote;
            char next = ' ';
            // Walks from quote to quote until the character after a closing quote is a comma, ')'
            // or the end. For "a""b",2 the first close is at 2, the next character is a quote, so
            // the search restarts past 3, closes at 5 and stops on the comma.
            while (next != '\0' && next != ',' && next != ')') {
                if (next == '"') ++at;  // the second quote of a doubled pair
                const std::size_t close = work.find('"', at + 1);
                if (close == std::string::npos)
                    throw std::runtime_error("Parametro Inválido. String não terminada");
                at = close;
                next = LookAhead(work, at);
            }
            // The text between the opening and the final closing quote, doubled quotes still in it
            // until UndoubleQuotes collapses them.
            param = std::string_view(work).substr(quote + 1, at - quote - 1);
            // The search starts at the closing quote, so commas inside the string are not taken as
            // separators.
            end = work.find(',', at);
            if (end == std::string::npos) end = work.size();
        } else {
            // An unquoted parameter keeps any blanks around it.
            param = std::string_view(work).substr(0, end);
        }
        fsParams.push_back(UndoubleQuotes(param));
        work = end >= work.size() ? std::string() : work.substr(end + 1);
    }
}

std::string TZuNFeCmd::Params(int index) const {
    if (index < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    if (static_cast<std::size_t>(index) >= fsParams.size()) return {};
    return fsParams[static_cast<std::size_t>(index)];
}

}  // namespace zunfe
