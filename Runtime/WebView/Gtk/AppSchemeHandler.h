#pragma once

#include <webkit2/webkit2.h>

namespace vek {

// Serves the application's URI scheme on a web context: files of the web
// root under vekshell://app/, and the bridge's own paths below
// vekshell://app/.vekshell/ (calls too large for a script message, POSTed
// by the page). Each request is answered for the page whose view made it.
void registerAppScheme(WebKitWebContext* context);

}  // namespace vek
