/*
 * Passes each URL it is handed to the page as a retained "urlOpen" event.
 */
#include "Runtime/AppEventsPlugin.h"

namespace vek {

AppEventsPlugin::AppEventsPlugin() : Plugin(PluginIdentity{"AppEventsPlugin", jsName, {}})
{
}

void AppEventsPlugin::urlOpened(const std::string& url)
{
    notifyListeners(urlOpenEvent, JSObject{{"url", JSValue(url)}}, true);
}

}  // namespace vek
