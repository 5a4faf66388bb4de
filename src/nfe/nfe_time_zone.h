#pragma once
#include <string>
#include <string_view>

#include "nfe/nfe_types.h"

namespace zunfe {

// How the writer finds the zone offset of the invoice's date-times.
enum class TZuModoTimeZone {
    tzSistema,       // the operating system's current bias
    tzTabelaAntiga,  // the per-state table with Brazilian daylight-saving time
    tzManual,        // a fixed offset text from the configuration
};

struct TZuTimeZoneConfig {
    TZuModoTimeZone modo = TZuModoTimeZone::tzSistema;
    std::string offsetManual = "-03:00";
};

// Brazilian daylight-saving time as the decrees set it, for a local date-time.
bool HorarioDeVeraoBrasil(const LocalDateTime& d);

// "-03:00" style offset for the state `uf` (abbreviation) at `d`.
std::string OffsetFusoHorario(const TZuTimeZoneConfig& config, std::string_view uf, const LocalDateTime& d);

// The system's current offset, such as "-03:00".
std::string OffsetDoSistema();

// "yyyy-mm-ddThh:nn:ss" followed by `offset`.
std::string FormatarDataHoraTZ(const LocalDateTime& d, std::string_view offset);

}  // namespace zunfe
