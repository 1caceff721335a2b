#include "core/AppSettings.h"

namespace norvex {

CAppSettings AppSettings;

} // namespace norvex
