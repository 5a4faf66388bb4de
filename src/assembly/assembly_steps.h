#pragma once
#include <functional>
#include <string>

#include <soci/soci.h>

#include "assembly/erp_row.h"
#include "nfe/nfe_classes.h"

// The steps of MontarNFeDoBanco after the header, sharing what the header row
// decided.
namespace zunfe {

struct CabecalhoLido {
    bool reforma = false;       // dadosnotatributos.vNFTot not null: tax-reform groups are filled
    bool notaDebito03 = false;  // tpNFDebito "03": item references carry item 0
    std::string competApur;     // trimmed
    TCRT crt = TCRT::crtRegimeNormal;
    std::string numeroFatura;  // nfsimplesfaturamento when 1 or more, else nnf
    Money vNF, vIRRF, vRetPIS, vRetCOFINS, vRetCSLL;
    TDestinoOperacao idDest = TDestinoOperacao::doInterna;
    int64_t idDestInt = 0;
    int64_t cuf = 0;
    int64_t tpemis = 0;
};

struct PassoMontagem {
    soci::session& sql;
    const std::string& numord;
    TNFe& nfe;
    const CabecalhoLido& cabecalho;
    const std::function<void()>& pump;

    void Pump() const {
        if (pump) pump();
    }
};

// Runs `text` and calls each(row) for every row.
template <class F>
std::size_t ForEachRow(soci::session& sql, const std::string& text, F&& each) {
    soci::rowset<soci::row> rows = (sql.prepare << text);
    std::size_t count = 0;
    for (const soci::row& r : rows) {
        ErpRow row(r);
        each(row);
        ++count;
    }
    return count;
}

// False when the invoice has no item row.
bool MontarItens(const PassoMontagem& passo);
void MontarTotais(const ErpRow& header, TNFe& nfe, bool reforma);
void MontarTransporte(const PassoMontagem& passo);
void MontarPagamentos(const PassoMontagem& passo);
void MontarCobranca(const PassoMontagem& passo);
void MontarObservacoes(const PassoMontagem& passo);

}  // namespace zunfe
