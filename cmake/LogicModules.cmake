# Logic modules: i386 shared objects built with the engine's code generation, packed behind a module
# header into a host module file (".rel") that the module-loader stand-in links from memory.
#
# engine_add_logic_module(<target> OUTPUT <file> SOURCES <src>... [VERSION <n>] [BSS <bytes>])
#   builds <target>_object (the shared object) and <target> (the packed file <file>, part of ALL).
#   A module reaches the engine only through the tables it is handed: it is linked with -z defs
#   against the C library alone, and its include root holds only the folders of the one engine header it
#   includes, Engine/framework/LogicApi/EFApiTables.h, and of the records that header declares.
function(engine_logic_module_include out)
    engine_include_root(root logic_modules Engine/framework/LogicApi Engine/framework/Database
                        Engine/framework/LoadSave Engine/framework/ParticleEngine Engine/Libraries/H/Kernel/SERVICES
                        Engine/Libraries/Tesmora Engine/Libraries/H/Network Libraries/Base/LoadInPlace
                        Libraries/Base/Math)
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

function(engine_add_logic_module target)
    cmake_parse_arguments(M "" "OUTPUT;VERSION;BSS" "SOURCES" ${ARGN})
    if(NOT M_VERSION)
        set(M_VERSION 4)
    endif()
    if(NOT M_BSS)
        set(M_BSS 0)
    endif()
    add_library(${target}_object MODULE ${M_SOURCES} $<TARGET_OBJECTS:logic_module_entry>)
    set_target_properties(${target}_object PROPERTIES PREFIX "" POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target}_object PRIVATE -fvisibility=hidden -fno-gnu-unique -fno-exceptions
                                                    -fno-rtti)
    target_link_options(${target}_object PRIVATE -Wl,-z,defs)
    engine_logic_module_include(include)
    target_include_directories(${target}_object PRIVATE "${include}")
    add_custom_command(
        OUTPUT "${M_OUTPUT}"
        COMMAND $<TARGET_FILE:pack_logic_module> $<TARGET_FILE:${target}_object> "${M_OUTPUT}" ${M_VERSION}
                ${M_BSS}
        DEPENDS ${target}_object pack_logic_module
        COMMENT "Packing logic module ${target}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${M_OUTPUT}")
    set_property(GLOBAL APPEND PROPERTY ENGINE_LOGIC_MODULES ${target})
endfunction()
