# The program's icon has one source, dist/thumbwright.svg. The build renders the theme's PNG
# sizes from it; they are installed into the icon theme and compiled into the window library,
# so the window shows the same icon as the menu. Included where that library is defined.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/dist/thumbwright.svg)
set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_pngs)
foreach(size 16 32 48 64 128 256)
  set(png ${icon_dir}/${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${THUMBWRIGHT_APP_ID}.png)
endforeach()
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${THUMBWRIGHT_APP_ID}.svg)
qt_add_resources(ui app_icon PREFIX /icons BASE ${icon_dir} FILES ${icon_pngs})
