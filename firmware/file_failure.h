// FileFailure lives in base/ beside the file replacement; this name stays for the layers above that include it here.
#pragma once

#include "base/file_failure.h"
