-- A view of what the installation and the demo data leave in schema public:
-- columns (with their position), tables and their rights, constraints,
-- indexes, triggers, functions, sequences (with their position), extensions,
-- and each table's rows as one hash. Used to show that applying again
-- changes nothing. Lives in pg_temp, so it is not part of what it shows.
CREATE TEMP VIEW fotografia AS
SELECT 'coluna' AS tipo,
       c.relname || '.' || a.attname AS nome,
       a.attnum || ' ' || format_type(a.atttypid, a.atttypmod)
         || CASE WHEN a.attnotnull THEN ' not null' ELSE '' END
         || coalesce(' default ' || pg_get_expr(d.adbin, d.adrelid), '') AS def
  FROM pg_attribute a
  JOIN pg_class c ON c.oid = a.attrelid
  LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
 WHERE c.relnamespace = 'public'::regnamespace
   AND c.relkind IN ('r', 'p')
   AND a.attnum > 0 AND NOT a.attisdropped
UNION ALL
SELECT 'relacao', c.relname,
       c.relkind::text || ' ' || pg_get_userbyid(c.relowner) || ' ' || coalesce(c.relacl::text, '')
  FROM pg_class c
 WHERE c.relnamespace = 'public'::regnamespace
UNION ALL
SELECT 'restricao', conrelid::regclass::text || '.' || conname, pg_get_constraintdef(oid)
  FROM pg_constraint
 WHERE connamespace = 'public'::regnamespace
UNION ALL
SELECT 'indice', indexrelid::regclass::text, pg_get_indexdef(indexrelid)
  FROM pg_index
 WHERE indrelid IN (SELECT oid FROM pg_class WHERE relnamespace = 'public'::regnamespace)
UNION ALL
SELECT 'gatilho', tgrelid::regclass::text || '.' || tgname, pg_get_triggerdef(oid)
  FROM pg_trigger
 WHERE NOT tgisinternal
UNION ALL
SELECT 'funcao', proname || '(' || pg_get_function_identity_arguments(oid) || ')',
       md5(pg_get_functiondef(oid))
  FROM pg_proc
 WHERE pronamespace = 'public'::regnamespace AND prokind IN ('f', 'p')
UNION ALL
SELECT 'sequencia', sequencename,
       data_type || ' ' || coalesce(last_value::text, 'nunca lida')
  FROM pg_sequences
 WHERE schemaname = 'public'
UNION ALL
SELECT 'extensao', extname, extversion
  FROM pg_extension
UNION ALL
SELECT 'linhas', c.relname,
       (xpath('/row/n/text()', x))[1]::text || ' rows, hash ' || (xpath('/row/h/text()', x))[1]::text
  FROM pg_class c
 CROSS JOIN LATERAL query_to_xml(
        format('SELECT count(*) AS n, md5(coalesce(string_agg(t::text, %L ORDER BY t::text), %L)) AS h FROM public.%I t',
               '|', '', c.relname), false, true, '') AS x
 WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r';

-- Fails naming every difference between two pictures.
CREATE FUNCTION pg_temp.comparar_fotografias(antes regclass, depois regclass, o_que text)
RETURNS void
LANGUAGE plpgsql
AS $$
DECLARE
    dif text;
BEGIN
    EXECUTE format($q$
        SELECT string_agg(x, E'\n' ORDER BY x) FROM (
            (SELECT '- ' || tipo || ' ' || nome || ': ' || def FROM %1$s
             EXCEPT ALL
             SELECT '- ' || tipo || ' ' || nome || ': ' || def FROM %2$s)
            UNION ALL
            (SELECT '+ ' || tipo || ' ' || nome || ': ' || def FROM %2$s
             EXCEPT ALL
             SELECT '+ ' || tipo || ' ' || nome || ': ' || def FROM %1$s)) s(x)
        $q$, antes, depois) INTO dif;
    IF dif IS NOT NULL THEN
        RAISE EXCEPTION '% changed the database:%', o_que, E'\n' || dif;
    END IF;
END;
$$;
