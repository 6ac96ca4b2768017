-- The demo store's master data as its back office publishes it: the same
-- company, tax rules, products, customers, users and quantity pricing the
-- demo terminal starts with. Rows that exist are left alone, so a change
-- made here (a new price) survives the next start and reaches the terminal.
SET search_path = pdv, public;

INSERT INTO emp (empcod, empcnpj, empie, empdes, empfan, empfone, empcep, emprua, empendernum,
                 empendercompl, empbai, empmun, empmuncod, empuf, empufcod, empregtrib,
                 empenviarcodbarsefaz, empaliqpis, empaliqcofins)
VALUES (1, '12345678000195', '110123453002', 'VELMORA COMERCIO DE ALIMENTOS LTDA', 'MERCADO VELMORA',
        '1133334444', 1310100, 'AVENIDA PAULISTA', '1000', 'LOJA 1', 'BELA VISTA', 'SAO PAULO', 3550308,
        'SP', 35, '3', 'S', 0.65, 3.00)
ON CONFLICT ON CONSTRAINT pk_emp DO NOTHING;

INSERT INTO usu (usucod, usuusuario, ususenha, usudesc, usuperfilfiscal, usuperfiloperador)
VALUES (1, 'operador',  md5('1234'), 5,   'N', 'S'),
       (2, 'operador2', md5('1234'), 5,   'N', 'S'),
       (3, 'fiscal',    md5('4321'), 100, 'S', 'N')
ON CONFLICT ON CONSTRAINT pk_usu DO NOTHING;

CREATE FUNCTION pg_temp.gtin_dv(d text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    -- GS1 check digit: weights 3, 1, 3 ... from the rightmost digit
    SELECT ((10 - sum(substr(reverse(d), i, 1)::int * CASE WHEN i % 2 = 1 THEN 3 ELSE 1 END) % 10) % 10)::text
      FROM generate_series(1, length(d)) AS i
$$;

-- Regular ICMS regime: the CST applies; the CSOSN is kept for a store under
-- the simplified regime. tribpercredbcicms is the share of the line total
-- that forms the ICMS base.
INSERT INTO trib (tribcod, tribdes, tribcfopcod, tribcsosncod, tribicms, tribcst, tribpercredbcicms, trib_ben_cbenef)
VALUES (1, 'TRIBUTADO ICMS 18%',            5102, 102, 18, '00', 0,     NULL),
       (2, 'TRIBUTADO ICMS 12%',            5102, 102, 12, '00', 0,     NULL),
       (3, 'TRIBUTADO ICMS 7%',             5102, 102, 7,  '00', 0,     NULL),
       (4, 'ICMS 18% BASE REDUZIDA 38,89%', 5102, 102, 18, '20', 38.89, NULL),
       (5, 'SUBSTITUICAO TRIBUTARIA',       5405, 500, 0,  '60', 0,     NULL),
       (6, 'ISENTO',                        5102, 103, 0,  '40', 0,     NULL),
       (9, 'SEM CFOP',                      NULL, 102, 18, '00', 0,     NULL)
ON CONFLICT ON CONSTRAINT pk_tributacao DO NOTHING;

-- Packaged goods: 12 kinds x 3 sizes x 8 brands.
WITH tipo (t, nome, tamanhos, fator, ncm, trib, cstpc, preco, caixa) AS (VALUES
    (0,  'ARROZ TIPO 1',         '{1KG,2KG,5KG}'::text[],          '{1,1.9,4.5}'::numeric[], '10063021', 3, '06', 5.49,  'FD'),
    (1,  'FEIJAO CARIOCA',       '{500G,1KG,2KG}'::text[],         '{1,1.9,3.7}'::numeric[], '07133399', 3, '06', 4.29,  'FD'),
    (2,  'LEITE UHT INTEGRAL',   '{200ML,500ML,1L}'::text[],       '{1,2,3.6}'::numeric[],   '04012010', 3, '06', 1.69,  'CX'),
    (3,  'ACUCAR REFINADO',      '{1KG,2KG,5KG}'::text[],          '{1,1.9,4.6}'::numeric[], '17019900', 1, '01', 4.59,  'FD'),
    (4,  'CAFE TORRADO E MOIDO', '{250G,500G,1KG}'::text[],        '{1,1.9,3.6}'::numeric[], '09012100', 1, '01', 9.90,  'CX'),
    (5,  'REFRIGERANTE COLA',    '{350ML,600ML,2L}'::text[],       '{1,1.6,2.9}'::numeric[], '22021000', 5, '04', 3.49,  'FD'),
    (6,  'CERVEJA PILSEN',       '{269ML,350ML,600ML}'::text[],    '{1,1.2,2.1}'::numeric[], '22030000', 5, '04', 2.99,  'CX'),
    (7,  'SABONETE',             '{85G,90G,180G}'::text[],         '{1,1.1,1.9}'::numeric[], '34011190', 1, '01', 1.99,  'CX'),
    (8,  'BISCOITO RECHEADO',    '{90G,130G,200G}'::text[],        '{1,1.3,1.9}'::numeric[], '19053100', 2, '01', 2.49,  'CX'),
    (9,  'OLEO DE SOJA',         '{500ML,900ML,"1,5L"}'::text[],     '{1,1.6,2.6}'::numeric[], '15079011', 4, '06', 5.49,  'CX'),
    (10, 'CREME DENTAL',         '{50G,90G,180G}'::text[],         '{1,1.5,2.6}'::numeric[], '33061000', 5, '04', 2.89,  'CX'),
    (11, 'PAPEL HIGIENICO',      '{"4 ROLOS","12 ROLOS","16 ROLOS"}'::text[], '{1,2.8,3.6}'::numeric[], '48181000', 1, '01', 5.99, 'FD')
), marca (m, nome, fator) AS (
    SELECT m, (ARRAY['VELMORA','BOA MESA','SOL NASCENTE','CAMPO VERDE','TERRA BOA','PRIMOR','DONA CLARA','ESTRELA'])[m + 1],
           0.85 + m * 0.05
      FROM generate_series(0, 7) AS m
), produto AS (
    SELECT g + 1 AS procod,
           t.nome || ' ' || t.tamanhos[(g / 12) % 3 + 1] || ' ' || mc.nome AS prodes,
           left(left(t.nome, 16) || ' ' || t.tamanhos[(g / 12) % 3 + 1] || ' ' || mc.nome, 30) AS prodesreduzida,
           round(t.preco * t.fator[(g / 12) % 3 + 1] * mc.fator, 2) AS provl,
           t.ncm, t.trib, t.cstpc, t.caixa,
           '7891234' || lpad((g + 1)::text, 5, '0') AS ean12
      FROM generate_series(0, 287) AS g
      JOIN tipo t ON t.t = g % 12
      JOIN marca mc ON mc.m = g / 36
)
INSERT INTO pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun,
                 promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod, procest)
SELECT procod, ean12 || pg_temp.gtin_dv(ean12), CASE WHEN procod IN (287, 288) THEN 'I' ELSE 'A' END,
       prodes, prodesreduzida, 1, 'U', 'UN', 'UN', 1, provl, 10, ncm, trib, 'N', cstpc, NULL
  FROM produto
UNION ALL
-- the box: its own GTIN-14 (indicator 1 + the unit's first 12 digits)
SELECT procod, '1' || ean12 || pg_temp.gtin_dv('1' || ean12), 'A',
       prodes || ' ' || caixa || ' 12', left(prodesreduzida, 24) || ' ' || caixa || ' 12', 2, 'C',
       caixa || ' 12', caixa, 12, round(provl * 12 * 0.95, 2), 5, ncm, trib, 'N', cstpc, NULL
  FROM produto
 WHERE procod <= 24
ON CONFLICT ON CONSTRAINT pk_pro DO NOTHING;

INSERT INTO pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun,
                 promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod, procest)
SELECT procod, '7891234' || lpad(procod::text, 5, '0') || pg_temp.gtin_dv('7891234' || lpad(procod::text, 5, '0')),
       'A', nome, nome, 1, 'U', 'UN', 'UN', 1, 9.99, 0, '21069090', trib, 'N', '01', NULL
  FROM (VALUES (289, 'PRODUTO SEM TRIBUTACAO', NULL::int4), (290, 'PRODUTO SEM CFOP', 9)) AS v(procod, nome, trib)
ON CONFLICT ON CONSTRAINT pk_pro DO NOTHING;

-- Produce weighed at the checkout.
INSERT INTO pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun,
                 promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod, procest)
SELECT 1000 + n, NULL, 'A', nome, nome, 1, 'U', 'KG', 'KG', 1, preco, 10, ncm, 6, 'S', '06', NULL
  FROM (VALUES
    (1,  'TOMATE',        '07020000', 6.99),
    (2,  'BANANA PRATA',  '08039000', 5.49),
    (3,  'BATATA',        '07019000', 4.99),
    (4,  'CEBOLA',        '07031019', 4.49),
    (5,  'LARANJA PERA',  '08051000', 3.99),
    (6,  'MACA FUJI',     '08081000', 9.99),
    (7,  'CENOURA',       '07061000', 4.29),
    (8,  'MAMAO FORMOSA', '08072000', 5.99),
    (9,  'LIMAO TAHITI',  '08055000', 3.49),
    (10, 'ALHO',          '07032090', 24.90),
    (11, 'MELANCIA',      '08071100', 2.99)
  ) AS v(n, nome, ncm, preco)
ON CONFLICT ON CONSTRAINT pk_pro DO NOTHING;

-- Deli goods: weighed and labelled by the deli's scale, the label read at the checkout.
INSERT INTO pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun,
                 promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod, procest)
SELECT 2000 + n, NULL, 'A', nome, left(nome, 30), 1, 'U', 'KG', 'KG', 1, preco, 5, ncm, trib, 'S', cstpc, NULL
  FROM (VALUES
    (1,  'CARNE BOVINA ACEM',       '02013000', 32.90, 3, '06'),
    (2,  'CARNE BOVINA PATINHO',    '02013000', 42.90, 3, '06'),
    (3,  'CARNE BOVINA ALCATRA',    '02013000', 54.90, 3, '06'),
    (4,  'FRANGO COXA E SOBRECOXA', '02071400', 14.90, 3, '06'),
    (5,  'LINGUICA TOSCANA',        '16010000', 21.90, 1, '01'),
    (6,  'QUEIJO MUSSARELA',        '04061010', 44.90, 2, '01'),
    (7,  'PRESUNTO COZIDO',         '16024900', 34.90, 1, '01'),
    (8,  'MORTADELA',               '16010000', 19.90, 1, '01'),
    (9,  'PAO FRANCES',             '19059090', 15.90, 3, '06'),
    (10, 'QUEIJO PRATO',            '04069010', 49.90, 2, '01')
  ) AS v(n, nome, ncm, preco, trib, cstpc)
ON CONFLICT ON CONSTRAINT pk_pro DO NOTHING;

-- Quantity pricing on product 10 (unit packaging): from 6 units 10 % off,
-- from 12 units 15 % off, as fixed unit prices. Product 11's rule has expired.
INSERT INTO descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod)
VALUES (1, 'A', date '2024-01-01', date '2099-12-31', 10, 1),
       (2, 'A', date '2024-01-01', date '2024-01-31', 11, 1)
ON CONFLICT ON CONSTRAINT descqtde_pk DO NOTHING;

INSERT INTO descqtdei (dqidqcod, dqiqtde, dqiqtate, dqitaxa, dqivl)
SELECT v.dq, v.de, v.ate, v.perc, round(p.provl * (100 - v.perc) / 100, 2)
  FROM (VALUES (1, 6, 11, 10), (1, 12, 9999, 15), (2, 2, 9999, 50)) AS v(dq, de, ate, perc)
  JOIN descqtde d ON d.dqcod = v.dq
  JOIN pro p ON p.procod = d.dqprocod AND p.proembcod = d.dquvecod
ON CONFLICT ON CONSTRAINT descqtdei_pk DO NOTHING;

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
