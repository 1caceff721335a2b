#include "seo/SeoRecord.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Text.h"

namespace norvex {

// An unknown record reads as all zero counts, for inclusion and backlinks alike.
static_assert(std::string_view(Spec(Setting::SeoResult).defText) ==
              Spec(Setting::SeoLinks).defText);

std::string SeoSlotKey(int n) {
    return SettingKey(Setting::SeoSite, n);
}

const char *SeoSection(int mode) {
    return Spec(mode ? Setting::SeoLinks : Setting::SeoResult).section;
}

std::string SeoRecordText(const SeoData &d) {
    std::string text =
        Format("%s|%s|%s|%s|%s|%s|%s", d.baidu.c_str(), d.google.c_str(), d.live.c_str(),
               d.soso.c_str(), d.sogou.c_str(), d.yahoo.c_str(), d.yodao.c_str());
    // The value is one line of the settings file.
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

SeoData ParseSeoRecord(std::string_view text) {
    SeoData d;
    std::string *fields[] = {&d.baidu, &d.google, &d.live, &d.soso, &d.sogou, &d.yahoo};
    for (std::string *f : fields) {
        size_t bar = MbFind(text, "|");
        if (bar == npos) {
            f->clear();
            continue;
        }
        f->assign(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
    d.yodao.assign(text);
    return d;
}

SeoData ReadSeoRecord(const CInitFile &ini, const char *section, const char *key) {
    std::string text;
    ini.ReadString(section, key, kSeoZeroRecord, text);
    return ParseSeoRecord(text);
}

} // namespace norvex
