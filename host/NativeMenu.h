#pragma once

#include "common/Result.h"

class ApplicationMenu;

// Installs the menu as the system's application menu where the platform has one (macOS). Returns
// false where the menu must be drawn by the windows themselves.
Result<bool> installNativeMenu(ApplicationMenu* menu);
