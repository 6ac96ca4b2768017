-- The store's concentrator: the master data the back office publishes for
-- its terminals, in the terminal's own column names (schema pdv). Every
-- table a terminal downloads incrementally has a change-time column that the
-- triggers below keep current, so a row changed here (a new price) comes
-- after the terminal's last download. Runs again without changing anything.
CREATE SCHEMA IF NOT EXISTS pdv;
-- the terminals' tier query names descqtdei without its schema
ALTER ROLE CURRENT_USER SET search_path = pdv, public;
SET search_path = pdv, public;

CREATE TABLE IF NOT EXISTS pdv.emp (
    empcod int4 NOT NULL CONSTRAINT pk_emp PRIMARY KEY,
    empcnpj varchar(18) NOT NULL,
    empie varchar(20),
    empdes varchar(120) NOT NULL,
    empfan varchar(120),
    empfone varchar(15),
    empcep int4,
    emprua varchar(120),
    empendernum varchar(10),
    empendercompl varchar(120),
    empbai varchar(120),
    empmun varchar(80),
    empmuncod int4,
    empuf bpchar(2),
    empufcod int4,
    empregtrib bpchar(2),
    empenviarcodbarsefaz bpchar(1) DEFAULT 'S',
    empaliqpis numeric(14, 4),
    empaliqcofins numeric(14, 4)
);

CREATE TABLE IF NOT EXISTS pdv.trib (
    tribcod int4 NOT NULL CONSTRAINT pk_tributacao PRIMARY KEY,
    tribdes varchar(120),
    tribcfopcod int4,
    tribcsosncod int4,
    tribicms numeric(14, 4),
    tribcst varchar(10),
    tribpercredbcicms numeric(14, 4),
    trib_ben_cbenef varchar(10)
);

CREATE TABLE IF NOT EXISTS pdv.pro (
    procod int4 NOT NULL,
    procodbar varchar(14),
    prosta bpchar(1) NOT NULL DEFAULT 'A',
    prodes varchar(120),
    prodesreduzida varchar(30),
    proembcod int4 NOT NULL,
    protipoemb bpchar(1) NOT NULL DEFAULT 'U',
    proemb varchar(20),
    proun varchar(10),
    promult numeric(14, 4),
    provl numeric(14, 4),
    prodesc numeric(14, 4),
    proncm varchar(40),
    protribcod int4,
    probalanca bpchar(1),
    procstpiscofinscod varchar(2),
    procest varchar(15),
    prodtalt timestamp,
    prodtatualizacao timestamptz NOT NULL DEFAULT now(),
    CONSTRAINT pk_pro PRIMARY KEY (procod, proembcod)
);

CREATE TABLE IF NOT EXISTS pdv.cli (
    clicod int4 NOT NULL CONSTRAINT pk_cli PRIMARY KEY,
    clicnpjcpf varchar(18),
    clides varchar(120),
    clifan varchar(120),
    clicontrib bpchar(1),
    clifone varchar(15),
    clicep int4,
    clirua varchar(120),
    cliendernum varchar(10),
    cliendercompl varchar(120),
    clibai varchar(120),
    climun varchar(80),
    climuncod int4,
    cliuf bpchar(2),
    clipufcod int4,
    clilimcred numeric(14, 2),
    clidtatualizacao timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS pdv.usu (
    usucod int4 NOT NULL CONSTRAINT pk_usu PRIMARY KEY,
    usuusuario varchar(30),
    ususenha varchar(32),
    usudesc numeric(14, 4),
    usuperfilfiscal varchar(1),
    usuperfiloperador varchar(1),
    usudtatualizacao timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS pdv.descqtde (
    dqlojacod int4 NOT NULL DEFAULT 1,
    dqcod int4 NOT NULL CONSTRAINT descqtde_pk PRIMARY KEY,
    dqsta varchar(1) NOT NULL DEFAULT 'A',
    dqdtini date,
    dqdtfim date,
    dqprocod int4 NOT NULL,
    dquvecod int4 NOT NULL,
    descqtdedtatualizacao timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS pdv.descqtdei (
    dqidqcod int4 NOT NULL,
    dqiqtde int4 NOT NULL,
    dqiqtate int4 NOT NULL,
    dqitaxa numeric(14, 4) NOT NULL,
    dqivl numeric(14, 4),
    CONSTRAINT descqtdei_pk PRIMARY KEY (dqidqcod, dqiqtde)
);

-- The download asks "changed after my last stamp": these indexes answer it.
CREATE INDEX IF NOT EXISTS idx_pro_dtatualizacao ON pdv.pro (prodtatualizacao);
CREATE INDEX IF NOT EXISTS idx_cli_dtatualizacao ON pdv.cli (clidtatualizacao);
CREATE INDEX IF NOT EXISTS idx_usu_dtatualizacao ON pdv.usu (usudtatualizacao);
CREATE INDEX IF NOT EXISTS idx_descqtde_dtatualizacao ON pdv.descqtde (descqtdedtatualizacao);

-- The change time is the writer's clock at the moment of the write (not its
-- transaction's start), whatever the writer put in the column.
CREATE OR REPLACE FUNCTION pdv.marcar_alteracao() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    NEW := jsonb_populate_record(NEW, jsonb_build_object(TG_ARGV[0], clock_timestamp()));
    RETURN NEW;
END
$$;

-- A tier changed marks its discount changed: the terminal downloads tiers
-- with their discount.
CREATE OR REPLACE FUNCTION pdv.marcar_desconto() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    UPDATE pdv.descqtde SET dqsta = dqsta
     WHERE dqcod = CASE WHEN TG_OP = 'DELETE' THEN OLD.dqidqcod ELSE NEW.dqidqcod END;
    RETURN NULL;
END
$$;

DO $$
DECLARE
    r record;
BEGIN
    FOR r IN SELECT * FROM (VALUES ('pro', 'prodtatualizacao'), ('cli', 'clidtatualizacao'),
                                   ('usu', 'usudtatualizacao'), ('descqtde', 'descqtdedtatualizacao'))
                           AS t(tabela, coluna)
    LOOP
        EXECUTE format('DROP TRIGGER IF EXISTS tg_%s_alteracao ON pdv.%I', r.tabela, r.tabela);
        EXECUTE format('CREATE TRIGGER tg_%s_alteracao BEFORE INSERT OR UPDATE ON pdv.%I '
                       'FOR EACH ROW EXECUTE FUNCTION pdv.marcar_alteracao(%L)', r.tabela, r.tabela, r.coluna);
    END LOOP;
END
$$;
DROP TRIGGER IF EXISTS tg_descqtdei_alteracao ON pdv.descqtdei;
CREATE TRIGGER tg_descqtdei_alteracao AFTER INSERT OR UPDATE OR DELETE ON pdv.descqtdei
    FOR EACH ROW EXECUTE FUNCTION pdv.marcar_desconto();
