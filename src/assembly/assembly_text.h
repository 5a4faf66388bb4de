#pragma once
#include <string>
#include <string_view>

namespace zunfe {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Every run of two blanks becomes one, in a single left-to-right pass, as the
// ERP's texts have always been cleaned («a    b» becomes «a  b»).
std::string CollapseDoubleBlanks(std::string_view text);

// Accented Latin letters replaced by their base letters, then upper case: the
// form in which municipality names are compared.
std::string FoldUpper(std::string_view utf8);

// The item's additional text as the ERP sends it to SEFAZ: accents removed,
// "/" as "_", "," as a blank, double blanks collapsed once.
std::string NormalizarTextoItem(std::string_view utf8);

}  // namespace zunfe
