# Database tests: the installation, the trigger functions, the discount spread,
# the demo data and the upgrade file. Each runs in a database of its own on the
# server the libpq variables point at (scripts/test exports them).
set(VELMORA_SQL_TESTS ${CMAKE_SOURCE_DIR}/tests/db/sql)

function(velmora_sql_test nome arquivo)
  add_test(NAME sql_${nome}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/db/run_sql_test.sh ${nome} ${VELMORA_SQL_TESTS}/${arquivo} ${ARGN})
  set_tests_properties(sql_${nome} PROPERTIES LABELS "db;sql")
endfunction()

velmora_sql_test(instalacao instalacao.sql)
velmora_sql_test(movimentos movimentos.sql)
velmora_sql_test(ratear_desconto ratear_desconto.sql)
velmora_sql_test(pixcob pixcob.sql)
velmora_sql_test(demo demo.sql --demo)
velmora_sql_test(validabanco_textos validabanco_textos.sh)
