#pragma once
// Why a site-health check failed, in the user's words (code page 936).  Each kind of
// cause is one row of a table in FailureReason.cpp, so a new cause is a new row.
#include "health/CertCheck.h"
#include "health/HttpCheck.h"

#include <string>

namespace norvex {

// Empty when the check found the site up.
std::string HttpFailureReason(const HttpCheckResult &r);

// Empty when nothing fails the certificate: why none was received, or its problem in
// words (CertProblemText).
std::string CertFailureReason(const CertCheckResult &r);

} // namespace norvex
