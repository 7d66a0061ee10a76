/*
 * Hands the process's arguments to EngineMain and returns its result.
 */
#include "Executable/EngineStartup.h"

int main(int argc, char** argv)
{
    return EngineMain(argc, argv);
}
