#pragma once

// px2info's listing and fidelity report as JSON documents, with the same content as the text.
// The only part of the library that needs the JSON library.

#include <string>

#include "inspect/textsink.h"

namespace kv2px2 {

struct PxListing;
struct ListingSections;
struct FidelityReport;
struct SongConversion;

std::string listingjson(const PxListing& listing, const ListingSections& sections,
                        const std::string& filename);

struct ReportOptions;

// The report's document, written to out a song's member and a finding or difference at a
// time, so that nothing holds the whole document: the same text, byte for byte, as dumping it
// built whole.
void writereportjson(const FidelityReport& report, const ReportOptions& options,
                     const TextSink& out);

std::string reportjson(const FidelityReport& report, const ReportOptions& options);

// px2info --source SONG without FILE: whether it converts, its placed warnings ("warnings")
// or the explanation of its fatal message ("fatal").
std::string songconversionjson(const SongConversion& conversion);

} // namespace kv2px2
