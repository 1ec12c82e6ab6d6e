#pragma once

// Everything a plugin may rely on: the plugin base, the call object, the JS
// value type, errors, and the main and serial queues.
#include "vekshell/CallResult.h"
#include "vekshell/DispatchQueue.h"
#include "vekshell/Error.h"
#include "vekshell/JSValue.h"
#include "vekshell/Plugin.h"
#include "vekshell/PluginCall.h"
#include "vekshell/PluginFactory.h"
#include "vekshell/SerialQueue.h"
#include "vekshell/Version.h"
