// The load-unit streamer's states, each listed here once. The state ids that logic hears
// (DatabaseSchedulingStateId_e_), the state classes and the streamer's state factory are all made from
// this list. Columns:
//   enumerator, id   the state id; ids without an entry have no state
//   class            the class name without "_LuStmState", which is also the state's debug name
//   weight           the state's share of its run's progress (a load's and an unload's add up to 1)
//   kind             what its class defines: UPDATE (its Update) or INIT_UPDATE (Init and Update)
#pragma once

#define DATABASE_LU_STM_STATES(X)                                                                      \
    /* Loading: reading the files. */                                                                  \
    X(DBSTATE_PREPARING_LOAD, 1, PreparingLoad, 0.0f, UPDATE)                                          \
    X(DBSTATE_OPENING_GEN_LU, 2, OpeningGenLu, 0.0f, UPDATE)                                           \
    X(DBSTATE_READING_GEN_LU, 3, ReadingGenLu, 0.75f, UPDATE)                                          \
    X(DBSTATE_OPENING_LANG_LU, 4, OpeningLangLu, 0.0f, UPDATE)                                         \
    X(DBSTATE_READING_LANG_LU, 5, ReadingLangLu, 0.05f, UPDATE)                                        \
    X(DBSTATE_OPENING_LOGIC_CODE_LU, 8, OpeningLogicCodeLu, 0.0f, UPDATE)                              \
    X(DBSTATE_READING_LOGIC_CODE_LU, 9, ReadingLogicCodeLu, 0.0f, UPDATE)                              \
    X(DBSTATE_OPENING_GEN_SOUND_BANK, 10, OpeningGenSoundBank, 0.0f, UPDATE)                           \
    X(DBSTATE_READING_GEN_SOUND_BANK, 11, ReadingGenSoundBank, 0.05f, UPDATE)                          \
    X(DBSTATE_OPENING_LANG_SOUND_BANK, 12, OpeningLangSoundBank, 0.0f, UPDATE)                         \
    X(DBSTATE_READING_LANG_SOUND_BANK, 13, ReadingLangSoundBank, 0.05f, UPDATE)                        \
    X(DBSTATE_OPENING_LOGIC_REL, 15, OpeningLogicRel, 0.0f, INIT_UPDATE)                               \
    X(DBSTATE_READING_LOGIC_REL, 16, ReadingLogicRel, 0.0f, UPDATE)                                    \
    X(DBSTATE_LOADING_LOGIC_REL, 17, LoadingLogicRel, 0.0f, UPDATE)                                    \
    /* Loading: relocation and construction. */                                                        \
    X(DBSTATE_PREPARING_RELOCATION, 19, PreparingRelocation, 0.0f, UPDATE)                             \
    X(DBSTATE_RELOCATING_LANG_TABLES, 20, RelocatingLangTables, 0.0f, UPDATE)                          \
    X(DBSTATE_RELOCATING_LOGIC_CODE_TABLES, 22, RelocatingLogicCodeTables, 0.0f, UPDATE)               \
    X(DBSTATE_RELOCATING_GEN_TABLES, 23, RelocatingGenTables, 0.0f, UPDATE)                            \
    X(DBSTATE_RELOCATING_DATA_ITEMS, 24, RelocatingDataItems, 0.02f, UPDATE)                           \
    X(DBSTATE_CREATING_ENVIRONMENT_SURFACES, 25, CreatingEnvironmentSurfaces, 0.0f, UPDATE)            \
    X(DBSTATE_CREATING_MODEL_RESOURCE_SURFACES, 26, CreatingModelResourceSurfaces, 0.0f, UPDATE)       \
    X(DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES, 27, CreatingDynamicGeometrySurfaces, 0.0f, UPDATE)   \
    X(DBSTATE_BINDING_ANIMATION_EXTENSIONS, 28, BindingAnimationExtensions, 0.0f, UPDATE)              \
    X(DBSTATE_BINDING_GOD_PROXIES, 29, BindingGodProxies, 0.0f, UPDATE)                                \
    X(DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM, 30, RelocatingLogicCodeAssemblyItem, 0.02f, UPDATE) \
    X(DBSTATE_REGISTERING_LOGIC_LIBRARIES, 31, RegisteringLogicLibraries, 0.02f, UPDATE)               \
    X(DBSTATE_CONSTRUCTING_LOGIC_LIBRARIES, 32, ConstructingLogicLibraries, 0.02f, UPDATE)             \
    X(DBSTATE_CONSTRUCTING_GAME_OBJECT_INSTANCES, 33, ConstructingGameObjectInstances, 0.02f, UPDATE)  \
    X(DBSTATE_FINALIZING_LOAD, 34, FinalizingLoad, 0.0f, UPDATE)                                       \
    /* Unloading. */                                                                                   \
    X(DBSTATE_PREPARING_UNLOAD, 35, PreparingUnload, 0.0f, UPDATE)                                     \
    X(DBSTATE_KILLING_GAME_OBJECTS, 36, KillingGameObjects, 0.1f, UPDATE)                              \
    X(DBSTATE_WAITING_FOR_AUDIO_TERMINATION, 37, WaitingForAudioTermination, 0.2f, UPDATE)             \
    X(DBSTATE_DESTROYING_LOGIC_LIBRARIES, 38, DestroyingLogicLibraries, 0.1f, UPDATE)                  \
    X(DBSTATE_UNLOADING_AUDIO_MEM_SLOT, 39, UnloadingAudioMemSlot, 0.1f, UPDATE)                       \
    X(DBSTATE_RELEASING_ANIMATION_EXTENSIONS, 40, ReleasingAnimationExtensions, 0.0f, UPDATE)          \
    X(DBSTATE_RELEASING_GOD_PROXIES, 41, ReleasingGodProxies, 0.0f, UPDATE)                            \
    X(DBSTATE_DELETING_DATA_ITEMS, 43, DeletingDataItems, 0.5f, UPDATE)                                \
    X(DBSTATE_UNLOADING_LOGIC_REL, 45, UnloadingLogicRel, 0.0f, UPDATE)                                \
    X(DBSTATE_FINALIZING_UNLOAD, 47, FinalizingUnload, 0.0f, UPDATE)
