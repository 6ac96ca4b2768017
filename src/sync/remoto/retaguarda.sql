-- The store's back office as the terminals see it: the receipts they upload
-- (schema pdv, keyed by store, terminal and the terminal's own code, so a
-- receipt sent twice is refused or skipped) and the financial tables the
-- cash closing writes its differences to. Run as the back office's own role
-- at every start; every statement may run again.
set client_min_messages = warning;  -- quiet on the runs that find it all there
create schema if not exists pdv;

create table if not exists pdv.cupom (
  cupcod integer not null, cuplojacod integer not null, cuppdvcod integer not null,
  cupnum integer, cupserie integer, cupsta varchar, cupopnfcod integer, cupoperadcod integer,
  cupinihorario timestamp, cupclicod integer, cupclicnpjcpf varchar, cupclides varchar,
  cupclifan varchar, cupclicontrib varchar, cupclifone varchar, cupclicep integer,
  cupclirua varchar, cupcliendernum varchar, cupcliendercompl varchar, cupclibai varchar,
  cupclimun varchar, cupclimuncod integer, cupcliuf varchar, cupnotalegal varchar,
  cuptotalhorario timestamp, cupfimhorario timestamp, cupcanchorario timestamp, cupcancfiscalcod integer,
  cuptotal numeric(14,4), cuppago numeric(14,4), cuptroco numeric(14,4), cupdesc numeric(14,4),
  cupdescfiscalcod integer, cupdeschorario timestamp, cuppdvnum varchar, cupabertcod integer,
  cupprochorario timestamp, cupsefazchave varchar, cupsefazsituacao varchar, cupsefazhorario timestamp,
  cupsefazusuparcod integer, cupsefazprotocolo text, cupsefazmens text, cupsefazxml text,
  cupsefazxmlnaoautorizado text, cupvendcod integer, cupsefazinfprotdigval varchar,
  constraint pk_pdv_cupom primary key (cuplojacod, cuppdvcod, cupcod)
);

create table if not exists pdv.item (
  itemcod integer not null, itemlojacod integer not null, itempdvcod integer not null, itemopnfcod integer,
  itemcupcod integer not null, itemcadhorario timestamp, itemseq integer, itemcodbar varchar,
  itemprocod integer, itemproembcod integer, itemtipoemb varchar, itemprodes varchar,
  itemprodesreduzida varchar, itemproemb varchar, itemproun varchar, itempromult numeric(14,4),
  itemqt numeric(14,4), itemvltab numeric(14,4), itemvlven numeric(14,4), itemvltotal numeric(14,4),
  itemncm varchar, itemtribcfopcod integer, itemtribcsosncod integer, itemtribpercredbcicms numeric(14,4),
  itemtribbcicms numeric(14,4), itemtribaliqicms numeric(14,4), itemtribvlicms numeric(14,4),
  itemtribvloutros numeric(14,4), itemtribcst varchar, itemcanchorario timestamp, itemcancfiscalcod integer,
  itemdescfiscalcod integer, itemdeschorario timestamp, itemtribcstpiscofinscod varchar,
  itemtribaliqpis numeric(14,4), itemtribaliqcofins numeric(14,4), itemtribvlpis numeric(14,4),
  itemtribvlcofins numeric(14,4),
  constraint pk_pdv_item primary key (itemlojacod, itempdvcod, itemcod),
  constraint fk_pdv_item_cupom foreign key (itemlojacod, itempdvcod, itemcupcod)
    references pdv.cupom (cuplojacod, cuppdvcod, cupcod)
);

create table if not exists pdv.pag (
  pagcod integer not null, paglojacod integer not null, pagpdvcod integer not null, pagopnfcod integer,
  pagcupcod integer not null, pagcadhorario timestamp, pagseq integer, pagvalor numeric(14,4),
  pagpago numeric(14,4), pagtroco numeric(14,4), pagfincod integer, pagfindes varchar,
  pagfintipo varchar, pagfinindice varchar, pagcobcod integer, pagcobdes varchar,
  pagplpgcod integer, pagplpgdes varchar, pagplpgcondicao varchar, pagcanchorario timestamp,
  pagcancfiscalcod integer, pagtotalcup numeric(14,4), pagpagocup numeric(14,4),
  constraint pk_pdv_pag primary key (paglojacod, pagpdvcod, pagcod),
  constraint fk_pdv_pag_cupom foreign key (paglojacod, pagpdvcod, pagcupcod)
    references pdv.cupom (cuplojacod, cuppdvcod, cupcod)
);

create table if not exists pdv.parc (
  parccod integer not null, parclojacod integer not null, parcpdvcod integer not null, parcopnfcod integer,
  parccupcod integer not null, parcpagcod integer not null, parccadhorario timestamp, parcseq integer,
  parcvalor numeric(14,4), parcpago numeric(14,4), parcdtvenc timestamp, parccheqbanco integer,
  parccheqag varchar, parccheqcc varchar, parccheqnum varchar, parccheqemitente varchar,
  constraint pk_pdv_parc primary key (parclojacod, parcpdvcod, parccod),
  constraint fk_pdv_parc_pag foreign key (parclojacod, parcpdvcod, parcpagcod)
    references pdv.pag (paglojacod, pagpdvcod, pagcod)
);

-- What the back office's own processing of an uploaded receipt leaves: one
-- row per receipt, so a call made twice is seen.
create table if not exists pdv.cupom_processado (
  cpcupcod integer not null, cplojacod integer not null, cppdvcod integer not null,
  cpvezes integer not null default 1, cphorario timestamp not null default now(),
  constraint pk_pdv_cupom_processado primary key (cplojacod, cppdvcod, cpcupcod)
);

create or replace function public.f_processar_cupom(p_cupcod integer, p_lojacod integer, p_pdvcod integer)
returns integer language plpgsql as $$
begin
  if not exists (select 1 from pdv.cupom where cupcod = p_cupcod and cuplojacod = p_lojacod and cuppdvcod = p_pdvcod) then
    raise exception 'Cupom % da loja % PDV % não encontrado na retaguarda', p_cupcod, p_lojacod, p_pdvcod;
  end if;
  insert into pdv.cupom_processado (cpcupcod, cplojacod, cppdvcod) values (p_cupcod, p_lojacod, p_pdvcod)
  on conflict on constraint pk_pdv_cupom_processado
  do update set cpvezes = pdv.cupom_processado.cpvezes + 1, cphorario = now();
  return 1;
end $$;

-- Financial documents (accounts receivable/payable) and their status history.
create sequence if not exists public.seq_doc as integer;

create table if not exists public.confconta (
  confconta_tc_falta integer not null,
  confconta_tc_sobra integer not null
);
insert into public.confconta (confconta_tc_falta, confconta_tc_sobra)
select 21, 22 where not exists (select 1 from public.confconta);

create table if not exists public.doc (
  docempparcod integer not null, doccod integer not null, doctipo character(3), docsta character(2),
  docdsta timestamp without time zone, docfunparcod integer, docdlan timestamp without time zone,
  docdvenc date, docv numeric(14,4) not null default 0, doctccod integer, docnum character varying(18),
  docdevparcod integer, docobs text, docdvenco date, doc_d_competencia date, doc_cart_codigo integer,
  doc_conta_id integer not null, doc_cc_id integer not null, doc_notafiscal character varying(20),
  docdonocxcod integer, docdonousuparcod integer, docdonodt timestamp without time zone, docparc text,
  constraint pk_doc primary key (docempparcod, doccod)
);

create table if not exists public.docs (
  docsdocempparcod integer not null, docsdoccod integer not null, docsdocsta character(2) not null,
  docsd timestamp without time zone not null, docsfunparcod integer,
  constraint fk_docs_doc foreign key (docsdocempparcod, docsdoccod) references public.doc (docempparcod, doccod)
);
