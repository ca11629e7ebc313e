/*
 * Builds the phrases for the findings of a comparison between a song and a file.
 * describedifference first has describeevent word the event, then its switch on the difference's
 * kind picks a sentence that sets this phrase beside the file name, or leaves it out where the
 * finding concerns a channel, a row or the whole song. Amounts with a noun go through counted,
 * which countof relies on too. Nothing is kept between calls, so a result depends on the arguments
 * alone.
 */
#include "inspect/describe.h"

#include "inspect/pxdecode.h"
#include "inspect/textout.h"

namespace kv2px2 {

std::string describeevent(EventKind kind, int pitch, SlideKind slide) {
    switch (kind) {
    case EventKind::note: return "note " + notename(pitch);
    case EventKind::slide:
        if (slide == SlideKind::up) return "slide up";
        if (slide == SlideKind::down) return "slide down";
        return "slide to " + notename(pitch);
    case EventKind::gateoff: return "key off";
    case EventKind::gateon: return "key on";
    case EventKind::lost: break;
    }
    return "effect";
}

namespace {

// Zero stands for the absence of a command, so it is worded and not printed as a number.
std::string command(int n) { return n == 0 ? std::string("no command") : textf("command %d", n); }

} // namespace

std::string describedifference(const Difference& d, const std::string& filename) {
    const std::string event = describeevent(d.event, d.pitch, d.slide);
    const std::string& file = filename;
    switch (d.kind) {
    case DiffKind::timing:
        // Rows whose frames differ but add up to the song's: the file is in step after them.
        if (d.shift == 0) {
            return textf("the file plays %s for other frames than the song, and is in step again "
                         "after them",
                         counted(d.rows, "row"));
        }
        // The sign goes into the word and the size into the number: a shift of -3 after 2 rows
        // reads "the file runs 3 frames early after 2 rows".
        return textf("the file runs %s %s after %s", counted(d.shift < 0 ? -d.shift : d.shift, "frame"),
                     d.shift < 0 ? "early" : "late", counted(d.rows, "row"));
    case DiffKind::moved:
        // Measured beyond the timing shift already in force: song frame 100, file frame 107 and
        // shift 4 give "+3".
        return textf("%s moved by %+d frames in %s", event, d.fileframe - d.frame - d.shift, file);
    case DiffKind::missing: return textf("%s missing in %s", event, file);
    case DiffKind::extra: return textf("%s only in %s", event, file);
    case DiffKind::instrument:
        return textf("%s played with %s in %s, where the song's sound is %s", event,
                     command(d.filecommand), file,
                     d.expectedcommand == 0 ? std::string("no command of the file")
                                            : command(d.expectedcommand));
    case DiffKind::speed:
        return textf("%s at speed %d in %s, %d in the song", event, d.filespeed, file, d.speed);
    case DiffKind::lost: return textf("command %X of the row is not in %s", d.effect, file);
    case DiffKind::sound: return textf("instrument %d sounds otherwise in %s", d.instrument, file);
    case DiffKind::length:
        return textf("the channel plays %d frames in the song, %d in %s", d.frame, d.fileframe,
                     file);
    case DiffKind::song:
        return d.effect == 2 ? textf("the song is only in %s", file)
                             : textf("the song is not in %s", file);
    }
    return event;
}

std::string countof(std::size_t n, const char* thing) {
    // The plural is made by adding an s, so thing has to be a noun with a regular plural.
    if (n == 0) return textf("no %ss", thing);
    return counted(static_cast<long long>(n), thing);
}

std::string counted(long long n, const char* thing) {
    return textf("%d %s%s", n, thing, n == 1 ? "" : "s");
}

} // namespace kv2px2
