#include "host/NativeMenu.h"

// No global menu bar here: the main window draws the menu as its own menu bar.
Result<bool> installNativeMenu(ApplicationMenu*)
{
    return false;
}
