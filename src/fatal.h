#pragma once

#include <stdexcept>
#include <string>

namespace kv2px2 {

// Which of the conversion's limits a fatal condition is, and its figures, for an explanation
// of it (px2info's); the front ends print the message alone.
enum class FatalKind {
    other,
    songs,        // needed: the songs the song file holds
    patterns,     // needed: the patterns it holds
    tempocopies,  // subject: the pattern that needed a copy; needed: the tempo of the copy
    trackdata,    // subject: the song, from 1; needed: its bytes of track data
    wavetable,    // subject: the entries being added; needed: what the table would have held
    vibratos,     // the wave table's vibrato registry is full; needed: its size plus one
    commands,     // needed: the commands there would have been
    duration,     // subject: the pattern; needed: the duration in frames
    patternsize,  // subject: the pattern; needed: its packed bytes
};

struct FatalDetail {
    FatalKind kind = FatalKind::other;
    int subject = 0;
    int needed = 0;
};

// A condition that ends the run. It carries the exact text the user sees; only the
// front end prints it and turns it into exit status 1.
class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message, FatalDetail detail = {})
        : std::runtime_error(message), detail_(detail) {}
    const FatalDetail& detail() const { return detail_; }

private:
    FatalDetail detail_;
};

} // namespace kv2px2
