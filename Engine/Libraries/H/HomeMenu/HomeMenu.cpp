#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"

HomeMenu goHomeMenu;

HomeMenu::HomeMenu()
    : muiOptions(kOptionHomeButton2), mbMenuAllowed(0), mbShowProhibitIcon(1), mbRequestProhibitIcon(0)
{
}
