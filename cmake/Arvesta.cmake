# arvesta_library(NAME [DEPS lib...] [PRIVATE_DEPS lib...] [DIRS subdir...])
#   One folder is one library target. Sources are every .cpp under the listed
#   sub-folders (default: src); public headers live in include/NAME/. A folder
#   that has no sources yet becomes an interface target so that the layers
#   above can already link against it.
#   DEPS are the libraries that NAME's public headers include: whoever links
#   NAME gets their include paths too. PRIVATE_DEPS are used by the sources
#   only: they are linked, but code above NAME cannot include them through it
#   and has to link them itself if the layering lets it.
function(arvesta_library NAME)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS;DIRS" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS src)
  endif()
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${NAME} STATIC ${srcs})
    target_include_directories(${NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    # Nothing to build yet: what the sources will use privately is not
    # handed on, so the layers above cannot come to rely on it.
    target_link_libraries(${NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# arvesta_tests(NAME [DEPS lib...])
#   The GoogleTest program NAME_tests from tests/*.cpp beside the library.
#   Tests run with the project root as working directory, so reference data is
#   ../shared/testdata; ARVESTA_BIN names the folder of the built programs.
function(arvesta_tests NAME)
  if(NOT ARVESTA_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT found)
    return()
  endif()
  add_executable(${NAME}_tests ${found})
  target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${NAME}_tests PRIVATE
    ARVESTA_TESTDATA="${ARVESTA_TESTDATA}"
    ARVESTA_BIN="${CMAKE_BINARY_DIR}/bin"
    ARVESTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${NAME}_tests
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "ARVESTA_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
