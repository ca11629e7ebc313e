#pragma once

// px2info's advice followed by machine: for a finding, the song changed as its advice says
// (where the advice is an edit a program can make), converted and reported again, and what the
// change removed and added. For survey --advice.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "convertsongfile.h"

namespace kv2px2 {

// What following one cause's advice did, added up over the findings it was followed for.
struct AdviceOutcome {
    int followed = 0;    // findings whose advice was followed
    int notfollowed = 0; // findings whose advice is no edit a program can make here
    int gone = 0;        // ... the finding itself gone after the edit
    long long removed = 0; // findings of the song's report gone after the edit
    long long added = 0;   // findings after the edit that the report did not have
    int failed = 0;        // edited songs that did not convert
    std::vector<std::string> examples; // of findings added: the first few
};

struct AdviceSurvey {
    std::map<std::string, AdviceOutcome> bycause; // by the cause's JSON name
    int songs = 0;       // songs surveyed
    // songs whose model written again as a version 5 file converts otherwise than the song;
    // they are surveyed as that file
    int unwritable = 0;
};

// Follows the advice of up to perCause findings of each cause of the song's report (converted
// with program and maxdur, by default).
void surveyadvice(const std::vector<std::uint8_t>& song, Program program, int maxdur, int percause,
                  AdviceSurvey& out);

} // namespace kv2px2
