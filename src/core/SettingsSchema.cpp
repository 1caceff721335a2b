#include "core/SettingsSchema.h"

#include "core/InitFile.h"
#include "platform/Ini.h"
#include "platform/IniSnapshot.h"
#include "platform/Secrets.h"
#include "platform/Text.h"

namespace norvex {
namespace {

int ApplyLoadRules(const SettingSpec &spec, int v) {
    if ((spec.low == LowValue::ZeroIsDefault && v == 0) ||
        (spec.low == LowValue::NotPositiveIsDefault && v <= 0))
        return spec.defInt;
    return v > spec.max ? spec.max : v;
}

constexpr bool InOrder() {
    for (size_t i = 0; i < kSettings.size(); ++i)
        if (kSettings[i].id != static_cast<Setting>(i))
            return false;
    return true;
}
static_assert(InOrder(), "kSettings rows are in the order of the Setting enum");

} // namespace

std::string SettingKey(Setting s, int slot) {
    const SettingSpec &spec = Spec(s);
    return spec.perSlot ? Format(spec.key, slot) : std::string(spec.key);
}

int LoadInt(const IniSnapshot &ini, Setting s) {
    const SettingSpec &spec = Spec(s);
    return ApplyLoadRules(spec, ini.GetInt(spec.section, SettingKey(s).c_str(), spec.defInt));
}

int ReadIntSetting(const CInitFile &ini, Setting s) {
    const SettingSpec &spec = Spec(s);
    return ApplyLoadRules(spec, ini.ReadInt(spec.section, SettingKey(s).c_str(), spec.defInt));
}

std::string LoadText(const IniSnapshot &ini, Setting s, int slot) {
    const SettingSpec &spec = Spec(s);
    std::string key = SettingKey(s, slot);
    if (spec.type == SettingType::Secret) {
        // Whole: the protected form of a long password is longer than the 254-byte cut.
        std::string stored = ini.GetString(spec.section, key.c_str(), spec.defText);
        return stored.empty() ? stored : UnprotectSecret(stored);
    }
    if (spec.type == SettingType::LongText)
        return ini.GetString(spec.section, key.c_str(), spec.defText);
    // The classic profile read: a 256-byte buffer with a limit of 255.
    char buf[256] = {};
    size_t n = ini.GetString(spec.section, key.c_str(), spec.defText, buf, 255);
    return std::string(buf, n);
}

std::string ReadTextSetting(const CInitFile &ini, Setting s, int slot) {
    const SettingSpec &spec = Spec(s);
    std::string key = SettingKey(s, slot);
    if (spec.type == SettingType::Secret) {
        std::string stored = IniGetString(ini.path, spec.section, key.c_str(), spec.defText);
        return stored.empty() ? stored : UnprotectSecret(stored);
    }
    if (spec.type == SettingType::LongText)
        return IniGetString(ini.path, spec.section, key.c_str(), spec.defText);
    std::string out;
    ini.ReadString(spec.section, key.c_str(), spec.defText, out);
    return out;
}

int SaveValue(Setting s, int value) {
    const SettingSpec &spec = Spec(s);
    return value < spec.saveMin ? spec.saveMin : value;
}

bool WriteSetting(const CInitFile &ini, Setting s, int value, int slot) {
    const SettingSpec &spec = Spec(s);
    std::string text = spec.type == SettingType::Unsigned
                           ? Format("%u", static_cast<unsigned>(value))
                           : Format("%d", value);
    return ini.WriteString(spec.section, SettingKey(s, slot).c_str(), text.c_str());
}

bool WriteSetting(const CInitFile &ini, Setting s, const std::string &text, int slot) {
    const SettingSpec &spec = Spec(s);
    // A secret never reaches the file in clear.
    std::string stored = spec.type == SettingType::Secret ? ProtectSecret(text) : text;
    return ini.WriteString(spec.section, SettingKey(s, slot).c_str(), stored.c_str());
}

bool RemoveSetting(const CInitFile &ini, Setting s, int slot) {
    return ini.WriteString(Spec(s).section, SettingKey(s, slot).c_str(), nullptr);
}

bool RemoveSection(const CInitFile &ini, Setting s) {
    return ini.WriteString(Spec(s).section, nullptr, nullptr);
}

void WriteFirstRunSettings(const CInitFile &ini) {
    for (const SettingSpec &spec : kSettings) {
        if (!spec.firstRun)
            continue;
        if (spec.type == SettingType::Int || spec.type == SettingType::Unsigned)
            WriteSetting(ini, spec.id, spec.defInt);
        else
            WriteSetting(ini, spec.id, std::string(spec.defText));
    }
}

} // namespace norvex
