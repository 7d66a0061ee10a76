# A game of one's own: a game folder made into a disc folder that the engine runs from.
#
# engine_add_game_disc(<name> FOLDER <game folder> [DISC <disc folder>])
#   The game folder holds the logic source (*.cpp), game.txt (the description the load-unit builder
#   writes the game from; its "logicmodule logic.rel" is the module built here), ENGINE.INI and
#   RELTIMESTAMP.INI. Builds the logic module (<name>_logic), writes the disc folder (default
#   <build>/Games/<name>) with `lubuilder_cli game` and copies the two settings files into it; target
#   <name>_disc, part of ALL. The engine runs from the disc folder: cd there and start it.
function(engine_add_game_disc name)
    cmake_parse_arguments(G "" "FOLDER;DISC" "" ${ARGN})
    if(NOT G_DISC)
        set(G_DISC "${CMAKE_BINARY_DIR}/Games/${name}")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${G_FOLDER}/*.cpp")
    set(modules "${CMAKE_BINARY_DIR}/logic_modules/${name}")
    engine_add_logic_module(${name}_logic OUTPUT "${modules}/logic.rel" SOURCES ${sources})
    set(inputs "${G_FOLDER}/game.txt" "${G_FOLDER}/ENGINE.INI" "${G_FOLDER}/RELTIMESTAMP.INI")
    add_custom_command(
        OUTPUT "${G_DISC}/lusizes.tbl"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${G_DISC}"
        COMMAND $<TARGET_FILE:lubuilder_cli> game "${G_FOLDER}/game.txt" "${G_DISC}" "${modules}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${G_FOLDER}/ENGINE.INI" "${G_FOLDER}/RELTIMESTAMP.INI" "${G_DISC}"
        DEPENDS lubuilder_cli ${name}_logic "${modules}/logic.rel" ${inputs}
        COMMENT "Writing the disc folder of ${name}"
        VERBATIM)
    add_custom_target(${name}_disc ALL DEPENDS "${G_DISC}/lusizes.tbl")
    set_property(TARGET ${name}_disc PROPERTY DISC_FOLDER "${G_DISC}")
endfunction()
