#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/db_settings.h"

namespace zunfe {

// Every difference between the databases lives here; statements are shared
// text plus these pieces. SQL Server and Oracle pieces are the ERP's own texts.
class Dialect {
  public:
    explicit Dialect(DbKind kind) : kind_(kind) {}
    static Dialect FromTipoBd(int tipoBd);

    DbKind kind() const { return kind_; }
    bool IsOracle() const { return kind_ == DbKind::Oracle; }

    // Current date-time, as "getdate()" / "sysdate".
    std::string Now() const;
    // The same in the upper-case spelling some statements use ("GETDATE()" / "SYSDATE").
    std::string NowUpper() const;
    // Last digit of a numeric column, comparable with unquoted digits.
    std::string LastDigit(std::string_view column) const;
    // A date-time parameter: typed on SQL Server, a "dd/mm/yyyy hh:nn:ss" text inside
    // to_date() on Oracle.
    std::string DateParam(std::string_view name) const;
    bool DateParamIsText() const { return kind_ == DbKind::Oracle; }
    // A whole statement calling a scalar function of the schema, one column RETORNO.
    std::string ScalarFunctionCall(std::string_view function, std::string_view args) const;
    std::string Length(std::string_view expr) const;
    std::string FirstChar(std::string_view expr) const;
    std::string MinutesSince(std::string_view column) const;
    std::string FromDual() const;

    std::string ProbeFunctionSql(std::string_view name) const;
    std::string ProbeTableSql(std::string_view table) const;
    std::string ProbeColumnSql(std::string_view table, std::string_view column) const;

    // Statements run right after every connect.
    std::vector<std::string> SessionSetUp() const;

  private:
    DbKind kind_;
};

}  // namespace zunfe
