-- The demo data (applied by the runner with --demo): consistent with what the
-- program reads, one cash sale through it ends in the cash balance, and
-- applying it again afterwards changes nothing.
\ir _fotografia.sql

-- check digits, written here independently of the demo's own helpers
CREATE FUNCTION pg_temp.gtin_ok(c text) RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    s int := 0;
    i int;
    n int := length(c);
BEGIN
    IF c !~ '^[0-9]+$' OR n NOT IN (8, 12, 13, 14) THEN RETURN false; END IF;
    FOR i IN 1 .. n - 1 LOOP   -- from the digit left of the check digit, weights 3, 1, 3 ...
        s := s + substr(c, n - i, 1)::int * CASE WHEN i % 2 = 1 THEN 3 ELSE 1 END;
    END LOOP;
    RETURN (10 - s % 10) % 10 = substr(c, n, 1)::int;
END $$;

CREATE FUNCTION pg_temp.doc_ok(c text) RETURNS boolean LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    n int := length(c);
    k int;
    i int;
    s int;
    peso int;
    dv int;
BEGIN
    IF c !~ '^[0-9]+$' OR n NOT IN (11, 14) OR c ~ '^(.)\1*$' THEN RETURN false; END IF;
    FOR k IN REVERSE 2 .. 1 LOOP   -- first and second check digits
        s := 0;
        peso := 2;
        FOR i IN REVERSE n - k .. 1 LOOP
            s := s + substr(c, i, 1)::int * peso;
            peso := peso + 1;
            IF n = 14 AND peso > 9 THEN peso := 2; END IF;
        END LOOP;
        dv := CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END;
        IF dv <> substr(c, n - k + 1, 1)::int THEN RETURN false; END IF;
    END LOOP;
    RETURN true;
END $$;

DO $$
BEGIN
    -- the checks themselves, on published examples
    ASSERT pg_temp.gtin_ok('7891000315507') AND NOT pg_temp.gtin_ok('7891000315508'), 'gtin_ok is wrong';
    ASSERT pg_temp.doc_ok('52998224725') AND NOT pg_temp.doc_ok('52998224726')
       AND pg_temp.doc_ok('11222333000181') AND NOT pg_temp.doc_ok('11222333000180')
       AND NOT pg_temp.doc_ok('11111111111'), 'doc_ok is wrong';

    ASSERT (SELECT count(*) FROM emp) = 1 AND (SELECT count(*) FROM pdv) = 1 AND (SELECT count(*) FROM estado) = 1,
           'emp, pdv and estado must hold one row each';
    ASSERT (SELECT pg_temp.doc_ok(empcnpj) AND length(empcnpj) = 14 FROM emp), 'store CNPJ invalid';
    ASSERT (SELECT estdes FROM estado) = 'LIVRE', 'sale state is not LIVRE';
    ASSERT (SELECT pdvsefazambiente IN ('H', 'P') FROM pdv), 'fiscal environment must be H or P';
    ASSERT (SELECT count(*) FROM pdv JOIN opnf f ON f.opnfcod = pdvopnfnf AND f.opnfsta = 'GC'
                                  JOIN opnf d ON d.opnfcod = pdvopnfdoc AND d.opnfsta = 'G') = 1,
           'pdvopnfnf / pdvopnfdoc must point to the GC and G operations';
    ASSERT (SELECT trim(substring(coalesce(pdvimpressoramodelo, '00'), 1, 2)) ~ '^[0-9]+$' FROM pdv),
           'printer model does not start with its number';

    ASSERT NOT EXISTS (SELECT 1 FROM usu WHERE ususenha !~ '^[0-9a-f]{32}$'), 'passwords must be MD5 hex';
    ASSERT EXISTS (SELECT 1 FROM usu WHERE usuusuario = 'operador' AND ususenha = md5('1234') AND usuperfiloperador = 'S'),
           'operator login';
    ASSERT EXISTS (SELECT 1 FROM usu WHERE usuusuario = 'fiscal' AND ususenha = md5('4321') AND usuperfilfiscal = 'S'),
           'supervisor login';
    ASSERT NOT EXISTS (SELECT 1 FROM menu m WHERE NOT EXISTS
                        (SELECT 1 FROM priv p WHERE p.privmenuform = m.menuform AND p.privusulogin = 'fiscal')),
           'every menu entry needs a permission for the supervisor';
    ASSERT NOT EXISTS (SELECT 1 FROM menu WHERE menuatalho !~ '^[0-9]+$'), 'menuatalho must hold an integer';

    -- tenders: F1 is cash and comes first; every tender has a charge option
    ASSERT (SELECT findes || '/' || fintipo || '/' || fintecla FROM fin ORDER BY finindice LIMIT 1) = 'DINHEIRO/DH/F1',
           'first tender must be DINHEIRO on F1';
    ASSERT (SELECT count(DISTINCT fintecla) = count(*) AND count(DISTINCT finindice) = count(*) FROM fin),
           'tender keys and indexes must be unique';
    ASSERT NOT EXISTS (SELECT 1 FROM fin WHERE NOT EXISTS
                        (SELECT 1 FROM cob JOIN cred ON credcobcod = cobcod JOIN plpg ON plpgcod = credplpgcod
                          WHERE cobfincod = fincod)), 'a tender without charge option';
    ASSERT NOT EXISTS (SELECT 1 FROM plpg WHERE plpgcondicao !~ '^[0-9]+(;[0-9]+)*$'), 'plan conditions are days separated by ;';
    -- cash's only option reads "DINHEIRO", as the blind closing looks for it
    ASSERT (SELECT string_agg(cobdes || '/' || plpgcondicao, ',') FROM fin
              JOIN cob ON cobfincod = fincod JOIN cred ON credcobcod = cobcod JOIN plpg ON plpgcod = credplpgcod
             WHERE fintecla = 'F1') = 'DINHEIRO/0', 'cash charge option';

    -- products
    ASSERT (SELECT count(*) FROM pro) >= 300, 'a few hundred products';
    ASSERT NOT EXISTS (SELECT 1 FROM pro WHERE procodbar IS NOT NULL AND NOT pg_temp.gtin_ok(procodbar)), 'invalid barcode';
    ASSERT NOT EXISTS (SELECT procodbar FROM pro WHERE procodbar IS NOT NULL GROUP BY 1 HAVING count(*) > 1), 'barcode repeated';
    ASSERT NOT EXISTS (SELECT 1 FROM pro WHERE procodbar LIKE '2%' OR length(procodbar) <= 6),
           'a barcode would be read as a scale label or a product code';
    ASSERT (SELECT count(*) FROM pro WHERE probalanca = 'S' AND proun = 'KG') >= 10, 'weighed products';
    ASSERT (SELECT count(DISTINCT procod) FROM pro WHERE proembcod > 1) >= 10, 'products in several packagings';
    ASSERT (SELECT count(*) FROM pro WHERE procod BETWEEN 2001 AND 2999 AND procodbar IS NULL) >= 5, 'scale-label products';
    ASSERT (SELECT count(*) FROM pro LEFT JOIN trib ON protribcod = tribcod
             WHERE prosta = 'A' AND coalesce(tribcfopcod, 0) = 0) = 2, 'exactly the two products that cannot be sold';
    ASSERT NOT EXISTS (SELECT 1 FROM pro WHERE length(prodesreduzida) > 30 OR proncm !~ '^[0-9]{8}$'),
           'short description or NCM malformed';
    -- every NCM finds its tax burden through the fiscal document's join
    ASSERT NOT EXISTS (SELECT 1 FROM pro WHERE NOT EXISTS
                        (SELECT 1 FROM ibpt WHERE proncm = lpad(codigo, 8, '0') AND ex IS NULL)), 'NCM without ibpt row';

    -- customers
    ASSERT (SELECT count(*) FROM cli) >= 10, 'customers';
    ASSERT NOT EXISTS (SELECT 1 FROM cli WHERE NOT pg_temp.doc_ok(clicnpjcpf)), 'invalid CPF/CNPJ';
    ASSERT (SELECT count(*) FROM cli WHERE length(clicnpjcpf) = 11) >= 10, 'customers with CPF';
END
$$;

-- The lookups of the sale path find the demo data.
DO $$
DECLARE
    r record;
BEGIN
    -- a box barcode (packaging 2) and a price-embedded label of product 2001
    SELECT procod, proembcod, promult, tribcfopcod INTO STRICT r
      FROM pro LEFT JOIN trib ON protribcod = tribcod
     WHERE prosta = 'A' AND procodbar = '1' || (SELECT left(procodbar, 12) FROM pro WHERE procod = 1 AND proembcod = 1)
           || (SELECT right(procodbar, 1) FROM pro WHERE procod = 1 AND proembcod = 2);
    ASSERT r.procod = 1 AND r.proembcod = 2 AND r.promult = 12 AND r.tribcfopcod > 0, 'box barcode lookup';
    ASSERT pg_temp.gtin_ok('2200100012509'), 'label example';
    SELECT procod, provl, tribcfopcod INTO STRICT r
      FROM pro LEFT JOIN trib ON protribcod = tribcod
     WHERE prosta = 'A' AND procod = substr('2200100012509', 2, 4)::int AND proembcod = 1;
    ASSERT r.provl > 0 AND r.tribcfopcod > 0, 'label product lookup';
END
$$;

-- One cash sale in a session, as the program writes it.
INSERT INTO abertura (abertcod, abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod, abertoperadcod)
    SELECT nextval('abertura_abertcod_seq'), pdvcod, pdvnum, '2024-05-02 08:00', 3, 1 FROM pdv;
INSERT INTO mv (mvcod, mvcadhorario, mvpdvcod, mvpdvnum, mvabertcod, mvtipo, mvvalor, mvoperadcod, mvfiscalcod, mvobs)
    SELECT nextval('mv_mvcod_seq'), '2024-05-02 08:00', pdvcod, pdvnum, currval('abertura_abertcod_seq'),
           'ABERTURA', 100, 1, 3, '' FROM pdv;
INSERT INTO cupom (cupcod, cuplojacod, cuppdvcod, cuppdvnum, cupabertcod, cupsta, cupopnfcod, cupoperadcod,
                   cupinihorario, cupsefazsituacao, cuptotal, cuppago, cuptroco, cupdesc)
    SELECT nextval('cupom_cupcod_seq'), pdvlojacod, pdvcod, pdvnum, currval('abertura_abertcod_seq'), 'ABERTO',
           pdvopnfnf, 1, '2024-05-02 09:00', 'NAO ENVIADO', 0, 0, 0, 0 FROM pdv;
-- seven units of product 10: the quantity band from 6 units applies
INSERT INTO item (itemcod, itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, itemcodbar,
                  itemprocod, itemproembcod, itemqt, itemvltab, itemvlven, itemvltotal, itemtribcfopcod)
    SELECT nextval('item_itemcod_seq'), c.cuplojacod, c.cuppdvcod, c.cupopnfcod, c.cupcod, '2024-05-02 09:01', 1,
           p.procodbar, p.procod, p.proembcod, 7, p.provl, p.provl, 7 * p.provl, t.tribcfopcod
      FROM cupom c, pro p JOIN trib t ON p.protribcod = t.tribcod
     WHERE c.cupcod = currval('cupom_cupcod_seq') AND p.procod = 10 AND p.proembcod = 1;
DO $$
DECLARE
    r record;
BEGIN
    -- the quantity-pricing statement of the payment request
    SELECT dqivl, qtde INTO STRICT r FROM (
        select itemprodes, itemcodbar, itemvltab,itemvlven, itemprocod, itemproembcod, sum(itemqt)as qtde, dqiperc, dqivl
        from item join descqtde on itemprocod = dqprocod and itemproembcod = dquvecod
        join descqtdei on dqcod = dqidqcod
        where dqsta = 'A' and itemcupcod = currval('cupom_cupcod_seq')
        and dqdtini <= date(now()) and dqdtfim >= date(now())
        group by itemprodes,itemcodbar,itemvltab,itemvlven,itemprocod,itemproembcod,dqiqtde,dqiqtate,dqiperc,dqivl
        having sum(itemqt) between dqiqtde and dqiqtate) AS q;
    ASSERT r.qtde = 7 AND r.dqivl = (SELECT round(provl * 0.9, 2) FROM pro WHERE procod = 10 AND proembcod = 1),
           'quantity band of product 10';
    UPDATE item SET itemvlven = r.dqivl, itemvltotal = r.dqivl * itemqt WHERE itemcupcod = currval('cupom_cupcod_seq');
    UPDATE cupom SET cuptotal = (SELECT sum(itemvltotal) FROM item WHERE itemcupcod = cupcod) WHERE cupcod = currval('cupom_cupcod_seq');
END
$$;
-- cash on F1 with its only charge option, 50,00 tendered
INSERT INTO pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagtotalcup, pagpagocup,
                 pagpago, pagvalor, pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice,
                 pagcobcod, pagcobdes, pagplpgcod, pagplpgdes, pagplpgcondicao)
    SELECT nextval('pag_pagcod_seq'), c.cuplojacod, c.cuppdvcod, c.cupopnfcod, c.cupcod, '2024-05-02 09:05', 1,
           c.cuptotal, 0, 50, c.cuptotal, 50 - c.cuptotal, f.fincod, f.findes, f.fintipo, f.finindice,
           b.cobcod, b.cobdes, g.plpgcod, g.plpgdes, g.plpgcondicao
      FROM cupom c, fin f JOIN cob b ON b.cobfincod = f.fincod JOIN cred ON credcobcod = b.cobcod
                          JOIN plpg g ON g.plpgcod = credplpgcod
     WHERE c.cupcod = currval('cupom_cupcod_seq') AND f.fintecla = 'F1';
DO $$
DECLARE
    total numeric := (SELECT cuptotal FROM cupom WHERE cupcod = currval('cupom_cupcod_seq'));
    v numeric;
BEGIN
    -- the cash balance of the session
    select valor_caixa INTO v from (
    select valor_abertura,valor_suprimento,valor_sangria,valor_venda_dinheiro, valor_abertura+valor_suprimento+valor_venda_dinheiro-valor_sangria as valor_caixa, valor_venda_dinheiro-valor_sangria as valor_saque from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura, sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, sum(case when mvtipo='VENDA' and mvfindes='DINHEIRO' then mvvalor else 0 end) as valor_venda_dinheiro from mv where mvcanchorario is null and mvabertcod=currval('abertura_abertcod_seq') ) as t ) AS s;
    ASSERT v = 100 + total, format('cash balance %s, expected %s', v, 100 + total);
    -- the blind closing's expected amount for cash
    select sum(mvvalor)+case when (mvfintipo in ('DH') and mvcobdes= 'DINHEIRO') then mvvalor_abat else 0 end as mvvalor INTO v from mv join usu on mvoperadcod=usucod left join ( select mvabertcod as abat_mvabertcod, sum(case when mvtipo in ('ABERTURA','SUPRIMENTO') then mvvalor else -mvvalor end) as mvvalor_abat from mv where mvcanchorario is null and mvtipo in ('ABERTURA','SUPRIMENTO','SANGRIA') group by mvabertcod ) as abat on mvabertcod=abat_mvabertcod where mvcanchorario is null and mvtipo='VENDA' and mvabertcod=currval('abertura_abertcod_seq') and mvfincod = 1 group by mvfincod,mvcobdes,mvfintipo,mvvalor_abat;
    ASSERT v = 100 + total, format('expected cash of the blind closing %s, expected %s', v, 100 + total);
END
$$;

CREATE TEMP TABLE antes AS SELECT * FROM fotografia;
\i :aplicar_demo
CREATE TEMP TABLE depois AS SELECT * FROM fotografia;
DO $$ BEGIN PERFORM pg_temp.comparar_fotografias('antes', 'depois', 'applying the demo data again'); END $$;
