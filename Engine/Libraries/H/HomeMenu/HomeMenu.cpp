#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"

HomeMenu goHomeMenu;

HomeMenu::HomeMenu()
    : muiOptions(kOptionHomeButton2),
      mbMenuAllowed(0),
      mbShowProhibitIcon(1),
      mbRequestProhibitIcon(0),
      miScriptedResult(-1),
      muiDiskChecks(0),
      muiResumes(0)
{
}

int HomeMenu::Update()
{
    int result = miScriptedResult;
    miScriptedResult = -1;
    return result;
}
