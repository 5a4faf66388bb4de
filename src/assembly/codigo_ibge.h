#pragma once
#include <filesystem>
#include <string_view>

namespace zunfe {

// IBGE code of a state abbreviation (upper case, as the ERP writes it: "sp"
// is not a state); 0 when unknown.
int CodigoIBGEDaUF(std::string_view uf);

// Seven-digit IBGE code of a municipality, from <programFolder>/MunIBGE/
// MunIBGE-UF<state code>.txt (one line per municipality: the code, a blank,
// the name in UTF-8). Names are compared accent-folded and upper-cased; a
// line whose name equals the searched name wins, otherwise the first line
// whose name contains it. 0 when the state, its file or the name is not
// found, or the name is blank. Each state's file is read once per process.
int CodigoMunicipioIBGE(std::string_view municipio, std::string_view uf,
                        const std::filesystem::path& programFolder);

}  // namespace zunfe
