-- Keys, sequences, named constraints and indexes the program relies on and the
-- upgrade does not create. Everything here checks before it adds, so the file
-- can run again on an installed database without changing it.

-- Sequences: the program reads them itself ("select nextval('cupom_cupcod_seq')")
-- before it inserts; the column defaults serve everything else.
CREATE SEQUENCE IF NOT EXISTS public.abertura_abertcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.bal_balcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.cupom_cupcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.descqtde_dqcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.item_itemcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.mv_mvcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.pag_pagcod_seq AS integer;
CREATE SEQUENCE IF NOT EXISTS public.parc_parccod_seq AS integer;

DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT * FROM (VALUES
            ('abertura',  'abertcod', 'abertura_abertcod_seq'),
            ('bal',       'balcod',   'bal_balcod_seq'),
            ('cupom',     'cupcod',   'cupom_cupcod_seq'),
            ('descqtde',  'dqcod',    'descqtde_dqcod_seq'),
            ('item',      'itemcod',  'item_itemcod_seq'),
            ('mv',        'mvcod',    'mv_mvcod_seq'),
            ('pag',       'pagcod',   'pag_pagcod_seq'),
            ('parc',      'parccod',  'parc_parccod_seq')
        ) AS t(tabela, coluna, sequencia)
    LOOP
        EXECUTE format('ALTER TABLE public.%I ADD COLUMN IF NOT EXISTS %I int4 NOT NULL DEFAULT nextval(%L::regclass)',
                       r.tabela, r.coluna, 'public.' || r.sequencia);
        -- a key column that came without its default (an older database) gets it
        IF NOT EXISTS (SELECT 1 FROM pg_attrdef d
                         JOIN pg_attribute a ON a.attrelid = d.adrelid AND a.attnum = d.adnum
                        WHERE d.adrelid = format('public.%I', r.tabela)::regclass
                          AND a.attname = r.coluna) THEN
            EXECUTE format('ALTER TABLE public.%I ALTER COLUMN %I SET DEFAULT nextval(%L::regclass)',
                           r.tabela, r.coluna, 'public.' || r.sequencia);
        END IF;
        IF NOT EXISTS (SELECT 1 FROM pg_depend dep
                        WHERE dep.classid = 'pg_class'::regclass
                          AND dep.objid = format('public.%I', r.sequencia)::regclass
                          AND dep.refobjid = format('public.%I', r.tabela)::regclass
                          AND dep.deptype = 'a') THEN
            EXECUTE format('ALTER SEQUENCE public.%I OWNED BY public.%I.%I', r.sequencia, r.tabela, r.coluna);
        END IF;
    END LOOP;
END
$$;

-- Columns the installation adds to tables of the upgrade.
ALTER TABLE public.cli ADD COLUMN IF NOT EXISTS clilimcred numeric(14, 4) NULL;
ALTER TABLE public.trib ADD COLUMN IF NOT EXISTS trib_ben_cbenef varchar(20) NULL;

-- The tax-burden lookup of the fiscal documents matches rows "ex is null" (no
-- exception code); the upgrade adds ex as NOT NULL, which would leave no row
-- that can match.
ALTER TABLE public.ibpt ALTER COLUMN ex DROP NOT NULL;

-- Primary keys. The names of emp, pro, trib, cli, usu, descqtde and descqtdei
-- are the conflict targets of the master-data download.
DO $$
DECLARE
    r record;
BEGIN
    FOR r IN
        SELECT * FROM (VALUES
            ('abertura',  'pk_abertura',   'abertcod'),
            ('bal',       'pk_bal',        'balcod'),
            ('cupom',     'pk_cupom',      'cupcod'),
            ('item',      'pk_item',       'itemcod'),
            ('mv',        'pk_mv',         'mvcod'),
            ('pag',       'pk_pag',        'pagcod'),
            ('parc',      'pk_parc',       'parccod'),
            ('emp',       'pk_emp',        'empcod'),
            ('pro',       'pk_pro',        'procod, proembcod'),
            ('trib',      'pk_tributacao', 'tribcod'),
            ('cli',       'pk_cli',        'clicod'),
            ('usu',       'pk_usu',        'usucod'),
            ('descqtde',  'descqtde_pk',   'dqcod'),
            ('descqtdei', 'descqtdei_pk',  'dqidqcod, dqiqtde')
        ) AS t(tabela, nome, colunas)
    LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_constraint
                        WHERE conrelid = format('public.%I', r.tabela)::regclass
                          AND conname = r.nome) THEN
            EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I PRIMARY KEY (%s)',
                           r.tabela, r.nome, r.colunas);
        END IF;
    END LOOP;
END
$$;

-- Lookups of the sale, the payment, the cash session and the logins.
CREATE EXTENSION IF NOT EXISTS pg_trgm;

CREATE INDEX IF NOT EXISTS idx_pro_procodbar ON public.pro (procodbar);
CREATE INDEX IF NOT EXISTS idx_pro_prodes ON public.pro (prodes);
-- the search list of active products in its order, with every column it
-- shows: walking it in order reads no table rows
CREATE INDEX IF NOT EXISTS idx_pro_busca ON public.pro (prodes, procod, proembcod)
    INCLUDE (procodbar, proemb, proun, provl, probalanca) WHERE prosta = 'A';
-- contains-text product search; the btree above lets the search ordered by
-- description stop early on common words
CREATE INDEX IF NOT EXISTS idx_pro_prodes_trgm ON public.pro USING gin (prodes gin_trgm_ops);
-- the same search on the barcode and on the code (the search window can be
-- on any of its columns; it starts on the barcode when only browsing)
CREATE INDEX IF NOT EXISTS idx_pro_procodbar_trgm ON public.pro USING gin (procodbar gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_pro_procod_trgm ON public.pro USING gin ((procod::text) gin_trgm_ops);
CREATE INDEX IF NOT EXISTS idx_item_itemcupcod ON public.item (itemcupcod);
-- the closing screen lists the cancelled items of a session: few among all
-- the items the terminal keeps
CREATE INDEX IF NOT EXISTS idx_item_cancelados ON public.item (itemcupcod) WHERE itemcanchorario IS NOT NULL;
-- a product downloaded from the concentrator rewrites the NCM of its items
CREATE INDEX IF NOT EXISTS idx_item_produto ON public.item (itemprocod, itemproembcod);
CREATE INDEX IF NOT EXISTS idx_pag_pagcupcod ON public.pag (pagcupcod);
CREATE INDEX IF NOT EXISTS idx_parc_parcpagcod ON public.parc (parcpagcod);
CREATE INDEX IF NOT EXISTS idx_mv_mvabertcod ON public.mv (mvabertcod);
CREATE INDEX IF NOT EXISTS idx_mv_mvpagcod ON public.mv (mvpagcod);
CREATE INDEX IF NOT EXISTS idx_cupom_cupsta ON public.cupom (cupsta);
CREATE INDEX IF NOT EXISTS idx_cupom_cupabertcod ON public.cupom (cupabertcod);
-- "the latest receipt" and "the latest session" are read by start time
CREATE INDEX IF NOT EXISTS idx_cupom_cupinihorario ON public.cupom (cupinihorario);
CREATE INDEX IF NOT EXISTS idx_abertura_abertinihorario ON public.abertura (abertinihorario);
CREATE INDEX IF NOT EXISTS idx_cli_clicnpjcpf ON public.cli (clicnpjcpf);
-- the customer list is read in fantasy-name order
CREATE INDEX IF NOT EXISTS idx_cli_clifan ON public.cli (clifan);
CREATE INDEX IF NOT EXISTS idx_usu_usuusuario ON public.usu (usuusuario);
CREATE INDEX IF NOT EXISTS idx_descqtde_produto ON public.descqtde (dqprocod, dquvecod);
-- the tax-burden join compares the item's NCM with the code padded to 8 digits
CREATE INDEX IF NOT EXISTS idx_ibpt_ncm ON public.ibpt (lpad(codigo, 8, '0')) WHERE ex IS NULL;
-- the document manager lists the closed sales of a period by the day they ended
CREATE INDEX IF NOT EXISTS idx_cupom_fim_dia ON public.cupom ((cast(cupfimhorario as date))) WHERE cupsta = 'FECHADO';
