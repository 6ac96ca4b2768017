// Lookups on a 1,000,000-product catalogue: one keystroke of the product
// search (contains-text, any case, first page of rows) and the barcode and
// code look-ups of the input line.
//
// The catalogue reads like a store's: "KIND BRAND VARIANT SIZE", a few kinds
// very common (a search for one of them matches tens of thousands of rows
// that all sort together), brands from common to rare. The keystrokes are
// words typed letter by letter: kinds, brands, variants, sizes, two-word
// searches, lower case and accents, and words that match nothing.
//
// The search summary is built first, as the program's start-up does after a
// large download (product_search_index_build_ms).
//
// VELMORA_BENCH_CLUSTER=1 stores the table in description order first
// (CLUSTER); VELMORA_BENCH_DETALHE=N prints the N slowest keystrokes.
#include <QCoreApplication>
#include <algorithm>
#include <random>

#include "Medir.h"
#include "Terminal.h"
#include "sale/IndiceBusca.h"
#include "sale/Pesquisa.h"

namespace {

const char* kCatalogo = R"SQL(
select setseed(0.42);
create temp table w_cat as select row_number() over () as i, w from unnest(array[
 'ARROZ','FEIJAO','ACUCAR','CAFE','LEITE','OLEO','MACARRAO','BISCOITO','FARINHA DE TRIGO','SAL',
 'SABAO EM PO','DETERGENTE','SHAMPOO','CONDICIONADOR','SABONETE','CREME DENTAL','PAPEL HIGIENICO','AMACIANTE',
 'DESINFETANTE','ESPONJA','REFRIGERANTE','SUCO','AGUA MINERAL','CERVEJA','VINHO','ACHOCOLATADO','IOGURTE',
 'MANTEIGA','MARGARINA','QUEIJO','PRESUNTO','SALSICHA','LINGUICA','FRANGO','CARNE','PEIXE','ATUM','SARDINHA',
 'MILHO VERDE','ERVILHA','MOLHO DE TOMATE','EXTRATO DE TOMATE','MAIONESE','KETCHUP','MOSTARDA','VINAGRE','AZEITE',
 'TEMPERO','CHOCOLATE','BALA','PÃO DE FORMA','AÇÚCAR CRISTAL','FEIJÃO PRETO','RAÇÃO','FRALDA','ABSORVENTE',
 'LÂMPADA','PILHA','CARVÃO','FÓSFORO','AVEIA','GRANOLA','CEREAL MATINAL','GELATINA','PUDIM','LEITE CONDENSADO',
 'CREME DE LEITE','FERMENTO','AMIDO DE MILHO','FUBA','TAPIOCA','PIPOCA','AMENDOIM','CASTANHA','UVA PASSA','GELEIA',
 'MEL','ADOCANTE','CHA','CAPPUCCINO','ENERGETICO','ISOTONICO','CACHACA','VODKA','WHISKY','ESPUMANTE','SUCO EM PO',
 'REFRESCO','AGUA DE COCO','LEITE EM PO','REQUEIJAO','CREAM CHEESE','RICOTA','MUSSARELA','PARMESAO','SALAME',
 'MORTADELA','BACON','HAMBURGUER','NUGGETS','LASANHA','PIZZA','SORVETE','PICOLE','BATATA PALHA','SALGADINHO',
 'TORRADA','BOLACHA','WAFER','CHICLETE','DESODORANTE','PERFUME','HIDRATANTE','PROTETOR SOLAR','ESCOVA DENTAL',
 'FIO DENTAL','ENXAGUANTE BUCAL','APARELHO DE BARBEAR','ALGODAO','COTONETE','LIMPADOR MULTIUSO','ALVEJANTE',
 'LUSTRA MOVEIS','INSETICIDA','SACO DE LIXO','PAPEL TOALHA','GUARDANAPO','FILME PVC','PAPEL ALUMINIO','VELA',
 'COPO DESCARTAVEL','PRATO DESCARTAVEL','TALHER DESCARTAVEL','CANUDO','PANO DE CHAO','VASSOURA','RODO','BALDE',
 'LUVA','PREGADOR','CADERNO','CANETA','LAPIS','BORRACHA','COLA','TESOURA','FITA ADESIVA','ENVELOPE',
 'PAPEL SULFITE','GRAMPEADOR','RACAO GATO','AREIA SANITARIA','PETISCO CAES','COLEIRA','BRINQUEDO','BOLA','BONECA',
 'CARRINHO','QUEBRA CABECA','JOGO','CAMISETA','MEIA','CUECA','CALCINHA','CHINELO','TOALHA','LENCOL','TRAVESSEIRO',
 'COBERTOR','CORTINA','PANELA','FRIGIDEIRA','COPO DE VIDRO','XICARA','PRATO','TALHER','FACA','POTE PLASTICO',
 'GARRAFA TERMICA','ASSADEIRA','TOMADA','EXTENSAO','CABO USB','CARREGADOR','FONE DE OUVIDO','MOUSE','TECLADO',
 'PEN DRIVE','CARTAO DE MEMORIA','BATERIA','OLEO MOTOR','ADITIVO RADIADOR','CERA AUTOMOTIVA','LIMPA VIDROS',
 'AROMATIZANTE','TAPETE','CAPA VOLANTE','PALHETA','LAMPADA FAROL','FLUIDO FREIO']) w;
-- kind k weighs 1/sqrt(k): the first kinds are large, most are small
create temp table w_catcum as
  select i, w, sum(1 / sqrt(i)) over (order by i) / (select sum(1 / sqrt(i)) from w_cat) as ate from w_cat;
create temp table w_marca as select row_number() over () as i, w from (
  select distinct s1 || s2 || s3 as w from
   unnest(array['BRA','VEL','MO','SOL','TRI','CA','DO','LU','MAR','NOR','FLO','PRI','SAN','VI','ZE','QUI','GRA',
                'PE','TA','RU']) s1,
   unnest(array['SIL','RA','TE','NO','LI','VA','MA','RO','BE','DI']) s2,
   unnest(array['','X','NA','LAR','TO','NI','CO','LE']) s3 order by 1 limit 1500) m;
create temp table w_var as select row_number() over () as i, w from unnest(array[
 'TRADICIONAL','INTEGRAL','DESNATADO','LIGHT','ZERO','ORIGINAL','PREMIUM','EXTRA','ESPECIAL','CLASSICO',
 'MORANGO','CHOCOLATE','BAUNILHA','LIMAO','LARANJA','UVA','COCO','NEUTRO','LAVANDA','ERVA DOCE',
 'TIPO 1','TIPO 2','PARBOILIZADO','CARIOCA','REFINADO','AZUL','VERDE','VERMELHO','PRETO','BRANCO',
 'INFANTIL','ADULTO','FAMILIA','KIT','PROMO','SACHE','REFIL','SQUEEZE','LATA','PET']) w;
create temp table w_tam as select row_number() over () as i, w from unnest(array[
 '1KG','5KG','500G','200G','1L','2L','350ML','600ML','90G','12UN','6UN','400G','250G','800G','1,5L',
 '100G','150G','300G','750ML','473ML','269ML','2KG','3UN','4UN','P','M','G','GG','30CM','50M']) w;
insert into pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb,
                 proun, promult, provl, proncm, protribcod, probalanca)
select 100000 + g, '789' || lpad(g::text, 9, '0') || '0', 'A',
       c.w || ' ' || m.w || ' ' || v.w || ' ' || t.w, left(c.w || ' ' || m.w, 30), 1, 'U', 'UN', 'UN', 1,
       (g % 5000) / 100.0 + 1, '22021000', 1, 'N'
  from (select g, random() as rc, 1 + floor(1500 * power(random(), 2))::int mi,
               1 + floor(random() * 40)::int vi, 1 + floor(random() * 30)::int ti
          from generate_series(1, 1000000) g) r
  join lateral (select w from w_catcum where ate >= r.rc order by i limit 1) c on true
  join w_marca m on m.i = r.mi join w_var v on v.i = r.vi join w_tam t on t.i = r.ti;
)SQL";

// Typed letter by letter. Kinds (large, small, two words, a word inside a
// kind's name), brands (common to rare), variants and sizes spread over all
// kinds, a kind and a brand, lower case and accents, nothing at all.
const char* kPalavras[] = {
    "ARROZ",      "CAFE",       "LEITE",       "CERVEJA",   "SABONETE",     "DETERGENTE", "IOGURTE",
    "REFRIGERANTE", "VODKA",    "CANETA",      "PILHA",     "TOMATE",       "DENTAL",     "BRASIL",
    "VELRA",      "QUINILAR",   "ZEDICO",      "INTEGRAL",  "MORANGO",      "ZERO",       "500G",
    "2L",         "ARROZ BRA",  "LEITE INTEGRAL", "XPTO",   "KIWI",         "feijão",     "açúcar",
    "CARREGADOR", "FRALDA",     "chocolate",   "PAPEL",     "SALGADINHO",   "PIZZA",      "MARROTO",
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    Terminal t;
    // a template that already holds the catalogue (VELMORA_TEMPLATE_DEMO_DB) saves building it
    if (t.sql.exec("select count(*) from pro where procod > 100000").value(0, 0).toInt() < 1000000)
        t.sql.exec(kCatalogo);
    if (qEnvironmentVariableIntValue("VELMORA_BENCH_CLUSTER") == 1) t.sql.exec("cluster pro using idx_pro_prodes");
    t.sql.exec("vacuum analyze pro");
    // the search summary, as the start-up after a large download builds it
    const double antes = agoraMs();
    if (IndiceBusca::precisaReconstruir(t.sql)) IndiceBusca::reconstruir(t.sql);
    const double construcao = agoraMs() - antes;
    t.iniciar();
    const bool detalhe = qEnvironmentVariableIsSet("VELMORA_BENCH_DETALHE");

    // --- search: every keystroke of every word, twice
    TFormPro f(t.form.DM.FDConnection1);
    f.Acao = "VENDA";
    f.FormShow();
    std::vector<double> tecla;
    std::vector<std::pair<double, QString>> lentas;
    for (int volta = 0; volta < 3; ++volta) {
        for (const char* p : kPalavras) {
            const QString palavra = QString::fromUtf8(p);
            f.FormKeyDown(Qt::Key_F3, Qt::NoModifier, QString());
            for (QChar ch : palavra) {
                const double a = agoraMs();
                f.FormKeyDown(ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
                const double ms = agoraMs() - a;
                if (volta == 0) continue;   // the first round warms the caches
                tecla.push_back(ms);
                lentas.push_back({ms, f.EditBusca});
            }
            if (volta == 1) {
                // the page shown is the first page of the whole list
                Result r = t.sql.execParams(f.sqlLista().replace(":0", "$1"),
                                            std::vector<Value>{TFormPesquisa::padraoBusca(f.EditBusca)});
                bool igual = r.rows() == f.linhas();
                const int atual = f.Linha;
                for (f.Linha = 0; igual && f.Linha < f.linhas(); ++f.Linha)
                    igual = r.value(f.Linha, 0).toInt() == f.campo("procod").toInt();
                f.Linha = atual;
                if (!igual) {
                    std::fprintf(stderr, "search \"%s\" listed other rows than the list's first page\n", p);
                    return 1;
                }
            }
        }
    }
    if (detalhe) {
        std::sort(lentas.begin(), lentas.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < std::min<size_t>(qEnvironmentVariableIntValue("VELMORA_BENCH_DETALHE"), lentas.size()); ++i)
            std::printf("# %8.1f ms  %s\n", lentas[i].first, qPrintable(lentas[i].second));
        figura("product_search_p50_ms", mediana(tecla), "ms");
        figura("product_search_keystrokes", double(tecla.size()), "n");
    }
    figura("product_search_p95_ms", percentil(tecla, 95), "ms");
    figura("product_search_index_build_ms", construcao, "ms");

    // --- barcode, code, and code with packaging, as the input line reads them
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> g(1, 1000000);
    std::vector<double> busca;
    for (int i = 0; i < 3000; ++i) {
        const int n = g(rng);
        const double a = agoraMs();
        ProdutoArray p;
        switch (i % 3) {
        case 0: p = t.form.BuscarProdutoCodBar("789" + QString::number(n).rightJustified(9, '0') + "0"); break;
        case 1: p = t.form.BuscarProdutoCod(100000 + n); break;
        default: p = t.form.BuscarProdutoCodEmb(100000 + n, 1); break;
        }
        const double ms = agoraMs() - a;
        if (p[0].toInt() != 100000 + n) {
            std::fprintf(stderr, "product %d not found\n", 100000 + n);
            return 1;
        }
        if (i >= 300) busca.push_back(ms);
    }
    figura("barcode_lookup_ms", mediana(busca), "ms");
    t.op.verifyDone();
    return 0;
}
