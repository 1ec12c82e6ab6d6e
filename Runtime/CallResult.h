#pragma once

// The public plugin API holds this type; this path stays for the code of the tree.
#include "vekshell/CallResult.h"
