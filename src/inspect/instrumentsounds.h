#pragma once

// The sounds of a channel's notes: the one the song gives each note against the settings the
// file plays it with, and the instruments whose command plays them without part of their
// vibrato.

#include <cstddef>
#include <vector>

#include "inspect/channelfacts.h"
#include "inspect/channelfiling.h"

namespace kv2px2::channelcomparison {

class InstrumentSounds {
public:
    // The sound the song gives each of its notes.
    explicit InstrumentSounds(const ChannelFacts& facts);

    // The file's notes, which the song's are paired with: the settings each plays with.
    void filenotes(const std::vector<const TimelineEvent*>& b, std::size_t songnotes);
    // Why a note of the song's that the file does not play is missing.
    void missing(std::size_t note, const NoteCause& why) { notecause_[note] = why; }
    const NoteCause& cause(std::size_t note) const { return notecause_[note]; }
    // A note that the file plays with other settings than the song gives it; file is the
    // file's note it paired with.
    void check(std::size_t note, std::size_t file, const TimelineEvent& x, const TimelineEvent& y,
               ChannelFiling& filing);
    // Instruments whose command plays them without part of their vibrato: once per channel,
    // at the first note that uses one.
    void filevibratos(ChannelFiling& filing) const;

    const Sound& exitsound() const { return exitsound_; }
    const CommandColumns& exitenvelope() const { return exitenvelope_; }
    // The facts of the setter row of a sound, with the cause under which its note (one of the
    // first notes) plays otherwise in FILE (missing there, or of another sound), if it does.
    SetterFacts setterfacts(int setter, std::size_t notes) const;
    std::size_t notes() const { return notesrow_.size(); }

private:
    struct NoteSound {
        Sound sound;
        bool namesinstrument = false;
        bool effect = false; // the row's effect set a setting
    };

    const ChannelFacts& facts_;
    std::vector<NoteSound> notesounds_;
    std::vector<int> notesrow_;
    std::vector<CommandColumns> filesounds_; // by file note: the settings it plays with
    std::vector<bool> fileenvelope_;          // by file note: its command holds its envelope
    std::vector<NoteCause> notecause_; // by source note: why it plays otherwise in FILE
    Sound exitsound_;
    CommandColumns exitenvelope_;
};

} // namespace kv2px2::channelcomparison
