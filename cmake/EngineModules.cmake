# Source collection for the engine's libraries.
#
# Every .cpp under a layer's folders belongs to that layer, except:
#   *_test.cpp   unit tests: one test executable per folder (test_<folder path>)
#   *_bench.cpp  benchmarks: one benchmark executable per folder (bench_<folder path>)
#   *_fuzz.cpp   fuzz targets: one executable per file (fuzz_<file name>)
#   files below a folder that has its own CMakeLists.txt (added with add_subdirectory)
# Folders may add test-only helpers as *_testutil.cpp: they join that folder's test executable.

set(ENGINE_SOURCE_ROOTS "")
set(ENGINE_OWN_CMAKE_DIRS "")

function(_engine_dirs_with_cmake out root)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${root}/*/CMakeLists.txt")
    set(dirs "")
    foreach(l IN LISTS lists)
        get_filename_component(d "${l}" DIRECTORY)
        list(APPEND dirs "${d}")
    endforeach()
    set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

function(_engine_filter_owned out)
    set(kept "")
    foreach(f IN LISTS ARGN)
        set(skip FALSE)
        foreach(d IN LISTS ENGINE_OWN_CMAKE_DIRS)
            string(FIND "${f}" "${d}/" pos)
            if(pos EQUAL 0)
                set(skip TRUE)
            endif()
        endforeach()
        if(NOT skip)
            list(APPEND kept "${f}")
        endif()
    endforeach()
    set(${out} "${kept}" PARENT_SCOPE)
endfunction()

macro(engine_register_root root)
    list(APPEND ENGINE_SOURCE_ROOTS "${root}")
    _engine_dirs_with_cmake(_owned "${root}")
    list(APPEND ENGINE_OWN_CMAKE_DIRS ${_owned})
endmacro()

# The layers, each a static library whose include root holds its own folders only (links to them in
# the build tree), so that code reaches only the layers it links:
#   Libraries/Base <- Engine/Libraries <- Engine/framework <- Executable
# A layer's hardware-facing sources (in a WII folder, or a *_SP.cpp file) build apart in <layer>_wii, the only
# part of the layer that sees and links the platform stand-ins; their objects join the layer's library.
set(ENGINE_HARDWARE_FACING_REGEX "/WII/|_SP\\.cpp$")

# engine_include_root(<out> <name> <folder>...): a folder of the build tree that holds links to the named
# source folders, at their paths from the source root, and nothing else.
function(engine_include_root out name)
    set(root "${CMAKE_BINARY_DIR}/include_roots/${name}")
    foreach(folder IN LISTS ARGN)
        get_filename_component(parent "${root}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        if(NOT IS_SYMLINK "${root}/${folder}")
            file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
        endif()
    endforeach()
    set(${out} "${root}" PARENT_SCOPE)
endfunction()

# engine_add_layer(<target> FOLDERS <folder>... [LINKS <item>...]): the layer over the source folders
# (relative to the source root); LINKS are the layers below it and its dependencies.
function(engine_add_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FOLDERS;LINKS")
    set(sources "")
    foreach(folder IN LISTS arg_FOLDERS)
        set(root "${CMAKE_SOURCE_DIR}/${folder}")
        engine_register_root("${root}")
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${root}/*.cpp" "${root}/*.c" "${root}/*.S")
        list(FILTER found EXCLUDE REGEX "_(test|bench|testutil|fuzz)\\.cpp$")
        list(APPEND sources ${found})
    endforeach()
    set(ENGINE_SOURCE_ROOTS "${ENGINE_SOURCE_ROOTS}" PARENT_SCOPE)
    set(ENGINE_OWN_CMAKE_DIRS "${ENGINE_OWN_CMAKE_DIRS}" PARENT_SCOPE)
    _engine_filter_owned(sources ${sources})
    set(hardware ${sources})
    list(FILTER hardware INCLUDE REGEX "${ENGINE_HARDWARE_FACING_REGEX}")
    list(FILTER sources EXCLUDE REGEX "${ENGINE_HARDWARE_FACING_REGEX}")
    if(NOT sources)
        set(empty "${CMAKE_BINARY_DIR}/${target}_empty.cpp")
        file(WRITE "${empty}" "")
        set(sources "${empty}")
    endif()
    engine_include_root(include "${target}" ${arg_FOLDERS})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${include}")
    target_link_libraries(${target} PUBLIC ${arg_LINKS})
    if(hardware)
        add_library(${target}_wii OBJECT ${hardware})
        target_include_directories(${target}_wii PRIVATE "${include}")
        target_link_libraries(${target}_wii PRIVATE ${arg_LINKS} platform)
        target_link_libraries(${target} PRIVATE ${target}_wii)
    endif()
endfunction()

function(engine_add_subdirectories)
    set(all "")
    foreach(root IN LISTS ENGINE_SOURCE_ROOTS)
        _engine_dirs_with_cmake(d "${root}")
        list(APPEND all ${d})
    endforeach()
    # Tools, the executable and the games always have their own lists.
    foreach(extra Tools Executable Games)
        if(EXISTS "${CMAKE_SOURCE_DIR}/${extra}/CMakeLists.txt")
            list(APPEND all "${CMAKE_SOURCE_DIR}/${extra}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES all)
    list(SORT all)
    foreach(d IN LISTS all)
        add_subdirectory("${d}")
    endforeach()
endfunction()

function(_engine_folder_name out dir)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    string(REGEX REPLACE "[/\\\\]" "_" name "${rel}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The layer a folder of the source tree belongs to.
function(_engine_layer_of out dir)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    set(layer "")
    foreach(pair "Libraries/Base=base" "Engine/Libraries=engine_libraries" "Engine/framework=framework"
                 "Platform=platform" "Tools=lubuilder" "Testing=testing")
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 folder)
        list(GET pair 1 name)
        if(rel STREQUAL folder OR rel MATCHES "^${folder}/")
            set(layer "${name}")
        endif()
    endforeach()
    if(NOT layer)
        message(FATAL_ERROR "No layer holds ${rel}")
    endif()
    set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Libraries a test or benchmark of folder dir links: its own layer (and so the layers below it), the
# platform stand-ins for their test hooks, and the content builder that writes the fixtures.
function(_engine_test_libraries out dir)
    _engine_layer_of(layer "${dir}")
    set(libs ${layer} platform)
    if(TARGET lubuilder)
        list(APPEND libs lubuilder)
    endif()
    list(REMOVE_DUPLICATES libs)
    set(${out} "${libs}" PARENT_SCOPE)
endfunction()

# Folders (outside folders with their own CMakeLists.txt) that hold files ending in <suffix>.
function(_engine_folders_with out suffix)
    set(patterns "")
    foreach(root Libraries Engine Platform Tools Testing)
        list(APPEND patterns "${CMAKE_SOURCE_DIR}/${root}/*${suffix}")
    endforeach()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${patterns})
    _engine_filter_owned(files ${files})
    set(dirs "")
    foreach(f IN LISTS files)
        get_filename_component(d "${f}" DIRECTORY)
        list(APPEND dirs "${d}")
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

function(engine_add_tests)
    if(NOT ENGINE_BUILD_TESTS)
        return()
    endif()
    _engine_folders_with(dirs "_test.cpp")
    foreach(d IN LISTS dirs)
        _engine_folder_name(name "${d}")
        file(GLOB srcs CONFIGURE_DEPENDS "${d}/*_test.cpp" "${d}/*_testutil.cpp")
        _engine_test_libraries(libs "${d}")
        _engine_gtest_executable("test_${name}" "${libs}" ${srcs})
    endforeach()
endfunction()

# Tests run with the video stand-in's immediate retraces, so that nothing waits for real video timing,
# and every engine run checks that it leaves no block of the engine's heaps held (a leak fails it).
set(ENGINE_TEST_ENVIRONMENT "PLATFORM_VI_RETRACE=immediate;ENGINE_REPORT_HELD_MEMORY=1")

# A GoogleTest executable registered with CTest, each test on its own, and the whole executable once
# more in a random order, three times over, with death tests started afresh: so no test may depend on
# another or on what an earlier run left behind. It sees the shared test helpers (Testing/).
function(_engine_gtest_executable name libs)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE ${libs} testing GTest::gtest GTest::gmock GTest::gtest_main)
    # Tests read what the build made (logic modules) from the build tree.
    target_compile_definitions(${name} PRIVATE ENGINE_BUILD_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY "${CMAKE_BINARY_DIR}" PROPERTIES TIMEOUT 300 ENVIRONMENT "${ENGINE_TEST_ENVIRONMENT}")
    # Three shuffled rounds; one in the sanitizer build, whose engine runs are several times slower.
    set(rounds 3)
    set(order_timeout 300)
    if(ENGINE_SANITIZE)
        set(rounds 1)
        set(order_timeout 600)
    endif()
    add_test(NAME ${name}.any_order
             COMMAND ${name} --gtest_shuffle --gtest_repeat=${rounds} --gtest_death_test_style=threadsafe
             WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    set_tests_properties(${name}.any_order PROPERTIES TIMEOUT ${order_timeout} ENVIRONMENT "${ENGINE_TEST_ENVIRONMENT}")
endfunction()

# engine_test_executable(<name> <sources>...): a GoogleTest executable registered with CTest, linking the
# whole engine, the platform stand-ins and the content builder; the caller may link more.
function(engine_test_executable name)
    set(libs engine platform)
    if(TARGET lubuilder)
        list(APPEND libs lubuilder)
    endif()
    _engine_gtest_executable(${name} "${libs}" ${ARGN})
endfunction()

function(engine_add_benchmarks)
    if(NOT ENGINE_BUILD_BENCHMARKS)
        return()
    endif()
    _engine_folders_with(dirs "_bench.cpp")
    foreach(d IN LISTS dirs)
        _engine_folder_name(name "${d}")
        _engine_test_libraries(libs "${d}")
        file(GLOB srcs CONFIGURE_DEPENDS "${d}/*_bench.cpp")
        # A folder's test helpers serve its benchmarks too (the same fixtures on both sides).
        file(GLOB helpers CONFIGURE_DEPENDS "${d}/*_testutil.cpp")
        add_executable("bench_${name}" ${srcs} ${helpers})
        target_link_libraries("bench_${name}" PRIVATE ${libs} testing benchmark::benchmark
                              benchmark::benchmark_main)
        if(helpers AND TARGET GTest::gtest)
            target_link_libraries("bench_${name}" PRIVATE GTest::gtest)
        endif()
    endforeach()
endfunction()

# engine_fuzz_target(<source> <libraries>...): the fuzz target of a *_fuzz.cpp file, fuzz_<name> (the file
# name without "_fuzz.cpp"). In the fuzz build a libFuzzer executable; in any other build with tests, an
# executable that replays the target's seeds, registered with CTest as Fuzz.<name>.seeds.
function(engine_fuzz_target source)
    get_filename_component(file "${source}" NAME)
    string(REGEX REPLACE "_fuzz\\.cpp$" "" name "${file}")
    if(ENGINE_FUZZ)
        add_executable(fuzz_${name} "${source}")
        target_compile_definitions(fuzz_${name} PRIVATE ENGINE_FUZZ_LIBFUZZER)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    elseif(ENGINE_BUILD_TESTS)
        add_executable(fuzz_${name} "${source}")
        add_test(NAME Fuzz.${name}.seeds COMMAND fuzz_${name} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
        set_tests_properties(Fuzz.${name}.seeds PROPERTIES TIMEOUT 300 ENVIRONMENT "${ENGINE_TEST_ENVIRONMENT}")
    else()
        return()
    endif()
    target_link_libraries(fuzz_${name} PRIVATE ${ARGN} testing)
    # Seeds may be the build's own logic modules, read from the build tree (the fuzz build makes none:
    # there they come from the plain build's folder, build/, when it has them).
    target_compile_definitions(fuzz_${name} PRIVATE ENGINE_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                    ENGINE_PLAIN_BUILD_DIR="${CMAKE_SOURCE_DIR}/build")
    get_property(modules GLOBAL PROPERTY ENGINE_LOGIC_MODULES)
    if(modules AND NOT ENGINE_FUZZ)
        add_dependencies(fuzz_${name} ${modules})
    endif()
    # All of them in the build folder's top, where scripts/fuzz.sh runs them.
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()

# The fuzz targets of the folders without a CMakeLists.txt of their own: each links its folder's layer,
# the platform stand-ins and the content builder, as the folder's tests do.
function(engine_add_fuzz_targets)
    _engine_folders_with(dirs "_fuzz.cpp")
    foreach(d IN LISTS dirs)
        _engine_test_libraries(libs "${d}")
        file(GLOB srcs CONFIGURE_DEPENDS "${d}/*_fuzz.cpp")
        foreach(src IN LISTS srcs)
            engine_fuzz_target("${src}" ${libs})
        endforeach()
    endforeach()
endfunction()
