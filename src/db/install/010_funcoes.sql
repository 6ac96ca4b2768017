-- Trigger functions and the discount spread of the local database.
-- They come before the tables: the upgrade's first text creates the triggers
-- t_cancelar_cupom, t_cancelar_pag and t_registrar_mv and fails without them.
-- plpgsql resolves table names only when a body first runs, so the tables
-- may still be missing here. Re-running this file replaces the same bodies.

-- After each inserted payment: its "VENDA" cash movement. The cash balance and
-- the closings read only these rows, one per payment.
CREATE OR REPLACE FUNCTION public.ft_registrar_mv()
RETURNS trigger
LANGUAGE plpgsql
AS $$
DECLARE
    c record;
    f record;
    v_abertcod int4;
BEGIN
    SELECT cupabertcod, cuppdvnum, cupoperadcod
      INTO c
      FROM public.cupom
     WHERE cupcod = NEW.pagcupcod;

    -- a payment of a receipt that is not on this database still lands in the
    -- latest session, so that it counts in the cash of the day
    v_abertcod := c.cupabertcod;
    IF v_abertcod IS NULL THEN
        SELECT abertcod INTO v_abertcod
          FROM public.abertura
         ORDER BY abertinihorario DESC NULLS LAST
         LIMIT 1;
    END IF;

    -- the payment row carries the tender's texts; the tender table only fills gaps
    SELECT findes, fintipo, finindice
      INTO f
      FROM public.fin
     WHERE fincod = NEW.pagfincod
     LIMIT 1;

    INSERT INTO public.mv (
        mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor,
        mvoperadcod, mvpagcod,
        mvfincod, mvfindes, mvfintipo, mvfinindice,
        mvcobcod, mvcobdes, mvplpgcod, mvplpgdes, mvplpgcondicao,
        mvobs, mvcanchorario, mvcancfiscalcod)
    VALUES (
        NEW.pagpdvcod,
        coalesce(c.cuppdvnum, (SELECT pdvnum FROM public.pdv WHERE pdvcod = NEW.pagpdvcod LIMIT 1)),
        v_abertcod,
        coalesce(NEW.pagcadhorario, localtimestamp),
        'VENDA',
        -- the amount applied to the receipt: change handed back never stays in the drawer
        coalesce(NEW.pagvalor, coalesce(NEW.pagpago, 0) - coalesce(NEW.pagtroco, 0)),
        c.cupoperadcod,
        NEW.pagcod,
        NEW.pagfincod,
        coalesce(NEW.pagfindes, f.findes),
        coalesce(NEW.pagfintipo, f.fintipo),
        coalesce(NEW.pagfinindice, f.finindice),
        NEW.pagcobcod,
        NEW.pagcobdes,
        NEW.pagplpgcod,
        NEW.pagplpgdes,
        NEW.pagplpgcondicao,
        'CONTROLE ' || NEW.pagcupcod,
        NEW.pagcanchorario,
        NEW.pagcancfiscalcod);
    RETURN NULL;
END;
$$;

-- After pagcanchorario is written: the payment's movement is cancelled with the
-- same moment and supervisor. Movements already cancelled keep their own marks.
CREATE OR REPLACE FUNCTION public.ft_cancelar_pag()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NEW.pagcanchorario IS NOT NULL THEN
        UPDATE public.mv
           SET mvcanchorario = NEW.pagcanchorario,
               mvcancfiscalcod = NEW.pagcancfiscalcod
         WHERE mvpagcod = NEW.pagcod
           AND mvtipo = 'VENDA'
           AND mvcanchorario IS NULL;
    END IF;
    RETURN NULL;
END;
$$;

-- After cupcanchorario is written: every payment of the receipt still valid is
-- cancelled with the receipt's moment and supervisor, and t_cancelar_pag takes
-- their movements along.
-- Items are left as they are. A cancelled receipt is recognised by its own row
-- (cupsta, cupcanchorario); its items keep their own marks so that the closing
-- still tells items cancelled one by one from whole receipts, and so that the
-- document of a receipt cancelled after authorisation (the items query reads
-- only items without itemcanchorario) can still be rebuilt, queried and printed.
CREATE OR REPLACE FUNCTION public.ft_cancelar_cupom()
RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
    IF NEW.cupcanchorario IS NOT NULL THEN
        UPDATE public.pag
           SET pagcanchorario = NEW.cupcanchorario,
               pagcancfiscalcod = NEW.cupcancfiscalcod
         WHERE pagcupcod = NEW.cupcod
           AND pagcanchorario IS NULL;
    END IF;
    RETURN NULL;
END;
$$;

-- Spreads the discount on the total over the valid items when the receipt closes.
-- cuptotal already holds the discounted total (gross - cupdesc); the items still
-- add up to the gross total. Afterwards the valid items add up, to the cent, to
-- cuptotal rounded to two decimals:
--   * each line with a positive total is first taken to the cent, then loses its
--     share of the difference in proportion to that total, truncated to the cent;
--     the cents left over go one each to the lines that lost most to the
--     truncation (ties: the larger line, then the later one);
--   * itemvltotal gets the new total and itemvlven the new unit price
--     (4 decimals); itemvltab keeps the list price, so list minus sold price is
--     the line's whole discount, as the documents and the closing read it;
--   * the ICMS base and value, and PIS/COFINS for CST 01, are worked out again
--     on the new total, the way the sale works them out.
-- Without a discount, or once the items already add up to the total, nothing
-- changes, so running it again (a closing resumed after a crash) is harmless.
-- Returns the lines it changed.
CREATE OR REPLACE FUNCTION public.f_ratear_desconto(p_cupcod integer)
RETURNS TABLE (
    rat_itemcod integer,
    rat_itemseq integer,
    rat_vlanterior numeric,
    rat_vldesconto numeric,
    rat_vltotal numeric,
    rat_vlven numeric)
LANGUAGE plpgsql
AS $$
DECLARE
    v_total numeric;
    v_desc numeric;
BEGIN
    SELECT round(coalesce(cuptotal, 0), 2), coalesce(cupdesc, 0)
      INTO v_total, v_desc
      FROM public.cupom
     WHERE cupcod = p_cupcod
       FOR UPDATE;
    IF NOT FOUND OR v_desc <= 0 THEN
        RETURN;
    END IF;

    RETURN QUERY
    WITH linhas AS (
        SELECT i.itemcod, i.itemseq, i.itemqt, i.itemvltotal,
               round(coalesce(i.itemvltotal, 0), 2) AS base,
               i.itemtribpercredbcicms, i.itemtribaliqicms,
               i.itemtribcstpiscofinscod, i.itemtribaliqpis, i.itemtribaliqcofins
          FROM public.item i
         WHERE i.itemcupcod = p_cupcod
           AND i.itemcanchorario IS NULL
           FOR UPDATE
    ), alvo AS (
        SELECT least(sum(base) - v_total, sum(base) FILTER (WHERE base > 0)) AS tirar,
               sum(base) FILTER (WHERE base > 0) AS positivo
          FROM linhas
    ), parte AS (
        SELECT l.*, a.tirar,
               l.base * a.tirar / a.positivo AS exata,
               trunc(l.base * a.tirar / a.positivo, 2) AS piso
          FROM linhas l
          CROSS JOIN alvo a
         WHERE l.base > 0
           AND a.tirar > 0
    ), ordem AS (
        SELECT p.*,
               row_number() OVER (ORDER BY p.exata - p.piso DESC, p.base DESC,
                                           p.itemseq DESC NULLS LAST, p.itemcod DESC) AS pos,
               round((p.tirar - sum(p.piso) OVER ()) * 100) AS sobra
          FROM parte p
    ), novo AS (
        SELECT o.*,
               o.base - o.piso - CASE WHEN o.pos <= o.sobra THEN 0.01 ELSE 0 END AS total
          FROM ordem o
    ), calc AS (
        SELECT n.*,
               CASE WHEN coalesce(n.itemtribpercredbcicms, 0) > 0
                        THEN trunc(n.itemtribpercredbcicms * n.total / 100, 4)
                    WHEN coalesce(n.itemtribaliqicms, 0) > 0
                        THEN n.total
                    ELSE 0
               END AS bc
          FROM novo n
    )
    UPDATE public.item i
       SET itemvltotal = c.total,
           itemvlven = CASE WHEN coalesce(c.itemqt, 0) <> 0
                            THEN round(c.total / c.itemqt, 4)
                            ELSE i.itemvlven END,
           itemtribbcicms = c.bc,
           itemtribvlicms = trunc(coalesce(c.itemtribaliqicms, 0) * c.bc / 100, 4),
           itemtribvlpis = CASE WHEN c.itemtribcstpiscofinscod = '01'
                                THEN trunc(coalesce(c.itemtribaliqpis, 0) * c.bc / 100, 2)
                                ELSE i.itemtribvlpis END,
           itemtribvlcofins = CASE WHEN c.itemtribcstpiscofinscod = '01'
                                   THEN trunc(coalesce(c.itemtribaliqcofins, 0) * c.bc / 100, 2)
                                   ELSE i.itemtribvlcofins END
      FROM calc c
     WHERE i.itemcod = c.itemcod
    RETURNING i.itemcod, i.itemseq, c.itemvltotal, c.itemvltotal - c.total, i.itemvltotal, i.itemvlven;
END;
$$;
