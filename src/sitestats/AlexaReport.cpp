/*
 * Builds the rank panel's text from one CAlexa record: a banner line, a speed tip and ten labelled
 * fields in the panel's fill order. MakeAlexaReport chooses between the answered shape and the
 * no-answer shape, and the banner helpers only format strings padded with blanks.
 */
#include "sitestats/AlexaReport.h"

#include "platform/Text.h"
#include "sitestats/Alexa.h"

namespace norvex {

std::string AlexaBannerInitial() {
    return std::string(36, ' ') + "※请输入网站地址，并点击“查询”按钮※";
}

std::string AlexaBanner(const std::string &site, const std::string &popularity,
                        const std::string &rankDelta) {
    return Format("                  ※网站[%s]在Alexa的综合排名为[%s]——[%s]※"
                  "                                    ",
                  site.c_str(), popularity.c_str(), rankDelta.c_str());
}

std::string AlexaBannerNoAnswer(const std::string &site) {
    return Format("                  ※网站[%s]的排名未能取得：排名服务没有应答※"
                  "                                    ",
                  site.c_str());
}

std::string AlexaSpeedTip(const std::string &percent) {
    // The %% in the format prints a literal percent sign after the number, so "80" gives
    // 比80%的网站快….
    return Format("比%s%%的网站快，得分50以上为正常网速！", percent.c_str());
}

AlexaReport MakeAlexaReport(const std::string &site, const CAlexa &record) {
    AlexaReport r;
    // No answer, or an empty one: nothing was said about the site.
    if (!record.fetchFailure.empty() || record.xml.empty()) {
        r.answered = false;
        r.banner = AlexaBannerNoAnswer(site);
        // The no-answer list keeps the same ten labels in the same order as the answered list, so
        // the panel fills the same rows either way and only the values are blank.
        for (const char *label : {"站点名称:", "网站站长:", "电子邮箱:", "联系电话:", "综合排名:",
                                  "排名趋势:", "收录日期:", "访问速度:", "详细地址:", "网站简介:"})
            r.fields.emplace_back(label, std::string());
        return r;
    }
    std::string popularity = record.GetPopularity();
    std::string delta = record.GetRankDelta();
    r.banner = AlexaBanner(site, popularity, delta);
    // GetSpeed fills speedPercent through its out-parameter, so the tip on the next line must be
    // built after this call.
    std::string speed = record.GetSpeed(r.speedPercent);
    r.speedTip = AlexaSpeedTip(r.speedPercent);
    r.fields = {
        {"站点名称:", record.GetTitle()},   {"网站站长:", record.GetOwner()},
        {"电子邮箱:", record.GetEmail()},   {"联系电话:", record.GetPhone()},
        {"综合排名:", popularity},          {"排名趋势:", delta},
        {"收录日期:", record.GetCreated()}, {"访问速度:", speed},
        {"详细地址:", record.GetAddress()}, {"网站简介:", record.GetDesc()},
    };
    return r;
}

} // namespace norvex
