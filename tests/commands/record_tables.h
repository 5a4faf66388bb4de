#pragma once
// What the record tables hold, row by row, so a test can name exactly the rows
// one call added and removed. Columns written with the current time are left
// out; everything else the service writes is in.
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <soci/soci.h>

namespace zunfe::test {

struct RecordTable {
    const char* name;
    const char* columns;
};

inline const RecordTable kRecordTables[] = {
    {"filanfe", "numord, tiponfe, situacaonfe, sitanterior, filial"},
    {"historiconfe", "numord, historico, usuario"},
    {"inconsistencianfe", "numord, codmensagem, descricao"},
    {"filaretornonfe", "numord, tipoes, situacaonfe"},
    {"complementonfsaida",
     "numord, situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe, lotenfe, dhprotocolo"},
    {"complementonfentra",
     "numord, situacaonfe, chavedeacessonfe, numeroprotocolo, recibonfe, lotenfe, dhprotocolo"},
    {"dadosnotanfe", "numord, femail"},
    {"nota_eletronica_xml", "numord, tipo_operacao, tipoxml, chave_sef, nome_arquivo, arq_xml"},
};

inline std::string CellText(const soci::row& r, std::size_t i) {
    if (r.get_indicator(i) == soci::i_null) return "-";
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_string:
            return r.get<std::string>(i);
        case soci::dt_integer:
            return std::to_string(r.get<int>(i));
        case soci::dt_long_long:
            return std::to_string(r.get<long long>(i));
        case soci::dt_unsigned_long_long:
            return std::to_string(r.get<unsigned long long>(i));
        case soci::dt_double: {
            char text[64];
            std::snprintf(text, sizeof text, "%.0f", r.get<double>(i));
            return text;
        }
        case soci::dt_date: {
            std::tm t = r.get<std::tm>(i);
            char text[32];
            std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
            return text;
        }
        default:
            return "?";
    }
}

// "table|col1|col2|..." for every row of every record table.
using TableRows = std::multiset<std::string>;

inline TableRows RecordRows(soci::session& sql) {
    TableRows out;
    for (const RecordTable& t : kRecordTables) {
        soci::rowset<soci::row> rows = (sql.prepare << "select " << t.columns << " from " << t.name);
        for (const soci::row& r : rows) {
            std::string line = t.name;
            for (std::size_t i = 0; i < r.size(); ++i) line += "|" + CellText(r, i);
            out.insert(line);
        }
    }
    return out;
}

// "+row" for each row that appeared, "-row" for each that went, sorted.
inline std::set<std::string> RowChanges(const TableRows& before, const TableRows& after) {
    std::set<std::string> out;
    for (const std::string& r : after)
        if (after.count(r) > before.count(r)) out.insert("+" + r);
    for (const std::string& r : before)
        if (before.count(r) > after.count(r)) out.insert("-" + r);
    return out;
}

// A log line with its "[dd/mm/yyyy hh:nn:ss" checked and replaced by "[TS".
inline std::string Unstamped(const std::string& line) {
    static const std::regex stamp(R"(^\[\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2} )");
    if (!std::regex_search(line, stamp)) return "no time stamp: " + line;
    return "[TS " + line.substr(21);
}

inline std::vector<std::string> Unstamped(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(Unstamped(l));
    return out;
}

}  // namespace zunfe::test
