#pragma once

// Helpers of the px2info suites: converting a song in memory and running px2info on the
// result, as the library call and as the program.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "convertsongfile.h"
#include "inspect/px2info.h"
#include "songbuilder.h"

namespace kv2px2 {

// Converting song, named song.kvs, with program and maxdur, by default or faithfully.
ConversionResult conversionresult(const Bytes& song, Program program, int maxdur, bool faithful);

// The file that converting song with program and maxdur writes; the test fails if the song
// does not convert.
Bytes convertedfile(const Bytes& song, Program program = Program::kv2px2,
                    int maxdur = defaultmaxdur);

// The listing of file.
Px2InfoResult listfile(const Bytes& file, const ListingSections& sections = {}, bool json = false);

// The request for the fidelity report of file against song, named song.px2 and song.kvs; it
// refers to both, which must outlive it.
Px2InfoRequest reportrequest(const Bytes& file, const Bytes& song);

// The fidelity report of file against song.
Px2InfoResult reportfile(const Bytes& file, const Bytes& song, bool json = false,
                         int maxdur = defaultmaxdur);

// The fidelity report of file against song as JSON, every finding listed.
nlohmann::json jsonreport(const Bytes& file, const Bytes& song);

// Whether a song of the JSON report has a finding of the cause (by its name).
bool hascause(const nlohmann::json& report, const std::string& cause);

// The binary file with one byte of its unpacked image changed, packed again.
Bytes withimagebyte(const Bytes& file, std::size_t offset, std::uint8_t value);

// What px2info --source song (with no file) says of converting song with program.
Px2InfoResult explainsong(const Bytes& song, Program program = Program::kv2px2, bool json = false,
                          int maxdur = defaultmaxdur);

// A plain instrument (attack/decay 09, sustain/release A0) on wave program 1, and the two
// wave table entries it plays: waveform 41 and a stop.
SongBuilder plainbuilder();

// plainbuilder's instrument, one slide speed (speed table entry 1: $0040), and one song that
// plays the pattern of rows on its first channel.
SongBuilder onepatternsong(std::vector<PatternRow> rows);
// The same with a second instrument.
SongBuilder withinstrument2(const Instrument& ins, std::vector<PatternRow> rows);

} // namespace kv2px2
