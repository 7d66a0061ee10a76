// Hands the engine controller to the logic API for as long as it exists.
#pragma once

class EFEngineController;

void LinkLogicApiToController(EFEngineController* controller);
// Only the controller that is linked is taken back.
void UnlinkLogicApiFromController(EFEngineController* controller);
