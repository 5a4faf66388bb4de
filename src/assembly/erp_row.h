#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include <soci/soci.h>

#include "common/engine_error.h"
#include "common/money.h"
#include "nfe/nfe_enums.h"
#include "nfe/nfe_types.h"

namespace zunfe {

// One row of an ERP statement read by column name. Names are matched without
// regard to case (PostgreSQL folds them, SQLite keeps the DDL's spelling) and
// the first column of a name wins, so the "select *" joins read the main
// table's numord and nitem, not the joined table's (null when it has no row).
// Every reader raises EZuDFeException for a column the row does not have or a
// value it cannot convert; the assembly records that as its failure 03.
class ErpRow {
  public:
    explicit ErpRow(const soci::row& row);

    bool Has(std::string_view name) const;
    bool IsNull(std::string_view name) const;
    // The value as the database returns it, as text ("" for null); numbers in
    // their shortest decimal form (10, not 10.000000).
    std::string Text(std::string_view name) const;
    std::string Trimmed(std::string_view name) const;
    // Integer value; null gives 0, a text that is not an integer raises.
    int64_t Int(std::string_view name) const;
    int32_t Int32(std::string_view name) const;
    // Four-decimal value; null gives 0.
    Money Money4(std::string_view name) const;
    // Full precision (unit prices and the tax-reform values); null gives 0.
    double Double(std::string_view name) const;
    // Null gives the zero date.
    LocalDateTime Date(std::string_view name) const;

  private:
    std::size_t Index(std::string_view name) const;
    const soci::row& row_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The integer value of a text (blanks around it allowed); raises for anything else.
int64_t IntegerOf(std::string_view text);

// "Valor string inválido para <type>: <text>"
[[noreturn]] void RaiseInvalidEnumText(std::string_view typeName, std::string_view text);

// Strict conversion: a text outside the code table raises. The empty text is
// accepted only by types that have an empty code.
template <class E>
E StrictEnum(std::string_view code) {
    for (const auto& [v, c] : EnumCodes<E>::table)
        if (c == code) return v;
    RaiseInvalidEnumText(EnumTypeName<E>(), code);
}

// Lenient conversion: a text outside the code table gives the first value of
// the enumeration.
template <class E>
E LenientEnum(std::string_view code) {
    for (const auto& [v, c] : EnumCodes<E>::table)
        if (c == code) return v;
    return static_cast<E>(0);
}

}  // namespace zunfe
