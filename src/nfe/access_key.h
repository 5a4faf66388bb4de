#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/nfe_enums.h"
#include "nfe/nfe_types.h"

namespace zunfe {

// The parts of the 44-digit access key of an NF-e, in key order.
struct DadosChaveAcesso {
    int cUF = 0;
    LocalDateTime dEmi;     // only YYMM enters the key
    std::string documento;  // issuer's CNPJ or CPF, any punctuation
    int modelo = 55;
    int serie = 0;
    int nNF = 0;
    TZuTipoEmissao tpEmis = TZuTipoEmissao::teNormal;
    int cNF = 0;
};

// Modulo 11 over the 43 digits, weights 2..9 from the right; 0 for a
// remainder of 0 or 1.
int CalcularDigitoChave(std::string_view digits43);

// The 44 digits, check digit included. cNF must already be drawn.
std::string MontarChaveAcesso(const DadosChaveAcesso& dados);

// True for a code the key may carry: not the invoice number itself and none of
// the trivial sequences SEFAZ refuses.
bool CodigoNumericoPermitido(int cNF, int nNF);

// A random permitted eight-digit code for the invoice number nNF (generator
// seeded once per process).
int SortearCodigoNumerico(int nNF);

// The ERP's deterministic cNF derived from the invoice number: the same nNF
// always gives the same code, so a resent note keeps its key.
int CalcularCNF(int nNF);

}  // namespace zunfe
