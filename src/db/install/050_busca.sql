-- Summary of the product list for the contains-text search on descriptions.
--
-- The active products, in the list's order (prodes, procod, proembcod), are
-- cut into blocks of consecutive rows. Each block keeps its first key and a
-- Bloom filter of the 1-, 2- and 3-letter sequences of its lower-cased
-- descriptions, written by the program. A search walks only the blocks whose
-- filter holds every sequence of the searched text, so a word whose rows all
-- sort late does not walk the whole list to reach them.
--
-- A filter may claim a sequence a block lacks, never the other way round. A
-- product that comes in or changes its description afterwards marks its
-- block "sujo": such a block is always walked, until the program rebuilds
-- the summary.
CREATE TABLE IF NOT EXISTS public.pro_busca_bloco (
    bloco int4 NOT NULL,
    -- first key of the block; null on block 0, which starts the list
    prodes varchar(120),
    procod int4,
    proembcod int4,
    linhas int4 NOT NULL,
    sujo boolean NOT NULL DEFAULT false,
    assinatura bytea NOT NULL,
    CONSTRAINT pk_pro_busca_bloco PRIMARY KEY (bloco)
);
ALTER TABLE public.pro_busca_bloco ALTER COLUMN assinatura SET STORAGE EXTERNAL;
CREATE INDEX IF NOT EXISTS idx_pro_busca_bloco_chave ON public.pro_busca_bloco (prodes, procod, proembcod);

-- construcao: a number drawn at each rebuild (0: never built); alteracao:
-- raised whenever a block becomes "sujo". A program that holds the summary in
-- memory compares both before each search.
CREATE TABLE IF NOT EXISTS public.pro_busca_estado (
    id int4 NOT NULL DEFAULT 1 CHECK (id = 1),
    construcao int8 NOT NULL DEFAULT 0,
    alteracao int8 NOT NULL DEFAULT 0,
    bits int4 NOT NULL DEFAULT 0,
    hashes int4 NOT NULL DEFAULT 0,
    CONSTRAINT pk_pro_busca_estado PRIMARY KEY (id)
);
INSERT INTO public.pro_busca_estado (id) VALUES (1) ON CONFLICT DO NOTHING;

-- The block a key falls in: the last one starting at or before it.
CREATE OR REPLACE FUNCTION public.f_pro_busca_bloco(d varchar, c int4, e int4) RETURNS int4
LANGUAGE sql STABLE AS $$
    SELECT coalesce((SELECT b.bloco FROM public.pro_busca_bloco b
                      WHERE b.prodes IS NOT NULL AND (b.prodes, b.procod, b.proembcod) <= (d, c, e)
                      ORDER BY b.prodes DESC, b.procod DESC, b.proembcod DESC LIMIT 1), 0)
$$;

CREATE OR REPLACE FUNCTION public.ft_pro_busca_marcar() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
    n int8;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM public.pro_busca_bloco) THEN
        RETURN NULL;
    END IF;
    IF TG_OP = 'INSERT' THEN
        UPDATE public.pro_busca_bloco b SET sujo = true
         WHERE NOT b.sujo
           AND b.bloco IN (SELECT public.f_pro_busca_bloco(x.prodes, x.procod, x.proembcod)
                             FROM novos x WHERE x.prosta = 'A' AND x.prodes IS NOT NULL);
    ELSE
        -- only rows that joined the list or changed their place or text
        UPDATE public.pro_busca_bloco b SET sujo = true
         WHERE NOT b.sujo
           AND b.bloco IN (SELECT public.f_pro_busca_bloco(x.prodes, x.procod, x.proembcod)
                             FROM novos x
                            WHERE x.prosta = 'A' AND x.prodes IS NOT NULL
                              AND NOT EXISTS (SELECT 1 FROM velhos o
                                               WHERE o.procod = x.procod AND o.proembcod = x.proembcod
                                                 AND o.prosta = 'A' AND o.prodes = x.prodes));
    END IF;
    GET DIAGNOSTICS n = ROW_COUNT;
    IF n > 0 THEN
        UPDATE public.pro_busca_estado SET alteracao = alteracao + 1;
    END IF;
    RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS tg_pro_busca_inserir ON public.pro;
CREATE TRIGGER tg_pro_busca_inserir AFTER INSERT ON public.pro
    REFERENCING NEW TABLE AS novos FOR EACH STATEMENT EXECUTE FUNCTION public.ft_pro_busca_marcar();
DROP TRIGGER IF EXISTS tg_pro_busca_alterar ON public.pro;
CREATE TRIGGER tg_pro_busca_alterar AFTER UPDATE ON public.pro
    REFERENCING OLD TABLE AS velhos NEW TABLE AS novos FOR EACH STATEMENT EXECUTE FUNCTION public.ft_pro_busca_marcar();
