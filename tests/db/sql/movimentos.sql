-- Payments and their cash movements: each inserted payment yields one "VENDA"
-- movement; cancelling a payment cancels its movement; cancelling a receipt
-- cancels its valid payments and so their movements, and leaves its items.

INSERT INTO fin (fincod, findes, fintipo, finindice, fintecla) VALUES
    (1, 'DINHEIRO', 'DH', '01', 'F1'),
    (3, 'POS DEB', 'POS', '03', 'F3');
INSERT INTO abertura (abertcod, abertpdvcod, abertpdvnum, abertinihorario, abertoperadcod)
    VALUES (40, 1, '001', '2024-05-02 08:00', 11);
INSERT INTO mv (mvabertcod, mvtipo, mvvalor, mvfincod, mvfindes)
    VALUES (40, 'ABERTURA', 100, NULL, NULL);
-- two receipts of the session; the second is never cancelled here
INSERT INTO cupom (cupcod, cuplojacod, cuppdvcod, cuppdvnum, cupabertcod, cupoperadcod, cupopnfcod, cupsta, cuptotal)
    VALUES (500, 1, 1, '001', 40, 11, 214, 'ABERTO', 57.40),
           (501, 1, 1, '001', 40, 11, 214, 'ABERTO', 5.00);
INSERT INTO item (itemlojacod, itempdvcod, itemcupcod, itemseq, itemqt, itemvlven, itemvltotal, itemcanchorario)
    VALUES (1, 1, 500, 1, 1, 57.40, 57.40, NULL),
           (1, 1, 500, 2, 1, 3.00, 3.00, '2024-05-02 09:59');

-- as the payment screen writes them: cash of 50,00 on 37,40, then a card of 20,00
INSERT INTO pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq,
                 pagvalor, pagpago, pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice,
                 pagcobcod, pagcobdes, pagplpgcod, pagplpgdes, pagplpgcondicao, pagtotalcup, pagpagocup)
VALUES (900, 1, 1, 214, 500, '2024-05-02 10:00', 1, 37.40, 50.00, 12.60, 1, 'DINHEIRO', 'DH', '01',
        1, 'DINHEIRO', 1, 'A VISTA', '0', 57.40, 0),
       (901, 1, 1, 214, 500, '2024-05-02 10:01', 2, 20.00, 20.00, 0, 3, 'POS DEB', 'POS', '03',
        3, 'POS DEB', 1, 'A VISTA', '0', 57.40, 50.00);
-- a payment row without the tender's texts takes them from the tender
INSERT INTO pag (pagcod, paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagvalor,
                 pagfincod, pagcobcod, pagplpgcod)
VALUES (902, 1, 1, 214, 501, '2024-05-02 10:05', 5.00, 1, 0, 0);

CREATE TEMP VIEW saldo AS  -- the cash balance of the session, as the sale screen reads it
select valor_abertura,valor_suprimento,valor_sangria,valor_venda_dinheiro, valor_abertura+valor_suprimento+valor_venda_dinheiro-valor_sangria as valor_caixa, valor_venda_dinheiro-valor_sangria as valor_saque from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura, sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, sum(case when mvtipo='VENDA' and mvfindes='DINHEIRO' then mvvalor else 0 end) as valor_venda_dinheiro from mv where mvcanchorario is null and mvabertcod=40 ) as t ;

DO $$
DECLARE
    m record;
    esperado record;
BEGIN
    ASSERT (SELECT count(*) FROM mv WHERE mvtipo = 'VENDA') = 3, 'one VENDA movement per payment';
    FOR esperado IN
        SELECT * FROM (VALUES
            (900, 37.40, 1, 'DINHEIRO', 'DH', '01', 1, 'DINHEIRO', 'A VISTA', '0', timestamp '2024-05-02 10:00'),
            (901, 20.00, 3, 'POS DEB', 'POS', '03', 3, 'POS DEB', 'A VISTA', '0', timestamp '2024-05-02 10:01'),
            (902, 5.00, 1, 'DINHEIRO', 'DH', '01', 0, NULL, NULL, NULL, timestamp '2024-05-02 10:05')
        ) AS t(pagcod, valor, fincod, findes, fintipo, finindice, cobcod, cobdes, plpgdes, condicao, horario)
    LOOP
        SELECT * INTO STRICT m FROM mv WHERE mvpagcod = esperado.pagcod;
        ASSERT m.mvtipo = 'VENDA', format('pag %s: mvtipo %s', esperado.pagcod, m.mvtipo);
        ASSERT m.mvvalor = esperado.valor, format('pag %s: mvvalor %s', esperado.pagcod, m.mvvalor);
        ASSERT m.mvabertcod = 40 AND m.mvpdvcod = 1 AND m.mvpdvnum = '001' AND m.mvoperadcod = 11,
               format('pag %s: session/terminal/operator %s %s %s %s', esperado.pagcod,
                      m.mvabertcod, m.mvpdvcod, m.mvpdvnum, m.mvoperadcod);
        ASSERT (m.mvfincod, m.mvfindes, m.mvfintipo, m.mvfinindice)
               = (esperado.fincod, esperado.findes, esperado.fintipo, esperado.finindice),
               format('pag %s: tender %s %s %s %s', esperado.pagcod, m.mvfincod, m.mvfindes, m.mvfintipo, m.mvfinindice);
        ASSERT m.mvcobcod = esperado.cobcod AND m.mvcobdes IS NOT DISTINCT FROM esperado.cobdes
               AND m.mvplpgdes IS NOT DISTINCT FROM esperado.plpgdes
               AND m.mvplpgcondicao IS NOT DISTINCT FROM esperado.condicao,
               format('pag %s: charge/plan %s %s %s %s', esperado.pagcod, m.mvcobcod, m.mvcobdes, m.mvplpgdes, m.mvplpgcondicao);
        ASSERT m.mvcadhorario = esperado.horario, format('pag %s: mvcadhorario %s', esperado.pagcod, m.mvcadhorario);
        ASSERT m.mvcanchorario IS NULL AND m.mvcod IS NOT NULL, format('pag %s: new movement already cancelled', esperado.pagcod);
    END LOOP;
    ASSERT (SELECT valor_venda_dinheiro FROM saldo) = 42.40, 'cash sold: ' || (SELECT valor_venda_dinheiro FROM saldo);
    ASSERT (SELECT valor_caixa FROM saldo) = 142.40, 'cash in drawer: ' || (SELECT valor_caixa FROM saldo);
END
$$;

-- the supervisor cancels the card payment
UPDATE pag SET pagcanchorario = '2024-05-02 10:10', pagcancfiscalcod = 9 WHERE pagcod = 901;
DO $$
BEGIN
    ASSERT (SELECT (mvcanchorario, mvcancfiscalcod) = (timestamp '2024-05-02 10:10', 9) FROM mv WHERE mvpagcod = 901),
           'movement of the cancelled payment not cancelled';
    ASSERT (SELECT count(*) FROM mv WHERE mvcanchorario IS NOT NULL) = 1, 'other movements touched';
END
$$;

-- the supervisor cancels receipt 500, the way the sale screen writes it
UPDATE cupom SET cupsta = 'CANCELADO', cupcanchorario = '2024-05-02 10:20', cupcancfiscalcod = 7 WHERE cupcod = 500;
DO $$
BEGIN
    ASSERT (SELECT (pagcanchorario, pagcancfiscalcod) = (timestamp '2024-05-02 10:20', 7) FROM pag WHERE pagcod = 900),
           'valid payment of the cancelled receipt not cancelled';
    ASSERT (SELECT (pagcanchorario, pagcancfiscalcod) = (timestamp '2024-05-02 10:10', 9) FROM pag WHERE pagcod = 901),
           'payment cancelled earlier lost its own marks';
    ASSERT (SELECT (mvcanchorario, mvcancfiscalcod) = (timestamp '2024-05-02 10:20', 7) FROM mv WHERE mvpagcod = 900),
           'movement of the cancelled receipt''s payment not cancelled';
    ASSERT (SELECT pagcanchorario IS NULL FROM pag WHERE pagcod = 902)
           AND (SELECT mvcanchorario IS NULL FROM mv WHERE mvpagcod = 902),
           'another receipt''s payment was cancelled';
    ASSERT (SELECT mvcanchorario IS NULL FROM mv WHERE mvtipo = 'ABERTURA'), 'opening movement cancelled';
    ASSERT (SELECT count(*) FROM item WHERE itemcupcod = 500 AND itemcanchorario IS NULL) = 1
           AND (SELECT itemcanchorario FROM item WHERE itemcupcod = 500 AND itemseq = 2) = '2024-05-02 09:59',
           'items of the cancelled receipt were changed';
    ASSERT (SELECT valor_venda_dinheiro FROM saldo) = 5.00, 'cash sold after cancelling: ' || (SELECT valor_venda_dinheiro FROM saldo);
END
$$;

-- writing the cancellation again changes nothing more
UPDATE cupom SET cupcanchorario = '2024-05-02 11:00', cupcancfiscalcod = 8 WHERE cupcod = 500;
DO $$
BEGIN
    ASSERT (SELECT count(*) FROM pag WHERE pagcupcod = 500 AND pagcancfiscalcod = 8) = 0, 'payments cancelled twice';
    ASSERT (SELECT count(*) FROM mv WHERE mvcancfiscalcod = 8) = 0, 'movements cancelled twice';
END
$$;
