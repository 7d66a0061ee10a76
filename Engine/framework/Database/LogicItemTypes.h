// Load-unit item types of logic code and of the items that logic reaches by id (until the item types get
// one enumeration, they are named here and nowhere else).
#pragma once

#include <cstdint>

namespace database
{
const uint32_t kItemTypeLight = 18;
const uint32_t kItemTypeLogicCodeAssembly = 38;
const uint32_t kItemTypeLogicCodeResource = 39;
const uint32_t kItemTypeGameObject = 42;
const uint32_t kItemTypeLogicLibrary = 43;
const uint32_t kItemTypeParticleEmitter = 70;
const uint32_t kItemTypeSceneVectorArray = 94;
const uint32_t kItemTypeSceneMatrixArray = 95;
const uint32_t kItemTypeEmbeddedFile = 99;
}  // namespace database
