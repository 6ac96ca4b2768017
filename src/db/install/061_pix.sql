-- PIX charges of the receipts. A charge is written here, in its own committed
-- transaction, as soon as the PSP has created it and before its QR code is
-- shown, so money the customer sends always has a trace on the terminal: a
-- charge paid while the program was down, or after its window closed, is
-- found again by its receipt and booked.
--
-- pixcobstatus is the last status read from the PSP (the API's names:
-- ATIVA, CONCLUIDA, REMOVIDA_PELO_USUARIO_RECEBEDOR, REMOVIDA_PELO_PSP);
-- pixcobpagcod is the payment row that booked the charge, written in the
-- payment's own transaction, and null until then. A charge is booked once:
-- the partial unique index refuses a second payment row for it.
CREATE SEQUENCE IF NOT EXISTS public.pixcob_pixcobcod_seq AS integer;
CREATE TABLE IF NOT EXISTS public.pixcob (
    pixcobcod int4 NOT NULL DEFAULT nextval('public.pixcob_pixcobcod_seq'::regclass),
    pixcobcupcod int4 NOT NULL,
    pixcobtxid varchar(35) NOT NULL,
    pixcobvalor numeric(14, 4) NOT NULL,
    pixcobcadhorario timestamp NOT NULL DEFAULT now(),
    pixcobstatus varchar(40) NOT NULL DEFAULT 'ATIVA',
    pixcobpagcod int4 NULL,
    pixcobe2eid varchar(32) NULL,
    CONSTRAINT pk_pixcob PRIMARY KEY (pixcobcod)
);
ALTER SEQUENCE public.pixcob_pixcobcod_seq OWNED BY public.pixcob.pixcobcod;
CREATE UNIQUE INDEX IF NOT EXISTS uk_pixcob_pixcobtxid ON public.pixcob (pixcobtxid);
CREATE UNIQUE INDEX IF NOT EXISTS uk_pixcob_pixcobpagcod ON public.pixcob (pixcobpagcod)
    WHERE pixcobpagcod IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_pixcob_pixcobcupcod ON public.pixcob (pixcobcupcod);
-- pixcobavisado: a charge paid after its receipt ended without it (so never
-- booked) was shown to the operator then, to be refunded or settled by hand;
-- null otherwise. pixcobstatus 'EXPIRADA': still waiting past its expiry,
-- no longer looked at.
ALTER TABLE public.pixcob ADD COLUMN IF NOT EXISTS pixcobavisado timestamp NULL;
