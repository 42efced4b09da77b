# Builds the page with Vite into OUT_DIR and compiles every file of it into a GResource
# C source (OUTPUT). Run as: cmake -DUI_DIR= -DOUT_DIR= -DOUTPUT= -DNPM= -DGCR= -DVERSION= -P build_page.cmake
# VERSION is the product's version, shown by the page's About panel.
cmake_minimum_required(VERSION 3.25)
foreach(var UI_DIR OUT_DIR OUTPUT NPM GCR VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_page.cmake needs -D${var}=")
  endif()
endforeach()

if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  message(FATAL_ERROR "The page's tools are not installed: run scripts/setup.sh (npm ci in ui/).")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QUORVIK_UI_OUT_DIR=${OUT_DIR} QUORVIK_VERSION=${VERSION} ${NPM} run --silent build
  WORKING_DIRECTORY "${UI_DIR}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Building the page failed (npm run build in ${UI_DIR}).")
endif()

file(GLOB_RECURSE files RELATIVE "${OUT_DIR}" "${OUT_DIR}/*")
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "The page build produced no index.html in ${OUT_DIR}.")
endif()

set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/quorvik/page\">\n")
foreach(f IN LISTS files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
get_filename_component(out_dir_of_output "${OUTPUT}" DIRECTORY)
set(xml_file "${out_dir_of_output}/page.gresource.xml")
file(WRITE "${xml_file}" "${xml}")

execute_process(
  COMMAND ${GCR} --sourcedir=${OUT_DIR} --generate-source --c-name=qv_page --manual-register
          --target=${OUTPUT} ${xml_file}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed on ${xml_file}.")
endif()
