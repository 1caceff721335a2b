#pragma once
// Why a site-health check failed, in the user's words (code page 936).  Each kind of
// cause is one row of a table in FailureReason.cpp, so a new cause is a new row.
#include "health/CertCheck.h"
#include "health/HttpCheck.h"

#include <string>

namespace norvex {

// Empty when the check found the site up.
std::string HttpFailureReason(const HttpCheckResult &r);

// Empty when the certificate is valid for `host` and verifies.  For a certificate made
// out to other names, the reason names what it covers.
std::string CertFailureReason(const CertCheckResult &r, const std::string &host);

// The verifier's code in words; the code itself for one the table does not know.
std::string CertVerifyReason(long verifyCode);

} // namespace norvex
