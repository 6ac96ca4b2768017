# The two ways a target is made in this project. Sources are listed one by
# one (no globbing: a file left out is a review question, not a surprise),
# and an argument these functions do not know stops the configuration.
include(GoogleTest)

# What both functions refuse: an argument they do not know, a keyword with
# nothing after it, a target without sources. A macro, so it sees the
# caller's parsed A_* variables.
macro(_pdv_conferir_argumentos funcao nome)
  if(A_UNPARSED_ARGUMENTS OR A_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${funcao}(${nome}): unknown or empty arguments: "
                        "${A_UNPARSED_ARGUMENTS} ${A_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT A_SOURCES)
    message(FATAL_ERROR "${funcao}(${nome}): SOURCES is required")
  endif()
endmacro()

# pdv_add_library(<name>
#     SOURCES <file>...                 this folder's files
#     [DEPENDS <target>...]             public: what its headers expose
#     [PRIVATE_DEPENDS <target>...]     used by its sources only
#     [DEFINITIONS <def>...])           public compile definitions
function(pdv_add_library nome)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS;DEFINITIONS")
  _pdv_conferir_argumentos(pdv_add_library ${nome})
  add_library(${nome} STATIC ${A_SOURCES})
  target_link_libraries(${nome} PUBLIC ${A_DEPENDS} PRIVATE ${A_PRIVATE_DEPENDS})
  if(A_DEFINITIONS)
    target_compile_definitions(${nome} PUBLIC ${A_DEFINITIONS})
  endif()
endfunction()

# pdv_add_test(<name>
#     SOURCES <file>...
#     [DEPENDS <target>...]             libraries, test support, simulators
#     [DEFINITIONS <def>...]            private compile definitions
#     [INCLUDES <dir>...]               extra include folders
#     [NEEDS <target>...]               built first (drivers, simulator libraries)
#     [TIMEOUT <seconds>]               per test case
#     [WIDGETS]                         real Qt windows on the offscreen platform
#                                       (main() from the test support's widget runner)
#     [OWN_MAIN])                       the sources bring main() (else gtest_main)
# Every test case becomes its own CTest entry, named Suite.Case.
function(pdv_add_test nome)
  cmake_parse_arguments(PARSE_ARGV 1 A "WIDGETS;OWN_MAIN" "TIMEOUT" "SOURCES;DEPENDS;DEFINITIONS;INCLUDES;NEEDS")
  _pdv_conferir_argumentos(pdv_add_test ${nome})
  add_executable(${nome} ${A_SOURCES})
  if(A_WIDGETS)
    target_link_libraries(${nome} PRIVATE ${A_DEPENDS} velmora_testwidgets)
  elseif(A_OWN_MAIN)
    target_link_libraries(${nome} PRIVATE ${A_DEPENDS} GTest::gtest)
  else()
    target_link_libraries(${nome} PRIVATE ${A_DEPENDS} GTest::gtest_main)
  endif()
  if(A_DEFINITIONS)
    target_compile_definitions(${nome} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${nome} PRIVATE ${A_INCLUDES})
  endif()
  if(A_NEEDS)
    add_dependencies(${nome} ${A_NEEDS})
  endif()
  set(propriedades "")
  if(A_TIMEOUT)
    list(APPEND propriedades TIMEOUT ${A_TIMEOUT})
  endif()
  if(A_WIDGETS)
    list(APPEND propriedades ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # listed when ctest runs, not at build time: listing needs no database
  gtest_discover_tests(${nome} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${nome} ${propriedades})
endfunction()
