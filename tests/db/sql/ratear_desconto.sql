-- f_ratear_desconto: the discount on the total spread over the valid items so
-- that they add up, to the cent, to the discounted total the receipt holds.
CREATE TEMP TABLE casos (
    caso int PRIMARY KEY,
    descricao text,
    cuptotal numeric,        -- already discounted, as the payment screen leaves it
    cupdesc numeric,
    qt numeric[],
    vltotal numeric[],
    cancelado boolean[],
    esperado numeric[]       -- itemvltotal afterwards, by itemseq
);
INSERT INTO casos VALUES
 (1, '1,00 over 3 x 3,33: the later line takes the odd cent',
     8.99, 1.00, '{1,1,1}', '{3.33,3.33,3.33}', '{f,f,f}', '{3.00,3.00,2.99}'),
 (2, '10% of 30,00 over 20,00 and 10,00',
     27.00, 3.00, '{2,1}', '{20.00,10.00}', '{f,f}', '{18.00,9.00}'),
 (3, 'cancelled items are left out and keep their values',
     18.00, 2.00, '{1,1,1}', '{10.00,5.00,10.00}', '{f,t,f}', '{9.00,5.00,9.00}'),
 (4, 'no discount: nothing changes',
     25.0075, 0, '{1,0.347}', '{20.50,4.5075}', '{f,f}', '{20.50,4.5075}'),
 (5, 'a weighed line of 4,5075 goes to the cent; the cent left goes to the line that lost most',
     13.5075, 1.00, '{0.347,1}', '{4.5075,10.00}', '{f,f}', '{4.20,9.31}'),
 (6, 'one cent over two equal lines: the later one',
     9.99, 0.01, '{1,1}', '{5.00,5.00}', '{f,f}', '{5.00,4.99}'),
 (7, 'one cent over unequal lines: the larger one',
     14.99, 0.01, '{1,1}', '{10.00,5.00}', '{f,f}', '{9.99,5.00}'),
 (8, 'the whole total as discount',
     0, 12.00, '{3,1}', '{9.00,3.00}', '{f,f}', '{0.00,0.00}'),
 (9, 'a zero-quantity line takes no share',
     9.00, 1.00, '{0,2}', '{0,10.00}', '{f,f}', '{0,9.00}'),
 (10, '7 lines of 1,43 with 1,00 off (shares of 0,1428...; the two cents left go to the later lines)',
     9.01, 1.00, '{1,1,1,1,1,1,1}', '{1.43,1.43,1.43,1.43,1.43,1.43,1.43}', '{f,f,f,f,f,f,f}',
     '{1.29,1.29,1.29,1.29,1.29,1.28,1.28}');

DO $$
DECLARE
    c record;
    i int;
    obtido numeric[];
    soma numeric;
    linhas int;
BEGIN
    FOR c IN SELECT * FROM casos ORDER BY caso LOOP
        INSERT INTO cupom (cupcod, cuplojacod, cuppdvcod, cuptotal, cupdesc)
            VALUES (1000 + c.caso, 1, 1, c.cuptotal, c.cupdesc);
        FOR i IN 1 .. array_length(c.qt, 1) LOOP
            INSERT INTO item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvltab, itemvlven,
                              itemvltotal, itemcanchorario)
            VALUES (1, 1, 1000 + c.caso, i, c.qt[i],
                    CASE WHEN c.qt[i] <> 0 THEN round(c.vltotal[i] / c.qt[i], 4) ELSE 0 END,
                    CASE WHEN c.qt[i] <> 0 THEN round(c.vltotal[i] / c.qt[i], 4) ELSE 0 END,
                    c.vltotal[i],
                    CASE WHEN c.cancelado[i] THEN timestamp '2024-05-02 10:00' END);
        END LOOP;

        PERFORM * FROM f_ratear_desconto(1000 + c.caso);

        SELECT array_agg(itemvltotal ORDER BY itemseq) INTO obtido FROM item WHERE itemcupcod = 1000 + c.caso;
        IF obtido <> c.esperado THEN
            RAISE EXCEPTION 'case % (%): totals % expected %', c.caso, c.descricao, obtido, c.esperado;
        END IF;
        IF c.cupdesc > 0 THEN
            SELECT sum(itemvltotal) INTO soma FROM item WHERE itemcupcod = 1000 + c.caso AND itemcanchorario IS NULL;
            ASSERT soma = round(c.cuptotal, 2), format('case %s: valid items add up to %s, total %s', c.caso, soma, c.cuptotal);
        END IF;
        -- the unit price follows the line total; the list price stays
        ASSERT NOT EXISTS (SELECT 1 FROM item WHERE itemcupcod = 1000 + c.caso AND itemcanchorario IS NULL
                              AND itemqt <> 0 AND itemvlven <> round(itemvltotal / itemqt, 4)),
               format('case %s: itemvlven does not follow itemvltotal', c.caso);
        ASSERT NOT EXISTS (SELECT 1 FROM item WHERE itemcupcod = 1000 + c.caso AND itemqt <> 0
                              AND itemvltab <> round(c.vltotal[itemseq] / itemqt, 4)),
               format('case %s: itemvltab changed', c.caso);

        -- a closing resumed after a crash runs it again: nothing more happens
        SELECT count(*) INTO linhas FROM f_ratear_desconto(1000 + c.caso);
        ASSERT linhas = 0, format('case %s: second run changed %s lines', c.caso, linhas);
        SELECT array_agg(itemvltotal ORDER BY itemseq) INTO obtido FROM item WHERE itemcupcod = 1000 + c.caso;
        ASSERT obtido = c.esperado, format('case %s: second run gave %s', c.caso, obtido);
    END LOOP;
END
$$;

-- The taxes of a discounted line are worked out again on its new total, the
-- way the sale works them out.
INSERT INTO cupom (cupcod, cuplojacod, cuppdvcod, cuptotal, cupdesc) VALUES (2000, 1, 1, 27.00, 3.00);
INSERT INTO item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvltab, itemvlven, itemvltotal,
                  itemtribaliqicms, itemtribpercredbcicms, itemtribbcicms, itemtribvlicms,
                  itemtribcstpiscofinscod, itemtribaliqpis, itemtribaliqcofins, itemtribvlpis, itemtribvlcofins)
VALUES (1, 1, 2000, 1, 1, 20.00, 20.00, 20.00, 18, 0, 20.00, 3.60, '01', 0.65, 3.00, 0.13, 0.60),
       (1, 1, 2000, 2, 1, 10.00, 10.00, 10.00, 18, 38.89, 3.889, 0.7000, '49', 0, 0, 0, 0);
DO $$ BEGIN PERFORM * FROM f_ratear_desconto(2000); END $$;
DO $$
DECLARE
    a record;
    b record;
BEGIN
    SELECT * INTO a FROM item WHERE itemcupcod = 2000 AND itemseq = 1;
    SELECT * INTO b FROM item WHERE itemcupcod = 2000 AND itemseq = 2;
    ASSERT a.itemvltotal = 18.00 AND b.itemvltotal = 9.00, format('totals %s %s', a.itemvltotal, b.itemvltotal);
    ASSERT a.itemtribbcicms = 18.00 AND a.itemtribvlicms = 3.24, format('ICMS of line 1: %s %s', a.itemtribbcicms, a.itemtribvlicms);
    ASSERT a.itemtribvlpis = 0.11 AND a.itemtribvlcofins = 0.54, format('PIS/COFINS of line 1: %s %s', a.itemtribvlpis, a.itemtribvlcofins);
    -- reduced base: 38,89 % of 9,00 = 3,5001; 18 % of it = 0,63001 -> 0,6300
    ASSERT b.itemtribbcicms = 3.5001 AND b.itemtribvlicms = 0.6300, format('ICMS of line 2: %s %s', b.itemtribbcicms, b.itemtribvlicms);
    ASSERT b.itemtribvlpis = 0 AND b.itemtribvlcofins = 0, 'PIS/COFINS of a line without CST 01 changed';
END
$$;
