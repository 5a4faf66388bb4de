/*
 * Reads ERP columns by name from a SOCI row and converts them to the engine's types. The
 * constructor builds a lower-cased name-to-position index. Every reader goes through Index, checks
 * the null indicator first and then branches on the column's SOCI data type, falling back to
 * parsing the Text form for types it does not read directly. Unknown columns and failed
 * conversions raise EZuDFeException.
 */
#include "assembly/erp_row.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/text_encoding.h"

namespace zunfe {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Shortest decimal text of a double that reads back as the same value.
std::string ShortestText(double value) {
    // Whole values below 1e15 print as integers (10, not 10.000000). Other values try 1 to 17
    // significant digits until strtod reads the text back as the same double, so 0.1 prints as
    // «0.1».
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return std::to_string(static_cast<int64_t>(value));
    char buf[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
        if (std::strtod(buf, nullptr) == value) break;
    }
    return buf;
}

LocalDateTime ParseDateText(const std::string& text) {
    LocalDateTime d;
    // The ISO form comes first, with one or more blanks or a T before the time; with fewer than
    // six fields the partial time is dropped. d is reset before the day-first form so fields left
    // by the failed attempt do not carry over. «05/03/2026 10:20» gives five fields and so only
    // the date.
    int n = std::sscanf(text.c_str(), "%d-%d-%d%*[ T]%d:%d:%d", &d.year, &d.month, &d.day, &d.hour, &d.minute,
                        &d.second);
    if (n >= 3) return n >= 6 ? d : d.DateOnly();
    d = {};
    n = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &d.day, &d.month, &d.year, &d.hour, &d.minute,
                    &d.second);
    if (n >= 3) return n >= 6 ? d : d.DateOnly();
    throw EZuDFeException("'" + text + "' não é uma data válida");
}

}  // namespace

int64_t IntegerOf(std::string_view text) {
    const std::string t = Trim(text);
    if (!t.empty()) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // The whole trimmed text must be consumed and within range: «42» passes, while «4a» and
        // values beyond long long raise.
        if (errno == 0 && end && *end == '\0') return v;
    }
    throw EZuDFeException(t.empty() ? std::string("Texto vazio não é um valor inteiro válido")
                                    : "'" + t + "' não é um valor inteiro válido");
}

void RaiseInvalidEnumText(std::string_view typeName, std::string_view text) {
    throw EZuDFeException("Valor string inválido para " + std::string(typeName) + ": " + std::string(text));
}

// row_ is a reference, so an ErpRow must not outlive the soci::row it was built from, as in
// ForEachRow where it lives for one iteration.
ErpRow::ErpRow(const soci::row& row) : row_(row) {
    for (std::size_t i = 0; i < row.size(); ++i)
        index_.try_emplace(Lower(row.get_properties(i).get_name()), i);
}

std::size_t ErpRow::Index(std::string_view name) const {
    const auto it = index_.find(Lower(name));
    if (it == index_.end()) throw EZuDFeException("Campo '" + std::string(name) + "' não encontrado");
    return it->second;
}

bool ErpRow::Has(std::string_view name) const {
    return index_.count(Lower(name)) > 0;
}

bool ErpRow::IsNull(std::string_view name) const {
    return row_.get_indicator(Index(name)) == soci::i_null;
}

std::string ErpRow::Text(std::string_view name) const {
    const std::size_t i = Index(name);
    if (row_.get_indicator(i) == soci::i_null) return {};
    // Dates are written as «YYYY-MM-DD HH:MM:SS», the first form ParseDateText accepts. Column
    // types not listed raise.
    switch (row_.get_properties(i).get_data_type()) {
        case soci::dt_string:
            return row_.get<std::string>(i);
        case soci::dt_integer:
            return std::to_string(row_.get<int>(i));
        case soci::dt_long_long:
            return std::to_string(row_.get<long long>(i));
        case soci::dt_unsigned_long_long:
            return std::to_string(row_.get<unsigned long long>(i));
        case soci::dt_double:
            return ShortestText(row_.get<double>(i));
        case soci::dt_date: {
            const std::tm tm = row_.get<std::tm>(i);
            char buf[32];
            std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
            return buf;
        }
        default:
            throw EZuDFeException("Campo '" + std::string(name) + "' de tipo não suportado");
    }
}

std::string ErpRow::Trimmed(std::string_view name) const {
    return Trim(Text(name));
}

int64_t ErpRow::Int(std::string_view name) const {
    const std::size_t i = Index(name);
    if (row_.get_indicator(i) == soci::i_null) return 0;
    switch (row_.get_properties(i).get_data_type()) {
        case soci::dt_integer:
            return row_.get<int>(i);
        case soci::dt_long_long:
            return row_.get<long long>(i);
        case soci::dt_unsigned_long_long:
            return static_cast<int64_t>(row_.get<unsigned long long>(i));
        case soci::dt_double: {
            const double v = row_.get<double>(i);
            // A double column must hold a whole number: 3.0 gives 3, 2.5 raises.
            if (std::floor(v) != v)
                throw EZuDFeException("'" + ShortestText(v) + "' não é um valor inteiro válido");
            return static_cast<int64_t>(v);
        }
        default:
            // Text and other columns go through IntegerOf, so «  7 » gives 7.
            return IntegerOf(Text(name));
    }
}

int32_t ErpRow::Int32(std::string_view name) const {
    return static_cast<int32_t>(Int(name));
}

Money ErpRow::Money4(std::string_view name) const {
    const std::size_t i = Index(name);
    if (row_.get_indicator(i) == soci::i_null) return {};
    switch (row_.get_properties(i).get_data_type()) {
        case soci::dt_double:
            return Money(row_.get<double>(i));
        case soci::dt_integer:
        case soci::dt_long_long:
        case soci::dt_unsigned_long_long:
            // Integer columns become whole amounts: the raw value is the integer times
            // Money::kScale.
            return Money::FromRaw(Int(name) * Money::kScale);
        default: {
            const std::string t = Text(name);
            Money m;
            // A blank text gives zero; otherwise the untrimmed text goes to Money::TryParse.
            if (Trim(t).empty()) return m;
            if (!Money::TryParse(t, m)) throw EZuDFeException("'" + t + "' não é um valor numérico válido");
            return m;
        }
    }
}

double ErpRow::Double(std::string_view name) const {
    const std::size_t i = Index(name);
    if (row_.get_indicator(i) == soci::i_null) return 0;
    switch (row_.get_properties(i).get_data_type()) {
        case soci::dt_double:
            return row_.get<double>(i);
        case soci::dt_integer:
        case soci::dt_long_long:
        case soci::dt_unsigned_long_long:
            return static_cast<double>(Int(name));
        default: {
            const std::string t = Trim(Text(name));
            if (t.empty()) return 0;
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            // Text columns must parse completely: «1.5» passes, «1.5x» raises.
            if (!end || *end != '\0') throw EZuDFeException("'" + t + "' não é um valor numérico válido");
            return v;
        }
    }
}

LocalDateTime ErpRow::Date(std::string_view name) const {
    const std::size_t i = Index(name);
    if (row_.get_indicator(i) == soci::i_null) return {};
    // Native date columns convert directly. Anything else is read as text: a blank gives the zero
    // date, and other text is parsed in the ISO or day-first form.
    if (row_.get_properties(i).get_data_type() == soci::dt_date)
        return LocalDateTime::FromTm(row_.get<std::tm>(i));
    const std::string t = Trim(Text(name));
    if (t.empty()) return {};
    return ParseDateText(t);
}

}  // namespace zunfe
