/*
 * Defines the one report string that all particle tests share.
 */
#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"

std::string particletest::ParticleTest::sReports;
