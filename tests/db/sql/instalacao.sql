-- The installation on an empty database: what the program relies on is there,
-- and applying the installation again (which runs the whole upgrade again)
-- changes nothing.
\ir _fotografia.sql

DO $$
DECLARE
    falta text;
BEGIN
    SELECT string_agg(o, ', ') INTO falta
      FROM unnest(ARRAY['abertura_abertcod_seq', 'cupom_cupcod_seq', 'item_itemcod_seq',
                        'mv_mvcod_seq', 'pag_pagcod_seq', 'parc_parccod_seq']) o
     WHERE to_regclass('public.' || o) IS NULL;
    ASSERT falta IS NULL, 'missing sequences: ' || falta;

    SELECT string_agg(r.t || '.' || r.n, ', ') INTO falta
      FROM (VALUES ('emp', 'pk_emp', '{empcod}'), ('pro', 'pk_pro', '{procod,proembcod}'),
                   ('trib', 'pk_tributacao', '{tribcod}'), ('cli', 'pk_cli', '{clicod}'),
                   ('usu', 'pk_usu', '{usucod}'), ('descqtde', 'descqtde_pk', '{dqcod}'),
                   ('descqtdei', 'descqtdei_pk', '{dqidqcod,dqiqtde}'),
                   ('cupom', 'pk_cupom', '{cupcod}'), ('menu', 'pk_menu', '{menucod}'))
             AS r(t, n, cols)
     WHERE NOT EXISTS (
            SELECT 1 FROM pg_constraint c
             WHERE c.conrelid = ('public.' || r.t)::regclass AND c.conname = r.n AND c.contype = 'p'
               AND ARRAY(SELECT attname::text FROM unnest(c.conkey) WITH ORDINALITY k(n, i)
                          JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = k.n
                         ORDER BY k.i) = r.cols::text[]);
    ASSERT falta IS NULL, 'missing primary keys: ' || falta;

    SELECT string_agg(t.tgname, ', ') INTO falta
      FROM (VALUES ('t_cancelar_cupom', 'cupom', 'ft_cancelar_cupom'),
                   ('t_cancelar_pag', 'pag', 'ft_cancelar_pag'),
                   ('t_registrar_mv', 'pag', 'ft_registrar_mv')) AS t(tgname, tabela, funcao)
     WHERE NOT EXISTS (SELECT 1 FROM pg_trigger g
                        WHERE g.tgname = t.tgname AND g.tgrelid = ('public.' || t.tabela)::regclass
                          AND g.tgfoid = ('public.' || t.funcao)::regproc);
    ASSERT falta IS NULL, 'missing triggers: ' || falta;

    ASSERT to_regprocedure('public.f_ratear_desconto(integer)') IS NOT NULL, 'f_ratear_desconto(integer) missing';
    ASSERT (SELECT format_type(atttypid, atttypmod) FROM pg_attribute
             WHERE attrelid = 'public.pdv'::regclass AND attname = 'pdvtefrede') = 'character(25)',
           'pdvtefrede is not bpchar(25)';
END
$$;

-- key columns take the next value of their sequence by themselves
INSERT INTO cupom (cuplojacod, cuppdvcod) VALUES (1, 1);
INSERT INTO item (itemlojacod, itempdvcod, itemcupcod) VALUES (1, 1, currval('cupom_cupcod_seq'));
DO $$
BEGIN
    ASSERT (SELECT cupcod FROM cupom) = currval('cupom_cupcod_seq'), 'cupcod not taken from cupom_cupcod_seq';
    ASSERT (SELECT itemcod FROM item) = currval('item_itemcod_seq'), 'itemcod not taken from item_itemcod_seq';
END
$$;
DELETE FROM item;
DELETE FROM cupom;

CREATE TEMP TABLE antes AS SELECT * FROM fotografia;
\i :aplicar_instalacao
CREATE TEMP TABLE depois AS SELECT * FROM fotografia;
DO $$ BEGIN PERFORM pg_temp.comparar_fotografias('antes', 'depois', 'applying the installation again'); END $$;

-- A terminal row of a database whose pdv table lacks the last column: the
-- upgrade adds it and the existing row reads its default.
ALTER TABLE pdv DROP COLUMN pdv_usa_fech_cego;
INSERT INTO pdv (pdvcod, pdvtefrede) VALUES (1, 'REDE');
\i :validabanco
DO $$
BEGIN
    ASSERT (SELECT pdv_usa_fech_cego FROM pdv) = 'N', 'pdv_usa_fech_cego not added with default N';
    ASSERT (SELECT pdvtefrede FROM pdv) = 'REDE', 'pdvtefrede lost its value when retyped';
END
$$;
