# The web face's generated sources: the PC fonts, built from console-data's
# PC fonts (Unifont for any character they lack) by a host tool, and the
# page's files.
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost REQUIRED)
find_package(Threads REQUIRED)

set(RINGPICK_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "console-data's PSF fonts")
set(RINGPICK_UNIFONT /usr/share/unifont/unifont.hex CACHE FILEPATH "GNU Unifont's .hex file")
set(web_font_args 16=${RINGPICK_CONSOLE_FONTS}/default8x16.psf.gz
    14=${RINGPICK_CONSOLE_FONTS}/cp865-8x14.psf.gz@865 14=${RINGPICK_CONSOLE_FONTS}/cp850-8x14.psf.gz@850
    8=${RINGPICK_CONSOLE_FONTS}/cp865-8x8.psf.gz@865 8=${RINGPICK_CONSOLE_FONTS}/cp850-8x8.psf.gz@850)
set(web_fonts ${RINGPICK_CONSOLE_FONTS}/default8x16.psf.gz ${RINGPICK_CONSOLE_FONTS}/cp865-8x14.psf.gz
    ${RINGPICK_CONSOLE_FONTS}/cp850-8x14.psf.gz ${RINGPICK_CONSOLE_FONTS}/cp865-8x8.psf.gz
    ${RINGPICK_CONSOLE_FONTS}/cp850-8x8.psf.gz)
set(web_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/console/web)

add_executable(vga_font_gen ${PROJECT_SOURCE_DIR}/tools/vga_font_gen/vga_font_gen.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/console/cp437.cpp)
target_include_directories(vga_font_gen PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vga_font_gen PRIVATE ZLIB::ZLIB)
add_custom_command(
  OUTPUT ${web_gen_dir}/vga_font_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_gen_dir}
  COMMAND vga_font_gen ${web_gen_dir}/vga_font_data.cpp ${RINGPICK_UNIFONT} ${web_font_args}
  DEPENDS vga_font_gen ${RINGPICK_UNIFONT} ${web_fonts}
  COMMENT "Building the PC fonts")

set(web_asset_dir ${CMAKE_CURRENT_SOURCE_DIR}/console/web/assets)
add_custom_command(
  OUTPUT ${web_gen_dir}/web_assets_data.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${web_gen_dir}
  COMMAND ${CMAKE_COMMAND} -DOUT=${web_gen_dir}/web_assets_data.cpp -DDIR=${web_asset_dir} -P
          ${CMAKE_CURRENT_SOURCE_DIR}/console/web/embed_assets.cmake
  DEPENDS ${web_asset_dir}/index.html ${web_asset_dir}/page.js ${web_asset_dir}/page.css
          ${CMAKE_CURRENT_SOURCE_DIR}/console/web/embed_assets.cmake
  COMMENT "Building the web page into the program")

set(web_generated_sources ${web_gen_dir}/vga_font_data.cpp ${web_gen_dir}/web_assets_data.cpp)
set(web_libraries PNG::PNG Boost::headers Threads::Threads)
