/*
 * Parses the assembler text of a song into labelled blocks and fills a target model from them.
 * Reading goes on after a finding, so a damaged text still gives a model with what could be read.
 * parseblocks knows only labels and values; the read functions then ask TextSong for blocks by
 * label, and it records what was asked for. The header has to be read first, since its lengths and
 * counts say what later blocks should hold, and unknown blocks can be reported only once the other
 * reads are done.
 */
#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <string_view>

#include "console.h"
#include "format/findinglist.h"
#include "format/pxtext.h"
#include "format/readpxsong.h"
#include "format/validate.h"
#include "printable.h"

namespace kv2px2 {

namespace {

// One value of a "dc.b" or "dc.w" line: a number, or the low byte, high byte or address
// of a label.
struct TextItem {
    // A number uses value and leaves label empty; the other three kinds use label and leave value
    // 0.
    enum Kind { number, low, high, address } kind = number;
    int value = 0;
    std::string label;
};

// The writer writes 158 blocks, none of more than 256 values. Past these caps a file is no
// longer what the writer writes, and what it holds beyond them is only counted: a hostile
// file costs no more memory than a sound one.
constexpr std::size_t mostblocks = 1024;
constexpr std::size_t mostitems = 1024;

struct TextBlock {
    std::vector<TextItem> items; // the first mostitems
    std::size_t count = 0;       // all of them
    bool labels = false;         // some item is a label
    int line = 0;
};

using Blocks = std::map<std::string, TextBlock, std::less<>>;
using Findings = FindingList;

// A label as a finding shows it: as text, and no longer than any the writer writes by far.
std::string shownlabel(std::string_view label) {
    constexpr std::size_t longest = 40;
    if (label.size() <= longest) return printable(label);
    return printable(label.substr(0, longest)) + "...";
}

// The carriage return goes too, so lines ending in CR LF read like those ending in LF. Tabs are
// not stripped.
std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::optional<int> number(std::string_view s, int base) {
    int value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // All of s has to be consumed: from_chars stops at the first character that is no digit, so
    // 12x fails on the end check. It accepts a minus sign, which is why negative values are turned
    // away here.
    if (error != std::errc{} || end != s.data() + s.size() || value < 0 || value > 0xffff) {
        return std::nullopt;
    }
    return value;
}

// An item on a word line is taken as a label without further parsing. On a byte line <patt1 and
// >patt1 are the low and high byte of a label, $1f is 31, and a number above 255 fails, although
// number itself admits up to 65535.
std::optional<TextItem> parseitem(std::string_view s, bool word) {
    s = trim(s);
    if (s.empty()) return std::nullopt;
    if (word) return TextItem{TextItem::address, 0, std::string(s)};
    if (s.front() == '<' || s.front() == '>') {
        const auto kind = s.front() == '<' ? TextItem::low : TextItem::high;
        return TextItem{kind, 0, std::string(trim(s.substr(1)))};
    }
    const auto value = s.front() == '$' ? number(s.substr(1), 16) : number(s, 10);
    if (!value || *value > 0xff) return std::nullopt;
    return TextItem{TextItem::number, *value, {}};
}

// Label lines, "dc.b" lines of comma-separated values and "dc.w" lines of one label, as the
// writer writes them; anything else is a finding and is skipped. The labels past mostblocks
// are findings in unread, to follow those of the unknown blocks that are kept.
Blocks parseblocks(std::string_view text, Findings& findings, Findings& unread) {
    Blocks blocks;
    TextBlock* current = nullptr;
    bool skipping = false; // in a block past mostblocks
    int lineno = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view raw = text.substr(0, end);
        // The last line may lack its newline; end is then the size of the text, and the clamp
        // empties it, which ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineno;
        const std::string_view line = trim(raw);
        if (line.empty()) continue;
        // The indentation test needs the untrimmed line, which cannot be empty here because its
        // trimmed form is not.
        if (raw.front() != ' ' && line.back() == ':') {
            const std::string_view label = line.substr(0, line.size() - 1);
            const auto it = blocks.find(label);
            if (it != blocks.end()) {
                findings.addmade([&] {
                    return strprintf("text line %d: label %s appears twice", lineno,
                                     shownlabel(label).c_str());
                });
            } else if (blocks.size() >= mostblocks) {
                // Its lines belong to no block that is read, as an unknown block's do.
                unread.addmade([&] {
                    return strprintf("text line %d: block %s is not part of a song", lineno,
                                     shownlabel(label).c_str());
                });
                current = nullptr;
                skipping = true;
                continue;
            }
            // A repeated label starts its block afresh, so the last block of that name counts and
            // the values read before are dropped.
            current = it != blocks.end() ? &it->second : &blocks[std::string(label)];
            *current = TextBlock{};
            current->line = lineno;
            skipping = false;
            continue;
        }
        // Lines of a block past the cap are passed over silently, as the finding for its label
        // covers them.
        if (skipping) continue;
        const bool byteline = line.rfind("dc.b ", 0) == 0;
        const bool wordline = line.rfind("dc.w ", 0) == 0;
        // Values before the first label have no block to go to. A dc.b without values ends up here
        // too, because trimming took the space that the prefix needs.
        if ((!byteline && !wordline) || current == nullptr) {
            findings.addmade([&] { return strprintf("text line %d cannot be read", lineno); });
            continue;
        }
        std::string_view values = line.substr(5);
        // The values before an unreadable one stay in the block, and the rest of the line is
        // dropped. A trailing comma leaves an empty item, so "dc.b 1,2," keeps 1 and 2 and gives a
        // finding.
        while (true) {
            const std::size_t comma = std::min(values.find(','), values.size());
            const auto item = parseitem(values.substr(0, comma), wordline);
            if (!item) {
                findings.addmade([&] {
                    return strprintf("text line %d holds a value that cannot be read", lineno);
                });
                break;
            }
            ++current->count;
            // Set for items past mostitems too, so a label there still keeps the block from being
            // read as bytes.
            if (item->kind != TextItem::number) current->labels = true;
            if (current->items.size() < mostitems) current->items.push_back(*item);
            if (comma == values.size()) break;
            values.remove_prefix(comma + 1);
        }
    }
    return blocks;
}

struct BlockBytes {
    std::vector<std::uint8_t> values;
    std::size_t count = 0; // the values the block holds, those past mostitems too
};

// Hands out the parsed blocks by label and remembers which were asked for. It holds only a
// reference to the findings, so that list has to outlive it.
class TextSong {
public:
    TextSong(Blocks blocks, Findings& findings) : blocks_(std::move(blocks)), findings_(findings) {}

    // The bytes of a block (the first mostitems of them), counted as the header says; a
    // missing block reads as empty.
    BlockBytes bytes(const std::string& label, int expected) {
        BlockBytes out;
        const auto it = blocks_.find(label);
        if (it == blocks_.end()) {
            findings_.add(strprintf("text: block %s is missing", label.c_str()));
            return out;
        }
        // Marked as used before its contents are judged, so that a bad block is reported for what
        // is wrong with it and not as unknown as well.
        used_.push_back(label);
        const TextBlock& block = it->second;
        if (block.labels) {
            findings_.add(strprintf("text line %d: block %s holds a label where bytes belong",
                                    block.line, label.c_str()));
            return out;
        }
        for (const TextItem& item : block.items) {
            out.values.push_back(static_cast<std::uint8_t>(item.value));
        }
        out.count = block.count;
        // A negative expected means that the header gives no size for the block, as with patterns
        // and tracks.
        if (expected >= 0 && out.count != static_cast<std::size_t>(expected)) {
            findings_.add(strprintf("text: block %s holds %zu bytes, the header says %d",
                                    label.c_str(), out.count, expected));
        }
        return out;
    }

    // The items as parsed, labels included, up to mostitems. The pointer leads into blocks_, so it
    // is good only as long as this object. Null means that the block is missing, which is then
    // already a finding.
    const std::vector<TextItem>* items(const std::string& label) {
        const auto it = blocks_.find(label);
        if (it == blocks_.end()) {
            findings_.add(strprintf("text: block %s is missing", label.c_str()));
            return nullptr;
        }
        used_.push_back(label);
        return &it->second.items;
    }

    // Goes through the blocks in label order, not text order, and has to follow the last call of
    // bytes or items. A pattern block beyond the header's count was not asked for and shows up
    // here.
    void reportunknown() {
        for (const auto& [label, block] : blocks_) {
            if (std::find(used_.begin(), used_.end(), label) == used_.end()) {
                findings_.add(strprintf("text line %d: block %s is not part of a song",
                                        block.line, shownlabel(label).c_str()));
            }
        }
    }

private:
    Blocks blocks_;
    Findings& findings_;
    std::vector<std::string> used_;
};

// Surplus bytes are left out, and a short block leaves the rest of the column as it was.
template <std::size_t N>
void copyinto(std::array<std::uint8_t, N>& column, const std::vector<std::uint8_t>& bytes) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), N), column.begin());
}

// Needs the three table lengths already in px, as they are the expected counts. A wrong count is
// only a finding: as many values are stored as the block gives and the column takes.
void readtables(TextSong& text, TargetSong& px, const TextCommandCounts& counts) {
    visittexttables(px, [&](const char* label, std::span<std::uint8_t> column, TextLength length,
                            TextRecode recode) {
        int expected = counts.all;
        if (length == TextLength::wave) expected = px.wavelen();
        if (length == TextLength::pulse) expected = px.pulselen();
        if (length == TextLength::filter) expected = px.filtlen();
        if (length == TextLength::trimmedcommands) expected = counts.trimmed;
        const std::vector<std::uint8_t> bytes = text.bytes(label, expected).values;
        const std::size_t n = std::min(bytes.size(), column.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Undoes the recoding of the text: wave value 193 becomes 222, and beside a pulse time
            // of 16 the speed 0x18 has its halves swapped to 0x81 and is then raised to 0x82.
            std::uint8_t v = bytes[i];
            if (recode == TextRecode::wave) v = decodetextwave(v);
            // The pulse times come before the speeds.
            if (recode == TextRecode::pulsespeed) v = decodetextpulsespeed(px.pxpulsetimetbl[i], v);
            column[i] = v;
        }
    });
}

// Only checks the table. The patterns are later found by their labels, so a wrong table costs a
// finding but no data. For two patterns the low table has to list <patt1 and <patt2, the high
// table >patt1 and >patt2.
void readaddresstable(TextSong& text, const char* label, TextItem::Kind kind, int patterns,
                      Findings& findings) {
    const auto* items = text.items(label);
    if (items == nullptr) return;
    bool sound = static_cast<int>(items->size()) == patterns;
    for (std::size_t p = 0; sound && p < items->size(); ++p) {
        const TextItem& item = (*items)[p];
        sound = item.kind == kind && item.label == strprintf(textpattlabel, static_cast<int>(p) + 1);
    }
    if (!sound) {
        findings.add(strprintf("text: table %s does not list the addresses of patterns 1 "
                                     "to %d in order",
                                     label, patterns));
    }
}

// Offsets of the second and third channel in the song's track data; the first channel starts at 0.
struct SongStart {
    int second = 0;
    int third = 0;
};

std::vector<SongStart> readsongtable(TextSong& text, Findings& findings) {
    std::vector<SongStart> songs;
    const auto* items = text.items(textsongtablelabel);
    if (items == nullptr) return songs;
    // An entry is four items: the address of the track block, then the start offsets of the three
    // channels, the first of which has to be 0. Song 0 could read track0, 0, 10, 25.
    for (std::size_t i = 0; i < items->size(); i += 4) {
        const auto at = [&](std::size_t k) -> const TextItem* {
            return i + k < items->size() ? &(*items)[i + k] : nullptr;
        };
        const int s = static_cast<int>(songs.size());
        const TextItem* word = at(0);
        // The test of at(3) has to stand before at(1) and at(2) are followed: an entry that has
        // its fourth item also has those two.
        const bool sound = word != nullptr && word->kind == TextItem::address &&
                           word->label == strprintf(textsonglabel, s) && at(3) != nullptr &&
                           at(1)->kind == TextItem::number && at(1)->value == 0 &&
                           at(2)->kind == TextItem::number && at(3)->kind == TextItem::number;
        // Entries are found by position, so reading stops at the first bad one, and the songs
        // before it are kept.
        if (!sound || s >= pxmaxsongs) {
            findings.add(strprintf("text: song table entry %d cannot be read", s));
            break;
        }
        songs.push_back({at(2)->value, at(3)->value});
    }
    return songs;
}

void readpatterns(TextSong& text, TargetSong& px, int patterns, Findings& findings) {
    for (int p = 0; p < patterns && p < pxmaxpatterns; ++p) {
        const auto slot = static_cast<std::size_t>(p);
        const BlockBytes bytes = text.bytes(strprintf(textpattlabel, p + 1), -1);
        if (bytes.count > pxpattsize) {
            findings.add(strprintf("text: pattern %d holds %zu bytes, more than its slot's %d", p,
                                   bytes.count, pxpattsize));
        }
        copyinto(px.pxpatterns[slot], bytes.values);
        // Taken from the full count but cut to the slot, so the length agrees with the bytes that
        // copyinto stored.
        px.pxpattlen[slot] = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.count, pxpattsize));
    }
}

void readtracks(TextSong& text, TargetSong& px, const std::vector<SongStart>& songs,
                Findings& findings) {
    for (std::size_t s = 0; s < songs.size(); ++s) {
        const int n = static_cast<int>(s);
        const BlockBytes bytes = text.bytes(strprintf(textsonglabel, n), -1);
        const int used = static_cast<int>(std::min<std::size_t>(bytes.count, pxtracksize));
        if (bytes.count > pxtracksize) {
            findings.add(strprintf("text: song %d holds %zu bytes of track data, more than its "
                                   "block's %d",
                                   n + 1, bytes.count, pxtracksize));
        }
        const SongStart start = songs[s];
        // Starts in order and within the used bytes keep the lengths below from going negative. A
        // song that fails leaves its slot unfilled but still counts in out.songs.
        if (start.second > start.third || start.third > used) {
            findings.add(strprintf("text: song %d's channels start at 0, %d and %d, which "
                                         "its %d bytes do not hold",
                                         n + 1, start.second, start.third, used));
            continue;
        }
        copyinto(px.pxtracks[s], bytes.values);
        px.pxtracklen[s] = static_cast<std::uint16_t>(used);
        // Turns start offsets into channel lengths: starts 0, 10 and 25 in 40 bytes give 10, 15
        // and 15.
        px.pxsonglen[s] = {static_cast<std::uint8_t>(start.second),
                           static_cast<std::uint8_t>(start.third - start.second),
                           static_cast<std::uint8_t>(used - start.third)};
    }
}

} // namespace

ReadPxSong readpxtext(std::span<const std::uint8_t> file) {
    ReadPxSong out;
    out.kind = PxFileKind::text;
    out.px = std::make_unique<TargetSong>();
    TargetSong& px = *out.px;
    Findings findings;
    Findings unread;
    const std::string_view chars(reinterpret_cast<const char*>(file.data()), file.size());
    TextSong text(parseblocks(chars, findings, unread), findings);

    std::vector<std::uint8_t> header = text.bytes(textheaderlabel, 6).values;
    // A missing or short header is filled up with zeros and a longer one cut to six, so the
    // indexes below are in range.
    header.resize(6, 0);
    px.wavelen() = header[0];
    px.pulselen() = header[1];
    px.filtlen() = header[2];
    const TextCommandCounts counts{header[3], header[4]};
    px.pxcmdlen = header[4];
    out.patterns = std::min<int>(header[5], pxmaxpatterns);
    if (header[5] > pxmaxpatterns) {
        findings.add(strprintf("text: the header lists %d patterns, more than %d",
                                     header[5], pxmaxpatterns));
    }

    readtables(text, px, counts);
    // This has to wait until the tables are read, as the count is worked out from the cmdad and
    // cmdsr columns. If the third of five commands is the last with both non-zero, it is 3.
    if (textcommandcounts(px).trimmed != counts.trimmed) {
        findings.add(strprintf("text: the header's first command count %d is not that of "
                                     "the commands listed (%d)",
                                     counts.trimmed, textcommandcounts(px).trimmed));
    }
    readaddresstable(text, textpattlolabel, TextItem::low, out.patterns, findings);
    readaddresstable(text, textpatthilabel, TextItem::high, out.patterns, findings);
    const std::vector<SongStart> songs = readsongtable(text, findings);
    out.songs = static_cast<int>(songs.size());
    readpatterns(text, px, out.patterns, findings);
    readtracks(text, px, songs, findings);
    text.reportunknown();
    findings.add(std::move(unread));

    findings.add(validatepxmodel(px));
    out.findings = findings.take();
    return out;
}

} // namespace kv2px2
