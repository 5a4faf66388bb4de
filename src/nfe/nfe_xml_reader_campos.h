#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/engine_error.h"
#include "common/money.h"
#include "nfe/nfe_enums.h"
#include "nfe/nfe_types.h"

// Field kinds of the NF-e reader: the trimmed text of one element turned into
// a model value. An absent element arrives here as an empty text.
namespace zunfe {

// tcInt, tcInt64: empty gives 0; a text that is not a whole number, or one
// too large for 64 bits, gives nothing.
std::optional<int64_t> LerInteiro(std::string_view texto);

// tcDe1..tcDe10 with "." as the decimal point; empty gives 0, anything that
// is not a plain decimal number gives nothing.
std::optional<Money> LerValor(std::string_view texto);
std::optional<double> LerDecimal(std::string_view texto);

// tcDat, tcDatHor: "yyyy-mm-dd", "yyyy-mm-ddThh:nn:ss" with or without a zone
// offset (which is dropped: the model keeps the issuer's local time), "yyyy-mm"
// and the digit forms "yyyymm" and "yyyymmdd". Empty or a year "0000" gives the
// zero date; a text that does not make a real date gives nothing.
std::optional<LocalDateTime> LerDataHora(std::string_view texto);

// The zone offset written after the time of a tcDatHor text, as "-03:00", or
// empty when there is none (or it is not a valid offset). The reader keeps it
// beside the local time so that writing the note again gives back its own text.
std::string LerFuso(std::string_view texto);

// tcHor: "hh:nn:ss", as the time of the zero date.
std::optional<LocalDateTime> LerHora(std::string_view texto);

// Strict code-table conversion. An empty text gives the enumeration's value
// without code when it has one, otherwise `atual` unchanged; a code outside
// the table raises.
template <class E>
E LerEnum(std::string_view texto, E atual) {
    if (texto.empty()) {
        for (const auto& [valor, codigo] : EnumCodes<E>::table)
            if (codigo.empty()) return valor;
        return atual;
    }
    if (auto valor = StrToEnum<E>(texto)) return *valor;
    throw EZuDFeException("Valor string inválido para " + std::string(EnumTypeName<E>()) + ": " +
                          std::string(texto));
}

}  // namespace zunfe
