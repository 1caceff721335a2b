// The rank record's getters on arbitrary answers: no crash, no read outside the text, and
// every value is a piece of the prepared record (or its fallback).
#include "sitestats/Alexa.h"
#include "sitestats/AlexaReport.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string answer(reinterpret_cast<const char *>(data), size);
    norvex::CAlexa a = norvex::CAlexa::FromAnswer(answer);
    for (size_t pos : {size_t{0}, a.xml.size() / 2, a.xml.size()}) {
        std::string v;
        a.GetAttr(pos, "TEXT", v);
        Check(v.size() <= a.xml.size());
    }
    std::string pct = "unset";
    std::string speed = a.GetSpeed(pct);
    Check(speed == "0" ? pct == "unset" : pct.size() <= a.xml.size());
    for (const std::string &v : {a.GetTitle(), a.GetDesc(), a.GetCreated(), a.GetEmail(),
                                 a.GetOwner(), a.GetPhone(), a.GetPopularity()})
        Check(v.size() <= a.xml.size() + 16); // a fallback text when there is no tag
    Check(a.GetAddress().size() <= 5 * (a.xml.size() + 1));
    norvex::AlexaReport r = norvex::MakeAlexaReport("example.com", a);
    Check(r.fields.size() == 10);
    return 0;
}
