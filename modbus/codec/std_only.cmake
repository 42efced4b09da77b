# The codec uses the standard library only. Include roots keep the project's other
# libraries out of its reach; this keeps out those installed on the system's own
# include path (Boost, fmt, spdlog, nlohmann), which every compile can see.
file(GLOB files ${CODEC_DIR}/*.hpp ${CODEC_DIR}/*.cpp)
foreach(f IN LISTS files)
  file(STRINGS ${f} found REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](boost|asio|fmt|spdlog|nlohmann|platform)/")
  if(found)
    message(FATAL_ERROR "${f}: the codec uses the standard library only: ${found}")
  endif()
endforeach()
