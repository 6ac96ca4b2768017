-- Demo store: the store, one terminal in homologation, the sale state, the two
-- sale operations, the users, the scale and the management menu.
-- Applied after the installation. Rows that exist are left alone (a terminal
-- that already sold keeps its numbering), so the file can run again.

-- Regular regime (anything but "SN" issues with CRT 3): CST, ICMS and PIS/COFINS
-- values are worked out and sent. CNPJ and state registration carry valid
-- check digits; they belong to no real company.
INSERT INTO emp (empcod, empcnpj, empie, empdes, empfan, empfone, empcep, emprua, empendernum,
                 empendercompl, empbai, empmun, empmuncod, empuf, empufcod, empregtrib,
                 empenviarcodbarsefaz, empaliqpis, empaliqcofins)
VALUES (1, '12345678000195', '110123453002', 'VELMORA COMERCIO DE ALIMENTOS LTDA', 'MERCADO VELMORA',
        '1133334444', 1310100, 'AVENIDA PAULISTA', '1000', 'LOJA 1', 'BELA VISTA', 'SAO PAULO', 3550308,
        'SP', 35, '3', 'S', 0.65, 3.00)
ON CONFLICT ON CONSTRAINT pk_emp DO NOTHING;

-- 214 is the fiscal-coupon operation the document manager recognises
INSERT INTO opnf (opnfcod, opnfdes, opnfsta)
SELECT v.* FROM (VALUES
    (214, 'VENDA A CONSUMIDOR - NFC-E', 'GC'),
    (900, 'VENDA SEM DOCUMENTO FISCAL', 'G')
) AS v(opnfcod, opnfdes, opnfsta)
WHERE NOT EXISTS (SELECT 1 FROM opnf o WHERE o.opnfcod = v.opnfcod);

-- The receipt printer's port is "RAW:" followed by pdvimpressoranfce (the
-- program adds the prefix); here a file that collects what would be printed.
INSERT INTO pdv (pdvcod, pdvdes, pdvnum, pdvsta, pdvlojacod, pdvsaldo,
                 pdvusagaveta, pdvusabalanca, pdvusatef, pdvdirsinc, pdvdirxml,
                 pdvsefazambiente, pdvimpressoranfce, pdvpreviewdanfe, pdvcertnumserie, pdvidcsc, pdvcsc,
                 pdvseqnf, pdvserienf, pdvseqdoc, pdvseriedoc, pdvopnfnf, pdvopnfdoc, pdvcxcod,
                 pdvambientedesc, pdvusarca, pdvusaclientecart, pdvimprimeped, pdvpermitefecharcaixa,
                 pdvenvcont, pdvusabuscaproduto, pdvtefrede, pdvusasincronismo, pdvusasat,
                 pdvimpressoramodelo, pdvnfessltype, pdvnfesslcryptlib, pdvnfesslhttplib, pdvnfessllib,
                 pdvnfesslxmlsignlib, pdvpixpsp, pdvpixambiente, pdvpixtimeout, pdvpixtipochave,
                 pdvusaconcentrador, pdvusadesc, pdvvlmaxsobrafalta, pdv_inf_compl, pdv_usa_fech_cego)
SELECT 1, 'CAIXA 01', '001', 'A', 1, 0,
       'S', 'N', 'N', '/tmp/velmorapdv/sinc', '/tmp/velmorapdv/xml',
       'H', '/tmp/velmorapdv/impressora.prn', 'N', NULL, '000001', '0123456789ABCDEF0123456789ABCDEF0123',
       0, 1, 0, 1, 214, 900, 1,
       'I', 'N', 'N', 'S', 'S',
       'S', 'S', 'DEMO', 'N', 'N',
       '1 =ppEscPosEpson', 'LT_TLSv1_2', 'cryOpenSSL', 'httpOpenSSL', 'libOpenSSL',
       'xsLibXml2', 'PixPDV', 'H', 30, 'tchAleatoria',
       'N', 'S', 50.00, 'DOCUMENTO DE DEMONSTRACAO', 'N'
WHERE NOT EXISTS (SELECT 1 FROM pdv);

INSERT INTO estado (estdes, estdt)
SELECT 'LIVRE', timestamp '2024-01-01 08:00'
WHERE NOT EXISTS (SELECT 1 FROM estado);

-- Passwords are stored as the MD5 of the text; logins are case-sensitive.
INSERT INTO usu (usucod, usuusuario, ususenha, usudesc, usuperfilfiscal, usuperfiloperador)
VALUES (1, 'operador',  md5('1234'), 5,   'N', 'S'),
       (2, 'operador2', md5('1234'), 5,   'N', 'S'),
       (3, 'fiscal',    md5('4321'), 100, 'S', 'N')
ON CONFLICT ON CONSTRAINT pk_usu DO NOTHING;

-- Scale settings (used only when the terminal is set to use a scale);
-- balbalanca is the model number the scale layer expects.
INSERT INTO bal (balcod, balfabricante, balmodelo, balserie, balpdvcod, balporta, balbalanca, balvelocidade)
VALUES (1, 'TOLEDO', 'PRIX 3 FIT', '000001', 1, '/dev/ttyUSB0', '2', 9600)
ON CONFLICT ON CONSTRAINT pk_bal DO NOTHING;
DO $$
BEGIN
    PERFORM setval('bal_balcod_seq', greatest((SELECT max(balcod) FROM bal), (SELECT last_value FROM bal_balcod_seq)));
END
$$;

-- Management menu, by page: 1 "Operações de Caixa", 2 "Exportação",
-- 3 "Configurações", 4 "Administração". menuatalho is the function key's
-- number (0: none); menuform names the window or the menu command.
INSERT INTO menu (menucod, menudes, menugrupo, menuatalho, menuform, menuativo)
VALUES (1,  'Abrir Caixa',          1, '1', 'TFormAbrirCX',       'S'),
       (2,  'Suprimento',           1, '2', 'TFormSuprimento',    'S'),
       (3,  'Sangria',              1, '3', 'TFormSangria',       'S'),
       (4,  'Abrir Gaveta',         1, '4', 'bbAbrirGaveta',      'S'),
       (5,  'Fechamento Caixa',     1, '5', 'TFormFechCX',        'S'),
       (6,  'Fechamento Cego',      1, '5', 'TFormFechCego',      'S'),
       (7,  'Cadastro PDV',         1, '0', 'bbCadastro',         'S'),
       (8,  'Exportar Movimento',   2, '0', 'bbExportar',         'S'),
       (9,  'Configurações',        3, '0', 'bbSalvar',           'S'),
       (10, 'Processar Tributação', 4, '0', 'BitBtn3',            'S')
ON CONFLICT ON CONSTRAINT pk_menu DO NOTHING;

-- the supervisor may use every entry
INSERT INTO priv (privmenuform, privusulogin, priva, privi, prive)
SELECT menuform, 'fiscal', 'S', 'S', 'S'
  FROM menu
 WHERE menucod BETWEEN 1 AND 10
ON CONFLICT ON CONSTRAINT pk_priv DO NOTHING;
