#pragma once
#include <string>
#include <string_view>

// Published check-digit rules of the codes an NF-e carries. Each check answers
// with an empty text when the code is right, else the alert message.
namespace zunfe {

std::string OnlyDigits(std::string_view text);

// CNPJ (14 digits) and CPF (11 digits), modulo 11; a number with all digits
// equal is refused as the Receita Federal does.
bool CnpjValido(std::string_view digits);
bool CpfValido(std::string_view digits);
std::string ValidarCNPJ(std::string_view text);  // "CNPJ inválido"
std::string ValidarCPF(std::string_view text);   // "CPF inválido"

// GTIN-8, -12, -13 and -14 (modulo 10 with weights 3 and 1). "SEM GTIN" and an
// empty code are left to the caller.
std::string ValidarGTIN(std::string_view code);  // "GTIN inválido"

// State registration of the state `uf` (two letters) by the rule each state
// publishes; "ISENTO" is accepted, as is any registration of an unknown UF.
std::string ValidarIE(std::string_view ie, std::string_view uf);  // "Inscrição Estadual inválida"

// IBGE state code (11..53, with 90 and 91 of the national environment) and its
// abbreviation; empty for an unknown code, 0 for an unknown abbreviation.
bool CodigoUFValido(int cUF);
std::string_view UFDoCodigo(int cUF);
int CodigoDaUF(std::string_view uf);
bool SiglaUFValida(std::string_view uf);

// The seventh digit of an IBGE municipality code checks the first six; nine
// municipalities created before the rule break it, and 9999999 (abroad) is
// accepted.
bool CodigoMunicipioValido(int cMun);

}  // namespace zunfe
