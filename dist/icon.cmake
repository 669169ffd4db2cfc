# The program's icon has one source, dist/thumbwright.svg, and a simplified one for 16 pixels.
# The build renders the theme's PNG sizes from them; they are installed into the icon theme
# and compiled into the window library, so the window shows the same icon as the menu.
# Included where that library is defined.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/dist/thumbwright.svg)
# At 16 pixels the scaled-down drawing is a blur: that size has a simplified drawing of its own.
set(icon_svg_16 ${PROJECT_SOURCE_DIR}/dist/thumbwright-16.svg)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_pngs)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${icon_dir}/${size}.png)
  set(svg ${icon_svg})
  if(size EQUAL 16)
    set(svg ${icon_svg_16})
  endif()
  # rsvg-convert writes no time into a PNG; rcc, which compiles them in, takes its file times
  # from SOURCE_DATE_EPOCH when it is set (the package build sets it).
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${THUMBWRIGHT_APP_ID}.png)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${THUMBWRIGHT_APP_ID}.svg)
qt_add_resources(ui app_icon PREFIX /icons BASE ${icon_dir} FILES ${icon_pngs})
