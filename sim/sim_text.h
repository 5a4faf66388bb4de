#pragma once
// Small rules the authority applies to every document: state codes, check
// digits, its date-time format and the escaping of answer texts.
#include <chrono>
#include <string>
#include <string_view>

#include "common/text_encoding.h"

namespace zunfe::sim {

using SimClock = std::chrono::system_clock;

// The IBGE code of a state ("SP" -> 35); 0 for an unknown abbreviation.
int CodigoUF(std::string_view uf);
// Offset from UTC, in minutes, of the authority that serves the state: AM, MS
// and MT run their own on -04:00; every other authorizer (the shared ones
// included) and the national environment keep Brasília time. No summer time
// since 2019.
int OffsetAutorizador(std::string_view uf);

// "2026-12-13T10:15:00-03:00": the authority's clock in the state's zone.
std::string DataHoraUF(SimClock::time_point when, int offsetMinutes);
// The instant a date-time with its zone offset names ("2026-12-13T10:15:00-03:00");
// false when the text is not in that form.
bool LerDataHora(std::string_view text, SimClock::time_point& when);

// Modulo-11 check digit of the first 43 digits of an access key.
int DigitoChave(std::string_view first43);
bool ChaveValida(std::string_view chave);
bool CnpjValido(std::string_view cnpj);

// Text for an XML element or attribute value.
using zunfe::EscaparXml;
// A reason text the answer schemas accept (printable Latin-1, no line breaks,
// at most 255 characters, no blank at either end).
std::string TextoMotivo(std::string_view text);

bool SoDigitos(std::string_view text);

}  // namespace zunfe::sim
