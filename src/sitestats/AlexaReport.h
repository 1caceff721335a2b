#pragma once
// Everything the rank panel shows for one query, in the panel's order and with its
// labels, built from a CAlexa record.
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class CAlexa;

// The banner before any query: 36 blanks and the prompt.
std::string AlexaBannerInitial();
// 18 blanks, "※网站[%s]在Alexa的综合排名为[%s]——[%s]※", 36 blanks.
std::string AlexaBanner(const std::string &site, const std::string &popularity,
                        const std::string &rankDelta);
// The banner when the service gave no answer: the site and that no rank could be had,
// in place of a rank of "0".
std::string AlexaBannerNoAnswer(const std::string &site);
// The speed field's tip for the percent GetSpeed handed back (empty when none).
std::string AlexaSpeedTip(const std::string &percent);

struct AlexaReport {
    bool answered = true; // false: the service did not answer; every field is empty
    std::string banner;
    // Label and value per field, in the panel's fill order: title, owner, e-mail,
    // telephone, popularity, rank change, creation date, speed, address, description.
    std::vector<std::pair<std::string, std::string>> fields;
    std::string speedPercent;
    std::string speedTip;
};

// A record whose fetch failed or came back empty gives the no-answer banner and empty fields (never
// the getters' fallbacks, which read as a real rank of 0).
AlexaReport MakeAlexaReport(const std::string &site, const CAlexa &record);

} // namespace norvex
