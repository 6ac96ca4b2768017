-- The tables are those of the schema upgrade the program runs at every start;
-- it is the one place where they are listed.
-- Its first text creates triggers "of cupcanchorario" and "of pagcanchorario",
-- columns that only its later texts add, so a database that never had these
-- two tables gets those two columns first (they then come first in the table).
CREATE TABLE IF NOT EXISTS public.cupom();
ALTER TABLE public.cupom ADD COLUMN IF NOT EXISTS cupcanchorario timestamp NULL;
CREATE TABLE IF NOT EXISTS public.pag();
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagcanchorario timestamp NULL;

\ir ../validabanco.sql
