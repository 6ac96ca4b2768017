-- The numeric code (cNF) of the access key of the sale's NFC-e: drawn at random
-- when the document is first built and kept here, so a document built again
-- later (a new XML, the offline contingency) keeps the same code.
ALTER TABLE public.cupom ADD COLUMN IF NOT EXISTS cupcnf int4 NULL;
