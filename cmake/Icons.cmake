# The program's icon: one SVG drawn for the purpose, and PNGs made from it at build time for the
# icon theme and for the window (as a Qt resource, so a program that is not installed has it too).

set(TEXORA_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/data/${TEXORA_APP_ID}.svg)
set(TEXORA_ICON_SIZES 16 22 24 32 48 64 128 256)

find_program(TEXORA_RSVG_CONVERT rsvg-convert)
if(NOT TEXORA_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: it makes the program's icons (Debian package librsvg2-bin)")
endif()

set(TEXORA_ICON_PNGS)
foreach(size ${TEXORA_ICON_SIZES})
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/texora-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
    COMMAND ${TEXORA_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${TEXORA_ICON_SVG}
    DEPENDS ${TEXORA_ICON_SVG}
    COMMENT "Drawing the ${size}-pixel icon"
    VERBATIM)
  list(APPEND TEXORA_ICON_PNGS ${png})
endforeach()

add_custom_target(texora_icon_pictures ALL DEPENDS ${TEXORA_ICON_PNGS})

# Embeds the pictures into target (a library or a program of the window) as the resources
# ":/icons/texora-SIZE.png". Qt links them into every program that links target.
function(texora_embed_icons target)
  qt_add_resources(${target} texora_icons
    PREFIX /icons
    BASE ${CMAKE_CURRENT_BINARY_DIR}/icons
    FILES ${TEXORA_ICON_PNGS})
endfunction()
