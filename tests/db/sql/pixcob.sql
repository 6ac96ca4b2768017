-- The record of PIX charges: a charge is known by its txid once, starts
-- waiting, and one payment row books one charge at most.
INSERT INTO pixcob (pixcobcupcod, pixcobtxid, pixcobvalor) VALUES (1, 'txid0000000000000000000000a', 10),
                                                                   (1, 'txid0000000000000000000000b', 10);
DO $$
BEGIN
    ASSERT (SELECT count(*) FROM pixcob WHERE pixcobstatus = 'ATIVA' AND pixcobpagcod IS NULL
               AND pixcobcadhorario IS NOT NULL) = 2, 'a new charge is not waiting and unbooked';
    UPDATE pixcob SET pixcobpagcod = 7 WHERE pixcobtxid = 'txid0000000000000000000000a';
    BEGIN
        UPDATE pixcob SET pixcobpagcod = 7 WHERE pixcobtxid = 'txid0000000000000000000000b';
        RAISE EXCEPTION 'one payment row booked two charges';
    EXCEPTION WHEN unique_violation THEN NULL;
    END;
    BEGIN
        INSERT INTO pixcob (pixcobcupcod, pixcobtxid, pixcobvalor) VALUES (2, 'txid0000000000000000000000a', 5);
        RAISE EXCEPTION 'the same txid recorded twice';
    EXCEPTION WHEN unique_violation THEN NULL;
    END;
END
$$;
