/*
 * Rewrites an answer document for one fault mode by plain string search rather than XML parsing.
 * Protocol faults replace the text of chNFe or nProt inside each protNFe block. Status faults
 * replace the leading cStat and xMotivo, which sit before the first protocol. Any other fault
 * returns the answer untouched.
 */
#include "sim/answer_rewrite.h"

#include <functional>
#include <string_view>

#include "sim/sim_text.h"

namespace zunfe::sim {
namespace {

constexpr std::string_view kProtNFe = "<protNFe";
constexpr std::string_view kFimProtNFe = "</protNFe>";

// Replaces the text of every element `nome` inside the protNFe elements.
void TrocarNosProtocolos(std::string& xml, std::string_view nome,
                         const std::function<std::string(const std::string&)>& trocar) {
    const std::string abre = "<" + std::string(nome) + ">", fecha = "</" + std::string(nome) + ">";
    // The next search starts at prot + 1, after this block's replacement, so a changed value
    // length does not disturb the scan.
    for (size_t prot = xml.find(kProtNFe); prot != std::string::npos; prot = xml.find(kProtNFe, prot + 1)) {
        const size_t fim = xml.find(kFimProtNFe, prot);
        // An unclosed protNFe ends all rewriting, including later blocks.
        if (fim == std::string::npos) return;
        const size_t ini = xml.find(abre, prot);
        // An element found past this block's end belongs to a later protocol, so it is left for
        // that block's turn.
        if (ini == std::string::npos || ini > fim) continue;
        const size_t valor = ini + abre.size();
        const size_t ate = xml.find(fecha, valor);
        if (ate == std::string::npos || ate > fim) continue;
        xml.replace(valor, ate - valor, trocar(xml.substr(valor, ate - valor)));
    }
}

// Another key of the same issuer and number: the next numeric code, with its check digit.
std::string OutraChave(const std::string& chave) {
    // A key that is not 44 characters, or fails SoDigitos, comes back unchanged.
    if (chave.size() != 44 || !SoDigitos(chave)) return chave;
    std::string outra = chave;
    // Characters 35 to 42 are the code. It wraps modulo 10^8, so 99999999 becomes "00000000" after
    // padding. Character 43 is then recomputed from the first 43.
    std::string cNF = std::to_string((std::stol(chave.substr(35, 8)) + 1) % 100000000);
    cNF.insert(0, 8 - cNF.size(), '0');
    outra.replace(35, 8, cNF);
    outra[43] = static_cast<char>('0' + DigitoChave(std::string_view(outra).substr(0, 43)));
    return outra;
}

// The answer's own status (the first cStat before any protocol) and its reason.
void TrocarSituacao(std::string& xml, int cStat, std::string_view xMotivo) {
    // With no protNFe, limite is npos and the whole document is searched.
    const size_t limite = xml.find(kProtNFe);
    const size_t ini = xml.find("<cStat>");
    if (ini == std::string::npos || ini > limite) return;
    const size_t fim = xml.find("</xMotivo>", ini);
    if (fim == std::string::npos || fim > limite) return;
    // Everything from <cStat> up to </xMotivo> is replaced, so any element between the two is
    // dropped. The closing tag is kept.
    xml.replace(ini, fim - ini,
                "<cStat>" + std::to_string(cStat) + "</cStat><xMotivo>" + EscaparXml(xMotivo));
}

}  // namespace

std::string ReescreverResposta(FaultMode fault, std::string answer) {
    switch (fault) {
        case FaultMode::AnswerOtherKey:
            TrocarNosProtocolos(answer, "chNFe", OutraChave);
            break;
        case FaultMode::AnswerKeySuffix:
            // Gives a 45-character key.
            TrocarNosProtocolos(answer, "chNFe", [](const std::string& k) { return k + "0"; });
            break;
        case FaultMode::AnswerLongProtocol:
            TrocarNosProtocolos(answer, "nProt", [](const std::string&) { return std::string(10000, '1'); });
            break;
        case FaultMode::AnswerQuoteProtocol:
            TrocarNosProtocolos(answer, "nProt", [](const std::string& p) { return p.substr(0, 14) + "'"; });
            break;
        case FaultMode::AnswerStatus302:
            TrocarSituacao(answer, 302, "Uso Denegado: Irregularidade fiscal do destinatário");
            break;
        case FaultMode::AnswerStatus217:
            TrocarSituacao(answer, 217, "Rejeição: NF-e não consta na base de dados da SEFAZ");
            break;
        default:
            break;
    }
    return answer;
}

}  // namespace zunfe::sim
