-- Demo customers: 20 people with valid CPFs and one company with a valid
-- CNPJ, all in the store's city. Documents are stored as digits only (the
-- fiscal document tells CPF from CNPJ by the length).

CREATE FUNCTION pg_temp.dv11(d text, peso_max int) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    -- modulo-11 check digit, weights 2, 3 ... peso_max from the right, cycling
    SELECT CASE WHEN s % 11 < 2 THEN '0' ELSE (11 - s % 11)::text END
      FROM (SELECT sum(substr(reverse(d), i, 1)::int * (2 + (i - 1) % (peso_max - 1))) AS s
              FROM generate_series(1, length(d)) AS i) AS t
$$;

WITH pessoa AS (
    SELECT n,
           (ARRAY['ANA','BRUNO','CARLA','DANIEL','EDUARDA','FELIPE','GABRIELA','HENRIQUE','ISABELA','JOAO',
                  'KARINA','LUCAS','MARIANA','NICOLAS','OLIVIA','PEDRO','RAFAELA','SERGIO','TATIANA','VINICIUS'])[n]
             || ' ' ||
           (ARRAY['SILVA','SANTOS','OLIVEIRA','SOUZA','LIMA','PEREIRA','COSTA','ALMEIDA','RIBEIRO','CARVALHO'])[(n * 7) % 10 + 1]
             AS nome,
           lpad(((n * 48271 + 1234567) * 13 % 1000000000)::text, 9, '0') AS base
      FROM generate_series(1, 20) AS n
), documento AS (
    SELECT p.*, p.base || pg_temp.dv11(p.base, 11) AS base10
      FROM pessoa p
)
INSERT INTO cli (clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum,
                 cliendercompl, clibai, climun, climuncod, cliuf, clipufcod, clilimcred)
SELECT n, base10 || pg_temp.dv11(base10, 11), nome, nome, 'N',
       '119' || lpad((80000000 + n * 1371)::text, 8, '0'),
       1310000 + n * 10,
       (ARRAY['RUA AUGUSTA','RUA HADDOCK LOBO','ALAMEDA SANTOS','RUA FREI CANECA','RUA BELA CINTRA'])[n % 5 + 1],
       (n * 13)::text, NULL, 'CONSOLACAO', 'SAO PAULO', 3550308, 'SP', 35,
       (n % 5 + 1) * 200.00
  FROM documento
ON CONFLICT ON CONSTRAINT pk_cli DO NOTHING;

INSERT INTO cli (clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum,
                 cliendercompl, clibai, climun, climuncod, cliuf, clipufcod, clilimcred)
SELECT 21, base || pg_temp.dv11(base, 9), 'PADARIA MODELO LTDA', 'PADARIA MODELO', 'N', '1132221100',
       1415000, 'RUA OSCAR FREIRE', '250', NULL, 'JARDIM PAULISTA', 'SAO PAULO', 3550308, 'SP', 35, 3000.00
  FROM (SELECT b || pg_temp.dv11(b, 9) AS base FROM (SELECT '987654320001'::text AS b) AS x) AS y
ON CONFLICT ON CONSTRAINT pk_cli DO NOTHING;
