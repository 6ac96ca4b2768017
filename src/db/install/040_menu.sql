-- Entries of the management menu and the users' permissions on them.
CREATE TABLE IF NOT EXISTS public.menu (
    menucod int4 NOT NULL,
    menudes text,
    menugrupo int4,
    menuatalho text,
    menuform text,
    menuativo text,
    CONSTRAINT pk_menu PRIMARY KEY (menucod)
);
ALTER TABLE public.menu OWNER TO postgres;
GRANT ALL ON TABLE public.menu TO postgres;

-- privmenuform matches menu.menuform, privusulogin usu.usuusuario
CREATE TABLE IF NOT EXISTS public.priv (
    privmenuform text NOT NULL,
    privusulogin text NOT NULL,
    priva text,
    privi text,
    prive text,
    CONSTRAINT pk_priv PRIMARY KEY (privmenuform, privusulogin)
);
ALTER TABLE public.priv OWNER TO postgres;
GRANT ALL ON TABLE public.priv TO postgres;
