-- Card vouchers kept with their payment row: a voucher that could not print
-- stays with its receipt, can be printed again, and never lands on another
-- receipt. pagtefimpresso: when it was printed (null: still due).
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefvias smallint NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefviacliente text NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefviaestab text NULL;
ALTER TABLE public.pag ADD COLUMN IF NOT EXISTS pagtefimpresso timestamp NULL;
