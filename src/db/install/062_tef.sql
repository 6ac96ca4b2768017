-- Card vouchers kept with their payment row: a voucher that could not print
-- stays with its receipt, can be printed again, and never lands on another
-- receipt. pagtefimpresso: when it was printed (null: still due).
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefvias smallint NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefviacliente text NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefviaestab text NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefimpresso timestamp NULL;
-- What the card library needs to confirm the transaction again
-- (pagtefrefs: its request and authorisation references) and when it was
-- confirmed (pagtefconfirmado; null: booked but not yet confirmed, as a stop
-- between the booking and the confirmation leaves it). The start-up confirms
-- those instead of leaving them pending until another card is used.
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefrefs text NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefconfirmado timestamp NULL;
