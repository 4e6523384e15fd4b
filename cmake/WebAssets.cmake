# The web workflow's pages and assets, gzip-compressed at build time into a generated header.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB LARKSPUR_WEB_STATIC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/supervisor/shared/web_workflow/static/*)
set(LARKSPUR_WEB_ASSETS_HEADER ${LARKSPUR_GEN_DIR}/web_assets.h)
add_custom_command(
  OUTPUT ${LARKSPUR_WEB_ASSETS_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_web_assets.py
          --static ${CMAKE_SOURCE_DIR}/supervisor/shared/web_workflow/static --output ${LARKSPUR_WEB_ASSETS_HEADER}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_web_assets.py ${LARKSPUR_WEB_STATIC}
  COMMENT "Compressing the web pages"
  VERBATIM)
add_custom_target(larkspur_web_assets DEPENDS ${LARKSPUR_WEB_ASSETS_HEADER})
add_dependencies(larkspur_generated larkspur_web_assets)
