/*
 * Calendar arithmetic for registry dates, the short names of sources and unknown-date reasons, and
 * the field-by-field merge of two answers' facts.
 */
#include "health/DomainFacts.h"

#include <cstdio>

namespace norvex {
namespace {

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12 or the table is read out of range; Valid tests the month first, and
    // && skips this call when that test fails.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

} // namespace

bool CivilDate::Valid() const {
    return year >= 1970 && year <= 2399 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

std::string CivilDate::Iso() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

int64_t CivilDate::DaysSinceEpoch() const {
    // Days from civil, proleptic Gregorian calendar.
    int64_t y = year - (month <= 2 ? 1 : 0);
    // Years are counted from March, so a leap day ends its year. Tracing 1970-01-01 gives y=1969,
    // era=4, yoe=369, mp=10, doy=306 and doe=135080, and 4*146097+135080-719468 = 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t DaysBetween(const CivilDate &from, const CivilDate &to) {
    return to.DaysSinceEpoch() - from.DaysSinceEpoch();
}

const char *SourceName(FactsSource s) {
    switch (s) {
    case FactsSource::Whois:
        return "whois";
    case FactsSource::Rdap:
        return "rdap";
    case FactsSource::None:
        break;
    }
    // None, and any value outside the listed cases, gives the empty name.
    return "";
}

const char *UnknownDateName(UnknownDate u) {
    switch (u) {
    case UnknownDate::NotPublished:
        return "not_published";
    case UnknownDate::NotAnswered:
        return "not_answered";
    case UnknownDate::NotUnderstood:
        return "not_understood";
    case UnknownDate::None:
        break;
    }
    return "";
}

bool DomainFacts::Any() const {
    return expires || created || updated || !registrar.empty() || !nameServers.empty() ||
           !status.empty();
}

DomainFacts MergeFacts(const DomainFacts &preferred, const DomainFacts &fallback) {
    // Each empty field or absent date of `preferred` is filled from `fallback`, and a present one
    // is never overwritten: a non-empty list of name servers in `preferred` wins even over a
    // longer one in `fallback`.
    DomainFacts out = preferred;
    if (out.domain.empty())
        out.domain = fallback.domain;
    if (!out.expires)
        out.expires = fallback.expires;
    if (!out.created)
        out.created = fallback.created;
    if (!out.updated)
        out.updated = fallback.updated;
    if (out.registrar.empty())
        out.registrar = fallback.registrar;
    if (out.nameServers.empty())
        out.nameServers = fallback.nameServers;
    if (out.status.empty())
        out.status = fallback.status;
    if (out.source == FactsSource::None)
        out.source = fallback.source;
    return out;
}

} // namespace norvex
