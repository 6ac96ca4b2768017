-- SAT calls that change a sale's fiscal state (the sale sent, its
-- cancellation), written with their session number and what was sent before
-- the device is called. An answer lost, unreadable, or never recorded (the
-- terminal stopped) leaves the row open (satsesresolvida null): the device is
-- asked for that session (ConsultarNumeroSessao) before anything is sent
-- again for the sale. satsesresposta: what the device answered, once read.
CREATE TABLE IF NOT EXISTS public.satsessao (
    satsescod serial NOT NULL,
    satsesnum int4 NOT NULL,
    satsescupcod int4 NOT NULL,
    satsesoperacao varchar(12) NOT NULL,   -- VENDA, CANCELAMENTO
    satsesdados text NULL,
    satseshorario timestamp NOT NULL DEFAULT now(),
    satsesresposta text NULL,
    satsesresolvida timestamp NULL,
    CONSTRAINT satsessao_pkey PRIMARY KEY (satsescod)
);
CREATE INDEX IF NOT EXISTS satsessao_abertas ON public.satsessao (satsescupcod) WHERE satsesresolvida IS NULL;

-- Session numbers of every call to the device: six digits, and the device
-- refuses one of its last 100. Drawn here so a restart goes on after the
-- last one; a new database starts at a random point, not at numbers the
-- device may have just seen.
CREATE SEQUENCE IF NOT EXISTS public.satsessao_num MINVALUE 100000 MAXVALUE 999999 CYCLE;
DO $$
BEGIN
    IF NOT (SELECT is_called FROM public.satsessao_num) THEN
        PERFORM setval('public.satsessao_num', 100000 + floor(random() * 890000)::int, true);
    END IF;
END $$;
