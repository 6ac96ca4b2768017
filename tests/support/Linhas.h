#pragma once
// Rows a test writes straight into the database, as the program would have
// left them: a cash session and its movements, a receipt with its lines and
// payments, a product. Every row is of store 1, terminal 1 ("001"). A field
// left as a null Value is written as NULL, which is what leaving the column
// out gives (these tables have no defaults but their keys).
#include "db/Connection.h"
#include "db/Value.h"

// A cash session (abertura), the current one unless it started earlier.
struct Sessao {
    Value operador = 1;     // abertoperadcod: the demo's "operador"
    Value fiscal = 3;       // abertinifiscalcod: the demo's "fiscal"
    int dias = 0;           // started that many days ago
    bool fechada = false;   // closed a day after it started, by the same supervisor
};
int AbrirSessao(Connection& c, const Sessao& s = {});   // abertcod

// A cash movement of a session (mv), written now.
struct Movimento {
    int sessao = 0;         // mvabertcod
    Value tipo{};           // ABERTURA, SUPRIMENTO, SANGRIA...
    Value valor{};
    Value findes{};         // the tender
    Value operador{}, fiscal{};  // mvoperadcod, mvfiscalcod
    Value fincod{}, fintipo{};
    bool cancelado = false;
};
void InserirMovimento(Connection& c, const Movimento& m);

// A receipt (cupom) opened now by operator 1.
struct Cupom {
    Value sta = "FECHADO";  // cupsta
    Value opnf = 900;       // cupopnfcod: 900 not fiscal, 214 NFC-e
    Value total{}, pago{}, troco{}, desc{};
    Value sessao{};         // cupabertcod
    Value pdvnum{};         // cuppdvnum
    Value numero{}, serie{};  // cupnum, cupserie
    Value sefaz{};          // cupsefazsituacao
    Value clicod{}, clicnpjcpf{}, clides{}, clifan{};
    Value cnf{};            // cupcnf: the access key's numeric code
    bool fechadoAgora = false;  // cupfimhorario
};
int InserirCupom(Connection& c, const Cupom& k);   // cupcod

// A line of a receipt (item).
struct Item {
    int cupom = 0;          // itemcupcod
    Value seq{};
    Value opnf = 900;       // itemopnfcod, the receipt's
    bool registradoAgora = false;  // itemcadhorario
    Value codbar{}, procod{}, proembcod{}, prodes{}, proun{};
    Value qt{}, vltab{}, vlven{}, vltotal{};
    // the line's taxes as the sale screen copies them from the product
    Value ncm{}, cfop{}, csosn{}, aliqicms{}, percredbcicms{}, cst{}, cstpiscofins{};
    Value bcicms{}, vlicms{}, vloutros{}, aliqpis{}, vlpis{}, aliqcofins{}, vlcofins{}, cest{}, cbenef{};
    bool desconto = false;  // itemdeschorario: the line had a discount
    bool cancelado = false;  // itemcanchorario
};
void InserirItem(Connection& c, const Item& i);

// A payment of a receipt (pag), written now.
struct Pagamento {
    int cupom = 0;          // pagcupcod
    Value opnf = 900;
    Value seq = 1;
    Value valor{}, pago{}, troco{};
    Value fincod{}, findes{}, fintipo{}, finindice{};
    Value cobcod = 1, cobdes{}, plpgcod = 1;
    // a card's answer
    Value tefcnpj{}, teftband{}, tefcaut{}, tefnsu{}, tefrede{};
};
int InserirPagamento(Connection& c, const Pagamento& p);   // pagcod

// An active product in its unit packaging (pro), taxed as the demo's group 1.
struct Produto {
    int procod = 0;
    Value prodes{};
    Value codbar{};         // procodbar
    Value vl = 1;           // provl
};
void InserirProduto(Connection& c, const Produto& p);
