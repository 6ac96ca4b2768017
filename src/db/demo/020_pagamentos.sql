-- Demo tenders, charge types, payment plans and the pairs allowed.
-- The payment screen finds a tender by the start of fintecla in finindice
-- order, so F1 comes first. The descriptions are those the fiscal documents
-- and the blind closing know; cash is "DINHEIRO" with the charge "DINHEIRO",
-- which is how the cash balance and the closing find it.
INSERT INTO fin (fincod, findes, fintipo, finvinc, finindice, fintecla)
SELECT v.* FROM (VALUES
    (1,  'DINHEIRO',        'DH',     'N', '01', 'F1'),
    (2,  'CHEQUE',          'CH',     'N', '02', 'F2'),
    (3,  'POS DEB',         'POS',    'N', '03', 'F3'),
    (4,  'POS CRED',        'POS',    'N', '04', 'F4'),
    (5,  'CARTAO DEB',      'TEF',    'N', '05', 'F5'),   -- F5: debit through TEF
    (6,  'CARTAO CRED',     'TEF',    'N', '06', 'F6'),   -- F6: credit through TEF
    (7,  'PIX',             'PIX',    'N', '07', 'F7'),
    (8,  'TICKET',          'TKPOS',  'N', '08', 'F8'),
    (9,  'VALE',            'VALE',   'S', '09', 'F9'),   -- needs a customer
    (10, 'OUTROS CREDITOS', 'OUTROS', 'S', '10', 'F10'),  -- needs a customer
    (11, 'CONVENIO',        'CONV',   'S', '11', 'F11')   -- needs a customer
) AS v(fincod, findes, fintipo, finvinc, finindice, fintecla)
WHERE NOT EXISTS (SELECT 1 FROM fin f WHERE f.fincod = v.fincod);

INSERT INTO cob (cobcod, cobdes, cobfincod)
SELECT v.* FROM (VALUES
    (1,  'DINHEIRO',          1),
    (2,  'CHEQUE A VISTA',    2),
    (3,  'CHEQUE PRE-DATADO', 2),
    (4,  'POS DEB',           3),
    (5,  'POS CRED',          4),
    (6,  'CARTAO DEB',        5),
    (7,  'CARTAO CRED',       6),
    (8,  'PIX',               7),
    (9,  'TICKET',            8),
    (10, 'VALE',              9),
    (11, 'OUTROS CREDITOS',   10),
    (12, 'CONVENIO',          11)
) AS v(cobcod, cobdes, cobfincod)
WHERE NOT EXISTS (SELECT 1 FROM cob c WHERE c.cobcod = v.cobcod);

-- plpgcondicao: days of each installment separated by ";", 0 = due at once
INSERT INTO plpg (plpgcod, plpgdes, plpgcondicao)
SELECT v.* FROM (VALUES
    (1, 'A VISTA',  '0'),
    (2, '30 DIAS',  '30'),
    (3, '30/60',    '30;60'),
    (4, '30/60/90', '30;60;90')
) AS v(plpgcod, plpgdes, plpgcondicao)
WHERE NOT EXISTS (SELECT 1 FROM plpg p WHERE p.plpgcod = v.plpgcod);

-- one option for cash (no choice window), several for cheque and credit cards
INSERT INTO cred (credcobcod, credplpgcod)
SELECT v.* FROM (VALUES
    (1, 1),
    (2, 1), (3, 2), (3, 3), (3, 4),
    (4, 1),
    (5, 1), (5, 3), (5, 4),
    (6, 1),
    (7, 1), (7, 4),
    (8, 1),
    (9, 1),
    (10, 2),
    (11, 1),
    (12, 2)
) AS v(credcobcod, credplpgcod)
WHERE NOT EXISTS (SELECT 1 FROM cred c WHERE c.credcobcod = v.credcobcod AND c.credplpgcod = v.credplpgcod);
